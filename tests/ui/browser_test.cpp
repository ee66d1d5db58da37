// Browser launch with a stand-in browser that records its arguments.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "text/text.h"
#include "ui/browser.h"

namespace vt {
namespace {

// A program named `name` in a fresh folder that writes its arguments, one a
// line, to args.txt beside it.
struct FakeBrowser {
    QTemporaryDir dir;
    std::string path;
    explicit FakeBrowser(const char* name) {
        path = (dir.path() + "/" + name).toStdString();
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir.path().toStdString() +
                 "/args.tmp && mv " + dir.path().toStdString() + "/args.tmp " + dir.path().toStdString() + "/args.txt\n")
                    .c_str());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The arguments it was started with (waits a bounded time).
    QStringList arguments() const {
        const QString file = dir.path() + "/args.txt";
        for (int i = 0; i < 200 && !QFile::exists(file); ++i) QThread::msleep(10);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST(Browser, TargetsAndArguments) {
    Session s;
    QTemporaryDir work;
    s.project.working_folder = work.path().toStdString();
    EXPECT_EQ(browser_target(s, "frame.htm"), work.path().toStdString() + "/frame.htm");
    EXPECT_EQ(browser_target(s, "http://s.h/x.htm"), "http://s.h/x.htm");
    EXPECT_EQ(browser_service_name("/opt/Browser.Bin.exe"), "Browser");
    EXPECT_EQ(browser_service_name("/usr/bin/firefox-esr"), "firefox-esr");

    FakeBrowser plain("mybrowser");
    s.settings.browser = plain.path;
    s.settings.newwin = 1;  // a program without a known new-window option gets none
    ASSERT_EQ(open_in_browser(s, nullptr, "http://s.h/a b.htm;rm -rf x"), 1);
    EXPECT_EQ(plain.arguments(), QStringList{QStringLiteral("http://s.h/a b.htm;rm -rf x")});  // one argument, no shell

    FakeBrowser firefox("firefox");
    s.settings.browser = firefox.path;
    ASSERT_EQ(open_in_browser(s, nullptr, "frame.htm"), 1);
    EXPECT_EQ(firefox.arguments(),
              (QStringList{QStringLiteral("--new-window"), QString::fromStdString(work.path().toStdString() + "/frame.htm")}));
}

TEST(Browser, AProgramThatCannotStartIsReported) {
    Session s;
    s.settings.browser = "/nonexistent/browser";
    std::vector<std::string> boxes;
    s.ui.message_box = [&boxes](std::string_view text, std::string_view caption, BoxKind) {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return 1;
    };
    EXPECT_EQ(open_in_browser(s, nullptr, "http://s.h/"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(load_text(1441)) + ": " + std::string(load_text(1440)));
}

TEST(Browser, DiscoveryKeepsAConfiguredBrowserAndFallsBackToTheFixedList) {
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());  // no browser on PATH, no xdg-settings
    qunsetenv("BROWSER");
    Session kept;
    kept.settings.browser = "/my/browser";
    discover_browsers(kept, {"/nonexistent/a", "/nonexistent/b"});
    EXPECT_EQ(*kept.settings.browser, "/my/browser");
    Session none;
    const BrowserCandidates c = discover_browsers(none, {"/nonexistent/a", "/nonexistent/b"});
    EXPECT_TRUE(c.listed().empty());
    EXPECT_EQ(*none.settings.browser, "/nonexistent/b");  // the second fixed path
    FakeBrowser present("chromium");
    Session found;
    discover_browsers(found, {"/nonexistent/a", present.path});
    EXPECT_EQ(*found.settings.browser, present.path);
    qputenv("PATH", path);
    if (!browser.isEmpty()) qputenv("BROWSER", browser);
}

}  // namespace
}  // namespace vt
