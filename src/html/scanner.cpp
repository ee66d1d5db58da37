#include "html/scanner.h"

#include <cstring>
#include <optional>

#include "core/link_list.h"
#include "html/admission.h"
#include "html/charset.h"
#include "html/entities.h"
#include "html/resolve.h"
#include "text/text.h"

namespace vt {

namespace {

constexpr std::size_t kValueLimit = 2048;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string cut(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, utf8_cut_length(text, limit)));
}

// The first occurrence at or after a position. Remembers its last answer,
// so that the forward searches of one scan cost linear time in all, however
// many tags ask (a page of unclosed anchors would otherwise be quadratic).
class NextFinder {
public:
    NextFinder(std::string_view text, std::string_view needle, bool any_case)
        : text_(text), needle_(needle), any_case_(any_case) {}
    std::size_t find(std::size_t from) {
        if (searched_ && from >= from_ && from <= found_) return found_;
        found_ = any_case_ ? find_ci(text_, needle_, from) : text_.find(needle_, from);
        from_ = from;
        searched_ = true;
        return found_;
    }

private:
    std::string_view text_, needle_;
    bool any_case_;
    bool searched_ = false;
    std::size_t from_ = 0, found_ = 0;
};

struct Reference {
    std::optional<std::string> url;
    std::optional<std::string> title;
    bool form = false;  // from INPUT or OPTION
};

