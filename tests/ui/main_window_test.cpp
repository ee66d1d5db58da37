// The desktop window driven through its widgets on the offscreen platform:
// start-up and shut-down, the filter and display boxes, the run controls,
// the status line and window, the confirmations, the list's context menu
// and selection, the details window, the file commands and the layout.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>

#include "core/run.h"
#include "fake_browser.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/dialogs.h"
#include "ui/file_dialog.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"
#include "ui/start_options_dialog.h"
#include "window_fixture.h"

namespace vt {
namespace {

using testing::project_text;
using testing::record_line;
using testing::wait_until;
using testing::Window;
using V = std::vector<std::string>;

const std::string kStart = "http://s.test/";

// A small map: the start page, pages good and bad, an image, a secure page,
// an unfetched form value and a duplicate.
std::string sample_project(int file_names = 0) {
    // Seven records. The form value and the duplicate get no row, so the list shows five.
    // file_names goes to project_text; with 1 the file-name box starts checked.
    return project_text(kStart,
                        record_line(kStart, LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, "******", "Home") +
                            record_line("http://s.test/a.htm", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN) +
                            record_line("http://s.test/gone.htm", LINK_PAGE, STATE_BAD | STATE_NOT_FOUND) +
                            record_line("http://s.test/pic.gif", LINK_IMAGE, STATE_BAD) +
                            record_line("HTTPS://s.test/login.htm", LINK_PAGE | LINK_EXTERNAL) +
                            record_line("http://s.test/q?x=1", LINK_CGI | LINK_FORM_VALUE) +
                            record_line("http://s.test/a.htm", LINK_PAGE | LINK_DUPLICATE),
                        file_names);
}

// The centre of the URL column's cell in viewport coordinates, the frame QTest clicks on the
// viewport use.
QPoint row_centre(MainWindow& w, int row) { return w.list->visualRect(w.model->index(row, 1)).center(); }

void click_row(MainWindow& w, int row) {
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, {}, row_centre(w, row));
}

// A right-button click at a point of the list; returns whether a context
// menu came up (it is closed again).
bool right_click(MainWindow& w, QPoint at, QStringList* items = nullptr, QStringList* disabled = nullptr) {
    // The press and release go to the viewport as a real click would; the menu itself comes from
    // the context event sent below.
    QTest::mousePress(w.list->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(w.list->viewport(), Qt::RightButton, {}, at);
    bool shown = false;
    // The timer is queued before the event. If a menu opens, its own event loop runs this
    // callback, which records the items and closes the menu so sendEvent can return. If none
    // opens, the callback runs during the qWait below and finds no menu.
    QTimer::singleShot(0, [&] {
        if (!w.context_menu) return;
        shown = true;
        for (QAction* a : w.context_menu->actions()) {
            if (items) *items << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (disabled && !a->isSeparator() && !a->isEnabled()) *disabled << a->text();
        }
        w.context_menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.list->viewport(), &event);
    // The wait lets the queued callback run when no menu was shown, so shown is settled before it
    // is returned.
    QTest::qWait(20);
    return shown;
}

TEST(MainWindow, StartUpLoadsTheProjectAndClosingSavesIt) {
    // The settings text carries state=0 and version=7; both must come back in vellum.ini after
    // closing.
    Window t(sample_project(1), "state=0\nversion=7\n");
    ASSERT_TRUE(t.loaded);
    MainWindow& w = t.window();
    EXPECT_EQ(w.windowTitle().toStdString(), "Vellumtrek - [default.map]");
    EXPECT_EQ(w.url_field->text().toStdString(), kStart);
    EXPECT_TRUE(w.start_button->isEnabled());
    EXPECT_FALSE(w.cancel_button->isEnabled());
    EXPECT_TRUE(w.file_names_box->isChecked());
    // Neither the unfetched form value nor the duplicate has a row.
    EXPECT_EQ(t.urls(), (V{kStart, "http://s.test/a.htm", "http://s.test/gone.htm", "http://s.test/pic.gif",
                           "HTTPS://s.test/login.htm"}));
    // With file names on, the start row shows index.html in column 0 instead of its title.
    EXPECT_EQ(w.model->data(w.model->index(0, 0), Qt::DisplayRole).toString().toStdString(), "index.html");
    // The pending field shows pending_links of the table as a plain number.
    EXPECT_EQ(w.pending_text->text().toStdString(), std::to_string(pending_links(t.s().table)));

    // The click rebuilds the list at once: six rows with the duplicate a.htm, and still none for
    // the form value.
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);
    EXPECT_TRUE(w.duplicates_box->isChecked());
    EXPECT_EQ(t.rows(), 6);
    // With file names off, column 0 shows the title "Home" from the start record.
    QTest::mouseClick(w.file_names_box, Qt::LeftButton);
    EXPECT_EQ(w.model->data(w.model->index(0, 0), Qt::DisplayRole).toString().toStdString(), "Home");

    // Maximising sets settings.state to 1 and restoring sets it to 0. Both arrive through window
    // events, so each is awaited.
    w.showMaximized();
    ASSERT_TRUE(wait_until([&] { return t.s().settings.state == 1; }));
    w.showNormal();
    ASSERT_TRUE(wait_until([&] { return t.s().settings.state == 0; }));

    // What the field holds at close is saved as the project's URL, not the URL the project was
    // loaded with.
    w.url_field->setText(QStringLiteral("http://s.test/other/"));
    w.close();
    const std::string saved = t.file("default.map");
    EXPECT_NE(saved.find("URL=http://s.test/other/\n"), std::string::npos);
    // The duplicates choice made above is saved with the project.
    EXPECT_NE(saved.find("DUPLICATE=1\nSTATUS=0\nBODY=\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("gone.htm"), std::string::npos);
    const std::string settings = t.file("vellum.ini");
    EXPECT_NE(settings.find("state=0"), std::string::npos);
    EXPECT_NE(settings.find("version=7"), std::string::npos);
    // The manual is installed beside the project.
    EXPECT_FALSE(t.file("manual/index.htm").empty());
}

TEST(MainWindow, AMapLeftUnfinishedCanBeContinuedAfterReopening) {
    {
        // The inner block ends the first window before the second is built from another project.
        Window finished(sample_project());
        StartOptionsDialog dialog(finished.s());
        EXPECT_FALSE(dialog.mode_button(1)->isEnabled());
    }
    Window unfinished(project_text(kStart, record_line(kStart, LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, "******") +
                                               record_line("http://s.test/next.htm", LINK_PAGE)));
    StartOptionsDialog dialog(unfinished.s());
    // With next.htm still unfetched, mode button 1 is offered.
    EXPECT_TRUE(dialog.mode_button(1)->isEnabled());
}

TEST(MainWindow, FilterBoxesCombineTheirConditions) {
    Window t(sample_project());
    MainWindow& w = t.window();
    struct Case {
        std::vector<int> boxes;  // in box order: 0 page … 6 FTP, 7 bad … 13 secure
        V urls;
    };
    // Each case clears every box and clicks its own. Page with bad leaves only gone.htm, bad alone
    // also keeps pic.gif, and the image with box 9 matches nothing, since pic.gif is bad.
    const Case cases[] = {
        {{},
         {kStart, "http://s.test/a.htm", "http://s.test/gone.htm", "http://s.test/pic.gif",
          "HTTPS://s.test/login.htm"}},
        {{0, 7}, {"http://s.test/gone.htm"}},
        {{7}, {"http://s.test/gone.htm", "http://s.test/pic.gif"}},
        {{13}, {"HTTPS://s.test/login.htm"}},
        {{0, 9}, {kStart, "http://s.test/a.htm"}},
        {{1, 9}, {}},
    };
    for (const Case& c : cases) {
        // setChecked clears the boxes without clicks; the clicks after it set the filter the case
        // tests.
        for (QCheckBox* box : w.filter_boxes) box->setChecked(false);
        for (int b : c.boxes) QTest::mouseClick(w.filter_boxes[static_cast<std::size_t>(b)], Qt::LeftButton);
        EXPECT_EQ(t.urls(), c.urls) << c.boxes.size();
    }
    // An empty list offers neither table-wide command.
    EXPECT_FALSE(w.action(CMD_RESET_ALL)->isEnabled());
}

TEST(MainWindow, RunControlsFollowTheRunState) {
    Window t(sample_project());
    MainWindow& w = t.window();
    // Everything that changes the table or replaces the project.
    const int idle_ids[] = {CMD_OPEN,         CMD_NEW,           CMD_DELETE_PROJECT, CMD_RESET_ALL,
                            CMD_DELETE_LINKS, CMD_CLEAR_PROJECT, CMD_RESET_SELECTED, CMD_DELETE_SELECTED};
    // The flag is set by hand and the view told, so no real run happens. The controls follow only
    // update_run_controls and run_active.
    t.s().run.run_active = 1;
    t.s().view().update_run_controls(true);
    // The Start button takes the status text and stays enabled; pressed during the run, it opens
    // the status window, as checked below.
    EXPECT_EQ(w.start_button->text(), qtext(load_text(TXT_STATUS)));
    EXPECT_TRUE(w.start_button->isEnabled());
    EXPECT_TRUE(w.cancel_button->isEnabled());
    EXPECT_FALSE(w.url_field->isEnabled());
    for (int id : idle_ids) EXPECT_FALSE(w.action(id)->isEnabled()) << id;
    // A rebuild of the list during the run offers nothing new.
    QTest::mouseClick(w.filter_boxes[0], Qt::LeftButton);
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);
    for (int id : idle_ids) EXPECT_FALSE(w.action(id)->isEnabled()) << id;
    for (int id : {CMD_SAVE, CMD_SAVE_AS, CMD_REPORT, CMD_SETTINGS, CMD_STATUS, CMD_SELECT_ALL})
        EXPECT_TRUE(w.action(id)->isEnabled()) << id;
    QStringList off;
    // The three disabled items are the row's delete, reset and verify, in menu order.
    ASSERT_TRUE(right_click(w, row_centre(w, 1), nullptr, &off));
    EXPECT_EQ(off.join(QLatin1Char('|')).toStdString(), "削除|ステイタスのリセット（&R）|確認リンク（&L）");
    // Carried out anyway, they change nothing: no question, no mark, no reset.
    click_row(w, 1);
    const std::int32_t state = w.model->record(1)->state_flags;
    // w.command calls each handler past its disabled action, so every handler must itself see the
    // run and change nothing.
    for (int id : {CMD_CLEAR_PROJECT, CMD_RESET_ALL, CMD_DELETE_LINKS, CMD_RESET_SELECTED, CMD_DELETE_SELECTED,
                   CMD_ROW_RESET, CMD_ROW_VERIFY, CMD_ROW_DELETE})
        w.command(id);
    EXPECT_TRUE(t.boxes.empty());
    // verify_mode is still mapping, so the verify command marked nothing.
    EXPECT_EQ(t.s().run.verify_mode, VerifyMode::mapping);
    EXPECT_EQ(w.model->record(1)->state_flags, state);
    EXPECT_EQ(t.s().table.size(), 7u);
    // The two boxes are clicked back so the list is as before for the rest of the test.
    QTest::mouseClick(w.duplicates_box, Qt::LeftButton);
    QTest::mouseClick(w.filter_boxes[0], Qt::LeftButton);

    // Start during a run opens the status window and starts nothing.
    bool status_open = false;
    // with_modal only arms its function; it runs on the modal window the next action opens, here
    // the click on Start.
    t.with_modal([&](QWidget*) { status_open = w.status_window() != nullptr; });
    QTest::mouseClick(w.start_button, Qt::LeftButton);
    EXPECT_TRUE(status_open);
    // Still seven records: the click opened a window and started no run.
    EXPECT_EQ(t.s().table.size(), 7u);

    t.s().run.run_active = 0;
    t.s().view().update_run_controls(false);
    EXPECT_EQ(w.start_button->text(), qtext(load_text(TXT_START)));
    EXPECT_FALSE(w.cancel_button->isEnabled());
    EXPECT_TRUE(w.url_field->isEnabled());
    for (int id : idle_ids) EXPECT_TRUE(w.action(id)->isEnabled()) << id;
    QTest::mouseClick(w.cancel_button, Qt::LeftButton);  // disabled: nothing happens
    EXPECT_EQ(t.s().run.stop_requested, 0);
    // The table-wide commands need rows, whatever emptied the list.
    QTest::mouseClick(w.filter_boxes[6], Qt::LeftButton);  // FTP: no such links
    EXPECT_FALSE(w.action(CMD_RESET_ALL)->isEnabled());
    EXPECT_FALSE(w.action(CMD_DELETE_LINKS)->isEnabled());
    QTest::mouseClick(w.filter_boxes[6], Qt::LeftButton);
    // With the FTP box off again the rows return, and the table-wide command with them.
    EXPECT_TRUE(w.action(CMD_DELETE_LINKS)->isEnabled());

    // An empty field, or one of blanks only, disables Start; typing enables it.
    w.url_field->clear();
    EXPECT_FALSE(w.start_button->isEnabled());
    QTest::keyClicks(w.url_field, "   ");
    EXPECT_FALSE(w.start_button->isEnabled());
    // Typed after the blanks, the field holds "   s.test", which now enables Start.
    QTest::keyClicks(w.url_field, "s.test");
    EXPECT_TRUE(w.start_button->isEnabled());
}

// Start with nothing to start: the warning, and the map and its file as
// they were, even with New as the stored choice.
TEST(MainWindow, ABlankUrlStartsNothingAndClearsNothing) {
    Window t(sample_project(), "state=0\nstart=0\n");
    MainWindow& w = t.window();
    int asked = 0;
    // The counter shows whether the start-options dialog is reached; a blank URL must stop before
    // it.
    t.ui.on_start_options = [&] {
        ++asked;
        apply_start_options(t.s(), 0, 2);
        return 1;
    };
    const std::string file = t.file("default.map");
    w.url_field->setText(QStringLiteral("  "));
    QTest::keyClick(w.url_field, Qt::Key_Return);  // Start is off: nothing
    EXPECT_TRUE(t.boxes.empty());
    // w.command reaches the Start handler although the button is off; the handler warns once
    // instead.
    w.command(CMD_START);
    EXPECT_EQ(t.boxes,
              (V{std::string(load_text(TXT_WARNING_CAPTION)) + ": " + std::string(load_text(TXT_START_URL_MISSING))}));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(t.s().run.run_active, 0);
    // Seven records, five rows and the file unchanged byte for byte: nothing was cleared and
    // nothing saved.
    EXPECT_EQ(t.s().table.size(), 7u);
    EXPECT_EQ(t.rows(), 5);
    EXPECT_EQ(t.file("default.map"), file);
}

TEST(MainWindow, UrlFieldLimitsTypingButKeepsLongUrlsWhole) {
    const std::string long_url = "http://s.test/" + std::string(200, 'p') + "/";
    Window t(project_text(long_url, record_line(long_url, LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, "******")));
    MainWindow& w = t.window();
    EXPECT_EQ(w.url_field->text().toStdString(), long_url);
    // Typing cannot make it longer; deleting and typing again within its
    // length can.
    w.url_field->setFocus();
    w.url_field->end(false);
    // At the end of a field already past 128, typed characters are refused.
    QTest::keyClicks(w.url_field, "xy");
    EXPECT_EQ(w.url_field->text().toStdString(), long_url);
    // The limit stays at the loaded length. Backspace leaves 214 characters, "/" brings back 215,
    // and "q" is refused.
    QTest::keyClick(w.url_field, Qt::Key_Backspace);
    QTest::keyClicks(w.url_field, "/q");
    EXPECT_EQ(w.url_field->text().toStdString(), long_url.substr(0, long_url.size() - 1) + "/");
    // Start takes it whole; the project file keeps it whole.
    std::string started;
    // The hook records the start URL as Start passes it and returns 0, so no run begins.
    t.ui.on_start_options = [&] {
        started = t.s().run.start_url.value_or("");
        return 0;
    };
    w.command(CMD_START);
    EXPECT_EQ(started, long_url);
    w.close();
    EXPECT_NE(t.file("default.map").find("URL=" + long_url + "\n"), std::string::npos);

    // Typed or pasted, a URL stops at 128 characters.
    Window typed;
    // A window with no project, where the field starts empty.
    typed.window().url_field->setFocus();
    QTest::keyClicks(typed.window().url_field, QString(130, QLatin1Char('a')));
    EXPECT_EQ(typed.window().url_field->text().size(), 128);
    typed.window().url_field->clear();
    typed.window().url_field->insert(QStringLiteral("http://") + QString(200, QLatin1Char('b')));
    EXPECT_EQ(typed.window().url_field->text(), QStringLiteral("http://") + QString(121, QLatin1Char('b')));
}

TEST(MainWindow, StatusLinesReachTheBarAndTheStatusWindow) {
    // With packcount=6, slots 0 to 5 are in use, which the -1 check below relies on.
    Window t(sample_project(), "state=0\npackcount=6\n");
    MainWindow& w = t.window();
    const std::string long_text(100, 'x');
    // Any slot in range also writes to the bar.
    w.status_line(3, long_text);
    EXPECT_EQ(w.status_text->text().toStdString(), " " + std::string(79, 'x'));  // 80 in all
    // Slots 20 and -2 are out of range and change nothing; -1 alone stands for every slot.
    for (int outside : {20, -2}) {
        w.status_line(outside, "outside");
        EXPECT_EQ(w.status_text->text().toStdString(), " " + std::string(79, 'x'));
    }
    t.s().run.total_bytes = 4321;
    // Armed here, the check runs in the status window that CMD_STATUS opens below.
    t.with_modal([&](QWidget*) {
        StatusWindow* sw = w.status_window();
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->lines[3]->text().toStdString(), " " + std::string(79, 'x'));
        EXPECT_FALSE(sw->lines[3]->isEnabled());  // gray until the slot reports again
        w.status_line(3, "3 again");
        EXPECT_TRUE(sw->lines[3]->isEnabled());
        EXPECT_FALSE(sw->lines[4]->isEnabled());
        // Slot -1 writes the same text into each slot in use, 0 to 5.
        w.status_line(-1, "every slot");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(sw->lines[static_cast<std::size_t>(i)]->text().toStdString(), " every slot");
        EXPECT_TRUE(sw->lines[7]->text().isEmpty());  // beyond the slots in use
        EXPECT_EQ(sw->pending->text().toStdString(), std::to_string(pending_links(t.s().table)));
        // The bytes field shows run.total_bytes as set before the window opened.
        EXPECT_EQ(sw->bytes->text().toStdString(), "4321");
    });
    // Opens the status window and runs the armed checks. Once the command returns, the window is
    // gone.
    w.command(CMD_STATUS);
    EXPECT_EQ(w.status_window(), nullptr);
    // 80 characters, not bytes: Japanese text is cut at the same place.
    const std::string kana = "あいうえおかきくけこ";  // 10 characters, 30 bytes
    std::string japanese;
    for (int i = 0; i < 10; ++i) japanese += kana;
    w.status_line(2, japanese);
    // left(79) counts QString characters after qtext converts the text, so the cut falls after 79
    // kana, not 79 bytes.
    EXPECT_EQ(w.status_text->text(), QStringLiteral(" ") + qtext(japanese).left(79));
    // A long line in the status window shows its start.
    t.with_modal([&](QWidget*) {
        QLineEdit* line = w.status_window()->lines[2];
        // The cursor stays at 0 even after new text is set, so a long line shows its start.
        EXPECT_EQ(line->cursorPosition(), 0);
        w.status_line(2, japanese);
        EXPECT_EQ(line->cursorPosition(), 0);
    });
    w.command(CMD_STATUS);
    // A line reported while the window is closed shows in it when it opens next.
    w.status_line(5, "later");
    EXPECT_EQ(w.status_text->text().toStdString(), " later");
    t.with_modal([&](QWidget*) { EXPECT_EQ(w.status_window()->lines[5]->text().toStdString(), " later"); });
    w.command(CMD_STATUS);
}

TEST(MainWindow, ConfirmationsOfTheTableWideCommands) {
    {
        Window empty;
        empty.window().command(CMD_RESET_ALL);  // no rows: nothing is asked
        EXPECT_TRUE(empty.boxes.empty());
    }
    Window t(sample_project());
    MainWindow& w = t.window();
    const std::string caption(load_text(TXT_CONFIRM_CAPTION));
    // t.answer is what each confirmation box returns; 0 declines.
    t.answer = 0;
    t.s().run.verify_mode = VerifyMode::marked;
    w.command(CMD_CLEAR_PROJECT);
    EXPECT_EQ(t.boxes, (V{caption + ": " + std::string(load_text(TXT_CONFIRM_CLEAR_PROJECT))}));
    EXPECT_EQ(t.s().run.verify_mode, VerifyMode::mapping);  // cleared whatever the answer
    // Declined, the clear leaves all seven records.
    EXPECT_EQ(t.s().table.size(), 7u);

    t.answer = 1;
    w.command(CMD_RESET_ALL);
    EXPECT_EQ(t.boxes.back(), caption + ": " + std::string(load_text(TXT_CONFIRM_RESET_STATUS)));
    // Resetting all turns the status icons box on.
    EXPECT_TRUE(w.status_icons_box->isChecked());
    // The loop walks every record in the table, unlisted ones too, and each has lost its state and
    // its retrieved flag.
    for (LinkRecord* r = t.s().table.head(); r; r = r->next) {
        EXPECT_EQ(r->state_flags, 0);
        EXPECT_FALSE(r->kind_flags & LINK_RETRIEVED);
    }

    QTest::mouseClick(w.filter_boxes[1], Qt::LeftButton);  // images only
    // With the images box on, pic.gif is the only listed row.
    w.command(CMD_DELETE_LINKS);
    EXPECT_EQ(t.boxes.back(), caption + ": " + std::string(load_text(TXT_CONFIRM_DELETE_LINKS)));
    EXPECT_EQ(t.rows(), 0);
    EXPECT_EQ(t.s().table.size(), 6u);  // only what the filter showed went
    QTest::mouseClick(w.filter_boxes[1], Qt::LeftButton);
    // With the filter off again, four rows remain, the five from before less pic.gif.
    EXPECT_EQ(t.rows(), 4);

    // answer is still 1, so this clear goes through and empties the table.
    w.command(CMD_CLEAR_PROJECT);
    EXPECT_TRUE(t.s().table.empty());
    EXPECT_EQ(t.rows(), 0);
    EXPECT_EQ(w.start_button->text(), qtext(load_text(TXT_START)));
}

TEST(MainWindow, ContextMenuSelectionAndDetails) {
    FakeBrowser browser("mybrowser");
    // The settings name the recording program as the browser, so an opened URL can be checked
    // through its arguments.
    Window t(sample_project(), "state=0\nbrowser=" + browser.path + "\n");
    MainWindow& w = t.window();
    ASSERT_EQ(t.rows(), 5);

    // Below the rows: no menu. On a row: the menu, in its order.
    const QPoint below(40, w.list->viewport()->height() - 5);
    ASSERT_FALSE(w.list->indexAt(below).isValid());
    EXPECT_FALSE(right_click(w, below));
    QStringList items;
    EXPECT_TRUE(right_click(w, row_centre(w, 1), &items));
    // "-" marks a separator in the joined list.
    EXPECT_EQ(items.join(QLatin1Char('|')).toStdString(),
              "開く（&O）|リンクのロケーションをコピー（&C）|削除|-|詳細表示（&V）|-|ステイタスのリセット（&R）|"
              "確認リンク（&L）|-|すべてを選択（&S）");

    // Details of the clicked row; another row refreshes the same window.
    click_row(w, 1);
    w.command(CMD_ROW_DETAILS);
    DetailsWindow* details = w.details_window();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->url->text().toStdString(), "http://s.test/a.htm");
    EXPECT_EQ(details->size->text().toStdString(), "120");
    EXPECT_TRUE(details->updated->text().isEmpty());
    EXPECT_TRUE(details->remove->isEnabled());
    // The window follows the current row: a click or the Down key refreshes this same window
    // instead of opening another.
    click_row(w, 2);
    EXPECT_EQ(w.details_window(), details);
    EXPECT_EQ(details->url->text().toStdString(), "http://s.test/gone.htm");
    QTest::keyClick(w.list, Qt::Key_Down);
    EXPECT_EQ(details->url->text().toStdString(), "http://s.test/pic.gif");

    // During a run Delete, Verify and Reset are off; ">>" stays.
    t.s().run.run_active = 1;
    t.s().view().update_run_controls(true);
    // update_run_controls also reaches the open details window.
    EXPECT_FALSE(details->remove->isEnabled());
    EXPECT_FALSE(details->verify->isEnabled());
    EXPECT_FALSE(details->reset->isEnabled());
    EXPECT_TRUE(details->open_url->isEnabled());
    t.s().run.run_active = 0;
    t.s().view().update_run_controls(false);

    // An edited URL is opened as typed; the record keeps its own.
    details->url->setText(QStringLiteral("http://s.test/typed.htm"));
    QTest::mouseClick(details->open_url, Qt::LeftButton);
    EXPECT_EQ(browser.arguments(), QStringList{QStringLiteral("http://s.test/typed.htm")});
    EXPECT_EQ(w.model->record(3)->url.view(), "http://s.test/pic.gif");

    // A right-click on the list only closes the details window.
    EXPECT_FALSE(right_click(w, row_centre(w, 0)));
    EXPECT_EQ(w.details_window(), nullptr);
    // With no details window open, the same right-click now brings the menu up.
    EXPECT_TRUE(right_click(w, row_centre(w, 0)));
    // Closed with its close box, it comes back on the next request.
    click_row(w, 0);
    w.command(CMD_ROW_DETAILS);
    ASSERT_NE(w.details_window(), nullptr);
    // Closing it through its own close() leaves the main window with no details window to return.
    w.details_window()->close();
    EXPECT_EQ(w.details_window(), nullptr);
    w.command(CMD_ROW_DETAILS);
    ASSERT_NE(w.details_window(), nullptr);
    EXPECT_EQ(w.details_window()->url->text().toStdString(), kStart);
    // The start record's source is no page: its ">>" is off.
    EXPECT_EQ(w.details_window()->source->text().toStdString(), "******");
    EXPECT_FALSE(w.details_window()->open_source->isEnabled());
    w.details_window()->close();

    // After Select all, the row actions wait for a click.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Five rows are selected, but copy and details act only after a click on a row. The clipboard
    // keeps "before", and no window opens.
    w.command(CMD_SELECT_ALL);
    EXPECT_EQ(w.list->selectionModel()->selectedRows().size(), 5);
    w.command(CMD_ROW_COPY);
    w.command(CMD_ROW_DETAILS);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    EXPECT_EQ(w.details_window(), nullptr);
    click_row(w, 2);
    w.command(CMD_ROW_COPY);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "http://s.test/gone.htm");

