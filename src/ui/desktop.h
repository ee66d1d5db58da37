#pragma once
// The desktop program's start-up: settings, browsers, the project name, the
// socket platform and the main window, which then loads the project.

#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "platform/platform.h"
#include "report/report.h"
#include "ui/main_window.h"

namespace vt {

class Desktop {
  public:
    // folder: the working folder ("" is the current one). fixed_browsers:
    // the programs tried when no browser is known (empty: the usual ones).
    explicit Desktop(std::string folder = "", const std::vector<std::string>& fixed_browsers = {});
    ~Desktop();

    Session session;
    ProgramFiles files{session};
    Platform platform;
    std::unique_ptr<MainWindow> window;
};

}  // namespace vt
