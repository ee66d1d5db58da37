#include "html/admission.h"

#include "core/record_kind.h"
#include "core/run.h"
#include "core/url.h"
#include "html/entities.h"
#include "html/resolve.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {

namespace {

// Longer URLs are refused: the working buffer's size. Percent-encoding
// makes a path of non-ASCII characters three times its text's length.
constexpr std::size_t kMaxUrl = 2048;
constexpr std::size_t kMaxTitleChars = 50;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string untitled() { return std::string(load_text(TXT_UNTITLED)); }

// A title as it is stored: tags and references gone, 50 characters, without
// leading blanks and punctuation; "無題" when nothing is left.
std::string stored_title(const std::optional<std::string>& title, bool clean) {
    if (!title) return untitled();
    std::string name = *title;
    if (!clean) strip_tags(name);
    name.resize(utf8_char_cut_length(name, kMaxTitleChars));
    std::size_t lead = 0;
    while (lead < name.size() && (is_space(name[lead]) || std::string_view(".,:;-_\"'").find(name[lead]) != npos))
        ++lead;
    name.erase(0, lead);
    if (name.empty()) name = untitled();
    return name;
}

// The page-link pair: a page offers each url once. False when it did before.
bool first_offer(Session& s, std::string_view source, std::string_view url) {
    thread_local std::string pair;  // reused: admission runs for every reference
    make_pair_key(pair, source, url);
    return s.table.url_tree_add_if_absent(pair, -1) == 0;
}

}  // namespace

int admit_link(Session& s, int slot, std::string& url, const std::optional<std::string>& title, std::int32_t kind,
               std::int32_t state, bool title_clean) {
    if (s.run.stop_requested || url.size() > kMaxUrl) return 0;
    LinkRecord* page = s.connections[static_cast<std::size_t>(slot)].link;
    const std::string_view source = page ? page->url.view() : std::string_view();
    if (!first_offer(s, source, url)) return 0;
    // Only web URLs with a valid host reach admission: every one counts.
    switch (offer_tally(kind)) {
    case RecordCategory::image: ++s.page_counts.image; break;
    case RecordCategory::mail: ++s.page_counts.mail; break;
    case RecordCategory::ftp: ++s.page_counts.ftp; break;
    case RecordCategory::cgi: ++s.page_counts.cgi; break;
    default: ++s.page_counts.other; break;
    }
    if (page && (page->kind_flags & LINK_SERVICE)) return 0;
    if (s.run.scope_base) {
        switch (test_scope(*s.run.scope_base, s.settings.start2, url)) {
        case ScopeAnswer::outside: kind |= LINK_EXTERNAL; break;
        case ScopeAnswer::inside_no_scan: state |= STATE_NO_SCAN; break;
        case ScopeAnswer::inside: break;
        }
    }
    mark_report_stale(s.settings);
    auto record = create_record();
    record->title = Text(stored_title(title, title_clean));
    record->url = Text(url);
    record->kind_flags = kind;
    record->state_flags = state;
    if (page) record->source_url = page->url;
    place_record(s, std::move(record));
    s.table.count_admitted(kind);
    return 1;
}

int admit_invalid_link(Session& s, int slot, const std::string& url, const std::optional<std::string>& title,
                       bool title_clean) {
    if (s.run.stop_requested || url.size() > kMaxUrl) return 0;
    LinkRecord* page = s.connections[static_cast<std::size_t>(slot)].link;
    if (page && (page->kind_flags & LINK_SERVICE)) return 0;
    const std::string_view source = page ? page->url.view() : std::string_view();
    if (!first_offer(s, source, url)) return 0;
    ++s.page_counts.other;
    mark_report_stale(s.settings);
    auto record = create_record();
    record->title = Text(stored_title(title, title_clean));
    record->url = Text(url);
    record->kind_flags = classify_link(url);
    record->state_flags = STATE_BAD | STATE_TAKEN;
    record->detail = Text(std::string(kInvalidUrl));
    if (page) record->source_url = page->url;
    place_record(s, std::move(record));
    return 1;
}

LinkRecord* admit_redirect(Session& s, int slot, const std::string& destination) {
    const LinkRecord* from = s.connections[static_cast<std::size_t>(slot)].link;
    if (!from) return nullptr;
    // In the form every link is stored in, so that the page is known once.
    std::string url = destination;
    if (std::optional<UrlParts> parts = split_url(url); parts && normalise_url(*parts) == UrlError::none)
        url = join_url(*parts);
    std::optional<std::string> title;
    if (from->title.present()) title = from->title.str();
    admit_link(s, slot, url, title, LINK_PAGE, 0, true);
    const RecordList* records = s.table.records_with_url(url);
    return records && !records->empty() ? records->front() : nullptr;
}

}  // namespace vt
