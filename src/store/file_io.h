#pragma once
// Whole-file writing and line reading for the program's text files.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// Writes a file front to back into a temporary file beside it, and puts it
// in place with one rename on commit: a crash, a full disk or an
// unwritable folder leave the previous file as it was. The new file keeps
// the old one's mode (and owner, where the process may set it); a symbolic
// link is written through to the file it names; a target that exists but
// may not be written (no write permission, or not a plain file) is refused
// without being touched.
class FileWriter {
  public:
    // durable: the data reaches the disk before the rename (the project and
    // settings files); a report page, made again at will, skips that wait.
    explicit FileWriter(std::string path, bool durable = true);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool ok() const noexcept { return file_ != nullptr && !failed_; }
    void write(std::string_view bytes);
    // printf-style with one of our own formats; outside text only as arguments.
    void write_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Flushes, syncs and renames over the target. Returns false (and leaves
    // the target untouched, the temporary file removed) if anything failed.
    [[nodiscard]] bool commit();

  private:
    void discard();
    std::string target_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool durable_ = true;
};

// Reads a text file line by line, whatever a line's length.
class LineReader {
  public:
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool ok() const noexcept { return file_ != nullptr; }
    // The next line without its line feed, a NUL byte at its very start
    // dropped; false at the end of the file or at a read error. The view
    // lasts until the next call.
    bool next(std::string_view& line);
    // A read error ended the lines early.
    bool failed() const noexcept { return error_; }

  private:
    bool fill();
    std::FILE* file_ = nullptr;
    std::string buffer_;
    std::size_t start_ = 0;
    bool eof_ = false;
    bool error_ = false;
};

// Resolves a file name against the working folder ("" is the current folder).
std::string in_folder(const std::string& folder, const std::string& name);
// The file a path finally names, symbolic links followed (the path itself
// when it is none, or when the links loop).
std::string resolve_links(const std::string& path);

bool file_exists(const std::string& path);
bool remove_file(const std::string& path);
// The first bytes of a file (at most n); nothing when it cannot be read.
[[nodiscard]] bool read_head(const std::string& path, std::size_t n, std::string& head);

// The desktop program's working folder: the current folder ("") when it
// already holds a vellum.ini; otherwise $XDG_DATA_HOME/vellumtrek (an
// absolute XDG_DATA_HOME only), else $HOME/.local/share/vellumtrek, made
// (0700) when missing. Nothing, with the reason in error, when it cannot be.
std::optional<std::string> desktop_working_folder(const char* xdg_data_home, const char* home, std::string& error);
// A folder given on the command line: it must exist.
bool is_folder(const std::string& path);

// Temporary files ("name.tmp-PID") that a process killed between writing
// and renaming left behind: removed when that process is gone. In a folder
// of ours every such file of our own kinds (.map, .ini, .htm and the
// report's pictures) is removed; elsewhere only those of the one file named.
void remove_stale_temp_files(const std::string& folder);
void remove_stale_temp_files_of(const std::string& path);

// Text of a Windows Japanese (CP932) file as UTF-8: a line that is valid
// UTF-8 is returned as it is; another is converted, and kept as it is when
// it is not CP932 either.
std::string legacy_to_utf8(std::string_view line);

// Copies the bytes of one file to another, written whole as above (without
// the sync: what is copied can be copied again).
[[nodiscard]] bool copy_file_bytes(const std::string& from, const std::string& to);

}  // namespace vt
