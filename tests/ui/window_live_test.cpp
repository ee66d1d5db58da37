// The desktop window mapping a real site: a scripted server on 127.0.0.1,
// the Start and Cancel buttons, rows arriving during the run, the commands
// that wait for the run's end, and the list's actions between runs.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "core/run.h"
#include "peer.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"
#include "window_fixture.h"

namespace vt {
namespace {

using testing::page;
using testing::Reply;
using testing::ScriptedPeer;
using testing::wait_until;
using testing::Window;

std::string links(const std::vector<std::string>& targets) {
    std::string body = "<html><head><title>T</title></head><body>";
    for (const std::string& t : targets) body += "<a href=\"" + t + "\">" + t + "</a>\n";
    return body + "</body></html>";
}

int requests_for(const ScriptedPeer& peer, const std::string& target) {
    int n = 0;
    for (const std::string& r : peer.requests()) n += r.find(" " + target + " ") != std::string::npos;
    return n;
}

int head_requests(const ScriptedPeer& peer) {
    int n = 0;
    for (const std::string& r : peer.requests()) n += r.rfind("HEAD ", 0) == 0;
    return n;
}

Reply gated(Reply reply) {
    reply.gated = true;
    return reply;
}

LinkRecord* record_of(Session& s, const std::string& url) {
    for (LinkRecord* r = s.table.head(); r; r = r->next)
        if (r->url.view() == url) return r;
    return nullptr;
}

// The start options: this run mode and the whole site, as OK would apply them.
void answer_start_options(Window& t, int mode) {
    Session& s = t.s();
    t.ui.on_start_options = [&s, mode] {
        apply_start_options(s, mode, 3);
        return 1;
    };
}

void click_row_of(MainWindow& w, const std::string& url, Qt::KeyboardModifiers keys = {}) {
    for (int row = 0; row < w.model->rowCount(); ++row)
        if (w.model->record(row)->url.view() == url) {
            QTest::mouseClick(w.list->viewport(), Qt::LeftButton, keys,
                              w.list->visualRect(w.model->index(row, 1)).center());
            return;
        }
    ADD_FAILURE() << "no row for " << url;
}

TEST(WindowLive, RowsArriveDuringTheRunAndTheControlsFollowIt) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    // An https link to a port where nothing listens fails at once.
    const std::string secure = "HTTPS://127.0.0.1:1/s.htm";
    peer.on("/", page(links({"a.htm", "b.htm", secure, "https://127.0.0.1:1/t.htm"})));
    peer.on("/a.htm", page(links({"c.htm"})));
    Reply slow = page(links({"d.htm"}));
    peer.on("/b.htm", slow);
    peer.on("/c.htm", page(links({})));
    Window t("", "state=0\nnewwin=0\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    QTest::mouseClick(w.filter_boxes[13], Qt::LeftButton);  // only secure links
    w.url_field->setText(QString::fromStdString(base + "/"));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    EXPECT_EQ(w.start_button->text(), qtext(load_text(TXT_STATUS)));
    EXPECT_TRUE(w.cancel_button->isEnabled());
    EXPECT_FALSE(w.url_field->isEnabled());
    EXPECT_FALSE(w.action(CMD_OPEN)->isEnabled());
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    EXPECT_EQ(w.start_button->text(), qtext(load_text(TXT_START)));
    EXPECT_FALSE(w.cancel_button->isEnabled());
    EXPECT_TRUE(w.url_field->isEnabled());
    EXPECT_TRUE(w.action(CMD_OPEN)->isEnabled());
    EXPECT_EQ(requests_for(peer, "/d.htm"), 1);

    // Rows inserted one by one during the run are the rows of a rebuild.
    const std::vector<std::string> during = t.urls();
    // Stored in normal form: the scheme in lower case.
    EXPECT_EQ(during, (std::vector<std::string>{"https://127.0.0.1:1/s.htm", "https://127.0.0.1:1/t.htm"}));
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);
    EXPECT_EQ(t.urls(), during);
    QTest::mouseClick(w.filter_boxes[13], Qt::LeftButton);
    EXPECT_EQ(t.rows(), 7);  // the start page, a, b, the two secure links, c, d
    EXPECT_EQ(w.pending_text->text(), QStringLiteral("0"));
    EXPECT_FALSE(w.status_text->text().isEmpty());
}

TEST(WindowLive, DeletedRowsDoNotComeBackWhenTheRunContinues) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    peer.on("/", page(links({"a.htm"})));
    peer.on("/a.htm", page(links({"e.htm", "d.htm", "c.htm"})));
    Reply held;
    held.kind = Reply::hold;
    peer.on("/c.htm", held);
    peer.on("/e.htm", page(links({"d.htm"})));
    peer.on("/d.htm", page(links({})));
    // One connection: the pages go in table order (c, d, e), and c.htm
    // holds the connection before d.htm's turn.
    Window t("", "state=0\nnewwin=0\npackcount=1\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    w.url_field->setText(QString::fromStdString(base + "/"));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return requests_for(peer, "/c.htm") == 1; }));
    QTest::mouseClick(w.cancel_button, Qt::LeftButton);
    EXPECT_EQ(t.s().run.run_active, 0);
    EXPECT_EQ(t.s().run.can_continue, 1);

    click_row_of(w, base + "/d.htm");
    w.command(CMD_DELETE_SELECTED);
    peer.on("/c.htm", page(links({})));
    answer_start_options(t, 1);  // continue
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    EXPECT_EQ(requests_for(peer, "/e.htm"), 1);  // the run went on
    EXPECT_EQ(requests_for(peer, "/c.htm"), 2);  // cut off in flight by the cancel: fetched again
    // Found again on e.htm, d.htm is only a duplicate of the deleted link:
    // it has no row.
    for (const std::string& url : t.urls()) EXPECT_NE(url, base + "/d.htm");
    for (LinkRecord* r = t.s().table.head(); r; r = r->next) {
        if (r->url.view() == base + "/d.htm") {
            EXPECT_TRUE(r->kind_flags & LINK_DUPLICATE);
        }
    }
}

// A start link that cannot be fetched: a message box says why, no report
// is made, and the counters show the failure.
TEST(WindowLive, AFailedStartLinkIsExplainedInABox) {
    int free_port;
    {
        ScriptedPeer gone;
        free_port = gone.port();
    }
    Window t("", "state=0\nnewwin=2\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(free_port) + "/";
    w.url_field->setText(QString::fromStdString(url));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }));
    EXPECT_EQ(t.boxes, std::vector<std::string>{"エラー: 開始のURLにアクセスできませんでした。 " + url +
                                                " (connection refused)"});
    EXPECT_TRUE(t.file("intro.htm").empty());  // no report
    EXPECT_EQ(t.s().table.bad_links(), 1);     // what the status window's bad counter shows
    EXPECT_EQ(w.pending_text->text().toStdString(), "0");
}

