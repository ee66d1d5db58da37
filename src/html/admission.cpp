#include "html/admission.h"

#include "core/run.h"
#include "html/entities.h"
#include "text/text.h"

namespace vt {

namespace {

constexpr std::size_t kMaxUrl = 256;
constexpr std::size_t kMaxTitle = 50;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The "//" must be followed by a "." somewhere, and the first "." of the
// whole URL must stand before the first "/" after the "//".
bool passes_host_test(std::string_view url) {
    const std::size_t slashes = url.find("//");
    if (slashes == npos || url.find('.', slashes + 2) == npos) return false;
    const std::size_t path = url.find('/', slashes + 2);
    return path == npos || url.find('.') < path;
}

std::string untitled() { return std::string(load_text(1639)); }

}  // namespace

int admit_link(Session& s, int slot, std::string& url, const std::optional<std::string>& title,
               std::int32_t kind, std::int32_t state) {
    // 1.
    if (s.run.stop_requested || url.size() > kMaxUrl) return 0;
    LinkRecord* page = s.slots[static_cast<std::size_t>(slot)].link;
    const std::string_view source = page ? page->url.view() : std::string_view();
    // 2. A page offers each url once.
    thread_local std::string pair;  // reused: admission runs for every reference
    make_pair_key(pair, source, url);
    if (s.table.url_tree_add_if_absent(pair, -1) != 0) return 0;
    // 3.
    std::string name;
    if (title) {
        name = *title;
        strip_tags(name);
        name.resize(utf8_cut_length(name, kMaxTitle));
    } else {
        name = untitled();
    }
    // 4.
    if (kind & LINK_IMAGE)
        ++s.page_counts.image;
    else if (kind & LINK_MAIL)
        ++s.page_counts.mail;
    else if (kind & LINK_FTP)
        ++s.page_counts.ftp;
    else if (kind & LINK_CGI)
        ++s.page_counts.cgi;
    else if (passes_host_test(url))
        ++s.page_counts.other;
    else
        return 0;
    // 5.
    if (page && (page->kind_flags & LINK_SERVICE)) return 0;
    // 6.
    if (s.run.scope_base) {
        const std::string& base = *s.run.scope_base;
        if (s.settings.start2 == 0) {
            const std::size_t n = base.rfind('/');
            if (n != npos && (url.size() < n || !equal_ci(std::string_view(url).substr(0, n), base.substr(0, n))))
                kind |= LINK_EXTERNAL;
        } else {
            const std::size_t at = url.find(base);
            if (at == npos) {
                kind |= LINK_EXTERNAL;
            } else if (s.settings.start2 == 1) {
                std::string_view rest = std::string_view(url).substr(at + base.size());
                if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
                if (rest.find('/') != npos) state |= STATE_NO_SCAN;
            }
        }
    }
    // 7.
    std::size_t lead = 0;
    while (lead < name.size() && (is_space(name[lead]) || std::string_view(".,:;-_\"'").find(name[lead]) != npos))
        ++lead;
    name.erase(0, lead);
    if (name.empty()) name = untitled();
    // 8.
    replace_first(url, "/ http://", "/");
    // 9.
    s.settings.modrep = 1;
    // 10.
    auto record = create_record();
    record->title = Text(name);
    record->url = Text(url);
    record->kind_flags = kind;
    record->state_flags = state;
    if (page) record->source_url = page->url;
    // 11.
    place_record(s, std::move(record));
    // 12.
    if (kind & LINK_IMAGE) {
        if (!(kind & LINK_RETRIEVED)) ++s.table.image_links;
    } else if (kind & LINK_FTP) {
        ++s.table.ftp_links;
    }
    return 1;
}

LinkRecord* admit_redirect(Session& s, int slot, const std::string& destination) {
    const LinkRecord* from = s.slots[static_cast<std::size_t>(slot)].link;
    if (!from) return nullptr;
    std::string url = destination;
    std::optional<std::string> title;
    if (from->title.present()) title = from->title.str();
    admit_link(s, slot, url, title, LINK_PAGE, 0);
    const RecordList* records = s.table.records_with_url(url);
    return records && !records->empty() ? records->front() : nullptr;
}

}  // namespace vt