class PageScanner {
public:
    PageScanner(Session& s, int slot, std::string_view text)
        : s_(s), slot_(slot), t_(text), quote_(text, "\"", false), gt_(text, ">", false),
          semicolon_(text, ";", false), close_a_(text, "/A", true), lt_(text, "<", false) {
        LinkRecord* page = s.slots[static_cast<std::size_t>(slot)].link;
        if (page && page->url.present()) page_url_ = page->url.str();
        charset_ = declared_charset(text);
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
    // A title as the page wrote it, in UTF-8.
    std::string title_text(std::string_view raw) const {
        return charset_ ? to_utf8(raw, *charset_) : std::string(raw);
    }
    std::string resolved(std::string_view value) const {
        std::string url(value);
        std::optional<std::string_view> page;
        if (page_url_) page = *page_url_;
        resolve_reference(page, url);
        return url;
    }
    // The tag from its "<" to its first ">" (or to the end of the page).
    std::size_t tag_end(std::size_t lt) {
        const std::size_t gt = gt_.find(lt);
        return gt == npos ? t_.size() : gt;
    }
    // The value after the "=" at eq: a quoted run, or unquoted up to where
    // unquoted_end says (each parser has its own rule). Absent when the
    // page ends first or the quote is never closed.
    template <typename End>
    std::optional<std::string_view> value_after(std::size_t eq, End unquoted_end) {
        const std::size_t q = skip_ws(eq + 1);
        if (q >= t_.size()) return std::nullopt;
        if (t_[q] == '"') {
            const std::size_t close = quote_.find(q + 1);
            if (close == npos) return std::nullopt;
            return t_.substr(q + 1, close - q - 1);
        }
        const std::size_t close = unquoted_end(q);
        if (close == npos) return std::nullopt;
        return t_.substr(q, close - q);
    }
    static std::string last_segment(std::string_view url) {
        const std::size_t slash = url.rfind('/');
        return std::string(slash == npos ? url : url.substr(slash + 1));
    }

    void note_form();
    bool take_title(std::size_t lt, std::size_t& next);
    bool parse_a(std::size_t lt, Reference& ref);
    bool parse_input(std::size_t lt, Reference& ref);
    bool parse_img(std::size_t lt, Reference& ref, std::string_view a_name, std::string_view b_name,
                   std::string_view attribute);
    bool parse_option(std::size_t lt, Reference& ref);
    bool parse_frame(std::size_t lt, Reference& ref);
    std::optional<std::string> link_text(std::size_t from, const std::string& url);
    std::optional<std::string> alt_text(std::size_t after_name);
    void process(Reference& ref);

    Session& s_;
    int slot_;
    std::string_view t_;
    std::optional<std::string> page_url_;
    std::optional<std::string> charset_;
    NextFinder quote_, gt_, semicolon_, close_a_, lt_;
    std::size_t option_from_ = 0, option_found_ = 0;
    bool option_searched_ = false;
};

void PageScanner::note_form() {
    const std::size_t at = find_ci(t_, "<FORM ");
    if (at == npos) return;
    LinkRecord* page = s_.slots[static_cast<std::size_t>(slot_)].link;
    std::size_t end = t_.find('>', at);
    if (end == npos) end = t_.size();
    page->detail = Text(cut(t_.substr(at, end - at), kValueLimit));
    page->kind_flags |= LINK_HAS_FORM;
}

bool PageScanner::take_title(std::size_t lt, std::size_t& next) {
    const std::size_t gt = t_.find('>', lt);
    if (gt == npos) return false;
    next = gt + 1;
    // The title ends at its end tag: the 50 bytes never reach into the body.
    std::size_t close = find_ci(t_, "</TITLE", gt + 1);
    if (close == npos) close = t_.size();
    const std::string_view raw = t_.substr(gt + 1, close - (gt + 1));
    // Converted first, so that the 50 bytes are whole UTF-8 characters.
    std::string title = charset_ ? cut(to_utf8(raw.substr(0, 200), *charset_), 50) : cut(raw, 50);
    strip_tags(title);
    const std::size_t lt2 = title.find('<');
    if (lt2 != npos) title.resize(lt2);
    for (char& c : title)
        if (c == '\n') c = ' ';
    for (char& c : title)
        if (c == '\r') c = ' ';
    title = std::string(trim_both_view(title));
    std::string collapsed;
    for (char c : title)
        if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
    if (collapsed.empty()) return true;
    LinkRecord* page = s_.slots[static_cast<std::size_t>(slot_)].link;
    page->title = Text(collapsed);
    redraw_link_row(s_, *page);
    return true;
}

std::optional<std::string> PageScanner::link_text(std::size_t from, const std::string& url) {
    const std::size_t gt = gt_.find(skip_ws(from));
    if (gt == npos) return std::nullopt;
    std::size_t p = skip_ws(gt + 1);
    for (;;) {
        if (p >= t_.size()) return std::nullopt;
        const char c = t_[p];
        if (c == '&') {
            const std::size_t semi = semicolon_.find(p);
            if (semi == npos) return std::nullopt;
            p = semi + 1;
        } else if (c == '<') {
            const std::size_t end = find_tag_end(t_, '>', p);
            if (end == npos) return std::nullopt;
            p = end + 1;
        } else if (is_ws(c)) {
            ++p;
        } else {
            break;
        }
    }
    const std::size_t start = p;
    const std::size_t lt = lt_.find(start);
    if (lt == npos) return std::nullopt;
    const std::size_t a = close_a_.find(lt);
    if (a == npos) return std::nullopt;
    const std::size_t last_lt = t_.rfind('<', a);
    return clean_label(title_text(cut(t_.substr(start, last_lt - start), kValueLimit)), url);
}

bool PageScanner::parse_a(std::size_t lt, Reference& ref) {
    std::size_t p = skip_ws(lt + 1);
    if (!(p + 1 < t_.size() && (t_[p] == 'a' || t_[p] == 'A') && is_ws(t_[p + 1]))) return false;
    p = skip_ws(p + 1);
    if (!at_ci(p, "HREF")) return false;
    p = skip_ws(p + 4);
    if (p >= t_.size() || t_[p] != '=') return false;
    p = skip_ws(p + 1);
    if (p >= t_.size()) return false;
    std::size_t value_at, value_end, after;
    if (t_[p] == '"') {
        const std::size_t q = quote_.find(p + 1);
        if (q == npos) return false;
        value_at = p + 1;
        value_end = q;
        after = q + 1;
    } else {
        const std::size_t q = gt_.find(p);
        if (q == npos) return false;
        value_at = p;
        value_end = q;
        after = q;
    }
    const std::string_view value = t_.substr(value_at, value_end - value_at);
    if (value.find('#') != npos) return false;
    ref.url = resolved(cut(value, kValueLimit));
    ref.title = link_text(after, *ref.url);
    return true;
}

bool PageScanner::parse_input(std::size_t lt, Reference& ref) {
    const std::size_t p = skip_ws(lt + 1);
    if (!at_ci(p, "INPUT")) return false;
    std::size_t end = find_tag_end(t_, '>', lt);
    if (end == npos) end = t_.size();
    const std::string_view tag = t_.substr(lt, end - lt);
    if (find_ci(tag, "TYPE=") != npos &&
        (find_ci(tag, "SUBMIT") != npos || find_ci(tag, "HIDDEN") != npos || find_ci(tag, "RESET") != npos))
        return false;
    // After the word: white space, an optional "=", white space, an
    // optional double quote; the value runs to the next double quote.
    auto value_after = [&tag](std::size_t at, std::size_t word) -> std::optional<std::string_view> {
        std::size_t q = at + word;
        while (q < tag.size() && is_ws(tag[q])) ++q;
        if (q < tag.size() && tag[q] == '=') ++q;
        while (q < tag.size() && is_ws(tag[q])) ++q;
        if (q < tag.size() && tag[q] == '"') ++q;
        const std::size_t close = tag.find('"', q);
        if (close == npos) return std::nullopt;
        return tag.substr(q, close - q);
    };
    ref.form = true;
    std::optional<std::string_view> value;
    std::size_t at = find_ci(tag, "value");
    if (at != npos)
        value = value_after(at, 5);
    else if ((at = find_ci(tag, "src")) != npos)
        value = value_after(at, 3);
    if (!value) return true;  // accepted, without a reference
    ref.url = resolved(cut(*value, kValueLimit));
    std::string name;
    if (const std::size_t n = find_ci(tag, "name"); n != npos)
        if (std::optional<std::string_view> v = value_after(n, 4)) name = title_text(cut(*v, kValueLimit));
    ref.title = clean_label(name, *ref.url);
    return true;
}

std::optional<std::string> PageScanner::alt_text(std::size_t after_name) {
    const std::string_view window = t_.substr(after_name, kValueLimit);
    const std::size_t gt = window.find('>');
    if (gt == npos) return std::nullopt;
    const std::size_t alt = find_ci(window.substr(0, gt), " ALT=");
    if (alt == npos) return std::nullopt;
    std::size_t p = skip_ws(after_name + alt + 5);
    if (p >= t_.size()) return std::nullopt;
    std::size_t end;
    if (t_[p] == '"') {
        ++p;
        end = quote_.find(p);
    } else {
        end = t_.find(' ', p);
    }
    if (end == npos) end = t_.size();
    return title_text(cut(t_.substr(p, end - p), kValueLimit));
}

bool PageScanner::parse_img(std::size_t lt, Reference& ref, std::string_view a_name,
                            std::string_view b_name, std::string_view attribute) {
    const std::size_t p = skip_ws(lt + 1);
    std::size_t word = 0;
    if (at_ci(p, a_name))
        word = a_name.size();
    else if (!b_name.empty() && at_ci(p, b_name))
        word = b_name.size();
    if (!word || p + word >= t_.size() || !is_ws(t_[p + word])) return false;
    const std::size_t end = tag_end(lt);
    const std::size_t src = find_ci(t_.substr(lt, end - lt), attribute);
    if (src == npos) return false;
    const std::size_t eq = skip_ws(lt + src + attribute.size());
    if (eq >= t_.size() || t_[eq] != '=') return false;
    // Unquoted, the value runs to the next blank or ">".
    const std::optional<std::string_view> value = value_after(eq, [this](std::size_t e) {
        while (e < t_.size() && !is_ws(t_[e]) && t_[e] != '>') ++e;
        return e;
    });
    if (!value || value->empty()) return false;
    ref.url = resolved(cut(*value, kValueLimit - 1));
    ref.title = alt_text(p + word);
    if (!ref.title) ref.title = last_segment(*ref.url);
    return true;
}

bool PageScanner::parse_option(std::size_t lt, Reference& ref) {
    const std::size_t p = skip_ws(lt + 1);
    if (!at_ci(p, "OPTION")) return false;
    const std::size_t end = tag_end(lt);
    const std::string_view tag = t_.substr(lt, end - lt);
    const std::size_t v = find_ci(tag, "value");
    if (v == npos) return false;
    std::size_t q = skip_ws(lt + v + 5);
    if (q >= t_.size() || t_[q] != '=') return false;
    q = skip_ws(q + 1);
    if (q >= t_.size() || t_[q] != '"') return false;
    ++q;
    std::size_t close = q <= end ? t_.substr(q, end - q).find('"') : npos;
    const bool closed = close != npos;
    close = closed ? q + close : end;
    ref.form = true;
    ref.url = resolved(cut(t_.substr(q, close > q ? close - q : 0), kValueLimit));
    if (closed) {
        const std::size_t gt = gt_.find(close + 1);
        if (gt != npos) {
            const std::size_t start = skip_ws(gt + 1);
            // The text runs to the first "<" followed by "/" or "OPTION".
            std::size_t stop;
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
                    if ((stop + 1 < t_.size() && t_[stop + 1] == '/') || at_ci(stop + 1, "OPTION")) break;
                    ++stop;
                }
                option_searched_ = true;
                option_from_ = start;
                option_found_ = stop;
            }
            const std::size_t from = start < stop ? start : stop;
            ref.title = clean_label(title_text(cut(t_.substr(from, stop - from), kValueLimit)), *ref.url);
        }
    }
    return true;
}

