#pragma once
// The mapping run without a display, for scripts and CI.

#include <string>
#include <vector>

namespace vt {

struct HeadlessOptions {
    // export_only: no run, the project in the folder is exported.
    enum Mode { none, map, resume, verify, export_only } mode = none;
    std::string url;
    int scope = -1;  // -1: the start2 setting
    bool verbose = false;
    std::vector<std::string> exports;  // files, the format by extension
    std::string folder;                // the working folder; "" is the current folder
};

// Runs the command; returns the process's exit status.
int run_headless(const HeadlessOptions& options, int argc, char** argv);

}  // namespace vt
