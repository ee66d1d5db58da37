#include "ui/desktop.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "net/slots.h"
#include "report/report.h"
#include "store/project_file.h"
#include "store/settings_file.h"

namespace vt {

namespace {

// Qt's own texts (the standard buttons, the file dialogs) in Japanese, like
// the rest of the program, whatever the desktop's language. Installed once
// per application.
void use_japanese_qt_texts() {
    QCoreApplication* app = QCoreApplication::instance();
    const QString name = QStringLiteral("vellumtrek-qtbase-ja");
    if (!app || app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(app);
    translator->setObjectName(name);
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

}  // namespace

Desktop::Desktop(std::string folder, const std::vector<std::string>& fixed_browsers)
    : platform([this](const Message& m) { handle_message(session, m); }) {
    session.project.working_folder = std::move(folder);
    session.set_files(&files);
    use_japanese_qt_texts();
    platform.install(session.sockets);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    read_settings(session);
    BrowserCandidates browsers = discover_browsers(session, fixed_browsers);
    if (!session.settings.project || session.settings.project->empty()) session.settings.project = "default.map";
    clean_up_after_crashes(session);
    // The manual is opened from the working folder, like the report.
    // Without its pages the help opens nothing: said where the program was
    // started, since no window is up yet.
    if (const std::string missing = install_manual_files(session.project.working_folder); !missing.empty())
        std::fprintf(stderr, "vellumtrek: the manual page %s could not be written to %s\n", missing.c_str(),
                     session.project.working_folder.empty() ? "." : session.project.working_folder.c_str());
    QApplication::restoreOverrideCursor();
    window = std::make_unique<MainWindow>(session, std::move(browsers));
}

Desktop::~Desktop() { window.reset(); }

}  // namespace vt
