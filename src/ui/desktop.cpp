#include "ui/desktop.h"

#include <QApplication>

#include "net/slots.h"
#include "report/report.h"
#include "store/project_file.h"
#include "store/settings_file.h"

namespace vt {

Desktop::Desktop(std::string folder, const std::vector<std::string>& fixed_browsers)
    : platform([this](const Message& m) { handle_message(session, m); }) {
    session.project.working_folder = std::move(folder);
    platform.install(session.sockets);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    read_settings(session);
    BrowserCandidates browsers = discover_browsers(session, fixed_browsers);
    if (!session.settings.project || session.settings.project->empty()) session.settings.project = "default.map";
    clean_up_after_crashes(session);
    // The manual is opened from the working folder, like the report.
    install_manual_files(session.project.working_folder);
    QApplication::restoreOverrideCursor();
    window = std::make_unique<MainWindow>(session, std::move(browsers));
}

Desktop::~Desktop() { window.reset(); }

}  // namespace vt
