/*
 * Scans a fetched page for references and hands each one to admission as a link. scan_page resets
 * the page counters, builds a PageScanner over the page text and runs it. run moves from one '<'
 * to the next, skips comments, declarations and end tags, and passes start tags to start_tag,
 * which builds a Reference for each element kind and sends it through offer. offer converts,
 * decodes and resolves the value against the BASE URL or the page's URL, classifies it, records
 * fragments that must exist, and admits it. All state lives in the scanner: the base, the keys
 * already offered, the title and form flags, and the depth inside svg or math.
 */
#include "html/scanner.h"

#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/anchor_index.h"
#include "core/link_list.h"
#include "core/url.h"
#include "html/admission.h"
#include "html/anchors.h"
#include "html/charset.h"
#include "html/entities.h"
#include "html/resolve.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {

namespace {

// Byte cap on reference values, form texts, the form detail and the look-ahead window of
// link_text.
constexpr std::size_t kValueLimit = 2048;
// Titles and labels are cut to this many characters, not bytes.
constexpr std::size_t kTitleChars = 50;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Returns at most limit bytes, shortened so that the copy ends where utf8_cut_length says a whole
// character ends.
std::string cut(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, utf8_cut_length(text, limit)));
}

// Both views point into the page text, so an Attribute is valid only while that text lives. Values
// are raw, with character references not yet decoded.
struct Attribute {
    std::string_view name;  // as written; compared without regard to case
    std::string_view value;
};

enum class Element {
    other,
    a,
    area,
    img,
    embed,
    frame,
    iframe,
    input,
    option,
    form,
    base,
    meta,
    link,
    script,
    style,
    template_,
    textarea,
    xmp,
    plaintext,
    title,
    svg,
    math,
    video,
    audio,
    track,
    source,
    object,
    button,
};

// Expects a lower-case name, which parse_tag supplies. Any name not in the table is
// Element::other, and start_tag then only notes its ids.
Element element_of(std::string_view name) {
    static const std::unordered_map<std::string_view, Element> names = {
        {"a", Element::a},
        {"area", Element::area},
        {"img", Element::img},
        {"embed", Element::embed},
        {"frame", Element::frame},
        {"iframe", Element::iframe},
        {"input", Element::input},
        {"option", Element::option},
        {"form", Element::form},
        {"base", Element::base},
        {"meta", Element::meta},
        {"link", Element::link},
        {"script", Element::script},
        {"style", Element::style},
        {"template", Element::template_},
        {"textarea", Element::textarea},
        {"xmp", Element::xmp},
        {"plaintext", Element::plaintext},
        {"title", Element::title},
        {"svg", Element::svg},
        {"math", Element::math},
        {"video", Element::video},
        {"audio", Element::audio},
        {"track", Element::track},
        {"source", Element::source},
        {"object", Element::object},
        {"button", Element::button},
    };
    const auto it = names.find(name);
    return it == names.end() ? Element::other : it->second;
}

// One start tag: its name and attributes, as a browser's tokenizer reads
// them (any order, double, single or no quotes).
struct Tag {
    std::string name;  // lower case
    Element element = Element::other;
    std::vector<Attribute> attributes;
    bool self_closing = false;
    // Byte offsets into the page text; gt is set only when parse_tag reaches the closing '>'.
    std::size_t lt = 0, gt = 0;  // the "<" and the ">" that ends the tag

    // Returns the first attribute of that name, matched without regard to case, so a later
    // duplicate is never seen. An attribute written with no value gives an empty view, not
    // nullopt.
    std::optional<std::string_view> get(std::string_view name_wanted) const {
        for (const Attribute& a : attributes)
            if (equal_ci(a.name, name_wanted)) return a.value;
        return std::nullopt;
    }
};

// How a reference is checked, whatever its URL's extension says.
enum class Context {
    link,      // by its URL: pages are crawled
    image,     // an image
    resource,  // a file the page loads or offers (script, style, media, object)
};

// value views the page text, or a decoded copy owned by the caller (offer_srcset, offer_refresh)
// that lives until offer returns.
struct Reference {
    std::string_view value;
    std::optional<std::string> title;
    bool form = false;  // from INPUT or OPTION
    Context context = Context::link;
    bool title_from_url = false;  // without a title, the URL's last segment names it
    bool clean_title = false;     // the title is cleaned against the URL here
    bool decoded = false;         // character references already decoded
};

// Tests p <= size first, so a position past the end gives false.
bool at_ci_view(std::string_view text, std::size_t p, std::string_view word) {
    return p <= text.size() && text.size() - p >= word.size() && equal_ci(text.substr(p, word.size()), word);
}

// The first occurrence at or after a position. Remembers its last answer,
// so that the forward searches of one scan cost linear time in all, however
// many tags ask.
class NextFinder {
  public:
    NextFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    std::size_t find(std::size_t from) {
        // A cached hit serves any start from the last search's start up to its hit, since no match
        // can lie between them. A cached npos serves every later start.
        if (searched_ && from >= from_ && from <= found_) return found_;
        found_ = find_ci(text_, needle_, from);
        from_ = from;
        searched_ = true;
        return found_;
    }

  private:
    std::string_view text_, needle_;
    bool searched_ = false;
    std::size_t from_ = 0, found_ = 0;
};

