#include "net/response.h"

#include "core/link_list.h"
#include "core/run.h"
#include "html/resolve.h"
#include "html/scanner.h"
#include "text/text.h"

namespace vt {

namespace {

void show(Session& s, int slot, std::string_view text) {
    if (s.ui.status_line) s.ui.status_line(slot, text);
}

void post_freed(Session& s) {
    if (s.sockets.post) s.sockets.post(MSG_SLOT_FREED);
}

std::string_view header_block(std::string_view response) {
    const std::size_t blank = response.find("\r\n\r\n");
    return blank == npos ? response : response.substr(0, blank + 2);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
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
    const std::size_t colon = u.find(':');
    const std::size_t first_delim = u.find_first_of("/?");
    if (colon != npos && colon > 0 && (first_delim == npos || colon < first_delim)) {
        p.scheme = u.substr(0, colon);
        u = u.substr(colon + 1);
    }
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

int mark_failed(Session& s, int slot) {
    ConnectionSlot& sl = s.slots[static_cast<std::size_t>(slot)];
    sl.phase = SLOT_IDLE;
    LinkRecord* link = sl.link;
    if (!link) return 0;
    link->state_flags |= STATE_BAD;
    s.table.propagate_outcome(link);
    if (link->kind_flags & LINK_SERVICE) return 0;
    refresh_link_row(s, *link);
    if (s.ui.update_counters) s.ui.update_counters();
    return 1;
}

int process_response(Session& s, int slot) {
    ConnectionSlot& sl = s.slots[static_cast<std::size_t>(slot)];
    LinkRecord* link = sl.link;
    if (!link) {  // the record was deleted while it was fetched
        close_slot(s, slot);
        post_freed(s);
        return 0;
    }
    link->state_flags |= STATE_TAKEN;
    sl.phase = SLOT_WAITING;
    if (s.run.stop_requested) return 0;
    if (sl.receive_buffer.empty()) {
        sl.phase = SLOT_IDLE;
        post_freed(s);
        return 0;
    }
    const std::string_view text(sl.receive_buffer.data(), static_cast<std::size_t>(sl.received));
    const std::string_view status = text.substr(0, 80);

    enum class Rule { redirect, bad_request, not_found, forbidden, success, failure } rule;
    const std::optional<int> code = status_code(text);
    if (code) {
        const int c = *code;
        const bool redirect_code = c == 301 || c == 302 || c == 303 || c == 307 || c == 308;
        if (redirect_code && !(link->state_flags & STATE_MOVED))
            rule = Rule::redirect;
        else if (c == 400)
            rule = Rule::bad_request;
        else if (c == 404)
            rule = Rule::not_found;
        else if (c == 403)
            rule = Rule::forbidden;
        else if (c >= 200 && c <= 299)
            rule = Rule::success;
        else
            rule = Rule::failure;
    } else {
        // No status line to read: the answer is judged by its size.
        rule = sl.received >= 1024 ? Rule::success : Rule::failure;
    }

    switch (rule) {
    case Rule::redirect: {
        show(s, slot, load_text(1533));
        std::optional<std::string> location = header_value(text, "Location");
        if (location) {
            *location = std::string(trim_both_view(*location));
            *location = resolve_location(link->url.view(), *location);
            link->detail = Text(std::string(load_text(1534)) + *location);
        }
        link->state_flags |= STATE_MOVED;
        mark_failed(s, slot);
        if (location && link->url.present() && *location == link->url.str() + "/")
            redirect_with_slash(s, link, *location);
        post_freed(s);
        return 0;
    }
    case Rule::bad_request:
        show(s, slot, load_text(1535));
        mark_failed(s, slot);
        link->detail = Text("400");
        post_freed(s);
        return 0;
    case Rule::not_found:
        show(s, slot, load_text(1536));
        link->state_flags |= STATE_NOT_FOUND;
        link->detail = Text("404");
        mark_failed(s, slot);
        post_freed(s);
        return 0;
    case Rule::forbidden:
        link->state_flags |= STATE_BAD;
        link->detail = Text("403");
        show(s, slot, load_text(1537));
        mark_failed(s, slot);
        post_freed(s);
        return 0;
    case Rule::failure:
        show(s, slot, format_text(load_text(1538).data(), std::string(status).c_str()));
        mark_failed(s, slot);
        post_freed(s);
        return 0;
    case Rule::success:
        break;
    }

    if (!(link->kind_flags & LINK_SERVICE)) {
        show(s, slot, load_text(1539));
        link->kind_flags |= LINK_RETRIEVED;
        if (text.find("\r\n\r\n") != npos) {
            std::optional<std::string> modified = header_value(text, "Last-Modified");
            link->modified_text = modified ? Text(*modified) : Text();
            std::optional<std::string> size = header_value(text, "Content-Length");
            link->size_text = size ? Text(*size) : Text();
        }
        if (s.run.verify_mode == 0 && (link->kind_flags & LINK_PAGE) && !(link->state_flags & STATE_NO_SCAN)) {
            // Whatever its name, a page is what the server says is HTML;
            // anything else it sends is a file.
            const std::optional<std::string> type = header_value(text, "Content-Type");
            if (type && !is_html_content_type(*type)) {
                link->kind_flags = (link->kind_flags & ~LINK_PAGE) | LINK_FILE;
                s.table.note_record_changed(link);
            } else {
                scan_page(s, slot, text);
            }
        }
    }
    close_slot(s, slot);
    s.table.propagate_outcome(link);
    post_freed(s);
    return 1;
}

}  // namespace vt
