#pragma once
// Whole-file writing and line reading for the program's text files.

#include <cstdio>
#include <string>
#include <string_view>

namespace vt {

// Writes a file front to back into a temporary file beside it, and puts it
// in place with one rename on commit: a crash, a full disk or an
// unwritable folder leave the previous file as it was.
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
    // the target untouched) if anything failed.
    bool commit();

private:
    std::string path_;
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
    // dropped; false at the end of the file. The view lasts until the next call.
    bool next(std::string_view& line);

private:
    bool fill();
    std::FILE* file_ = nullptr;
    std::string buffer_;
    std::size_t start_ = 0;
    bool eof_ = false;
};

// Resolves a file name against the working folder ("" is the current folder).
std::string in_folder(const std::string& folder, const std::string& name);

bool file_exists(const std::string& path);
bool remove_file(const std::string& path);
// Copies the bytes of one file to another (written whole, as above).
bool copy_file_bytes(const std::string& from, const std::string& to);

}  // namespace vt
