/*
 * Turns a slot's received answer into the outcome of its link record. The status line and headers
 * are read, and the answer is judged into a rule. Then either a redirect is followed on the same
 * slot, or the answer is applied to the record, which may scan the page. process_response is the
 * entry point; it may instead put the link back for a busy server, or retry with GET. A redirect
 * chain keeps its visited urls and hop count on the slot. A judged answer or an ended chain is
 * closed by finish, which updates records still holding the chain's first url, releases the
 * connection and posts MSG_SLOT_FREED.
 */
#include "net/response.h"

#include <algorithm>

#include "core/link_list.h"
#include "core/run.h"
#include "html/admission.h"
#include "html/resolve.h"
#include "html/scanner.h"
#include "net/request.h"
#include "net/slots.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {

namespace {

void show(Session& s, int slot, std::string_view text) { s.view().status_line(slot, text); }

void post_freed(Session& s) {
    if (s.sockets.post) s.sockets.post(MSG_SLOT_FREED);
}

std::string_view header_block(std::string_view response) {
    // Keeps the "\r\n" of the last header line, so every header line in the block ends with a line
    // feed. With no blank line, the whole text is taken.
    const std::size_t blank = response.find("\r\n\r\n");
    return blank == npos ? response : response.substr(0, blank + 2);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        // Example: for "/a/b/../c", "/a" and "/b" are appended; then "/../c" becomes "/c" and cuts
        // out back to "/a"; then "/c" gives "/a/c".
        if (in.substr(0, 3) == "../")
            in.remove_prefix(3);
        else if (in.substr(0, 2) == "./")
            in.remove_prefix(2);
        else if (in.substr(0, 3) == "/./")
            in.remove_prefix(2);
        else if (in == "/.")
            in = "/";
        else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            const std::size_t cut = out.rfind('/');
            out.resize(cut == npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // Moves one segment, with its leading slash, from in to out.
            const std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in = next == npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

struct UriParts {
    std::optional<std::string_view> scheme, authority, query;
    std::string_view path;
};

UriParts split_uri(std::string_view u) {
    UriParts p;
    if (const std::size_t hash = u.find('#'); hash != npos) u = u.substr(0, hash);
    // A colon ends a scheme only when it is not first and comes before any "/" or "?". So "a/b:c"
    // has no scheme.
    const std::size_t colon = u.find(':');
    const std::size_t first_delim = u.find_first_of("/?");
    if (colon != npos && colon > 0 && (first_delim == npos || colon < first_delim)) {
        p.scheme = u.substr(0, colon);
        u = u.substr(colon + 1);
    }
    // The authority runs to the next "/" or "?". The fragment was already cut off above.
    if (u.substr(0, 2) == "//") {
        const std::size_t end = u.find_first_of("/?", 2);
        p.authority = u.substr(2, end == npos ? npos : end - 2);
        u = end == npos ? std::string_view() : u.substr(end);
    }
    const std::size_t q = u.find('?');
    p.path = u.substr(0, q);
    if (q != npos) p.query = u.substr(q + 1);
    return p;
}

}  // namespace

std::optional<int> status_code(std::string_view r) {
    // Accepts "HTTP/", digits, ".", digits, one space and exactly three digits. "HTTP/1.1 200 OK"
    // gives 200, while "HTTP/2 200" and "HTTP/1.1 2000" give none.
    if (r.size() < 5 || !equal_ci(r.substr(0, 5), "HTTP/")) return std::nullopt;
    std::size_t i = 5;
    auto digits = [&]() {
        const std::size_t from = i;
        while (i < r.size() && is_digit(r[i])) ++i;
        return i > from;
    };
    if (!digits() || i >= r.size() || r[i] != '.') return std::nullopt;
    ++i;
    if (!digits() || i >= r.size() || r[i] != ' ') return std::nullopt;
    ++i;
    if (i + 3 > r.size() || !is_digit(r[i]) || !is_digit(r[i + 1]) || !is_digit(r[i + 2])) return std::nullopt;
    if (i + 3 < r.size() && is_digit(r[i + 3])) return std::nullopt;
    return (r[i] - '0') * 100 + (r[i + 1] - '0') * 10 + (r[i + 2] - '0');
}

std::optional<std::string> header_value(std::string_view response, std::string_view name) {
    const std::string_view block = header_block(response);
    // Only lines that follow a line feed are tried, so the status line is never matched. The name
    // must be followed directly by ":", it is compared ignoring case, and the first match wins.
    for (std::size_t line = block.find('\n'); line != npos; line = block.find('\n', line + 1)) {
        const std::size_t at = line + 1;
        if (block.size() - at < name.size() + 1 || !equal_ci(block.substr(at, name.size()), name) ||
            block[at + name.size()] != ':')
            continue;
        std::size_t v = at + name.size() + 1;
        while (v < block.size() && (block[v] == ' ' || block[v] == '\t')) ++v;
        std::size_t end = block.find('\n', v);
        if (end == npos) end = block.size();
        std::string value(block.substr(v, end - v));
        trim_trailing(value);
        return value;
    }
    return std::nullopt;
}

std::string resolve_location(std::string_view base_text, std::string_view ref_text) {
    const UriParts ref = split_uri(ref_text);
    const UriParts base = split_uri(base_text);
    std::string scheme, authority, path, query;
    bool has_authority = false, has_query = false;
    if (ref.scheme) {
        scheme = *ref.scheme;
        has_authority = ref.authority.has_value();
        if (has_authority) authority = *ref.authority;
        path = remove_dot_segments(ref.path);
        has_query = ref.query.has_value();
        if (has_query) query = *ref.query;
    } else {
        scheme = base.scheme.value_or("");
        if (ref.authority) {
            has_authority = true;
            authority = *ref.authority;
            path = remove_dot_segments(ref.path);
            has_query = ref.query.has_value();
            if (has_query) query = *ref.query;
        } else {
            has_authority = base.authority.has_value();
            if (has_authority) authority = *base.authority;
            if (ref.path.empty()) {
                path = std::string(base.path);
                has_query = ref.query.has_value() || base.query.has_value();
                if (has_query) query = std::string(ref.query ? *ref.query : *base.query);
            } else {
                if (ref.path[0] == '/') {
                    path = remove_dot_segments(ref.path);
                } else {
                    std::string merged;
                    // With an authority and an empty base path, "c" becomes "/c", so the path
                    // stays absolute.
                    if (has_authority && base.path.empty())
                        merged = "/" + std::string(ref.path);
                    else
                        merged = std::string(base.path.substr(0, base.path.rfind('/') + 1)) + std::string(ref.path);
                    path = remove_dot_segments(merged);
                }
                has_query = ref.query.has_value();
                if (has_query) query = *ref.query;
            }
        }
    }
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (has_authority) out += "//" + authority;
    out += path;
    if (has_query) out += "?" + query;
    if (const std::size_t hash = ref_text.find('#'); hash != npos) out += ref_text.substr(hash);
    return out;
}

// Returns 1 when a record shown in the list was failed, and 0 when the slot had no link or the
// link is a service record.
int mark_failed(Session& s, int slot) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    set_slot_phase(s, slot, SLOT_IDLE);
    LinkRecord* link = sl.link;
    if (!link) return 0;
    link->state_flags |= STATE_BAD;
    s.table.note_record_changed(link);
    s.table.propagate_outcome(link);
    if (link->kind_flags & LINK_SERVICE) return 0;
    refresh_link_row(s, *link);
    s.view().update_counters();
    return 1;
}

namespace {

constexpr int kMaxRedirects = 10;

enum class Rule { redirect, bad_request, not_found, forbidden, success, failure };

bool is_redirect(int c) { return c == 301 || c == 302 || c == 303 || c == 307 || c == 308; }

// Without a status line, an answer of at least 1024 bytes is a success. Codes other than the five
// redirects, 400, 403, 404 and 2xx fail, 304 included.
Rule judge(const std::optional<int>& code, long received) {
    if (!code) return received >= 1024 ? Rule::success : Rule::failure;  // no status line: judged by size
    const int c = *code;
    if (is_redirect(c)) return Rule::redirect;
    if (c == 400) return Rule::bad_request;
    if (c == 404) return Rule::not_found;
    if (c == 403) return Rule::forbidden;
    if (c >= 200 && c <= 299) return Rule::success;
    return Rule::failure;
}

// "移動: " and where the redirects ended, with why it ended badly.
std::string moved_detail(std::string_view end, std::string_view why) {
    std::string d(load_text(TXT_MOVED_PREFIX));
    d += end;
    if (!why.empty()) {
        d += " (";
        d += why;
        d += ")";
    }
    return d;
}

std::string code_text(const std::optional<int>& code) { return code ? std::to_string(*code) : std::string(); }

// The final answer's effect on one record: state and kind bits, detail,
// size and date, and the scan of a page to be scanned (the record is the
// slot's link then). moved_to, for the record a redirect chain started
// from, is where the chain ended. True for a success.
bool apply_answer(Session& s, int slot, LinkRecord* rec, Rule rule, const std::optional<int>& code,
                  std::string_view text, const std::string* moved_to) {
    // Each bad rule adds STATE_BAD and its own bit. After a redirect chain the detail names where
    // the chain ended and the code; otherwise it gets the fixed code text, if there is one.
    auto bad = [&](TextId message, std::int32_t state, const char* detail) {
        show(s, slot, load_text(message));
        rec->state_flags |= STATE_BAD | state;
        if (moved_to)
            rec->detail = Text(moved_detail(*moved_to, code_text(code)));
        else if (detail)
            rec->detail = Text(detail);
    };
    if (moved_to) rec->state_flags |= STATE_MOVED;
    switch (rule) {
    case Rule::redirect: bad(TXT_DOCUMENT_MOVED, STATE_MOVED, nullptr); break;  // a redirect that names no location
    case Rule::bad_request: bad(TXT_BAD_REQUEST, 0, "400"); break;
    case Rule::not_found: bad(TXT_FILE_NOT_FOUND, STATE_NOT_FOUND, "404"); break;
    case Rule::forbidden: bad(TXT_FORBIDDEN, 0, "403"); break;
    case Rule::failure:
        // The status line shows at most the first 80 bytes of the answer.
        show(s, slot, format_text(load_text(TXT_REQUEST_ERROR).data(), std::string(text.substr(0, 80)).c_str()));
        rec->state_flags |= STATE_BAD;
        if (moved_to) rec->detail = Text(moved_detail(*moved_to, code_text(code)));
        break;
    case Rule::success:
        // A service record's bits are left unchanged; it is still noted and propagated below.
        if (rec->kind_flags & LINK_SERVICE) break;
        show(s, slot, load_text(TXT_PARSING_DOCUMENT));
        rec->kind_flags |= LINK_RETRIEVED;
        if (moved_to) rec->detail = Text(moved_detail(*moved_to, ""));
        // Size and date are read only when the header block is complete.
        if (text.find("\r\n\r\n") != npos) {
            std::optional<std::string> modified = header_value(text, "Last-Modified");
            rec->modified_text = modified ? Text(*modified) : Text();
            std::optional<std::string> size = header_value(text, "Content-Length");
            rec->size_text = size ? Text(*size) : Text();
        }
        // Not after a redirect chain: there, admit_destination may hand the answer to the record
        // for where the chain ended, and that record is scanned instead. An answer without
        // Content-Type is scanned as HTML.
        if (!moved_to && s.run.verify_mode == VerifyMode::mapping && (rec->kind_flags & LINK_PAGE) &&
            !(rec->state_flags & STATE_NO_SCAN)) {
            // Whatever its name, a page is what the server says is HTML;
            // anything else it sends is a file.
            const std::optional<std::string> type = header_value(text, "Content-Type");
            if (type && !is_html_content_type(*type))
                rec->kind_flags = (rec->kind_flags & ~LINK_PAGE) | LINK_FILE;
            else
                scan_page(s, slot, text);
        }
        break;
    }
    s.table.note_record_changed(rec);
    s.table.propagate_outcome(rec);
    return rule == Rule::success;
}

// Records that still carry the url a slash redirect moved the link away
// from share where it ended.
void tell_origin_twins(Session& s, int slot) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    LinkRecord* link = sl.link;
    // Nothing is done unless the chain's first url differs from the link's url now, as it does
    // after a slash redirect has re-pointed the link.
    if (!link || sl.visited.empty() || sl.visited.front() == link->url.view()) return;
    const RecordList* twins = s.table.records_with_url(sl.visited.front());
    if (!twins) return;
    // A copy of the list is walked while the records it names are updated.
    const std::vector<LinkRecord*> records(twins->begin(), twins->end());
    for (LinkRecord* x : records) {
        // Each twin takes the link's bits plus STATE_MOVED and LINK_DUPLICATE. It also takes the
        // link's detail, or, without one, a moved detail naming the link's new url.
        x->state_flags = link->state_flags | STATE_MOVED;
        x->kind_flags = link->kind_flags | LINK_DUPLICATE;
        x->detail = link->detail.present() ? link->detail : Text(moved_detail(link->url.view(), ""));
        s.table.note_record_changed(x);
        refresh_link_row(s, *x);
    }
}

void finish(Session& s, int slot) {
    // Runs while the slot still holds its link and visited urls, before the connection is
    // released.
    tell_origin_twins(s, slot);
    release_connection(s, slot);
    s.view().update_counters();
    post_freed(s);
}

// A chain that ends without an answer to judge: a loop, or too many hops.
void end_chain(Session& s, int slot, std::string_view last, std::string_view why) {
    // Reached only from process_response's paths, after its check that the slot has a link.
    LinkRecord* link = s.connections[static_cast<std::size_t>(slot)].link;
    link->state_flags |= STATE_MOVED | STATE_BAD;
    link->detail = Text(moved_detail(last, why));
    s.table.note_record_changed(link);
    s.table.propagate_outcome(link);
    refresh_link_row(s, *link);
    finish(s, slot);
}

// The next hop of a redirect chain, fetched by the same slot; the slash
// redirect re-points the link itself and counts as a hop.
void follow_redirect(Session& s, int slot, const std::string& location) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    LinkRecord* link = sl.link;
    // The first hop's url starts the visited list, so a redirect back to it counts as a loop.
    if (sl.visited.empty()) sl.visited.emplace_back(fetch_url(sl));
    if (std::find(sl.visited.begin(), sl.visited.end(), location) != sl.visited.end()) {
        end_chain(s, slot, location, "redirect loop");
        return;
    }
    // hops counts the redirects followed: once 10 have been followed, the next one ends the chain.
    if (sl.hops >= kMaxRedirects) {
        end_chain(s, slot, location, "too many redirects");
        return;
    }
    sl.hops += 1;
    sl.visited.push_back(location);
    // Each hop chooses its method afresh; a GET forced by a 405 or 501 on the previous url does
    // not carry over.
    sl.force_get = false;
    if (!sl.moved && link->url.present() && location == link->url.str() + "/") {
        link->state_flags = STATE_TAKEN;
        link->detail.reset();
        redirect_with_slash(s, link, location);
        sl.target.clear();
        if (s.run.verify_mode == VerifyMode::mapping && s.table.url_tree_hand_out(location) > 0) {
            // Another link with this url is fetched (or was): its outcome
            // reaches this one.
            s.table.copy_earlier_outcome(link);
            refresh_link_row(s, *link);
            finish(s, slot);
            return;
        }
    } else {
        // Any other redirect leaves the record as it is and makes the location the slot's target.
        // sl.moved makes the final answer record where the chain ended.
        sl.moved = true;
        sl.target = location;
    }
    restart_slot(s, slot);
}

