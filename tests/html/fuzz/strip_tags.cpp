// Titles: tag stripping and entity decoding never lengthen a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/entities.h"
#include "html/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string decoded = text;
    vt::decode_entities(decoded);
    vt::strip_tags(text);
    if (text.size() > size || decoded.size() > size) std::abort();
    std::string label = vt::clean_label(text, "http://s.h/a/");
    if (label.empty() || label.size() > 50) std::abort();
    vt::normalise_spaces(label);
    return 0;
}