bool PageScanner::parse_frame(std::size_t lt, Reference& ref) {
    const std::size_t p = skip_ws(lt + 1);
    if (!at_ci(p, "FRAME ")) return false;
    const std::size_t end = tag_end(lt);
    const std::string_view tag = t_.substr(lt, end - lt);
    std::size_t q = npos;
    for (std::size_t src = find_ci(tag, "SRC"); src != npos; src = find_ci(tag, "SRC", src + 3)) {
        const std::size_t e = skip_ws(lt + src + 3);
        if (e < t_.size() && t_[e] == '=') {
            q = e;
            break;
        }
    }
    if (q == npos) return false;
    // Unquoted, the value runs to the next ">".
    const std::optional<std::string_view> value = value_after(q, [this](std::size_t e) { return gt_.find(e); });
    if (!value || value->find('#') != npos) return false;
    ref.title = title_text(cut(*value, kValueLimit));
    ref.url = resolved(cut(*value, kValueLimit));
    return true;
}

void PageScanner::process(Reference& ref) {
    std::string& url = *ref.url;
    normalise_spaces(url);
    if (ref.title) normalise_spaces(*ref.title);
    std::int32_t kind = classify_link(url);
    std::int32_t state = 0;
    const std::size_t slashes = url.find("//");
    if (find_ci(url, BANNER_HOST) != npos && slashes != npos) {
        s_.table.taken_links += 1;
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
        }
    }
    if (ref.form && !(kind & LINK_CGI)) kind |= LINK_FORM_VALUE;
    admit_link(s_, slot_, url, ref.title, kind, state);
}