    // Delete the selected rows: the records leave the table.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::ControlModifier, row_centre(w, 3));
    w.command(CMD_DELETE_SELECTED);
    EXPECT_EQ(t.urls(), (V{kStart, "http://s.test/a.htm", "HTTPS://s.test/login.htm"}));
    EXPECT_EQ(t.s().table.size(), 5u);
}

TEST(MainWindow, DetailsWindowDeletesTheSelectedRows) {
    Window t(sample_project());
    MainWindow& w = t.window();
    click_row(w, 2);
    w.command(CMD_ROW_DETAILS);
    ASSERT_NE(w.details_window(), nullptr);
    // The window's delete removes the selected row, gone.htm, and then the window closes, which is
    // awaited.
    QTest::mouseClick(w.details_window()->remove, Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return w.details_window() == nullptr; }));
    EXPECT_EQ(t.rows(), 4);
    EXPECT_EQ(t.s().settings.modrep, 1);
    for (const std::string& url : t.urls()) EXPECT_NE(url, "http://s.test/gone.htm");
}

TEST(MainWindow, FileCommands) {
    Window t(sample_project());
    MainWindow& w = t.window();
    const std::string other = t.folder + "/other.map";
    // Each file choice takes the next name from chosen_files.
    t.chosen_files = {other};
    // A project other than default.map is titled by its full path.
    w.command(CMD_SAVE_AS);
    EXPECT_EQ(w.windowTitle().toStdString(), "Vellumtrek - [" + other + "]");
    EXPECT_NE(t.file("other.map").find("gone.htm"), std::string::npos);

    t.chosen_files = {t.folder + "/fresh.map"};
    // New empties the list and the URL field, which turns Start off.
    w.command(CMD_NEW);
    EXPECT_EQ(t.rows(), 0);
    EXPECT_TRUE(w.url_field->text().isEmpty());
    EXPECT_FALSE(w.start_button->isEnabled());

    t.chosen_files = {other};
    // Opening other.map gives back the five rows saved into it.
    w.command(CMD_OPEN);
    EXPECT_EQ(t.rows(), 5);
    EXPECT_EQ(w.url_field->text().toStdString(), kStart);
    EXPECT_EQ(w.windowTitle().toStdString(), "Vellumtrek - [" + other + "]");

    t.answer = 0;
    // Declined, the delete leaves other.map in place.
    w.command(CMD_DELETE_PROJECT);
    EXPECT_EQ(t.boxes.back(),
              std::string(load_text(TXT_CONFIRM_CAPTION)) + ": " + std::string(load_text(TXT_CONFIRM_DELETE_PROJECT)));
    EXPECT_FALSE(t.file("other.map").empty());
    t.answer = 1;
    w.command(CMD_DELETE_PROJECT);
    // t.file reads as empty once the file is gone.
    EXPECT_TRUE(t.file("other.map").empty());
    // The project that follows is default.map as it is on disk.
    EXPECT_EQ(t.rows(), 5);
    EXPECT_EQ(w.windowTitle().toStdString(), "Vellumtrek - [default.map]");
}