// A mapping run admits where a page's redirects ended as a link found on
// the redirecting url. The answer in hand is that url's answer, so the
// record holding it takes it (and is scanned) instead of being fetched
// again, unless another slot has taken that url already.
void admit_destination(Session& s, int slot, Rule rule, const std::optional<int>& code, std::string_view text,
                       const std::string& end) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    LinkRecord* link = sl.link;
    // Only a mapping run's own page links take part; external and service records do not.
    if (s.run.verify_mode != VerifyMode::mapping || !(link->kind_flags & LINK_PAGE) ||
        (link->kind_flags & (LINK_EXTERNAL | LINK_SERVICE)))
        return;
    // A start page that redirects: the scope is where it ended.
    if (link->source_url.view() == "******" && s.run.scope_base)
        s.run.scope_base = derive_scope_base(end, s.settings.start2);
    LinkRecord* holder = admit_redirect(s, slot, end);
    // Skipped when no record holds the url, when that record is the link itself, or when the url
    // tree already counts the url as taken.
    if (!holder || holder == link || s.table.url_tree_lookup(end) > 0) return;
    // A holder that would be fetched with GET cannot use an answer to HEAD, so it is left to be
    // fetched normally.
    if (!sl.sent_get && request_uses_get(s, *holder, false)) return;  // a HEAD answer cannot be scanned
    s.table.url_tree_hand_out(end);
    holder->state_flags |= STATE_TAKEN;
    s.table.note_taken();
    // apply_answer scans only a record that is the slot's link, so the holder stands in briefly.
    // The link is restored before finish.
    sl.link = holder;
    apply_answer(s, slot, holder, rule, code, text, nullptr);
    sl.link = link;
    refresh_link_row(s, *holder);
}

}  // namespace