// Holds the scan state of one page. It is built for that page, run once, and reads the page's
// record through the connection slot.
class PageScanner {
  public:
    PageScanner(Session& s, int slot, std::string_view text, AnchorTargets* targets)
        : s_(s), slot_(slot), t_(text), targets_(targets), option_end_(text, "</option") {
        // The slot's record may be null; page_url_ and the default base are set only when it holds
        // a URL.
        page_ = s.connections[static_cast<std::size_t>(slot)].link;
        if (page_ && page_->url.present()) page_url_ = page_->url.str();
        if (page_url_) base_parts_ = split_url(*page_url_);
        charset_ = page_charset(text);
        // In ISO-2022-JP, bytes below 0x80 can stand for non-ASCII characters, so ASCII-only text
        // there still needs converting.
        ascii_compatible_ = !charset_ || *charset_ != "ISO-2022-JP";
        // The status line and headers of a response hold no tags.
        if (text.size() >= 5 && equal_ci(text.substr(0, 5), "HTTP/")) {
            const std::size_t blank = text.find("\r\n\r\n");
            // The body starts after the first blank line. With none, body_ is the end of the text
            // and run finds no tags.
            body_ = blank == npos ? text.size() : blank + 4;
        }
    }

    void run();

  private:
    std::size_t skip_ws(std::size_t p) const {
        while (p < t_.size() && is_ws(t_[p])) ++p;
        return p;
    }
    bool at_ci(std::size_t p, std::string_view word) const {
        return p <= t_.size() && t_.size() - p >= word.size() && equal_ci(t_.substr(p, word.size()), word);
    }
    // A text as the page wrote it, in UTF-8.
    std::string as_utf8(std::string_view raw) const {
        // Without a known charset the bytes pass through unchanged. ASCII-only text in an
        // ASCII-compatible charset also skips conversion.
        if (!charset_ || (ascii_compatible_ && is_ascii(raw))) return std::string(raw);
        return to_utf8(raw, *charset_);
    }
    // A reference as browsers read it from the page: its path and fragment
    // in UTF-8, its query in the page's own bytes (percent-encoded later).
    std::string reference_text(std::string_view raw) const {
        if (!charset_ || (ascii_compatible_ && is_ascii(raw))) return std::string(raw);
        // For "a.html?q=X#f", the part before '?' and the part from '#' are converted, while
        // "?q=X" keeps the page's bytes. The '#' is looked for only after the '?'.
        const std::size_t q = raw.find('?');
        if (q == npos) return to_utf8(raw, *charset_);
        const std::size_t hash = raw.find('#', q);
        std::string out = to_utf8(raw.substr(0, q), *charset_);
        out += raw.substr(q, hash == npos ? npos : hash - q);
        if (hash != npos) out += to_utf8(raw.substr(hash), *charset_);
        return out;
    }
    // Whether the run will scan the page at url (a fragment to it can be judged).
    bool will_scan(std::string_view url) const {
        // Without a scope base every URL counts as scanned. Scope 0 asks scannable_in_scope; any
        // other scope setting needs test_scope to answer inside.
        if (!s_.run.scope_base) return true;
        const int scope = s_.settings.start2;
        if (scope == 0) return scannable_in_scope(*s_.run.scope_base, scope, url);
        return test_scope(*s_.run.scope_base, scope, url) == ScopeAnswer::inside;
    }
    static bool is_ascii(std::string_view text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    }
    // The split BASE URL once one is accepted, else the page's. Null makes resolve_against keep
    // relative references as written.
    const UrlParts* base() const { return base_parts_ ? &*base_parts_ : nullptr; }
    // Everything after the last '/', or the whole text when it has none; offer cuts off the query
    // before calling it.
    static std::string last_segment(std::string_view url) {
        const std::size_t slash = url.rfind('/');
        return std::string(slash == npos ? url : url.substr(slash + 1));
    }

    std::size_t parse_tag(std::size_t lt, Tag& tag) const;
    std::size_t skip_raw_text(std::size_t from, std::string_view end_tag) const;
    bool take_title(std::size_t from, std::size_t& next);
    std::optional<std::string> link_text(std::size_t from) const;
    std::optional<std::string> option_text(std::size_t from);
    void start_tag(const Tag& tag);
    void offer(Reference ref);
    void offer_srcset(std::string_view srcset, std::optional<std::string_view> alt);
    // A URL attribute of a resource: offered when it is there and not blank.
    void offer_attribute(const Tag& tag, std::string_view name, Context context);
    void offer_refresh(std::string_view content);
    void note_ids(const Tag& tag);
    // Whether the page offered this reference before: an offer of the same
    // value in the same way can only be refused again.
    bool offered_before(const Reference& ref) const { return offered_.count(offer_key(ref)) != 0; }
    // The key is built from the raw value, its context and the form flag. For example, context
    // resource (2) with form set adds 2*2+1 = 5 to hash*31.
    static std::uint64_t offer_key(const Reference& ref) {
        return hash_text(ref.value) * 31 + static_cast<std::uint64_t>(ref.context) * 2 + (ref.form ? 1 : 0);
    }

