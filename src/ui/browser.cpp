#include "ui/browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "text/text.h"

namespace vt {

namespace {

// The programs of the usual browsers, where Debian puts them.
const std::vector<std::string> kFixed = {"/usr/bin/firefox", "/usr/bin/firefox-esr", "/usr/bin/chromium",
                                         "/usr/bin/google-chrome", "/usr/bin/epiphany-browser"};

bool launching = false;  // one launch at a time

std::optional<std::string> on_path(const char* name) {
    const QString found = QStandardPaths::findExecutable(QString::fromUtf8(name));
    if (found.isEmpty()) return std::nullopt;
    return found.toStdString();
}

// The desktop's default browser: $BROWSER, else xdg-settings' answer
// resolved through its desktop file's Exec line.
std::optional<std::string> default_browser() {
    const QByteArray env = qgetenv("BROWSER");
    if (!env.isEmpty()) {
        const std::string first = env.toStdString().substr(0, env.toStdString().find(':'));
        if (auto path = on_path(first.c_str())) return path;
    }
    QProcess xdg;
    xdg.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!xdg.waitForFinished(2000) || xdg.exitCode() != 0) return std::nullopt;
    const QString desktop = QString::fromUtf8(xdg.readAllStandardOutput()).trimmed();
    if (desktop.isEmpty()) return std::nullopt;
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop);
    if (file.isEmpty()) return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("Exec="))) continue;
        const QString program = line.mid(5).section(QLatin1Char(' '), 0, 0);
        if (auto path = on_path(program.toUtf8().constData())) return path;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> BrowserCandidates::listed() const {
    std::vector<std::string> out;
    if (netscape) out.push_back(*netscape);
    if (html) out.push_back(*html);
    return out;
}

BrowserCandidates discover_browsers(Session& s, const std::vector<std::string>& fixed_in) {
    BrowserCandidates c;
    c.html = default_browser();
    c.netscape = on_path("firefox");
    if (!c.netscape) c.netscape = on_path("firefox-esr");
    std::optional<std::string>& browser = s.settings.browser;
    if (!browser || browser->empty()) {
        if (c.netscape)
            browser = c.netscape;
        else if (c.html)
            browser = c.html;
    }
    if ((!c.html && !c.netscape) && (!browser || browser->empty())) {
        const std::vector<std::string>& fixed = fixed_in.empty() ? kFixed : fixed_in;
        browser = fixed.size() > 1 ? fixed[1] : fixed[0];
        for (const std::string& path : fixed)
            if (QFile::exists(QString::fromStdString(path))) {
                browser = path;
                break;
            }
    }
    return c;
}

std::string browser_target(const Session& s, std::string_view target) {
    if (target.find(':') != npos) return std::string(target.substr(0, utf8_cut_length(target, 255)));
    std::string folder = s.project.working_folder.empty() ? QDir::currentPath().toStdString()
                                                          : QDir(QString::fromStdString(s.project.working_folder))
                                                                .absolutePath()
                                                                .toStdString();
    folder.resize(utf8_cut_length(folder, 200));
    return folder + "/" + std::string(target);
}

std::string browser_service_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == npos ? std::string("firefox") : std::string(path.substr(slash + 1));
    return name.substr(0, name.find('.'));
}

int open_in_browser(Session& s, QWidget* owner, std::string_view target) {
    if (launching || target.empty()) return 0;
    launching = true;
    const QString text = QString::fromStdString(browser_target(s, target));
    const std::string program = s.settings.browser.value_or("");
    bool started;
    if (program.empty()) {
        // Nothing configured: the desktop's own choice.
        started = QDesktopServices::openUrl(text.contains(QLatin1Char(':')) && !text.startsWith(QLatin1Char('/'))
                                                ? QUrl(text)
                                                : QUrl::fromLocalFile(text));
    } else {
        QStringList arguments;
        const std::string name = browser_service_name(program);
        // A new window where the browser has an option for it; otherwise a
        // running Firefox or Chromium shows the page in its open window.
        if ((s.settings.newwin & 1) && (name.rfind("firefox", 0) == 0 || name == "chromium" ||
                                        name.rfind("google-chrome", 0) == 0 || name.rfind("epiphany", 0) == 0))
            arguments << QStringLiteral("--new-window");
        arguments << text;
        started = QProcess::startDetached(QString::fromStdString(program), arguments);
    }
    if (!started) {
        if (s.ui.message_box)
            s.ui.message_box(load_text(1440), load_text(1441), BoxKind::warning);
        else
            QMessageBox::warning(owner, QString::fromUtf8(std::string(load_text(1441)).c_str()),
                                 QString::fromUtf8(std::string(load_text(1440)).c_str()));
    }
    launching = false;
    return started ? 1 : 0;
}

}  // namespace vt
