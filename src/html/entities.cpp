/*
 * Decodes HTML character references into UTF-8 and strips tags from text. decode scans for '&' and
 * tries a numeric reference, or else the longest named entity, copying anything it cannot match as
 * it stands. Text and attribute values differ only in how legacy names and nbsp are treated.
 * strip_tags removes tags before decoding, so decoded references never become tags.
 */
#include "html/entities.h"

#include <algorithm>
#include <string_view>

#include "text/text.h"

namespace vt {

namespace {

struct Entity {
    std::string_view name;  // without "&"; with ";" except for the legacy forms
    std::string_view utf8;
};

constexpr Entity kEntities[] = {
#include "html/entity_table.inc"
};

constexpr std::size_t kLongestName = 32;

// lower_bound needs the included table sorted by name in plain byte order. Only an exact name
// matches, so a prefix of a longer name finds nothing.
const Entity* find_entity(std::string_view name) {
    const Entity* end = std::end(kEntities);
    const Entity* it = std::lower_bound(std::begin(kEntities), end, name,
                                        [](const Entity& e, std::string_view n) { return e.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

// What numbers in the C1 range mean on the web: the windows-1252 characters.
constexpr char16_t kC1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A numeric reference at text[at] ("&#..."): its length and code point, or
// length 0 when no digit follows.
std::size_t numeric_reference(std::string_view text, std::size_t at, char32_t& out) {
    // i skips "&#" and an optional x. Once the value passes 0x10FFFF it stops growing, so long
    // digit runs cannot overflow and end as U+FFFD; zero and surrogates also become U+FFFD.
    // Example: "&#x41;" reads 0x41, takes the ';' and returns length 6.
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits_at = i;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = hex ? hex_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0) break;
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    }
    if (i == digits_at) return 0;
    if (i < text.size() && text[i] == ';') ++i;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        out = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F)
        out = kC1[value - 0x80];
    else
        out = static_cast<char32_t>(value);
    return i - at;
}

}  // namespace

// c is taken to be at most 0x10FFFF. It needs one byte below 0x80, two below 0x800, three below
// 0x10000, and four otherwise; U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

void decode(std::string& text, bool attribute) {
    std::size_t at = text.find('&');
    if (at == npos) return;
    std::string out;
    out.reserve(text.size());
    out.append(text.data(), at);
    const std::string_view in = text;
    while (at < in.size()) {
        if (in[at] != '&') {
            std::size_t next = in.find('&', at);
            if (next == npos) next = in.size();
            out.append(in.data() + at, next - at);
            at = next;
            continue;
        }
        if (at + 1 < in.size() && in[at + 1] == '#') {
            char32_t c = 0;
            if (const std::size_t len = numeric_reference(in, at, c)) {
                append_utf8(out, c);
                at += len;
                continue;
            }
        } else {
            // The longest name that the text starts with: with its ";" when
            // one ends the run of letters, else a legacy name without one.
            std::size_t end = at + 1;
            while (end < in.size() && end - at <= kLongestName && is_alnum(in[end])) ++end;
            const Entity* hit = nullptr;
            std::size_t len = 0;
            // A run ended by ';' is looked up with the ';', so len covers the '&', the name and
            // the ';'. If that fails, prefixes from the run's full length down to two letters are
            // tried without ';'. So "&ampx" can match a legacy "amp" in the table and keep the
            // "x".
            if (end < in.size() && in[end] == ';' && end > at + 1) {
                hit = find_entity(in.substr(at + 1, end - at));
                len = end - at + 1;
            }
            for (std::size_t n = end - at - 1; !hit && n >= 2; --n) {
                hit = find_entity(in.substr(at + 1, n));
                len = n + 1;
                // In an attribute, "&copy=2" is a query, not a sign.
                if (hit && attribute && at + len < in.size() && (is_alnum(in[at + len]) || in[at + len] == '='))
                    hit = nullptr;
            }
            if (hit) {
                // Outside attributes, nbsp becomes a plain space rather than U+00A0.
                if (!attribute && (hit->name == "nbsp;" || hit->name == "nbsp"))
                    out += ' ';
                else
                    out.append(hit->utf8.data(), hit->utf8.size());
                at += len;
                continue;
            }
        }
        // An '&' that starts no reference is kept, and scanning resumes one byte on.
        out += '&';
        ++at;
    }
    text = std::move(out);
}

}  // namespace

void decode_entities(std::string& text) { decode(text, false); }

void decode_attribute(std::string& value) { decode(value, true); }

void strip_tags(std::string& text) {
    // Built anew rather than replaced in place: one pass, however many tags.
    std::string out;
    std::size_t from = 0;
    // Each tag, up to the end find_tag_end reports, becomes one space: "a<b>c" gives "a c". An
    // unterminated tag ends the loop and the rest is kept. When no tag was removed, the text stays
    // as it was; entities are decoded in every case.
    for (std::size_t at = text.find('<'); at != npos; at = text.find('<', from)) {
        const std::size_t end = find_tag_end(text, '>', at);
        if (end == npos) break;
        out.append(text.data() + from, at - from);
        out += ' ';
        from = end + 1;
    }
    if (from > 0) {
        out.append(text.data() + from, text.size() - from);
        text = std::move(out);
    }
    decode_entities(text);
}

}  // namespace vt
