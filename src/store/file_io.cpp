/*
 * Implements the program's file primitives: FileWriter puts a whole file in place by writing a
 * temporary "target.tmp-PID" beside the file that links finally name and renaming it over that
 * file on commit; LineReader hands out lines as views into a buffer it reads in large chunks; and
 * there are helpers for paths, links, the working folder and copying. The temporary name that
 * FileWriter makes is the same pattern that split_temp_name parses, so remove_stale can later find
 * what a killed process left behind. copy_file_bytes uses FileWriter, so a copy also replaces its
 * target only when complete.
 */
#include "store/file_io.h"

#include "text/safe_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace vt {

namespace {

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const std::string& path) {
    // The slash is kept so folder_of(p) + name forms a path again: "out/a/1.htm" gives "out/a/",
    // and "1.htm" gives "".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A file of an existing target may be replaced only when it is a plain file
// that its permissions let us write: a read-only file is the user's "keep
// this", also for a process (root) that could write it anyway.
bool may_replace(const struct stat& st, const std::string& path) {
    if (!S_ISREG(st.st_mode)) return false;
    // A file with no write bit at all (e.g. 0444) is refused here, even for a process for which
    // access() would succeed.
    if ((st.st_mode & 0222) == 0) return false;
    return ::access(path.c_str(), W_OK) == 0;
}

// The process that made "name.tmp-PID" is still running.
bool process_alive(long pid) {
    // pid 0 (a name like "x.tmp-0") and our own pid count as alive, so such files are never
    // removed; ours may belong to a FileWriter still open.
    if (pid <= 0 || pid == static_cast<long>(::getpid())) return true;
    // Signal 0 only checks for the process: EPERM means it exists under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "name.tmp-PID": the name and the pid, or false.
bool split_temp_name(std::string_view entry, std::string_view& name, long& pid) {
    const std::size_t at = entry.rfind(".tmp-");
    // A name with nothing before ".tmp-" (at == 0) or no digits after it is rejected.
    if (at == std::string_view::npos || at == 0 || at + 5 >= entry.size()) return false;
    long value = 0;
    for (std::size_t i = at + 5; i < entry.size(); ++i) {
        // The cap is checked before the multiply, so value stays below about 1e9 and cannot
        // overflow; "x.tmp-12a" is rejected at the 'a'.
        if (entry[i] < '0' || entry[i] > '9' || value > 100000000) return false;
        value = value * 10 + (entry[i] - '0');
    }
    name = entry.substr(0, at);
    pid = value;
    return true;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Names are collected while the folder is read and unlinked only after closedir, so entries are
// not removed during the readdir pass.
void remove_stale(const std::string& folder, const std::string* only_name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name;
        long pid = 0;
        if (!split_temp_name(e->d_name, name, pid)) continue;
        if (only_name) {
            if (name != *only_name) continue;
        } else {
            bool ours = false;
            // e.g. "site.map.tmp-42" counts, "notes.txt.tmp-42" does not.
            for (const char* tail : {".map", ".ini", ".htm", ".gif", ".jpg"}) ours = ours || ends_with(name, tail);
            if (!ours) continue;
        }
        if (process_alive(pid)) continue;
        stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        const std::string path = in_folder(folder, name);
        struct stat st {};
        // lstat, so a link or folder that merely carries a temporary name is never unlinked.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
}

}  // namespace

FileWriter::FileWriter(std::string path, bool durable) : durable_(durable) {
    // The temporary file sits beside the real file, so the rename replaces that file and keeps the
    // link itself.
    target_ = resolve_links(path);
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    // A refused target leaves file_ null: ok() is false and commit() returns false without
    // touching anything.
    if (exists && !may_replace(st, target_)) return;
    // Any stat failure other than "no such file" (e.g. EACCES) also refuses.
    if (!exists && errno != ENOENT) return;
    temp_path_ = target_ + ".tmp-" + std::to_string(::getpid());
    // An existing file's copy starts private (0600) until fchmod below gives it the old mode.
    const mode_t mode = exists ? 0600 : 0666;  // a new file: 0666 less the umask
    // O_EXCL never opens an existing file or follows a link sitting at the temporary path.
    int fd = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier process that had our pid: a plain file only.
        struct stat old {};
        if (::lstat(temp_path_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::unlink(temp_path_.c_str()) == 0)
            fd = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (fd < 0) {
        temp_path_.clear();
        return;
    }
    if (exists) {
        // The owner first (it clears set-id bits), then the mode. Another
        // owner is kept where the process may set it; the group where it may.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            // When the full owner cannot be set, the group alone is tried; that result is ignored,
            // and the file keeps the process's user.
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
                [[maybe_unused]] const int group_only = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
            }
        }
        // A mode that cannot be copied fails the whole write rather than installing the file with
        // another mode.
        if (::fchmod(fd, st.st_mode & 07777) != 0) failed_ = true;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
        return;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

FileWriter::~FileWriter() { discard(); }

void FileWriter::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

void FileWriter::write(std::string_view bytes) {
    // After the first failure every write is skipped; commit reports it.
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
    if (!file_) {
        discard();
        return false;
    }
    // fflush must come before fsync, so stdio's buffered bytes are in the kernel when synced.
    bool good = !failed_ && std::fflush(file_) == 0 && (!durable_ || ::fsync(::fileno(file_)) == 0);
    // fclose runs even when good is already false, so the FILE is always released; its own failure
    // also fails the commit.
    good = std::fclose(file_) == 0 && good;
    file_ = nullptr;
    if (!good || std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    // Cleared so the destructor's discard does not unlink anything at that name after the rename.
    temp_path_.clear();
    if (durable_) {
        // The rename itself reaches the disk with its folder.
        const std::string folder = folder_of(target_);
        // folder_of gives "" for a bare name, whose folder is the current one.
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

LineReader::LineReader(const std::string& path) {
    // Opened without waiting: a pipe or a device in a file's place is no
    // text file, and would block the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Any non-regular file reports EISDIR, so a caller reading errno sees a failure rather
        // than whatever fstat left.
        errno = EISDIR;
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "rb");
    if (!file_) ::close(fd);
}

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

bool LineReader::fill() {
    if (eof_ || !file_) return false;
    // Consumed bytes are dropped first, which moves the buffer: earlier views become invalid.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    const std::size_t chunk = 1 << 20;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + chunk);
    // 1 MiB per call; a line longer than that makes the buffer grow across calls.
    std::size_t got = std::fread(buffer_.data() + had, 1, chunk, file_);
    buffer_.resize(had + got);
    if (got == 0) {
        eof_ = true;
        if (std::ferror(file_)) error_ = true;
    }
    return got > 0;
}

bool LineReader::next(std::string_view& line) {
    if (!file_ || error_) return false;
    // searched marks where the search for '\n' resumes, so bytes already scanned are not scanned
    // again.
    std::size_t searched = start_;
    for (;;) {
        const char* base = buffer_.data();
        const void* lf = std::memchr(base + searched, '\n', buffer_.size() - searched);
        if (lf) {
            std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
            std::size_t begin = start_;
            start_ = end + 1;
            // Only one leading NUL is dropped: "\0abc\n" gives "abc".
            if (begin < end && base[begin] == '\0') ++begin;
            line = std::string_view(base + begin, end - begin);
            return true;
        }
        std::size_t pending = buffer_.size() - start_;
        if (!fill()) {
            // pending == 0 means the file ended with a line feed, so there is no last partial
            // line.
            if (pending == 0 || error_) return false;  // nothing after the last line feed
            std::size_t begin = start_;
            start_ = buffer_.size();
            if (buffer_[begin] == '\0') ++begin;
            line = std::string_view(buffer_.data() + begin, buffer_.size() - begin);
            return true;
        }
        // fill moved the pending bytes to start_ (now 0), so the search resumes just after them.
        searched = start_ + pending;  // what was there is searched already
    }
}

std::string in_folder(const std::string& folder, const std::string& name) {
    // An absolute name is returned as it is: ("out", "1.htm") gives "out/1.htm", and ("out",
    // "/tmp/x") gives "/tmp/x".
    if (folder.empty() || name.empty() || name[0] == '/') return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string resolve_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // A link's st_size is its target's length; 0 falls back to 4096, and +1 lets a filled
        // buffer be seen as possibly truncated.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        // A read error or a truncated target gives back the original path.
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        // A relative link names a file beside the link.
        current = target[0] == '/' ? target : folder_of(current) + target;
    }
    return path;  // a loop: the rename then fails as the path names no file
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool read_head(const std::string& path, std::size_t n, std::string& head) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    head.assign(n, '\0');
    std::size_t got = 0;
    // Reads until n bytes or the end of the file, retrying EINTR: a 10-byte file with n = 64 gives
    // 10 bytes.
    while (got < n) {
        const ssize_t r = ::read(fd, head.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    head.resize(got);
    return true;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> desktop_working_folder(const char* xdg_data_home, const char* home, std::string& error) {
    if (file_exists("vellum.ini")) return std::string();
    std::string base;
    if (xdg_data_home && xdg_data_home[0] == '/') {
        base = xdg_data_home;
    } else if (home && home[0] == '/') {
        base = home;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        base += "/.local/share";
    } else {
        error = "neither XDG_DATA_HOME nor HOME names a folder";
        return std::nullopt;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/vellumtrek";
    // Each missing folder on the way is made, private to the user.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    // EEXIST also passes for a plain file of that name, hence this check.
    if (!is_folder(folder)) {
        error = folder + ": not a folder";
        return std::nullopt;
    }
    return folder;
}

void remove_stale_temp_files(const std::string& folder) { remove_stale(folder, nullptr); }

void remove_stale_temp_files_of(const std::string& path) {
    // Links are followed, so it searches the folder where FileWriter put the temporary files.
    const std::string target = resolve_links(path);
    const std::string folder = folder_of(target);
    const std::string name = target.substr(folder.size());
    remove_stale(folder, &name);
}

std::string legacy_to_utf8(std::string_view line) {
    if (valid_utf8(line)) return std::string(line);
    return convert_to_utf8(line, "CP932", false).value_or(std::string(line));
}

bool copy_file_bytes(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    // Not durable: the source can be copied again.
    FileWriter out(to, false);
    if (!out.ok()) {
        std::fclose(in);
        return false;
    }
    std::vector<char> buf(1 << 16);
    std::size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), in)) > 0) out.write(std::string_view(buf.data(), got));
    // On a read error commit is skipped, and the writer's destructor removes the temporary file,
    // leaving the target as it was.
    const bool read_ok = !std::ferror(in);
    std::fclose(in);
    return read_ok && out.commit();
}

}  // namespace vt
