// Vellumtrek: the desktop program, or the headless command when it is given
// arguments.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/headless.h"
#include "app/termination.h"
#include "store/file_io.h"
#include "ui/desktop.h"

int main(int argc, char** argv) {
    // "--folder DIR" alone starts the desktop program in that folder.
    const bool folder_only = argc == 3 && std::strcmp(argv[1], "--folder") == 0;
    if (argc > 1 && !folder_only) return vt::run_headless(argc, argv);
    std::string folder;
    if (folder_only) {
        folder = argv[2];
        if (!vt::is_folder(folder)) {
            std::fprintf(stderr, "vellumtrek: no folder '%s'\n", argv[2]);
            return 2;
        }
    } else {
        // A folder of its own, not whatever folder the program was started
        // from (unless that one is already a working folder).
        std::string error;
        std::optional<std::string> own =
            vt::desktop_working_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), error);
        if (!own) {
            std::fprintf(stderr, "vellumtrek: no working folder: %s\n", error.c_str());
            return 2;
        }
        folder = *own;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrek"));
    // SIGTERM and Ctrl-C close the window the usual way, so the project and
    // the settings are saved as on any other exit; caught from here on, a
    // signal during start-up waits for the window.
    const bool caught = vt::catch_termination();
    vt::Desktop desktop(folder);
    if (caught) vt::on_termination(&app, [&desktop] { desktop.window->close(); });
    // The main window is the only top-level window: when it closes, the
    // program ends (its shut-down saves the project and the settings).
    desktop.window->show();
    return QApplication::exec();
}