void PageScanner::run() {
    note_form();
    const std::size_t n = t_.size();
    std::size_t pos = 0;
    auto semicolon_within_8 = [this, n](std::size_t amp) -> std::size_t {
        const std::size_t limit = amp + 8 < n ? amp + 8 : n;
        const void* hit = std::memchr(t_.data() + amp, ';', limit - amp);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data()) : npos;
    };
    while (pos < n) {
        const char c = t_[pos];
        if (c == '<') {
            if (t_.compare(pos, 4, "<!--") == 0) {
                const std::size_t end = t_.find("-->", pos);
                if (end == npos) break;
                pos = end;
                continue;
            }
            if (at_ci(pos, "<SCRIPT")) {
                const std::size_t end = find_ci(t_, "</SCRIPT", pos);
                if (end == npos) break;
                pos = end + 1;
                continue;
            }
            if (at_ci(pos, "<TITLE")) {
                std::size_t next = 0;
                if (!take_title(pos, next)) break;
                pos = next;
                continue;
            }
            Reference ref;
            const bool accepted = parse_a(pos, ref) || parse_input(pos, ref) ||
                                  parse_img(pos, ref, "IMG", "EMBED", "SRC") ||
                                  parse_img(pos, ref, "AREA", "", "HREF") || parse_option(pos, ref) ||
                                  parse_frame(pos, ref);
            if (accepted && ref.url) process(ref);
            const std::size_t end = find_tag_end(t_, '>', pos);
            if (end == npos) break;
            pos = end + 1;
        } else if (c == '&') {
            const std::size_t semi = semicolon_within_8(pos);
            pos = semi != npos ? semi : pos + 1;
        } else if (is_ws(c)) {
            ++pos;
            while (pos < n && is_ws(t_[pos])) ++pos;
        } else {
            // Text up to the next tag; an entity may carry the walk past a "<".
            auto next_lt = [this, n](std::size_t from) {
                const void* hit = std::memchr(t_.data() + from, '<', n - from);
                return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data()) : n;
            };
            std::size_t stop = next_lt(pos);
            while (pos < stop) {
                const void* amp = std::memchr(t_.data() + pos, '&', stop - pos);
                if (!amp) {
                    pos = stop;
                    break;
                }
                pos = static_cast<std::size_t>(static_cast<const char*>(amp) - t_.data());
                const std::size_t semi = semicolon_within_8(pos);
                pos = semi != npos ? semi + 1 : pos + 1;
                if (pos > stop) stop = next_lt(pos);
            }
        }
    }
}

}  // namespace