    Session& s_;
    int slot_;
    std::string_view t_;
    // Offset where tags can start: past the headers when the text begins with a status line, else
    // 0.
    std::size_t body_ = 0;
    LinkRecord* page_ = nullptr;
    AnchorTargets* targets_;
    std::optional<std::string> page_url_;
    std::optional<std::string> base_url_;
    std::optional<UrlParts> base_parts_;  // of the BASE element's URL, else the page's
    // Only the first BASE element with an href is considered, whether or not it is accepted.
    bool base_seen_ = false;
    // Only the first FORM's start tag is stored as the page's detail.
    bool form_noted_ = false;
    // Set by the first TITLE outside svg or math, even when it turns out empty, so later TITLEs
    // are skipped.
    bool title_taken_ = false;
    int foreign_depth_ = 0;  // inside <svg> or <math>, whose TITLE is not the page's
    // Set from the page's own declaration when one is found; empty means bytes are kept as they
    // are.
    std::optional<std::string> charset_;
    bool ascii_compatible_ = true;  // ASCII bytes mean ASCII characters
    NextFinder option_end_;
    // option_text's cache: the start of the last search and the stop it found.
    std::size_t option_from_ = 0, option_found_ = 0;
    bool option_searched_ = false;
    // Keys of references already handled; cleared when an accepted BASE changes what a value
    // resolves to.
    std::unordered_set<std::uint64_t> offered_;
    Tag tag_;  // reused: its attribute list keeps its room
};

// Reads the tag at lt into tag; returns the position after its ">", or npos
// when the page ends inside it.
std::size_t PageScanner::parse_tag(std::size_t lt, Tag& tag) const {
    const std::size_t n = t_.size();
    std::size_t p = lt + 1;
    const std::size_t name_at = p;
    while (p < n && !is_ws(t_[p]) && t_[p] != '/' && t_[p] != '>') ++p;
    // The name runs to a blank, '/' or '>', is folded to lower case, and may be empty.
    tag.name.clear();
    for (std::size_t i = name_at; i < p; ++i) tag.name += fold_ascii(t_[i]);
    tag.element = element_of(tag.name);
    tag.attributes.clear();
    tag.self_closing = false;
    tag.lt = lt;
    for (;;) {
        // The loop leaves self_closing true only when the byte just before '>' is '/'. So "<br/>"
        // is self-closing, "<br / >" is not, and an attribute after a '/' clears the flag again
        // below.
        while (p < n && (is_ws(t_[p]) || t_[p] == '/')) {
            tag.self_closing = t_[p] == '/';
            ++p;
        }
        // Running out of text between attributes means the tag never closed.
        if (p >= n) return npos;
        if (t_[p] == '>') {
            tag.gt = p;
            return p + 1;
        }
        tag.self_closing = false;
        const std::size_t an = p;
        ++p;  // a name may begin with "="
        while (p < n && !is_ws(t_[p]) && t_[p] != '/' && t_[p] != '>' && t_[p] != '=') ++p;
        // An attribute name ends at a blank, '/', '>' or '='.
        Attribute a{t_.substr(an, p - an), {}};
        const std::size_t after_name = p;
        p = skip_ws(p);
        // Blanks may stand around the '='. Without one the value stays empty, and p goes back to
        // just after the name, so the blanks that follow are skipped as separators.
        if (p < n && t_[p] == '=') {
            p = skip_ws(p + 1);
            if (p >= n) return npos;
            // A quoted value runs to the next matching quote and may hold '>'. With no closing
            // quote the tag is unterminated, and run stops the scan.
            if (t_[p] == '"' || t_[p] == '\'') {
                const void* close = std::memchr(t_.data() + p + 1, t_[p], n - p - 1);
                if (!close) return npos;
                const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(close) - t_.data());
                a.value = t_.substr(p + 1, end - p - 1);
                p = end + 1;
            } else {
                // An unquoted value ends at a blank or '>', so "href=a/b>" gives "a/b"; a '/'
                // inside belongs to the value.
                const std::size_t from = p;
                while (p < n && !is_ws(t_[p]) && t_[p] != '>') ++p;
                a.value = t_.substr(from, p - from);
            }
        } else {
            p = after_name;
        }
        // Attributes past the 64th are parsed but dropped, so get never sees them.
        if (tag.attributes.size() < 64) tag.attributes.push_back(a);
    }
}

// The position of the "<" of the element's end tag, or npos.
std::size_t PageScanner::skip_raw_text(std::size_t from, std::string_view end_tag) const {
    // A case-blind search for "</name" that starts right after the start tag. run resumes at the
    // '<' found, which is then read as an end tag.
    return find_ci(t_, end_tag, from);
}

bool PageScanner::take_title(std::size_t from, std::size_t& next) {
    // Returns false only when no "</title" follows, which stops run; next is the end tag's '<' or
    // the end of the text. Only the first title is stored: at most 4096 bytes are converted,
    // decoded, turned to single spaces and trimmed.
    const std::size_t close = find_ci(t_, "</title", from);
    next = close == npos ? t_.size() : close;
    if (close == npos) return false;
    if (title_taken_) return true;
    title_taken_ = true;
    // Whole characters: converted first, cut after decoding.
    std::string title = as_utf8(t_.substr(from, std::min<std::size_t>(close - from, 4096)));
    decode_entities(title);
    for (char& c : title)
        if (is_ws(c)) c = ' ';
    title = std::string(trim_both_view(title));
    std::string collapsed;
    for (char c : title)
        if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
    // The cut comes after collapsing, so the 50 characters are the ones shown.
    collapsed.resize(utf8_char_cut_length(collapsed, kTitleChars));
    // An empty title leaves the record's title as it was, but still counts as taken.
    if (collapsed.empty()) return true;
    page_->title = Text(collapsed);
    redraw_link_row(s_, *page_);
    return true;
}

