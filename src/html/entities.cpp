#include "html/entities.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "text/text.h"

namespace vt {

namespace {

struct Entity {
    const char* name;  // with "&" and ";"
    unsigned char byte;
};

// Capital-letter names match only in exactly this case, and are tried first.
const Entity kCaseSensitive[] = {
    {"&AElig;", 0xC6},  {"&Aacute;", 0xC1}, {"&Acirc;", 0xC2},  {"&Agrave;", 0xC0}, {"&Aring;", 0xC5},
    {"&Atilde;", 0xC3}, {"&Auml;", 0xC4},   {"&Ccedil;", 0xC7}, {"&ETH;", 0xD0},    {"&Eacute;", 0xC9},
    {"&Ecirc;", 0xCA},  {"&Egrave;", 0xC8}, {"&Euml;", 0xCB},   {"&Iacute;", 0xCD}, {"&Icirc;", 0xCE},
    {"&Igrave;", 0xCC}, {"&Iuml;", 0xCF},   {"&Ntilde;", 0xD1}, {"&Oacute;", 0xD3}, {"&Ocirc;", 0xD4},
    {"&Ograve;", 0xD2}, {"&Oslash;", 0xD8}, {"&Otilde;", 0xD5}, {"&Ouml;", 0xD6},   {"&THORN;", 0xDE},
    {"&Uacute;", 0xDA}, {"&Ucirc;", 0xDB},  {"&Ugrave;", 0xD9}, {"&Uuml;", 0xDC},   {"&Yacute;", 0xDD},
};

// Every other name matches in any letter case. The section sign is not
// recognised.
const Entity kAnyCase[] = {
    {"&quot;", 0x22},   {"&amp;", 0x26},    {"&lt;", 0x3C},     {"&gt;", 0x3E},     {"&nbsp;", 0x20},
    {"&iexcl;", 0xA1},  {"&cent;", 0xA2},   {"&pound;", 0xA3},  {"&curren;", 0xA4}, {"&yen;", 0xA5},
    {"&brvbar;", 0xA6}, {"&uml;", 0xA8},    {"&copy;", 0xA9},   {"&ordf;", 0xAA},   {"&laquo;", 0xAB},
    {"&not;", 0xAC},    {"&shy;", 0xAD},    {"&reg;", 0xAE},    {"&macr;", 0xAF},   {"&deg;", 0xB0},
    {"&plusmn;", 0xB1}, {"&sup2;", 0xB2},   {"&sup3;", 0xB3},   {"&acute;", 0xB4},  {"&micro;", 0xB5},
    {"&para;", 0xB6},   {"&middot;", 0xB7}, {"&cedil;", 0xB8},  {"&sup1;", 0xB9},   {"&ordm;", 0xBA},
    {"&raquo;", 0xBB},  {"&frac14;", 0xBC}, {"&frac12;", 0xBD}, {"&frac34;", 0xBE}, {"&iquest;", 0xBF},
    {"&times;", 0xD7},  {"&szlig;", 0xDF},  {"&agrave;", 0xE0}, {"&aacute;", 0xE1}, {"&acirc;", 0xE2},
    {"&atilde;", 0xE3}, {"&auml;", 0xE4},   {"&aring;", 0xE5},  {"&aelig;", 0xE6},  {"&ccedil;", 0xE7},
    {"&egrave;", 0xE8}, {"&eacute;", 0xE9}, {"&ecirc;", 0xEA},  {"&euml;", 0xEB},   {"&igrave;", 0xEC},
    {"&iacute;", 0xED}, {"&icirc;", 0xEE},  {"&iuml;", 0xEF},   {"&eth;", 0xF0},    {"&ntilde;", 0xF1},
    {"&ograve;", 0xF2}, {"&oacute;", 0xF3}, {"&ocirc;", 0xF4},  {"&otilde;", 0xF5}, {"&ouml;", 0xF6},
    {"&divide;", 0xF7}, {"&oslash;", 0xF8}, {"&ugrave;", 0xF9}, {"&uacute;", 0xFA}, {"&ucirc;", 0xFB},
    {"&uuml;", 0xFC},   {"&yacute;", 0xFD}, {"&thorn;", 0xFE},  {"&yuml;", 0xFF},
};
static_assert(std::size(kCaseSensitive) + std::size(kAnyCase) == 99);

// The UTF-8 form of an ISO 8859-1 character.
std::string utf8_of(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

bool starts_with_exact(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Every name ends at its only ";", so the text at the cursor begins with a
// name exactly when its run up to the first ";" is that name: one look-up in
// each table instead of a comparison with each of the 99 names.
struct NameTables {
    std::unordered_map<std::string_view, unsigned char> exact;
    std::unordered_map<std::string, unsigned char> folded;
    NameTables() {
        for (const Entity& e : kCaseSensitive) exact.emplace(e.name, e.byte);
        for (const Entity& e : kAnyCase) folded.emplace(fold_ci(e.name), e.byte);
    }
};

const NameTables& names() {
    static const NameTables tables;
    return tables;
}

constexpr std::size_t kLongestName = 10;  // longer than any name, with its "&" and ";"

}  // namespace

void decode_entities(std::string& text) {
    std::size_t cursor = 0;
    for (;;) {
        cursor = text.find('&', cursor);
        if (cursor == npos || text.find(';', cursor) == npos) return;
        const std::string_view at = std::string_view(text).substr(cursor);
        if (at.size() > 1 && at[1] == '#') {
            long number = 0;
            for (std::size_t i = 2; i < at.size() && at[i] >= '0' && at[i] <= '9' && i < 12; ++i)
                number = number * 10 + (at[i] - '0');
            const unsigned char byte = static_cast<unsigned char>(number & 0xFF);
            if (byte != 0) {
                char form[8];
                std::snprintf(form, sizeof form, "&#%03i;", byte);
                if (starts_with_exact(at, form)) {
                    // The cursor stays on the character: an "&" made by
                    // "&#038;" starts the next reference.
                    text.replace(cursor, std::strlen(form), utf8_of(byte));
                } else {
                    cursor += 1;
                }
                continue;
            }
        }
        const std::size_t semi = at.find(';');
        if (semi + 1 <= kLongestName) {
            const std::string_view candidate = at.substr(0, semi + 1);
            const NameTables& t = names();
            int byte = -1;
            if (auto it = t.exact.find(candidate); it != t.exact.end()) {
                byte = it->second;
            } else if (auto jt = t.folded.find(fold_ci(candidate)); jt != t.folded.end()) {
                byte = jt->second;
            }
            if (byte >= 0) {
                const std::string decoded = utf8_of(static_cast<unsigned char>(byte));
                text.replace(cursor, candidate.size(), decoded);
                cursor += decoded.size();
                continue;
            }
        }
        // An unknown reference is deleted through its ";".
        text.erase(cursor, text.find(';', cursor) - cursor + 1);
    }
}

void strip_tags(std::string& text) {
    std::size_t at = 0;
    while ((at = text.find('<', at)) != npos) {
        const std::size_t end = find_tag_end(text, '>', at);
        if (end == npos) break;
        text.replace(at, end - at + 1, " ");
        at += 1;
    }
    decode_entities(text);
}

}  // namespace vt
