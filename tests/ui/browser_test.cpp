// Browser launch with a stand-in browser that records its arguments.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "../stub_services.h"
#include "fake_browser.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/browser.h"

namespace vt {
namespace {

// The cases show how targets are formed. A relative name is joined to the project's working
// folder, and an http URL passes unchanged. The service name is the file name cut at its first
// dot, so "Browser.Bin.exe" gives "Browser", while a name with no dot, "firefox-esr", stays whole.
TEST(Browser, TargetsAndArguments) {
    Session s;
    QTemporaryDir work;
    // QTemporaryDir removes the folder when the test ends, and the relative target frame.htm
    // resolves inside it.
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

    // settings.newwin is still 1, so a program named firefox gets --new-window before the target.
    // The relative frame.htm reaches it as the absolute path in the working folder.
    FakeBrowser firefox("firefox");
    s.settings.browser = firefox.path;
    ASSERT_EQ(open_in_browser(s, nullptr, "frame.htm"), 1);
    EXPECT_EQ(firefox.arguments(), (QStringList{QStringLiteral("--new-window"),
                                                QString::fromStdString(work.path().toStdString() + "/frame.htm")}));
}

// The browser error names the command that was tried: a program that does
// not exist at once, one that refuses to run when it ends with an error.
TEST(Browser, AProgramThatCannotStartIsReportedWithItsCommand) {
    // The stub's message box joins caption and text into one string and answers 1, so each test
    // can match the exact box that came up.
    Session s;
    testing::StubServices ui{s};
    s.settings.browser = "/nonexistent/browser";
    std::vector<std::string> boxes;
    ui.on_message_box = [&boxes](std::string_view text, std::string_view caption, BoxKind) {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return 1;
    };
    // A path that does not exist fails at once. The call returns 0, and its single box is already
    // there when it returns.
    EXPECT_EQ(open_in_browser(s, nullptr, "http://s.h/"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string heading = std::string(load_text(TXT_BROWSER_ERROR_CAPTION)) + ": " +
                                std::string(load_text(TXT_BROWSER_OPEN_FAILED)) + "\n\n";
    EXPECT_EQ(boxes[0].substr(0, heading.size()), heading);
    // With no blank in the target, the command line in the box shows it unquoted.
    EXPECT_NE(boxes[0].find("コマンド: /nonexistent/browser http://s.h/\n"), std::string::npos) << boxes[0];

    QTemporaryDir dir;
    const QString refusing = dir.path() + QStringLiteral("/refusing");
    QFile script(refusing);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes one line to standard error and exits with 21, so the later box must carry
    // both the exit code and the captured error text.
    script.write("#!/bin/sh\necho 'Running as root without --no-sandbox is not supported.' >&2\nexit 21\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    s.settings.browser = refusing.toStdString();
    boxes.clear();
    QWidget owner;
    EXPECT_EQ(open_in_browser(s, &owner, "http://s.h/a b.htm"), 1);  // started: the end comes later
    // The failure is reported only after the process ends, through the event loop. qWait keeps
    // events running, up to 1000 steps of 10 ms, until the box arrives.
    for (int i = 0; i < 1000 && boxes.empty(); ++i) QTest::qWait(10);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, heading.size()), heading);
    const std::string details = boxes[0].substr(heading.size());
    // This target holds a blank, so the command shows it in double quotes. The exit-code line
    // follows, then the program's standard error, with no trailing newline.
    EXPECT_EQ(details, "コマンド: " + refusing.toStdString() +
                           " \"http://s.h/a b.htm\"\n終了コード 21 で終了しました。\n"
                           "Running as root without --no-sandbox is not supported.");
}

TEST(Browser, DiscoveryKeepsAConfiguredBrowserAndFallsBackToTheFixedList) {
    // Both variables are process-wide, so they are saved here and put back at the end.
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());  // no browser on PATH, no xdg-settings
    qunsetenv("BROWSER");
    Session kept;
    kept.settings.browser = "/my/browser";
    // A browser already set is kept even though no fixed path exists.
    discover_browsers(kept, {"/nonexistent/a", "/nonexistent/b"});
    EXPECT_EQ(*kept.settings.browser, "/my/browser");
    Session none;
    const BrowserCandidates c = discover_browsers(none, {"/nonexistent/a", "/nonexistent/b"});
    // listed() is empty because no candidate exists on disk. Even so, a fixed path is still chosen
    // as the setting.
    EXPECT_TRUE(c.listed().empty());
    EXPECT_EQ(*none.settings.browser, "/nonexistent/b");  // the second fixed path
    FakeBrowser present("chromium");
    Session found;
    // A missing first path is passed over for the existing program after it.
    discover_browsers(found, {"/nonexistent/a", present.path});
    EXPECT_EQ(*found.settings.browser, present.path);
    qputenv("PATH", path);
    // qgetenv gives an empty value for an unset variable, so BROWSER is set again only if it had a
    // non-empty value.
    if (!browser.isEmpty()) qputenv("BROWSER", browser);
}

}  // namespace
}  // namespace vt