// An anchor's text: what stands between its start tag and its end (or the
// next anchor), tags removed; the ALT text of an image there when it holds
// no text; cleaned against the URL once it is resolved. Looks at most a working buffer's length ahead, so that no page
// makes the scan quadratic.
std::optional<std::string> PageScanner::link_text(std::size_t from) const {
    // The window is kValueLimit bytes from the end of the start tag. The text stops at the first
    // "</a" or at the next "<a" followed by a blank, '/', '>' or the window's end, so "<abbr>"
    // does not stop it.
    const std::string_view window = t_.substr(from, kValueLimit);
    std::size_t end = window.size();
    for (std::size_t lt = window.find('<'); lt != npos; lt = window.find('<', lt + 1)) {
        const std::string_view rest = window.substr(lt);
        if (rest.size() >= 3 && rest[1] == '/' && (rest[2] == 'a' || rest[2] == 'A') &&
            (rest.size() == 3 || is_ws(rest[3]) || rest[3] == '>')) {
            end = lt;
            break;
        }
        if (rest.size() >= 2 && (rest[1] == 'a' || rest[1] == 'A') &&
            (rest.size() == 2 || is_ws(rest[2]) || rest[2] == '/' || rest[2] == '>')) {
            end = lt;
            break;
        }
    }
    // As written: it is cleaned (tags removed, references decoded) once,
    // against the URL.
    const std::string_view inner = window.substr(0, end);
    std::string text = as_utf8(inner);
    // The copy is stripped only to test whether the text is blank; the raw text is what is
    // returned.
    std::string shown = text;
    strip_tags(shown);
    // When the text is blank, the first "<img" in it is parsed at its page position, and its ALT
    // replaces the text. Without an ALT the raw text stays.
    if (trim_both_view(shown).empty()) {
        // An image link: its ALT text names it.
        const std::size_t img = find_ci(inner, "<img");
        if (img != npos) {
            Tag tag;
            if (parse_tag(from + img, tag) != npos)
                if (std::optional<std::string_view> alt = tag.get("alt")) text = as_utf8(*alt);
        }
    }
    return text;
}

std::optional<std::string> PageScanner::option_text(std::size_t start) {
    // The text runs to the first "<" followed by "/" or "OPTION".
    std::size_t stop;
    // A start between the last search's start and its stop cannot meet an earlier stop, so that
    // stop is reused.
    if (option_searched_ && start >= option_from_ && start <= option_found_) {
        stop = option_found_;
    } else {
        stop = start;
        for (;;) {
            stop = t_.find('<', stop);
            if (stop == npos) {
                stop = t_.size();
                break;
            }
            // Any "</" stops the text, and so does "<option" in any case; a '<' before anything
            // else, such as "<b>", is part of the text.
            if ((stop + 1 < t_.size() && t_[stop + 1] == '/') || at_ci(stop + 1, "OPTION")) break;
            ++stop;
        }
        option_searched_ = true;
        option_from_ = start;
        option_found_ = stop;
    }
    // Leading blanks are skipped but never past the stop. The text is cut to kValueLimit bytes
    // before conversion.
    const std::size_t from = skip_ws(start) < stop ? skip_ws(start) : stop;
    return as_utf8(cut(t_.substr(from, stop - from), kValueLimit));
}

void PageScanner::offer_srcset(std::string_view raw_set, std::optional<std::string_view> alt) {
    std::string decoded;
    std::string_view set = raw_set;
    // References are decoded only when an '&' is present. The candidate views then point into the
    // decoded copy, and decoded is set so that offer does not decode again.
    if (raw_set.find('&') != npos) {
        decoded = std::string(raw_set);
        decode_attribute(decoded);
        set = decoded;
    }
    // Candidates as the HTML standard splits them: a URL up to white space,
    // then descriptors up to a comma outside parentheses.
    std::size_t p = 0;
    // "a.png 1x, b.png 2x" gives a.png and then b.png; "x.png," gives x.png with no descriptors.
    while (p < set.size()) {
        while (p < set.size() && (is_ws(set[p]) || set[p] == ',')) ++p;
        const std::size_t url_at = p;
        while (p < set.size() && !is_ws(set[p])) ++p;
        std::string_view url = set.substr(url_at, p - url_at);
        bool descriptors = false;
        while (!url.empty() && url.back() == ',') url.remove_suffix(1);
        // Descriptors follow only when the URL did not end in a comma. They are skipped up to the
        // first comma outside parentheses, so a comma inside "(...)" does not split a candidate.
        if (p > url_at && set[p - 1] != ',') descriptors = true;
        if (descriptors) {
            int depth = 0;
            while (p < set.size() && !(set[p] == ',' && depth == 0)) {
                if (set[p] == '(') ++depth;
                if (set[p] == ')' && depth > 0) --depth;
                ++p;
            }
        }
        if (url.empty()) continue;
        // data: URLs are never offered and take no key.
        if (scheme_of(url) == "data") continue;
        Reference ref;
        ref.value = url;
        ref.decoded = true;
        ref.context = Context::image;
        ref.title_from_url = true;
        // The IMG's ALT becomes the title of every candidate.
        if (alt) ref.title = as_utf8(*alt);
        offer(ref);
    }
}