TEST(MainWindow, DeletingAnotherProjectThenClosingKeepsDefaultMap) {
    Window t(sample_project());
    MainWindow& w = t.window();
    // Takes the project text from its BODY= line on, so a change before that line does not count.
    auto records = [&t] {
        const std::string text = t.file("default.map");
        return text.substr(text.find("BODY=\n"));
    };
    const std::string before = records();
    // A name without an extension is saved with ".map" added.
    t.chosen_files = {t.folder + "/other"};
    w.command(CMD_SAVE_AS);
    EXPECT_EQ(w.windowTitle().toStdString(), "Vellumtrek - [" + t.folder + "/other.map]");
    w.command(CMD_DELETE_SELECTED);  // nothing selected: nothing changes
    t.answer = 1;
    // Deleting other.map loads default.map again, so closing afterwards must save that map, not an
    // emptied one.
    w.command(CMD_DELETE_PROJECT);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(t.folder + "/other.map")));
    EXPECT_EQ(t.urls().front(), kStart);
    w.close();
    EXPECT_EQ(records(), before);  // all 7 records, not an empty project
}

TEST(MainWindow, AFailedSaveKeepsTheMapOpenAndAsksBeforeQuitting) {
    Window t(sample_project());
    MainWindow& w = t.window();
    const std::string path = t.folder + "/default.map";
    // default.map is made read-only, so every save of it fails.
    QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner);
    const std::string before = t.file("default.map");
    const std::string cannot_write =
        std::string(load_text(TXT_ERROR_CAPTION)) + ": " + std::string(load_text(TXT_PROJECT_NOT_WRITTEN));
    // New and Open each save the current map first. The failed save shows one error box and stops
    // the command, so the five rows and the title stay.
    for (int id : {CMD_NEW, CMD_OPEN}) {
        t.boxes.clear();
        t.chosen_files = {t.folder + "/fresh.map"};
        w.command(id);
        EXPECT_EQ(t.boxes, V{cannot_write});
        EXPECT_EQ(t.rows(), 5);
        EXPECT_EQ(w.windowTitle().toStdString(), "Vellumtrek - [default.map]");
    }
    // Closing asks; No keeps the window and its map.
    t.boxes.clear();
    t.answer = 0;
    // Closing tries the save again, fails, and then asks whether to quit unsaved; answer 0 keeps
    // the window.
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(t.boxes, (V{cannot_write, std::string(load_text(TXT_CONFIRM_CAPTION)) + ": " +
                                            std::string(load_text(TXT_CONFIRM_EXIT_UNSAVED))}));
    EXPECT_EQ(t.rows(), 5);
    t.answer = 0;
    // CMD_EXIT with answer 0 likewise keeps the window and its rows.
    w.command(CMD_EXIT);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(t.rows(), 5);  // the list still has its rows
    // Yes quits without saving; the file is as it was.
    t.answer = 1;
    w.close();
    EXPECT_FALSE(w.isVisible());
    // Quitting wrote nothing, so the file still matches the read-only copy.
    EXPECT_EQ(t.file("default.map"), before);
}

