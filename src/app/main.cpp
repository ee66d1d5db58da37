// Vellumtrek: the desktop program, or the headless command when it is given
// options.

#include <QApplication>

#include "app/command_line.h"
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
    const vt::CommandLine command_line = vt::parse_command_line(argc, argv);
    if (command_line.action == vt::CommandLine::done) return command_line.exit_status;
    if (command_line.action == vt::CommandLine::headless) return vt::run_headless(command_line.options, argc, argv);
    std::string folder = command_line.folder;
    if (folder.empty()) {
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
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumtrek"));
    // SIGTERM and Ctrl-C close the window the usual way, so the project and
    // the settings are saved as on any other exit; caught from here on, a
    // signal during start-up waits for the window.
    const bool caught = vt::catch_termination();
    vt::Desktop desktop(folder);
    // A URL given to the program (a link dropped on the menu entry) waits in
    // the URL box; the user starts the run.
    desktop.window->url_after_load = QString::fromStdString(command_line.window_url);
    if (caught) vt::on_termination(&app, [&desktop] { desktop.window->close(); });
    // The main window is the only top-level window: when it closes, the
    // program ends (its shut-down saves the project and the settings).
    desktop.window->show();
    return QApplication::exec();
}
