// Vellumtrek: the desktop program, or the headless command when it is given
// arguments.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "app/headless.h"
#include "ui/desktop.h"

namespace {

// SIGTERM and SIGINT close the window the usual way, so the project and the
// settings are saved as on any other exit.
int g_close_pipe[2] = {-1, -1};
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_close_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return vt::run_headless(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrek"));
    vt::Desktop desktop;
    if (::pipe2(g_close_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        auto* notifier = new QSocketNotifier(g_close_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&desktop] {
            char drain[16];
            [[maybe_unused]] ssize_t n = ::read(g_close_pipe[0], drain, sizeof drain);
            QApplication::closeAllWindows();
            desktop.window->close();
        });
    }
    // The main window is the only top-level window: when it closes, the
    // program ends (its shut-down saves the project and the settings).
    desktop.window->show();
    return QApplication::exec();
}