TEST(MainWindow, AReportThatFailsIsSaidAndNotShown) {
    FakeBrowser browser("mybrowser");
    Window t(sample_project(), "state=0\nbrowser=" + browser.path + "\n");
    const QString links = QString::fromStdString(t.folder + "/links.htm");
    // links.htm exists and is read-only, so the report page cannot be written.
    testing::write_file(t.folder + "/links.htm", "mine");
    QFile::setPermissions(links, QFile::ReadOwner);
    t.window().command(CMD_SHOW);
    EXPECT_EQ(t.boxes,
              V{std::string(load_text(TXT_ERROR_CAPTION)) + ": " + std::string(load_text(TXT_CANNOT_OPEN_LINKS_PAGE))});
    // No browser was started for the failed report, and settings.modrep reads 1.
    EXPECT_TRUE(browser.arguments().isEmpty());
    EXPECT_EQ(t.s().settings.modrep, 1);
    // Once the page may be written, the report opens.
    QFile::setPermissions(links, QFile::ReadOwner | QFile::WriteOwner);
    // With write permission back, the same command writes the report and opens it.
    t.window().command(CMD_SHOW);
    ASSERT_EQ(browser.arguments().size(), 1);
    // The browser gets one argument, the report's frame.htm.
    EXPECT_TRUE(browser.arguments().front().endsWith(QStringLiteral("frame.htm")));
}

