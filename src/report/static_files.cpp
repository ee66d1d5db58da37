#include <sys/stat.h>
#include <unistd.h>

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

// installed: the installed copies' folder ("" for none); a file found there
// is copied, else the program's own copy is written. Returns the first file
// that could not be put in place ("" when every one is there).
std::string install_files(const std::string& folder, const std::string& installed, const EmbeddedFile* files,
                          std::size_t count) {
    std::string missing;
    for (std::size_t i = 0; i < count; ++i) {
        const EmbeddedFile& f = files[i];
        const std::string path = in_folder(folder, std::string(f.name));
        // A file that is there may have been changed by the user: it stays.
        if (file_exists(path)) continue;
        if (!installed.empty() && copy_file_bytes(installed + "/" + std::string(f.name), path)) continue;
        FileWriter out(path, false);  // installed again when lost
        out.write(std::string_view(reinterpret_cast<const char*>(f.bytes), f.size));
        if (!out.commit() && missing.empty()) missing = std::string(f.name);
    }
    return missing;
}

}  // namespace

std::string installed_data_folder() {
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return {};
    exe.resize(static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
#ifndef VT_DATA_FROM_BIN
#define VT_DATA_FROM_BIN "../share/vellumtrek"
#endif
    // prefix/bin/vellumtrek reads prefix/share/vellumtrek, wherever the
    // prefix is.
    const std::string data = exe.substr(0, slash) + "/" VT_DATA_FROM_BIN;
    return is_folder(data) ? data : std::string();
}

std::string install_report_files(const std::string& folder, const std::string& data_folder) {
    return install_files(folder, data_folder.empty() ? data_folder : data_folder + "/report", report_files,
                         report_files_count);
}

std::string install_manual_files(const std::string& folder, const std::string& data_folder) {
    const std::string manual = in_folder(folder, "manual");
    ::mkdir(manual.c_str(), 0777);  // an existing folder is fine; a failure shows as missing files
    const std::string missing = install_files(manual, data_folder.empty() ? data_folder : data_folder + "/manual",
                                              manual_files, manual_files_count);
    return missing.empty() ? missing : "manual/" + missing;
}

std::string install_report_files(const std::string& folder) {
    return install_report_files(folder, installed_data_folder());
}

std::string install_manual_files(const std::string& folder) {
    return install_manual_files(folder, installed_data_folder());
}

}  // namespace vt