void PageScanner::offer_refresh(std::string_view raw_content) {
    std::string content_text(raw_content);
    // The whole content is decoded first. For "0; url = 'x.html' ", the delay, the ';', "url", the
    // blanks and the '=' are passed over, leaving "'x.html' ", whose quotes are then stripped.
    decode_attribute(content_text);
    const std::string_view content = content_text;
    // "5; url=next.html", "0;URL='x'", "3, next.html": a delay, then the URL.
    std::size_t p = 0;
    while (p < content.size() && is_ws(content[p])) ++p;
    while (p < content.size() && ((content[p] >= '0' && content[p] <= '9') || content[p] == '.')) ++p;
    while (p < content.size() && is_ws(content[p])) ++p;
    if (p < content.size() && (content[p] == ';' || content[p] == ',')) ++p;
    while (p < content.size() && is_ws(content[p])) ++p;
    // If "url" is not followed by '=', p stays at its 'u', so "5; urlpage.html" gives the URL
    // "urlpage.html".
    if (at_ci_view(content, p, "url")) {
        std::size_t q = p + 3;
        while (q < content.size() && is_ws(content[q])) ++q;
        if (q < content.size() && content[q] == '=') {
            p = q + 1;
            while (p < content.size() && is_ws(content[p])) ++p;
        }
    }
    std::string_view url = content.substr(p);
    if (!url.empty() && (url[0] == '"' || url[0] == '\'')) {
        const std::size_t close = url.find(url[0], 1);
        // With no closing quote, the URL is the rest of the content after the opening quote.
        url = url.substr(1, close == npos ? npos : close - 1);
    }
    // A content that holds only a delay offers nothing.
    if (trim_both_view(url).empty()) return;
    Reference ref;
    ref.value = url;
    ref.decoded = true;
    ref.title_from_url = true;
    offer(ref);
}

// Registers every non-empty ID, and the NAME of A elements, as fragment targets. A value goes in
// unchanged only when no charset is known and it holds no '&'; otherwise it is converted to UTF-8
// and decoded first.
void PageScanner::note_ids(const Tag& tag) {
    if (!targets_) return;
    auto add = [this](std::string_view name) {
        if (!charset_ && name.find('&') == npos) {
            targets_->add(name);
            return;
        }
        std::string text = as_utf8(name);
        decode_attribute(text);
        targets_->add(text);
    };
    if (std::optional<std::string_view> id = tag.get("id"); id && !id->empty()) add(*id);
    if (tag.element == Element::a)
        if (std::optional<std::string_view> name = tag.get("name"); name && !name->empty()) add(*name);
}