TEST(MainWindow, ALowerConnectionCountDuringARunAppliesAtItsEnd) {
    Window t(sample_project(), "state=0\npackcount=6\n");
    MainWindow& w = t.window();
    t.s().run.run_active = 1;
    t.s().view().update_run_controls(true);
    // All six slots show "busy" before the count changes.
    for (int i = 0; i < 6; ++i) w.status_line(i, "busy");
    // Arms the settings dialog to take the new connection count and accept, then opens it.
    auto set_count = [&](const char* count) {
        t.with_modal([count](QWidget* modal) {
            auto* d = dynamic_cast<SettingsDialog*>(modal);
            ASSERT_NE(d, nullptr);
            d->connections->setText(QString::fromLatin1(count));
            d->accept();
        });
        w.command(CMD_SETTINGS);
    };
    set_count("2");
    // During the run packcount stays 6, and the lower count is held back.
    EXPECT_EQ(t.s().settings.packcount, 6);
    // Opened again during the run, the dialog shows the count to come.
    t.with_modal([](QWidget* modal) {
        EXPECT_EQ(dynamic_cast<SettingsDialog*>(modal)->connections->text(), QStringLiteral("2"));
    });
    w.command(CMD_SETTINGS);
    t.s().run.run_active = 0;
    t.s().view().update_run_controls(false);
    // The end of the run, told through update_run_controls(false), applies the held count of 2.
    EXPECT_EQ(t.s().settings.packcount, 2);
    t.with_modal([&](QWidget*) {
        // Slot 1 keeps its line while slot 2 is blank: slots from the new count of 2 upward are
        // cleared.
        EXPECT_EQ(w.status_window()->lines[1]->text(), QStringLiteral(" busy"));
        EXPECT_TRUE(w.status_window()->lines[2]->text().trimmed().isEmpty());
    });
    w.command(CMD_STATUS);
}

