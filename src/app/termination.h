#pragma once
// Ctrl-C and SIGTERM, handled by the event loop: the handler only writes a
// byte into a pipe whose reading end a socket notifier watches.

#include <functional>

class QObject;

namespace vt {

// Installs the handlers; false when the pipe cannot be made.
bool catch_termination();
// Calls `action` from the event loop at each signal, while `context` lives.
void on_termination(QObject* context, std::function<void()> action);

}  // namespace vt
