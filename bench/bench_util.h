#pragma once
// What the benchmarks share: a scratch folder and the heap in use.

#include <malloc.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace vt::bench {

// Bytes handed out by malloc, small blocks and mapped ones alike.
inline std::size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A new folder under the temporary folder, named after the benchmark.
inline std::string make_folder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("vt-bench-" + name + "-XXXXXX")).string();
    return std::string(mkdtemp(pattern.data()));
}

}  // namespace vt::bench
