// Titles: tag stripping and entity decoding end, grow a text at most twice
// over (a reference is never shorter than half its characters), and a
// cleaned label keeps at most 50 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/entities.h"
#include "html/scanner.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string decoded = text;
    vt::decode_entities(decoded);
    vt::strip_tags(text);
    if (text.size() > 2 * size + 1 || decoded.size() > 2 * size) std::abort();
    std::string label = vt::clean_label(text, "http://s.h/a/");
    if (label.empty() || vt::utf8_char_cut_length(label, 50) != label.size()) std::abort();
    vt::normalise_spaces(label);
    return 0;
}