// Verify, reset, delete and clear during a mapping run are refused: the run
// goes on mapping, scans the pages it finds later and ends by itself; during
// a verification, Clear project asks nothing and changes nothing.
TEST(WindowLive, CommandsThatChangeTheTableWaitForTheRunsEnd) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    peer.on("/", page(links({"a.htm"})));
    peer.on("/a.htm", gated(page(links({"b.htm"}))));
    peer.on("/b.htm", page(links({"c.htm"})));
    peer.on("/c.htm", page(links({})));
    Window t("", "state=0\nnewwin=0\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    w.url_field->setText(QString::fromStdString(base + "/"));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return requests_for(peer, "/a.htm") == 1; }));
    ASSERT_EQ(t.s().run.run_active, 1);
    ASSERT_EQ(t.rows(), 2);
    w.command(CMD_SELECT_ALL);
    click_row_of(w, base + "/");
    for (int id : {CMD_ROW_VERIFY, CMD_RESET_SELECTED, CMD_ROW_RESET, CMD_CLEAR_PROJECT, CMD_DELETE_SELECTED,
                   CMD_ROW_DELETE, CMD_RESET_ALL, CMD_DELETE_LINKS, CMD_OPEN, CMD_NEW, CMD_DELETE_PROJECT})
        w.command(id);
    QTest::mouseClick(w.filter_boxes[0], Qt::LeftButton);  // a rebuild during the run
    QTest::mouseClick(w.filter_boxes[0], Qt::LeftButton);
    EXPECT_FALSE(w.action(CMD_RESET_ALL)->isEnabled());
    EXPECT_FALSE(w.action(CMD_DELETE_LINKS)->isEnabled());
    EXPECT_TRUE(t.boxes.empty());
    EXPECT_EQ(t.s().run.verify_mode, VerifyMode::mapping);
    EXPECT_EQ(t.s().run.run_active, 1);
    EXPECT_TRUE(record_of(t.s(), base + "/")->kind_flags & LINK_RETRIEVED);
    EXPECT_EQ(t.s().table.size(), 2u);

    peer.open_gate();
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    EXPECT_EQ(t.s().run.can_continue, 0);  // it ended by itself
    EXPECT_EQ(head_requests(peer), 0);     // pages found later were fetched and scanned
    for (const char* p : {"/", "/a.htm", "/b.htm", "/c.htm"}) {
        EXPECT_EQ(requests_for(peer, p), 1) << p;
        EXPECT_TRUE(record_of(t.s(), base + p)->kind_flags & LINK_RETRIEVED) << p;
    }
    EXPECT_TRUE(w.action(CMD_CLEAR_PROJECT)->isEnabled());

    // A verification of a.htm, held again: Clear project answered No would
    // have turned it into a mapping run.
    peer.close_gate();
    w.url_field->clear();  // a verification of marked links needs no start URL
    click_row_of(w, base + "/a.htm");
    w.command(CMD_ROW_VERIFY);
    ASSERT_TRUE(wait_until([&] { return requests_for(peer, "/a.htm") == 2; }));
    ASSERT_EQ(t.s().run.verify_mode, VerifyMode::marked);
    t.answer = 0;
    w.command(CMD_CLEAR_PROJECT);
    EXPECT_TRUE(t.boxes.empty());
    EXPECT_EQ(t.s().run.verify_mode, VerifyMode::marked);
    peer.open_gate();
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    EXPECT_EQ(head_requests(peer), 1);
    EXPECT_EQ(t.s().table.size(), 4u);
}

