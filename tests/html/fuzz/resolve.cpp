// A page URL and a reference, separated by the first line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = input.find('\n');
    std::string ref = lf == std::string::npos ? input : input.substr(lf + 1);
    std::optional<std::string_view> page;
    if (lf != std::string::npos) page = std::string_view(input).substr(0, lf);
    vt::resolve_reference(page, ref);
    if (ref.find("./") != std::string::npos) std::abort();  // every "./" is gone
    if (vt::classify_link(ref) == 0) std::abort();
    std::string plain = input;
    vt::collapse_dot_segments(plain);
    return 0;
}
