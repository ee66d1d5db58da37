#pragma once
// The program's arguments: none or one URL open the window, options run the
// headless command. Options take their value as "--opt VALUE" or
// "--opt=VALUE".

#include <string>

#include "app/headless.h"

namespace vt {

struct CommandLine {
    enum Action { window, headless, done } action = window;
    int exit_status = 0;      // for done: --help and --version 0, errors 2
    std::string window_url;   // for window: the start URL for the box
    std::string folder;       // --folder: the working folder of either program
    HeadlessOptions options;  // for headless
};

// Reads the arguments. Help and version go to standard output, errors with
// a hint to standard error; both end in done.
CommandLine parse_command_line(int argc, char** argv);

}  // namespace vt