// With only bad links shown from the start of the run, links that turn out
// bad later enter the list: at the end it is what a rebuild shows.
TEST(WindowLive, AFilterSetDuringARunEqualsARebuild) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    std::vector<std::string> targets;
    for (int i = 0; i < 15; ++i) targets.push_back("missing" + std::to_string(i) + ".htm");  // 404
    for (int i = 0; i < 5; ++i) {
        targets.push_back("good" + std::to_string(i) + ".htm");
        peer.on("/good" + std::to_string(i) + ".htm", page(links({"missing3.htm"})));
    }
    peer.on("/", page(links(targets)));
    Window t("", "state=0\nnewwin=0\npackcount=3\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    w.url_field->setText(QString::fromStdString(base + "/"));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    QTest::mouseClick(w.filter_boxes[7], Qt::LeftButton);  // bad links only
    EXPECT_EQ(t.rows(), 0);
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    const std::vector<std::string> live = t.urls();
    EXPECT_EQ(live.size(), 15u);
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);  // a rebuild, twice
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);
    EXPECT_EQ(t.urls(), live);
    EXPECT_TRUE(w.action(CMD_RESET_ALL)->isEnabled());
}

// Fewer connections chosen while every slot is in the middle of a fetch:
// the fetches finish, no link is left unchecked, and the lower count holds
// from the run's end.
TEST(WindowLive, FewerConnectionsDuringARunLoseNoLinks) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    const std::vector<std::string> pages = {"a.htm", "b.htm", "c.htm", "d.htm"};
    peer.on("/", page(links(pages)));
    for (const std::string& p : pages) peer.on("/" + p, gated(page(links({"e.htm"}))));
    peer.on("/e.htm", page(links({})));
    Window t("", "state=0\nnewwin=0\npackcount=4\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    w.url_field->setText(QString::fromStdString(base + "/"));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] {
        for (const std::string& p : pages)
            if (requests_for(peer, "/" + p) != 1) return false;
        return true;
    }));
    t.with_modal([](QWidget* modal) {
        auto* settings = dynamic_cast<SettingsDialog*>(modal);
        ASSERT_NE(settings, nullptr);
        settings->connections->setText(QStringLiteral("1"));
        settings->accept();
    });
    w.command(CMD_SETTINGS);
    peer.open_gate();
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    EXPECT_EQ(t.s().run.can_continue, 0);
    for (const std::string& p : pages) {
        const LinkRecord* r = record_of(t.s(), base + "/" + p);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->kind_flags & LINK_RETRIEVED) << p;
        EXPECT_EQ(requests_for(peer, "/" + p), 1) << p;
    }
    EXPECT_EQ(requests_for(peer, "/e.htm"), 1);
    EXPECT_EQ(t.s().settings.packcount, 1);
}

TEST(WindowLive, VerifyLinksFetchesOnlyTheMarkedRows) {
    ScriptedPeer peer;
    const std::string base = peer.base();
    peer.on("/", page(links({"a.htm", "b.htm", "c.htm"})));
    for (const char* p : {"/a.htm", "/b.htm", "/c.htm"}) peer.on(p, page(links({})));
    Window t("", "state=0\nnewwin=0\n");
    MainWindow& w = t.window();
    answer_start_options(t, 0);
    w.url_field->setText(QString::fromStdString(base + "/"));
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return t.s().run.run_active == 0; }, 20000));
    ASSERT_EQ(requests_for(peer, "/c.htm"), 1);

    // The verify run starts without the start options dialog.
    int asked = 0;
    t.ui.on_start_options = [&asked] { return ++asked, 0; };
    click_row_of(w, base + "/a.htm");
    click_row_of(w, base + "/c.htm", Qt::ControlModifier);
    w.command(CMD_ROW_VERIFY);
    ASSERT_TRUE(wait_until([&] { return requests_for(peer, "/c.htm") == 2 && t.s().run.run_active == 0; }, 20000));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(requests_for(peer, "/a.htm"), 2);
    EXPECT_EQ(requests_for(peer, "/c.htm"), 2);
    EXPECT_EQ(requests_for(peer, "/b.htm"), 1);
    EXPECT_EQ(requests_for(peer, "/"), 1);
}

}  // namespace
}  // namespace vt
