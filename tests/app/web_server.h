/*
 * Sets up a throwaway HTTP server for tests on a loopback port. The constructor picks a free port
 * and writes a configuration that keeps the error log, pid file and temporary paths inside the
 * given folder. It then forks and execs the server in the foreground and polls with TCP connects
 * until the port accepts. The destructor sends SIGTERM to that child and waits for it to exit.
 * port() and base() give the address for requests, and running() probes it again.
 */
#pragma once
// nginx serving a folder on 127.0.0.1, with a configuration and pid file of
// its own in a temporary folder; started and stopped by the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vt::testing {

// Binds a loopback socket to port 0 so the kernel assigns an unused port, reads the assigned
// number back with getsockname, closes the socket and returns the port in host byte order.
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class WebServer {
  public:
    // root: the folder to serve; extra: lines inside the server block.
    WebServer(const std::string& folder, const std::string& root, const std::string& extra = "")
        : folder_(folder), port_(free_port()) {
        // Every temp path written below lives under folder_/temp, so that directory must exist
        // before the server starts.
        std::filesystem::create_directories(folder_ + "/temp");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before fork, and the child reads a complete configuration.
        std::ofstream(folder_ + "/nginx.conf")
            << "worker_processes 1;\n"
            << "error_log " << folder_ << "/error.log;\n"
            << "pid " << folder_ << "/nginx.pid;\n"
            << "events { worker_connections 4096; }\n"
            << "http {\n"
            << "  access_log off;\n"
            << "  client_body_temp_path " << folder_ << "/temp/body;\n"
            << "  proxy_temp_path " << folder_ << "/temp/proxy;\n"
            << "  fastcgi_temp_path " << folder_ << "/temp/fastcgi;\n"
            << "  uwsgi_temp_path " << folder_ << "/temp/uwsgi;\n"
            << "  scgi_temp_path " << folder_ << "/temp/scgi;\n"
            << "  types { text/html htm html; image/gif gif; application/zip zip; }\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port_ << ";\n"
            << "    root " << root << ";\n"
            << extra << "  }\n"
            << "}\n";
        // The child runs in the foreground ("daemon off;") with -p set to the folder, so the
        // forked pid is the server the destructor signals and waits for. If execl returns, the
        // child exits with 127.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/nginx", "nginx", "-p", folder_.c_str(), "-c", (folder_ + "/nginx.conf").c_str(), "-g",
                    "daemon off;", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready when it accepts a connection (bounded wait).
        for (int i = 0; i < 200 && !accepting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waiting on the child reaps it, so the port and files are released before the next server
    // starts. A failed fork leaves pid_ at -1 and skips this.
    ~WebServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    // Opens a fresh connection on each call, so it reports whether the server is accepting now,
    // not only at start-up.
    bool running() const { return pid_ > 0 && accepting(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    bool accepting() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    std::string folder_;
    int port_;
    // Stays -1 until fork. In the parent it then holds the child's pid.
    pid_t pid_ = -1;
};

}  // namespace vt::testing
