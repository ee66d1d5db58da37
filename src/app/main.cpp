// Vellumtrek: the desktop program, or the headless command when it is given
// arguments.

#include <QApplication>

#include "app/headless.h"
#include "app/termination.h"
#include "ui/desktop.h"

int main(int argc, char** argv) {
    if (argc > 1) return vt::run_headless(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrek"));
    vt::Desktop desktop;
    // SIGTERM and Ctrl-C close the window the usual way, so the project and
    // the settings are saved as on any other exit.
    if (vt::catch_termination()) vt::on_termination(&app, [&desktop] { desktop.window->close(); });
    // The main window is the only top-level window: when it closes, the
    // program ends (its shut-down saves the project and the settings).
    desktop.window->show();
    return QApplication::exec();
}
