// A page URL and a reference, separated by the first line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/url.h"
#include "html/resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = input.find('\n');
    const std::string ref = lf == std::string::npos ? input : input.substr(lf + 1);
    std::optional<std::string_view> page;
    if (lf != std::string::npos) page = std::string_view(input).substr(0, lf);
    const vt::ResolvedReference r = vt::resolve_reference(page, ref);
    const std::optional<vt::UrlParts> base = page ? vt::split_url(*page) : std::nullopt;
    if (r.kind == vt::ResolvedReference::link && base && base->has_authority && vt::is_web_scheme(base->scheme)) {
        // A resolved link is in normal form: resolving it again keeps it.
        if (r.url.rfind("mailto:", 0) != 0) {
            const vt::ResolvedReference again = vt::resolve_reference(page, r.url);
            if (again.kind != vt::ResolvedReference::link || again.url != r.url) std::abort();
        }
    }
    if (vt::classify_link(r.url) == 0) std::abort();
    (void)vt::test_scope(input, static_cast<int>(size % 4), r.url);
    return 0;
}
