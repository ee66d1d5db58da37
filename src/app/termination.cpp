/*
 * Turns SIGINT and SIGTERM into event-loop callbacks through a pipe: the handler only writes one
 * byte, and a socket notifier on the read end runs each registered action from the loop.
 */
#include "app/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vt {

namespace {

int g_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

bool catch_termination() {
    // A second call reuses the pipe made by the first.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

void on_termination(QObject* context, std::function<void()> action) {
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [action = std::move(action)] {
        char drain[16];
        // Reading empties the pipe so the level-triggered notifier stops firing. Several quick
        // signals may run action only once.
        [[maybe_unused]] ssize_t n = ::read(g_pipe[0], drain, sizeof drain);
        action();
    });
}

}  // namespace vt