std::string clean_label(std::string text, std::string_view url) {
    if (text.empty() && !url.empty()) {
        const std::size_t slash = url.rfind('/');
        std::string_view last = slash == npos ? std::string_view() : url.substr(slash + 1);
        if (!last.empty()) text = std::string(last);
    }
    strip_tags(text);
    for (char& c : text)
        if (c == '<' || c == '>') c = ' ';
    const std::string_view kept = trim_both_view(text);
    const std::size_t lead = static_cast<std::size_t>(kept.data() - text.data());
    text.resize(lead + kept.size());
    text.erase(0, lead);
    text.resize(utf8_cut_length(text, 50));
    if (text.empty()) text = "No Title";
    return text;
}

void normalise_spaces(std::string& text) {
    // Line feeds, tabs and carriage returns become spaces, and runs of
    // spaces one space, in one pass.
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && out > 0 && text[out - 1] == ' ') continue;
        text[out++] = c;
    }
    text.resize(out);
}

long scan_page(Session& s, int slot, std::string_view page) {
    LinkRecord* record = s.slots[static_cast<std::size_t>(slot)].link;
    if (!record) return 0;
    if (s.run.scope_base && record->url.view().find(*s.run.scope_base) == npos) return 0;
    s.page_counts = PageCounters{};
    PageScanner(s, slot, page).run();
    if (s.ui.update_counters) s.ui.update_counters();
    const PageCounters& c = s.page_counts;
    if (s.ui.status_line)
        s.ui.status_line(slot, format_text(" %li 画像, %li リンクが見つかりました。", c.image,
                                           c.mail + c.other + c.cgi + c.ftp));
    return c.image;
}

}  // namespace vt
