#include "ui/browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <set>

#include "text/text.h"
#include "text/text_ids.h"
#include "ui/qt_text.h"

namespace vt {

namespace {

// The programs of the usual browsers, where Debian puts them.
const std::vector<std::string> kFixed = {"/usr/bin/firefox", "/usr/bin/firefox-esr", "/usr/bin/chromium",
                                         "/usr/bin/google-chrome", "/usr/bin/epiphany-browser"};

bool launching = false;  // one launch at a time

// A started browser that ends with an error within this time did not show
// the page (a browser that refuses to run, say). One that hands the page to
// a running browser and ends well is fine, and how a browser ends later is
// no longer the launch's business.
constexpr qint64 kWatchMs = 5000;
constexpr int kExecWaitMs = 5000;  // fork and exec: a failure is known at once
constexpr qint64 kErrorExcerpt = 400;

// The browser error box: TXT_BROWSER_OPEN_FAILED, then what was tried and
// what happened.
void report_failure(Prompts& prompts, const QString& details) {
    const std::string text = std::string(load_text(TXT_BROWSER_OPEN_FAILED)) + "\n\n" + details.toStdString();
    prompts.message_box(text, load_text(TXT_BROWSER_ERROR_CAPTION), BoxKind::warning);
}

QString command_line(const QString& program, const QStringList& arguments) {
    QStringList words{program};
    for (const QString& a : arguments)
        words << (a.contains(QLatin1Char(' ')) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    return qtext(TXT_BROWSER_COMMAND) + words.join(QLatin1Char(' '));
}

// Browsers started and not yet ended. Their processes belong to no window,
// because closing the program must not end them; this set holds them until
// they end (it is never freed, like the processes it may still hold at exit).
std::set<QProcess*>& started_browsers() {
    static auto* started = new std::set<QProcess*>;
    return *started;
}

struct Watch {
    QElapsedTimer since_start;
    std::unique_ptr<QTemporaryFile> errors;  // the browser's standard error, its name already gone
};

// Starts the browser as a process of its own that outlives this program.
// A program that cannot be executed is reported at once; with an owner, one
// that ends with an error within kWatchMs is reported then, with its exit
// and the start of its error output. The event loop is never held up.
bool launch(Prompts& prompts, QWidget* owner, const QString& program, const QStringList& arguments) {
    auto* process = new QProcess;  // no parent: the program's end must not end the browser
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto watch = std::make_shared<Watch>();
    watch->errors = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/vellumtrek-browser-XXXXXX"));
    if (watch->errors->open()) {
        process->setStandardErrorFile(watch->errors->fileName());
    } else {
        watch->errors.reset();
        process->setStandardErrorFile(QProcess::nullDevice());
    }
    const QString command = command_line(program, arguments);
    process->start();
    if (!process->waitForStarted(kExecWaitMs)) {
        report_failure(prompts, command + QLatin1Char('\n') + qtext(TXT_BROWSER_CANNOT_START) + process->errorString());
        delete process;
        return false;
    }
    if (watch->errors) {
        // The browser has the file open: its name is not needed any more.
        QFile::remove(watch->errors->fileName());
        watch->errors->setAutoRemove(false);
    }
    watch->since_start.start();
    started_browsers().insert(process);
    const QPointer<QWidget> guard(owner);
    const bool watched = owner != nullptr;
    QObject::connect(process, &QProcess::finished, process,
                     [process, watch, guard, watched, box = &prompts, command](int code, QProcess::ExitStatus status) {
                         started_browsers().erase(process);
                         process->deleteLater();
                         if (!watched || !guard || watch->since_start.elapsed() > kWatchMs) return;
                         if (status == QProcess::NormalExit && code == 0) return;
                         QString details = command + QLatin1Char('\n');
                         details += status == QProcess::NormalExit ? qtext(TXT_BROWSER_EXIT_CODE).arg(code)
                                                                   : qtext(TXT_BROWSER_CRASHED);
                         if (watch->errors && watch->errors->seek(0)) {
                             const QString errors =
                                 QString::fromLocal8Bit(watch->errors->read(kErrorExcerpt)).trimmed();
                             if (!errors.isEmpty()) details += QLatin1Char('\n') + errors;
                         }
                         report_failure(*box, details);
                     });
    return true;
}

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
    std::string folder = s.project.working_folder.empty()
                             ? QDir::currentPath().toStdString()
                             : QDir(QString::fromStdString(s.project.working_folder)).absolutePath().toStdString();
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
        if (!started) report_failure(s.prompts(), qtext(TXT_BROWSER_NO_DEFAULT) + text);
    } else {
        QStringList arguments;
        const std::string name = browser_service_name(program);
        // A new window where the browser has an option for it; otherwise a
        // running Firefox or Chromium shows the page in its open window.
        if ((s.settings.newwin & 1) && (name.rfind("firefox", 0) == 0 || name == "chromium" ||
                                        name.rfind("google-chrome", 0) == 0 || name.rfind("epiphany", 0) == 0))
            arguments << QStringLiteral("--new-window");
        arguments << text;
        started = launch(s.prompts(), owner, QString::fromStdString(program), arguments);
    }
    launching = false;
    return started ? 1 : 0;
}

}  // namespace vt
