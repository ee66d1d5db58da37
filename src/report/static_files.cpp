#include <cstdio>
#include <string>

#include "report/report.h"
#include "store/file_io.h"

namespace vt {

struct EmbeddedFile {
    std::string_view name;
    const unsigned char* bytes;
    std::size_t size;
};
extern const EmbeddedFile report_files[];
extern const std::size_t report_files_count;

void install_report_files(const std::string& folder) {
    for (std::size_t i = 0; i < report_files_count; ++i) {
        const EmbeddedFile& f = report_files[i];
        const std::string path = in_folder(folder, std::string(f.name));
        // A file that is there may have been changed by the user: it stays.
        if (file_exists(path)) continue;
        FileWriter out(path);
        out.write(std::string_view(reinterpret_cast<const char*>(f.bytes), f.size));
        out.commit();
    }
}

}  // namespace vt
