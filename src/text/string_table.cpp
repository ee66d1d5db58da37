#include <map>
#include <string_view>

#include "text.h"

namespace vt {

extern const std::string_view embedded_strings;  // strings.txt, compiled in

namespace {

// Each text is kept as a string of its own, so that its bytes are followed
// by a NUL and it can serve as a format.
std::map<int, std::string> parse_table() {
    std::map<int, std::string> table;
    std::string_view rest = embedded_strings;
    while (!rest.empty()) {
        std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == npos ? std::string_view() : rest.substr(eol + 1);
        if (line.empty() || line[0] == '#') continue;
        std::size_t tab = line.find('\t');
        if (tab == npos) continue;
        // The key is the number before the text's name.
        const int number = static_cast<int>(parse_long(line.substr(0, tab)));
        table.emplace(number, std::string(line.substr(tab + 1)));
    }
    return table;
}

}  // namespace

std::string_view load_text(TextId id) {
    static const std::map<int, std::string> table = parse_table();
    auto it = table.find(id);
    return it == table.end() ? std::string_view("") : std::string_view(it->second);
}

}  // namespace vt