// Notes ids for every tag, then acts on the element kind. Most kinds offer references; FORM, BASE
// and META change the page's state instead.
void PageScanner::start_tag(const Tag& tag) {
    const Element e = tag.element;
    note_ids(tag);
    auto attr = [&tag](std::string_view name) { return tag.get(name); };
    if (e == Element::a || e == Element::area) {
        std::optional<std::string_view> href = attr("href");
        // An A without href offers nothing. An empty href is still offered and resolves to the
        // page itself.
        if (!href) return;
        Reference ref;
        ref.value = *href;
        ref.title_from_url = true;
        // Checked here, before link_text reads up to kValueLimit bytes ahead, because a repeat
        // would be dropped by offer anyway.
        if (offered_before(ref)) return;
        if (e == Element::a) {
            // Link text is kept raw and marked for cleaning, so offer runs clean_label on it
            // against the resolved URL.
            ref.title = link_text(tag.gt + 1);
            ref.clean_title = true;
        } else if (std::optional<std::string_view> alt = attr("alt")) {
            ref.title = as_utf8(*alt);
        }
        offer(ref);
    } else if (e == Element::img || e == Element::embed) {
        std::optional<std::string_view> alt = attr("alt");
        // The src is offered only when it is not blank. The ALT titles both the src and every
        // srcset candidate.
        if (std::optional<std::string_view> src = attr("src"); src && !trim_both_view(*src).empty()) {
            Reference ref;
            ref.value = *src;
            ref.title_from_url = true;
            if (alt) ref.title = as_utf8(*alt);
            offer(ref);
        }
        if (e == Element::img)
            if (std::optional<std::string_view> set = attr("srcset")) offer_srcset(*set, alt);
    } else if (e == Element::frame || e == Element::iframe) {
        std::optional<std::string_view> src = attr("src");
        if (!src || trim_both_view(*src).empty()) return;
        Reference ref;
        ref.value = *src;
        std::optional<std::string_view> title = attr("title");
        // A frame's title is its TITLE attribute, else its src as written, cut to kValueLimit
        // bytes.
        ref.title = as_utf8(cut(title ? *title : *src, kValueLimit));
        offer(ref);
    } else if (e == Element::input) {
        // An INPUT of type submit, hidden or reset offers nothing. Any other type, or none, offers
        // its VALUE, else its SRC.
        if (std::optional<std::string_view> type = attr("type")) {
            const std::string_view ty = trim_both_view(*type);
            if (equal_ci(ty, "submit") || equal_ci(ty, "hidden") || equal_ci(ty, "reset")) return;
        }
        std::optional<std::string_view> value = attr("value");
        if (!value) value = attr("src");
        if (!value) return;
        Reference ref;
        ref.value = *value;
        ref.form = true;
        ref.clean_title = true;
        std::optional<std::string_view> name = attr("name");
        // The NAME, or an empty text when there is none, becomes the title; clean_title then turns
        // an empty title into the URL's last segment or "No Title".
        ref.title = as_utf8(cut(name ? *name : std::string_view(), kValueLimit));
        offer(ref);
    } else if (e == Element::option) {
        std::optional<std::string_view> value = attr("value");
        if (!value) return;
        Reference ref;
        ref.value = *value;
        ref.form = true;
        ref.clean_title = true;
        ref.title = option_text(tag.gt + 1);
        offer(ref);
    } else if (e == Element::form) {
        // Only the first FORM of a page with a record counts. Its start tag, from '<' up to but
        // not including '>', cut to kValueLimit bytes, becomes the record's detail.
        if (form_noted_ || !page_) return;
        form_noted_ = true;
        page_->detail = Text(cut(t_.substr(tag.lt, tag.gt - tag.lt), kValueLimit));
        page_->kind_flags |= LINK_HAS_FORM;
    } else if (e == Element::base) {
        if (base_seen_) return;
        std::optional<std::string_view> href = attr("href");
        if (!href) return;
        base_seen_ = true;
        std::optional<std::string_view> page;
        if (page_url_) page = *page_url_;
        // The href is converted and decoded, then resolved against the page URL. It is accepted
        // only when the result is a link or the page itself, has an authority, is not mailto, and
        // the href was not blank.
        std::string value = as_utf8(*href);
        decode_attribute(value);
        ResolvedReference r = resolve_reference(page, value);
        // An empty or broken BASE is ignored, as browsers do.
        std::optional<UrlParts> parts;
        if (r.kind == ResolvedReference::link || r.kind == ResolvedReference::same_page) parts = split_url(r.url);
        if (parts && parts->has_authority && parts->scheme != "mailto" && !trim_both_view(*href).empty()) {
            base_url_ = r.url;
            // The resolved text is split again, so later references resolve against its normal
            // form.
            base_parts_ = split_url(*base_url_);
            offered_.clear();  // the same value now means another URL
        }
    } else if (e == Element::meta) {
        std::optional<std::string_view> equiv = attr("http-equiv");
        std::optional<std::string_view> content = attr("content");
        // Only http-equiv "refresh", trimmed and compared without case, offers the URL in its
        // content.
        if (equiv && content && equal_ci(trim_both_view(*equiv), "refresh")) offer_refresh(*content);
    } else if (e == Element::link) {
        std::optional<std::string_view> href = attr("href");
        std::optional<std::string_view> rel = attr("rel");
        if (!href || !rel || trim_both_view(*href).empty()) return;
        bool resource = false, page = false, image = false;
        // rel words are folded and split on blanks. rel="icon alternate" marks both image and
        // page, and image wins: image beats resource, and resource beats a page.
        const std::string rels = fold_ci(*rel);
        for (std::size_t p = 0; p < rels.size();) {
            while (p < rels.size() && is_ws(rels[p])) ++p;
            const std::size_t from = p;
            while (p < rels.size() && !is_ws(rels[p])) ++p;
            const std::string_view word = std::string_view(rels).substr(from, p - from);
            if (word == "stylesheet" || word == "manifest" || word == "preload" || word == "modulepreload")
                resource = true;
            else if (word == "icon" || word == "apple-touch-icon" || word == "apple-touch-icon-precomposed" ||
                     word == "mask-icon")
                image = true;
            else if (word == "canonical" || word == "alternate" || word == "prev" || word == "next")
                page = true;
        }
        if (!resource && !image && !page) return;  // dns-prefetch, preconnect and the rest
        Reference ref;
        ref.value = *href;
        ref.title_from_url = true;
        std::optional<std::string_view> title = attr("title");
        if (title) ref.title = as_utf8(*title);
        ref.context = image ? Context::image : resource ? Context::resource : Context::link;
        offer(ref);
    } else if (e == Element::script || e == Element::audio || e == Element::track) {
        offer_attribute(tag, "src", Context::resource);
    } else if (e == Element::video) {
        offer_attribute(tag, "src", Context::resource);
        // The poster is an image; the src is a resource.
        offer_attribute(tag, "poster", Context::image);
    } else if (e == Element::source) {
        // Candidates from a SOURCE srcset have no ALT to title them.
        if (std::optional<std::string_view> set = attr("srcset")) offer_srcset(*set, std::nullopt);
        offer_attribute(tag, "src", Context::resource);
    } else if (e == Element::object) {
        offer_attribute(tag, "data", Context::resource);
    } else if (e == Element::button) {
        offer_attribute(tag, "formaction", Context::resource);
    }
}

// Skips missing or blank values. No title is set here, so offer names the reference by the URL's
// last segment, since its context is never link.
void PageScanner::offer_attribute(const Tag& tag, std::string_view name, Context context) {
    const std::optional<std::string_view> value = tag.get(name);
    if (!value || trim_both_view(*value).empty()) return;
    Reference ref;
    ref.value = *value;
    ref.context = context;
    offer(ref);
}

