/*
 * Reads an answer's header block to decide how its body ends and whether the connection may carry
 * another request. It also decodes a chunked body in place as reads arrive, and turns a
 * Retry-After value into seconds. answer_framing runs once the header is complete. decode_chunks
 * is then fed each read with the same ChunkState, which carries a partial line and the chunk bytes
 * still owed between calls.
 */
#include "net/framing.h"

#include <ctime>

#include "net/response.h"
#include "text/text.h"

namespace vt {

namespace {

// True when the comma-separated header value holds the token.
bool has_token(std::string_view value, std::string_view token) {
    // Example: "keep-alive, Close" with token "close" fails on the first item and matches on the
    // second, after trimming and ignoring case.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view item = trim_both_view(value.substr(0, comma));
        if (equal_ci(item, token)) return true;
        if (comma == npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The last coding of a Transfer-Encoding value.
bool ends_chunked(std::string_view value) {
    // Only the last coding counts: "gzip, chunked" is chunked, while "chunked, gzip" is not, so
    // that body runs to the close.
    const std::size_t comma = value.rfind(',');
    return equal_ci(trim_both_view(comma == npos ? value : value.substr(comma + 1)), "chunked");
}

}  // namespace

Framing answer_framing(std::string_view header, bool head, bool closing) {
    Framing f;
    const std::optional<int> code = status_code(header);
    // HTTP/1.1 keeps the connection unless Connection lists close. An older version keeps it only
    // when Connection lists keep-alive.
    const bool v11 = header.size() >= 8 && equal_ci(header.substr(0, 8), "HTTP/1.1");
    const std::optional<std::string> connection = header_value(header, "Connection");
    f.keeps =
        !closing && code &&
        (v11 ? !(connection && has_token(*connection, "close")) : (connection && has_token(*connection, "keep-alive")));
    if (!code) {
        f.keeps = false;
        return f;
    }
    // Checked before Transfer-Encoding and Content-Length, so a HEAD, 204, 304 or 1xx answer never
    // waits for a body, whatever those headers say.
    if (head || *code == 204 || *code == 304 || (*code >= 100 && *code <= 199)) {
        f.mode = BODY_NONE;
        return f;
    }
    if (const std::optional<std::string> coding = header_value(header, "Transfer-Encoding")) {
        if (ends_chunked(*coding)) {
            f.mode = BODY_CHUNKED;
        } else {
            f.keeps = false;  // runs to the close
        }
        return f;
    }
    if (const std::optional<std::string> length = header_value(header, "Content-Length")) {
        const std::string_view v = trim_both_view(*length);
        long n = 0;
        // One to 15 decimal digits are accepted, which keeps n below 10^15. A sign, an inner blank
        // or any other character leaves the length unknown, and the body runs to the close.
        bool ok = !v.empty() && v.size() <= 15;
        for (const char c : v) {
            if (c < '0' || c > '9') ok = false;
            if (ok) n = n * 10 + (c - '0');
        }
        if (ok) {
            f.mode = BODY_LENGTH;
            f.length = n;
            return f;
        }
    }
    f.keeps = false;  // no known end: the close ends it
    return f;
}

long decode_chunks(ChunkState& st, char* data, long n, long* extra) {
    long out = 0;
    long i = 0;
    *extra = 0;
    // Each step consumes bytes one at a time, except data. A read may end anywhere, even inside a
    // size line or the line end after data, and the next call resumes from st.
    while (i < n && !st.done && !st.bad) {
        const char c = data[i];
        switch (st.step) {
        case 0:  // the size line, up to its line end
        case 3:  // trailer lines, up to an empty one
            ++i;
            if (c != '\n') {
                // A size or trailer line longer than 4096 bytes marks the body bad, which stops
                // the loop.
                if (st.line.size() > 4096) st.bad = true;
                st.line += c;
                break;
            }
            if (!st.line.empty() && st.line.back() == '\r') st.line.pop_back();
            if (st.step == 3) {
                if (st.line.empty()) st.done = true;
                st.line.clear();
                break;
            }
            {
                long size = 0;
                std::size_t k = 0;
                while (k < st.line.size() && st.line[k] == ' ') ++k;
                const std::size_t digits_from = k;
                // Hex digits after leading spaces make the size; anything else, such as a ";"
                // extension, ends it. Example: "1A;x" gives 26 and step 1. No digits, or more than
                // 15, is bad.
                for (; k < st.line.size() && hex_value(st.line[k]) >= 0; ++k) {
                    if (k - digits_from >= 15) {
                        st.bad = true;
                        break;
                    }
                    size = size * 16 + hex_value(st.line[k]);
                }
                if (k == digits_from) st.bad = true;
                st.line.clear();
                st.left = size;
                st.step = size == 0 ? 3 : 1;
            }
            break;
        case 1: {  // chunk data, moved to the front
            // Data is copied down over bytes already consumed. Since out never passes i, no unread
            // byte is overwritten.
            const long take = st.left < n - i ? st.left : n - i;
            for (long k = 0; k < take; ++k) data[out + k] = data[i + k];
            out += take;
            i += take;
            st.left -= take;
            if (st.left == 0) st.step = 2;
            break;
        }
        case 2:  // the line end after the data
            ++i;
            if (c == '\n')
                st.step = 0;
            else if (c != '\r')
                st.bad = true;
            break;
        default: st.bad = true; break;
        }
    }
    // Leftover bytes are counted only after the trailer's empty line; otherwise every byte was
    // consumed.
    if (st.done) *extra = n - i;
    return out;
}

long retry_after_seconds(std::string_view value, long long now_s) {
    const std::string_view v = trim_both_view(value);
    if (v.empty()) return -1;
    // Delta seconds. More than nine digits are capped at 1000000000 rather than parsed.
    if (v.find_first_not_of("0123456789") == npos) {
        if (v.size() > 9) return 1000000000L;
        long n = 0;
        for (const char c : v) n = n * 10 + (c - '0');
        return n;
    }
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT" (the obsolete forms too).
    const std::string text(v);
    std::tm tm{};
    // The three HTTP date forms: the fixed one, the two-digit-year one and the asctime one. The
    // whole text must match, and timegm reads the fields as UTC.
    const char* formats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"};
    for (const char* format : formats) {
        tm = std::tm{};
        const char* end = ::strptime(text.c_str(), format, &tm);
        if (!end || *end != '\0') continue;
        const long long at = static_cast<long long>(::timegm(&tm));
        // A date already past gives 0. A future one gives the seconds left, capped like the delta
        // form.
        return at <= now_s ? 0 : static_cast<long>(at - now_s > 1000000000LL ? 1000000000LL : at - now_s);
    }
    return -1;
}

}  // namespace vt
