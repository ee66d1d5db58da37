// Vellumtrek: the desktop program, or the headless command when it is given
// arguments.

#include <cstdio>

#include "app/headless.h"

int main(int argc, char** argv) {
    if (argc > 1) return vt::run_headless(argc, argv);
    std::fputs("vellumtrek: the desktop window is not part of this build yet; see --help\n", stderr);
    return 2;
}