// Qt's own texts are Japanese; modal dialogs have no maximise button; the
// project file dialog is Qt's, preset to "*.map".
TEST(MainWindow, DialogsSpeakJapaneseAndCannotBeMaximised) {
    Window t(sample_project());
    MainWindow& w = t.window();
    // A standard button box shows whether Qt's own button texts are translated.
    QDialogButtonBox standard(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    EXPECT_EQ(standard.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_NE(standard.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Yes"));

    // A fixed array of kSlotCount texts from which the status window is built.
    std::array<QString, kSlotCount> lines;
    StartOptionsDialog start(t.s(), &w);
    SettingsDialog settings(t.s(), {}, &w);
    StatusWindow status(lines, &w);
    AboutDialog about(t.s(), &w);
    LoadingDialog loading(&w);
    ReportDialog report(&w);
    std::unique_ptr<QFileDialog> files(make_project_file_dialog(&w, qtext(load_text(TXT_OPEN_PROJECT)),
                                                                QString::fromStdString(t.folder), false, true));
    for (QWidget* d :
         std::initializer_list<QWidget*>{&start, &settings, &status, &about, &loading, &report, files.get()}) {
        // Every dialog, the file dialog too, lacks the maximise button and uses custom window
        // hints.
        EXPECT_FALSE(d->windowFlags() & Qt::WindowMaximizeButtonHint) << d->windowTitle().toStdString();
        EXPECT_TRUE(d->windowFlags() & Qt::CustomizeWindowHint) << d->windowTitle().toStdString();
    }
    // The loading dialog also has no close button.
    EXPECT_FALSE(loading.windowFlags() & Qt::WindowCloseButtonHint);

    // Qt's own dialog rather than the platform's, which is why its child widgets can be found by
    // object name.
    EXPECT_TRUE(files->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("*.map"));
    // The label's text must not contain "name" in any case, as an English label would.
    auto* name_label = files->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_NE(name_label, nullptr);
    EXPECT_FALSE(name_label->text().contains(QStringLiteral("name"), Qt::CaseInsensitive))
        << name_label->text().toStdString();
    // The two flags are the save mode and the need for an existing file. A save dialog asks before
    // overwriting; the New dialog, with both false, does not.
    std::unique_ptr<QFileDialog> save(make_project_file_dialog(&w, qtext(load_text(TXT_SAVE_PROJECT)),
                                                               QString::fromStdString(t.folder), true, false));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
    std::unique_ptr<QFileDialog> fresh(make_project_file_dialog(&w, qtext(load_text(TXT_NEW_PROJECT)),
                                                                QString::fromStdString(t.folder), false, false));
    EXPECT_TRUE(fresh->testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(MainWindow, AboutDialogShowsTheVersionLines) {
    // An empty project text; only the settings matter for About.
    Window t("", "state=0\nversion=7\n");
    t.with_modal([](QWidget* modal) {
        auto* about = dynamic_cast<AboutDialog*>(modal);
        ASSERT_NE(about, nullptr);
        // The settings' version=7 shows as "007", padded to three digits.
        EXPECT_EQ(about->version_line->text().toStdString(), "Vellumtrek バージョン 1.04");
        EXPECT_EQ(about->build_line->text().toStdString(), "Build: 001");
        EXPECT_EQ(about->number_line->text().toStdString(), "007");
    });
    // Opens About, which runs the checks armed above.
    t.window().command(CMD_ABOUT);
}

TEST(MainWindow, LayoutFollowsTheWindowSize) {
    Window t(sample_project());
    MainWindow& w = t.window();
    auto client = [&] { return w.centralWidget()->size(); };
    // At 600 px the list is 600 - 45 - 60 = 495 px wide, and two filter columns fit.
    w.resize(600, 520);
    ASSERT_TRUE(wait_until([&] { return client().width() == 600; }));
    const int wide_list = w.list->width();
    EXPECT_EQ(wide_list, 600 - 45 - 60);
    EXPECT_TRUE(w.filter_boxes[7]->isVisible());  // second column
    EXPECT_FALSE(w.legend->isVisible());          // 770 px or narrower
    // Start sits 12 px in from the right edge of the client area.
    EXPECT_EQ(w.start_button->x(), 600 - 12 - w.start_button->width());
    // Status bar: part 0 as wide as the list, part 1 the rest.
    ASSERT_TRUE(wait_until([&] { return w.status_text->width() == 600 - 45 - 60; }));
    EXPECT_GT(w.pending_text->width(), 0);

    // At 300 px the second filter column goes, and the list gains its 45 px: 240 px.
    w.resize(300, 520);
    ASSERT_TRUE(wait_until([&] { return client().width() == 300; }));
    EXPECT_FALSE(w.filter_boxes[7]->isVisible());
    EXPECT_TRUE(w.filter_boxes[0]->isVisible());
    EXPECT_EQ(w.list->width(), 300 - 60);  // 45 px more than with two columns
    // The URL field spans the width less 17 px: 283.
    EXPECT_EQ(w.url_field->width(), 300 - 17);

    // Filter rows that would fall below H - 45 are not drawn.
    w.resize(800, 340);
    ASSERT_TRUE(wait_until([&] { return client().width() == 800; }));
    EXPECT_TRUE(w.legend->isVisible());
    // H counts the status bar into the height, and T is the list's top. Box k of the first column
    // is placed at T + 20k and is shown only while T + 20k + 45 ≤ H.
    const int H = client().height() + w.statusBar()->height();
    const int T = w.list->y();
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(w.filter_boxes[static_cast<std::size_t>(k)]->isVisible(), T + 20 * k + 45 <= H) << k;
}

}  // namespace
}  // namespace vt
