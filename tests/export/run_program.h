/*
 * Forks a child whose standard output goes to a pipe and whose standard error goes to a temporary
 * file, then execs the argument list without a shell. The parent drains the pipe to end of file
 * before waiting for the child. It then rewinds the error file, reads it and removes it.
 */
#pragma once
// Runs a program without a shell (arguments may hold any bytes) and
// collects its exit status, standard output and standard error.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vt::testing {

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// folder: where it runs ("" for here); env: extra NAME=VALUE settings.
inline ProgramResult run_program(const std::vector<std::string>& args, const std::string& folder = "",
                                 const std::vector<std::string>& env = {}) {
    ProgramResult result;
    char err_name[] = "/tmp/vt-stderr-XXXXXX";
    // Standard error goes to a file rather than a second pipe, so the parent reading standard
    // output to its end can never stall on a full error pipe.
    const int err_fd = ::mkstemp(err_name);
    int out[2];
    // On failure to set up, the result keeps exit_code -1 and empty outputs.
    if (err_fd < 0 || ::pipe(out) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err_fd, 2);
        ::close(out[0]);
        // Exit code 126 marks a folder the child could not enter, and 127 an exec that failed, so
        // both show up as ordinary nonzero exits.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(err_fd, 0, SEEK_SET);
    while ((n = ::read(err_fd, buf, sizeof buf)) > 0) result.err.append(buf, static_cast<std::size_t>(n));
    ::close(err_fd);
    ::unlink(err_name);
    return result;
}

}  // namespace vt::testing
