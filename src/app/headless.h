#pragma once
// The mapping run without a display, for scripts and CI.

namespace vt {

// Runs the command line; returns the process's exit status.
int run_headless(int argc, char** argv);

}  // namespace vt
