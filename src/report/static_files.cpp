#include <sys/stat.h>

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
extern const EmbeddedFile manual_files[];
extern const std::size_t manual_files_count;

namespace {

void install_files(const std::string& folder, const EmbeddedFile* files, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const EmbeddedFile& f = files[i];
        const std::string path = in_folder(folder, std::string(f.name));
        // A file that is there may have been changed by the user: it stays.
        if (file_exists(path)) continue;
        FileWriter out(path, false);  // installed again when lost
        out.write(std::string_view(reinterpret_cast<const char*>(f.bytes), f.size));
        out.commit();
    }
}

}  // namespace

void install_report_files(const std::string& folder) { install_files(folder, report_files, report_files_count); }

void install_manual_files(const std::string& folder) {
    const std::string manual = in_folder(folder, "manual");
    ::mkdir(manual.c_str(), 0777);  // an existing folder is fine
    install_files(manual, manual_files, manual_files_count);
}

}  // namespace vt
