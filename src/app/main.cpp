// Vellumtrek: the desktop program, or the headless command when it is given
// options.

#include <QApplication>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/termination.h"
#include "ui/desktop.h"

int main(int argc, char** argv) {
    const vt::CommandLine command_line = vt::parse_command_line(argc, argv);
    if (command_line.action == vt::CommandLine::done) return command_line.exit_status;
    if (command_line.action == vt::CommandLine::headless) return vt::run_headless(command_line.options, argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrek"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumtrek"));
    vt::Desktop desktop;
    // A URL given to the program (a link dropped on the menu entry) waits in
    // the URL box; the user starts the run.
    desktop.window->url_after_load = QString::fromStdString(command_line.window_url);
    // SIGTERM and Ctrl-C close the window the usual way, so the project and
    // the settings are saved as on any other exit.
    if (vt::catch_termination()) vt::on_termination(&app, [&desktop] { desktop.window->close(); });
    // The main window is the only top-level window: when it closes, the
    // program ends (its shut-down saves the project and the settings).
    desktop.window->show();
    return QApplication::exec();
}