void PageScanner::offer(Reference ref) {
    // The key comes from the raw value before decoding, so "a&amp;b" and "a&b" are keyed apart.
    const std::uint64_t key = offer_key(ref);
    if (offered_.count(key)) return;
    // The value is cut to kValueLimit bytes, converted by reference_text, and decoded unless the
    // caller already did so.
    std::string value = reference_text(cut(ref.value, kValueLimit));
    if (!ref.decoded && ref.value.find('&') != npos) decode_attribute(value);
    ResolvedReference r = resolve_against(base(), value);
    if (r.kind == ResolvedReference::not_web) {  // never requested, never listed
        offered_.insert(key);
        return;
    }
    // For example, href="#x" under a BASE of another page becomes that page's URL, with fragment
    // x.
    if (r.kind == ResolvedReference::same_page && (!page_url_ || r.url != *page_url_) && !r.url.empty())
        r.kind = ResolvedReference::link;  // the BASE element's page, not this one
    if (r.kind == ResolvedReference::same_page) {
        // The page itself: no record; its fragment must name a place here.
        if (r.fragment && page_url_ && ref.context == Context::link)
            expect_anchor(s_, *page_url_, *r.fragment, page_->url);
        // The key is stored, so expect_anchor runs only on the first offer of a same-page
        // reference, and only when its context is link.
        offered_.insert(key);
        return;
    }
    std::string& url = r.url;
    // Titles cleaned here are decoded once, here; raw ones (ALT and TITLE
    // attributes) are cleaned by admission.
    bool title_clean = ref.clean_title;
    // clean_label strips tags, decodes references and cuts the title to kTitleChars characters; an
    // empty title becomes the URL's last segment or "No Title".
    if (ref.clean_title) ref.title = clean_label(ref.title.value_or(""), url);
    if (!ref.title && (ref.title_from_url || ref.context != Context::link)) {
        ref.title = last_segment(url.substr(0, url.find('?')));
        title_clean = true;
    }
    if (ref.title) normalise_spaces(*ref.title);
    // Invalid references are admitted as such and keyed, without being classified.
    if (r.kind == ResolvedReference::invalid) {
        admit_invalid_link(s_, slot_, url, ref.title, title_clean);
        offered_.insert(key);
        return;
    }
    std::int32_t kind = classify_link(url);
    // The element's context overrides the extension. For example, <img src="/pic"> has no
    // extension, so LINK_PAGE becomes LINK_IMAGE; a resource context turns a page into LINK_FILE,
    // and CGI stays CGI.
    if (ref.context == Context::image && (kind & (LINK_PAGE | LINK_FILE))) kind = LINK_IMAGE;
    if (ref.context == Context::resource && (kind & LINK_PAGE)) kind = LINK_FILE;
    std::int32_t state = 0;
    const std::size_t slashes = url.find("//");
    // A URL that holds BANNER_HOST, in any case, after a "//" is counted with note_taken and
    // titled from its path. For "/123/abc/x", the fixed prefix is followed by "abc" and then "
    // (123)"; for "/abc", by "abc" alone. Its key is never stored.
    if (find_ci(url, BANNER_HOST) != npos && slashes != npos) {
        s_.table.note_taken();
        kind = LINK_CGI | LINK_RETRIEVED;
        state = STATE_TAKEN;
        const std::size_t host_end = url.find('/', slashes + 2);
        if (host_end != npos) {
            std::string_view seg = std::string_view(url).substr(host_end + 1);
            std::string slot_number;
            std::optional<std::string_view> member;
            if (!seg.empty() && seg[0] >= '0' && seg[0] <= '9') {
                const std::size_t slash = seg.find('/');
                slot_number = std::string(seg.substr(0, slash));
                if (slash != npos) member = seg.substr(slash + 1);
            } else {
                member = seg;
            }
            std::string title = "LinkExchange ID=";
            if (member) title += member->substr(0, member->find('/'));
            if (!slot_number.empty()) title += "  (" + slot_number + ")";
            ref.title = title;
            title_clean = true;
        }
    } else {
        offered_.insert(key);  // each banner link is counted as it stands
    }
    // Form values are flagged LINK_FORM_VALUE unless they are already CGI.
    if (ref.form && !(kind & LINK_CGI)) kind |= LINK_FORM_VALUE;
    // A fragment on another page is recorded only when that page is a LINK_PAGE, is not a form
    // value, and will be scanned in this run. For example, "other.html#sec" asks that other.html
    // holds sec.
    if (r.fragment && page_url_ && (kind & LINK_PAGE) && !ref.form && will_scan(url))
        expect_anchor(s_, url, *r.fragment, page_->url);
    admit_link(s_, slot_, url, ref.title, kind, state, title_clean);
}

