#include "store/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <vector>

namespace vt {

FileWriter::FileWriter(std::string path, bool durable) : path_(std::move(path)), durable_(durable) {
    temp_path_ = path_ + ".tmp-" + std::to_string(::getpid());
    file_ = std::fopen(temp_path_.c_str(), "wb");
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

FileWriter::~FileWriter() {
    if (file_) {
        std::fclose(file_);
        std::remove(temp_path_.c_str());
    }
}

void FileWriter::write(std::string_view bytes) {
    if (!file_ || failed_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

void FileWriter::write_formatted(const char* format, ...) {
    if (!file_ || failed_) return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(file_, format, args) < 0) failed_ = true;
    va_end(args);
}

bool FileWriter::commit() {
    if (!file_) return false;
    bool good = !failed_ && std::fflush(file_) == 0 && (!durable_ || ::fsync(::fileno(file_)) == 0);
    good = std::fclose(file_) == 0 && good;
    file_ = nullptr;
    if (good && std::rename(temp_path_.c_str(), path_.c_str()) == 0) return true;
    std::remove(temp_path_.c_str());
    return false;
}

LineReader::LineReader(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    struct stat st {};
    if (file_ && (::fstat(::fileno(file_), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

bool LineReader::fill() {
    if (eof_ || !file_) return false;
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    const std::size_t chunk = 1 << 20;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + chunk);
    std::size_t got = std::fread(buffer_.data() + had, 1, chunk, file_);
    buffer_.resize(had + got);
    if (got == 0) eof_ = true;
    return got > 0;
}

bool LineReader::next(std::string_view& line) {
    if (!file_) return false;
    std::size_t searched = start_;
    for (;;) {
        const char* base = buffer_.data();
        const void* lf = std::memchr(base + searched, '\n', buffer_.size() - searched);
        if (lf) {
            std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
            std::size_t begin = start_;
            start_ = end + 1;
            if (begin < end && base[begin] == '\0') ++begin;
            line = std::string_view(base + begin, end - begin);
            return true;
        }
        std::size_t pending = buffer_.size() - start_;
        if (!fill()) {
            if (pending == 0) return false;  // nothing after the last line feed
            std::size_t begin = start_;
            start_ = buffer_.size();
            if (buffer_[begin] == '\0') ++begin;
            line = std::string_view(buffer_.data() + begin, buffer_.size() - begin);
            return true;
        }
        searched = start_ + pending;  // what was there is searched already
    }
}

std::string in_folder(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty() || name[0] == '/') return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool copy_file_bytes(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    FileWriter out(to);
    if (!out.ok()) {
        std::fclose(in);
        return false;
    }
    std::vector<char> buf(1 << 16);
    std::size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), in)) > 0) out.write(std::string_view(buf.data(), got));
    const bool read_ok = !std::ferror(in);
    std::fclose(in);
    return read_ok && out.commit();
}

}  // namespace vt
