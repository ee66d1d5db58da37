// Any bytes as a fetched page: the scan must end, and stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/run.h"
#include "html/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 250000) size = 250000;
    vt::Session s;
    s.run.start_url = "http://s.h/a/index.htm";
    s.run.run_active = 1;
    s.settings.start2 = static_cast<int>(size % 4);
    s.run.scope_base = vt::derive_scope_base(*s.run.start_url, s.settings.start2);
    vt::prepare_run(s);
    s.connections[0].link = s.table.head();
    vt::scan_page(s, 0, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