// Adds state to the link. After a redirect the detail names the url reached and the reason;
// otherwise a non-empty reason replaces the detail. Returns mark_failed's count.
int fail_link(Session& s, int slot, std::string_view reason, std::int32_t state) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    if (LinkRecord* link = sl.link) {
        link->state_flags |= state;
        if (sl.moved) {
            link->state_flags |= STATE_MOVED;
            link->detail = Text(moved_detail(fetch_url(sl), reason));
        } else if (!reason.empty()) {
            link->detail = Text(std::string(reason));
        }
    }
    const int done = mark_failed(s, slot);
    tell_origin_twins(s, slot);
    return done;
}

// Unlike fail_link, this neither changes the slot's phase nor releases it.
void mark_timed_out(Session& s, int slot) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    LinkRecord* link = sl.link;
    if (!link) return;
    link->state_flags |= STATE_TIMEOUT;
    if (sl.moved) {
        link->state_flags |= STATE_MOVED;
        link->detail = Text(moved_detail(fetch_url(sl), "timed out"));
    }
    s.table.note_record_changed(link);
    s.table.propagate_outcome(link);
    tell_origin_twins(s, slot);
    refresh_link_row(s, *link);
    s.view().update_counters();
}

int process_response(Session& s, int slot) {
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    LinkRecord* link = sl.link;
    if (!link) {  // the record was deleted while it was fetched
        close_slot(s, slot);
        post_freed(s);
        return 0;
    }
    link->state_flags |= STATE_TAKEN;
    set_slot_phase(s, slot, SLOT_WAITING);
    // A stop leaves the slot waiting, with its answer unjudged.
    if (s.run.stop_requested) return 0;
    if (sl.receive_buffer.empty()) {
        set_slot_phase(s, slot, SLOT_IDLE);
        post_freed(s);
        return 0;
    }
    // Only the received bytes count; the buffer may hold more.
    const std::string_view text(sl.receive_buffer.data(), static_cast<std::size_t>(sl.received));
    const std::optional<int> code = status_code(text);
    // A busy server that says when to come back gets the link later; the
    // rest of the run goes on meanwhile.
    if (code && (*code == 429 || *code == 503))
        if (const std::optional<std::string> after = header_value(text, "Retry-After"))
            if (put_back_busy(s, slot, *after)) return 0;
    // A server that does not do HEAD is asked once more with GET.
    if (code && (*code == 405 || *code == 501) && !sl.sent_get && !sl.force_get) {
        // Either flag being set means GET was already tried, so a second 405 or 501 is judged as a
        // failure.
        sl.force_get = true;
        restart_slot(s, slot);
        return 0;
    }
    // A 429 or 503 that put_back_busy did not take back is judged here, as a failure.
    const Rule rule = judge(code, sl.received);
    if (rule == Rule::redirect) {
        // A redirect with no Location, or an empty one, falls through and is applied as a moved,
        // bad answer.
        std::optional<std::string> location = header_value(text, "Location");
        if (location) *location = std::string(trim_both_view(*location));
        if (location && !location->empty()) {
            show(s, slot, load_text(TXT_DOCUMENT_MOVED));
            // Where it leads, in the form links are stored in; a place that
            // cannot be requested ends the chain.
            const ResolvedReference to = resolve_reference(std::optional<std::string_view>(fetch_url(sl)), *location);
            // The location is resolved against the url this hop fetched, not the link's first url.
            // Only http and https continue the chain.
            const std::string scheme = scheme_of(to.url);
            if (to.kind == ResolvedReference::not_web)
                end_chain(s, slot, *location, "not a web address");
            else if (to.kind == ResolvedReference::invalid || to.url.empty())
                end_chain(s, slot, to.url.empty() ? *location : to.url, kInvalidUrl);
            else if (scheme != "http" && scheme != "https")
                end_chain(s, slot, to.url, "not a web address");
            else
                follow_redirect(s, slot, to.url);
            // Every redirect branch has already restarted or finished the slot, so nothing is
            // applied here.
            return 0;
        }
    }
    int ok;
    // Without a redirect chain the answer is the link's own. After one, the link records where the
    // chain ended, and the destination's record may take the answer.
    if (!sl.moved) {
        ok = apply_answer(s, slot, link, rule, code, text, nullptr) ? 1 : 0;
    } else {
        const std::string end(fetch_url(sl));
        ok = apply_answer(s, slot, link, rule, code, text, &end) ? 1 : 0;
        admit_destination(s, slot, rule, code, text, end);
    }
    // As in mark_failed, service records get no row refresh.
    if (!(link->kind_flags & LINK_SERVICE)) refresh_link_row(s, *link);
    finish(s, slot);
    // 1 for a success, 0 otherwise.
    return ok;
}

}  // namespace vt