void PageScanner::run() {
    const std::size_t n = t_.size();
    // Jumps from '<' to '<' with memchr. Comments end at the next "-->"; "<!" and "<?" forms end
    // at the next '>'; end tags only lower the svg or math depth; a '<' not followed by a letter
    // is text. Any construct left open at the end of the text stops the scan.
    std::size_t pos = body_;
    while (pos < n) {
        const void* hit = std::memchr(t_.data() + pos, '<', n - pos);
        if (!hit) break;
        pos = static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data());
        if (t_.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = t_.find("-->", pos + 4);
            if (end == npos) break;  // an unterminated comment hides the rest
            pos = end + 3;
            continue;
        }
        // A '<' as the last byte ends the scan.
        if (pos + 1 >= n) break;
        const char next = t_[pos + 1];
        if (next == '!' || next == '?') {
            const std::size_t end = t_.find('>', pos);
            if (end == npos) break;
            pos = end + 1;
            continue;
        }
        if (next == '/') {
            std::size_t p = pos + 2;
            while (p < n && !is_ws(t_[p]) && t_[p] != '>') ++p;
            const std::string_view name = t_.substr(pos + 2, p - pos - 2);
            // Only </svg and </math lower the depth, never below zero; every end tag is skipped up
            // to its '>'.
            if ((equal_ci(name, "svg") || equal_ci(name, "math")) && foreign_depth_ > 0) --foreign_depth_;
            const std::size_t end = t_.find('>', p);
            if (end == npos) break;
            pos = end + 1;
            continue;
        }
        if (!is_alpha(next)) {
            ++pos;
            continue;
        }
        Tag& tag = tag_;
        const std::size_t after = parse_tag(pos, tag);
        if (after == npos) break;  // the page ends inside a tag
        pos = after;
        const Element e = tag.element;
        // SCRIPT still offers its src through start_tag; STYLE, TEMPLATE, TEXTAREA and XMP only
        // note their ids. The scan resumes at the end tag's '<', and a missing end tag stops it.
        if (e == Element::script || e == Element::style || e == Element::template_ || e == Element::textarea ||
            e == Element::xmp) {
            if (e == Element::script)
                start_tag(tag);
            else
                note_ids(tag);
            // Nothing inside these is markup the scan reads.
            const std::size_t end = skip_raw_text(pos, "</" + tag.name);
            if (end == npos) break;
            pos = end;
            continue;
        }
        // PLAINTEXT has no end tag, so all that follows is text and the scan stops.
        if (e == Element::plaintext) break;
        // A TITLE inside svg or math goes to start_tag like any other tag, which only notes its
        // ids.
        if (e == Element::title && foreign_depth_ == 0) {
            note_ids(tag);
            std::size_t next_pos = 0;
            if (!take_title(pos, next_pos)) break;
            pos = next_pos;
            continue;
        }
        // A self-closing <svg/> opens nothing, so only an open one raises the depth.
        if ((e == Element::svg || e == Element::math) && !tag.self_closing) ++foreign_depth_;
        start_tag(tag);
    }
}

}  // namespace

std::string clean_label(std::string text, std::string_view url) {
    if (text.empty() && !url.empty()) {
        std::string_view path = url.substr(0, url.find_first_of("?#"));
        const std::size_t slash = path.rfind('/');
        std::string_view last = slash == npos ? std::string_view() : path.substr(slash + 1);
        if (!last.empty()) text = std::string(last);
    }
    strip_tags(text);
    // After strip_tags has removed the tags, any '<' or '>' left over becomes a space.
    for (char& c : text)
        if (c == '<' || c == '>') c = ' ';
    const std::string_view kept = trim_both_view(text);
    // lead is how many bytes the trimmed view skipped at the front. The tail is cut first, using
    // sizes read before the string changed, and then the head is erased.
    const std::size_t lead = static_cast<std::size_t>(kept.data() - text.data());
    text.resize(lead + kept.size());
    text.erase(0, lead);
    text.resize(utf8_char_cut_length(text, kTitleChars));
    if (text.empty()) text = "No Title";
    return text;
}

void normalise_spaces(std::string& text) {
    // Line feeds, tabs and carriage returns become spaces, and runs of
    // spaces one space, in one pass.
    std::size_t out = 0;
    // Writes in place, with out never passing i; a space is dropped when the last byte kept is a
    // space. Single spaces at either end remain: "\ta  b\n" becomes " a b ".
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && out > 0 && text[out - 1] == ' ') continue;
        text[out++] = c;
    }
    text.resize(out);
}

long scan_page(Session& s, int slot, std::string_view page) {
    LinkRecord* record = s.connections[static_cast<std::size_t>(slot)].link;
    // Returns 0 without scanning when the slot has no record or the record lies outside the scan
    // scope.
    if (!record) return 0;
    if (s.run.scope_base && !scannable_in_scope(*s.run.scope_base, s.settings.start2, record->url.view())) return 0;
    s.page_counts = PageCounters{};
    AnchorTargets targets;
    // Ids are gathered only when anchor checking is on and the record has a URL; they are handed
    // to page_scanned after the run.
    const bool anchors = s.settings.anchors != 0 && record->url.present();
    PageScanner(s, slot, page, anchors ? &targets : nullptr).run();
    if (anchors) page_scanned(s, record->url.view(), std::move(targets));
    s.view().update_counters();
    const PageCounters& c = s.page_counts;
    // The status line shows the image count and, as one figure, the mail, other, CGI and FTP
    // counts; the image count is also the return value.
    s.view().status_line(slot,
                         format_text(load_text(TXT_PAGE_SCANNED).data(), c.image, c.mail + c.other + c.cgi + c.ftp));
    return c.image;
}

}  // namespace vt
