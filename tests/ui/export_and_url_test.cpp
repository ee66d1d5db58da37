// The File menu's export and a start URL given to the program.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "export/map_export.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/main_window.h"
#include "window_fixture.h"

namespace vt {
namespace {

using testing::project_text;
using testing::record_line;
using testing::wait_until;
using testing::Window;
using testing::write_file;

const std::string kStart = "http://s.test/";

// Four records. The start page and a.htm are fetched, gone.htm is bad and not found, and a second
// a.htm carries the duplicate flag and gets no row. That leaves the 3 rows the URL test expects.
std::string small_project() {
    return project_text(kStart, record_line(kStart, LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, "******", "Home") +
                                    record_line("http://s.test/a.htm", LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN) +
                                    record_line("http://s.test/gone.htm", LINK_PAGE, STATE_BAD | STATE_NOT_FOUND) +
                                    record_line("http://s.test/a.htm", LINK_PAGE | LINK_DUPLICATE));
}

TEST(ExportMenu, TheFileMenuExportsInTheChosenFormat) {
    Window t(small_project());
    ASSERT_TRUE(t.loaded);
    MainWindow& w = t.window();
    // One item, after the save commands of the File menu.
    const QList<QAction*> file_menu = w.menuBar()->actions().front()->menu()->actions();
    // indexOf gives -1 when the item is missing. ASSERT_GT(at, 0) therefore proves that the item
    // is there and that an item precedes it, so file_menu[at - 1] is valid.
    const qsizetype at = file_menu.indexOf(w.action(CMD_EXPORT));
    ASSERT_GT(at, 0);
    EXPECT_EQ(file_menu[at - 1], w.action(CMD_SAVE_AS));
    EXPECT_EQ(w.action(CMD_EXPORT)->text().toStdString(), std::string(load_text(TXT_MENU_EXPORT)));

    // Each trigger takes the next chosen name. The first export writes CSV and the second JSON,
    // because the format follows the file's extension.
    t.chosen_files = {t.folder + "/links.csv", t.folder + "/links.json"};
    w.action(CMD_EXPORT)->trigger();
    w.action(CMD_EXPORT)->trigger();
    EXPECT_EQ(t.file("links.csv"), export_csv(t.s().table));
    EXPECT_EQ(t.file("links.json"), export_json(t.s()));
    EXPECT_NE(t.file("links.csv").find("http://s.test/gone.htm,http://s.test/,gone.htm,page,no,not_found,,120,,no"),
              std::string::npos);
    EXPECT_TRUE(t.boxes.empty());

    // Cancelled: nothing; a name of no known format, or a file that cannot
    // be written: the error box.
    w.action(CMD_EXPORT)->trigger();
    EXPECT_TRUE(t.boxes.empty());
    // links.txt has an extension of no known format. sitemap.xml is not refused for its format,
    // but its folder does not exist, so the write itself fails.
    t.chosen_files = {t.folder + "/links.txt", t.folder + "/no/such/sitemap.xml"};
    w.action(CMD_EXPORT)->trigger();
    w.action(CMD_EXPORT)->trigger();
    ASSERT_EQ(t.boxes.size(), 2u);
    const std::string error = std::string(load_text(TXT_ERROR_CAPTION)) + ": ";
    EXPECT_EQ(t.boxes[0], error + std::string(load_text(TXT_EXPORT_FORMAT_UNKNOWN)));
    // The cannot-write text is a format with one string argument, filled with the full path that
    // was chosen.
    EXPECT_EQ(t.boxes[1],
              error + format_text(load_text(TXT_CANNOT_WRITE).data(), (t.folder + "/no/such/sitemap.xml").c_str()));
}

TEST(UrlArgument, TheGivenUrlWaitsInTheBoxWithoutARun) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The desktop is started from this folder, so these two files are the settings and the project
    // it reads.
    write_file(folder + "/vellum.ini", "state=0\n");
    write_file(folder + "/default.map", small_project());
    std::vector<std::string> boxes;
    // Records the text of every message box and answers 0, so any box raised at start-up would
    // show up in boxes.
    struct Boxes final : Prompts {
        std::vector<std::string>& shown;
        explicit Boxes(std::vector<std::string>& to) : shown(to) {}
        int message_box(std::string_view text, std::string_view, BoxKind) override {
            shown.push_back(std::string(text));
            return 0;
        }
    } answers(boxes);
    // The only browser path given does not exist.
    Desktop desktop(folder, {"/nonexistent/browser"});
    desktop.session.set_prompts(&answers);
    MainWindow& w = *desktop.window;
    w.url_after_load = QStringLiteral("http://given.test/docs/");
    w.show();
    // Loaded titles read "Vellumtrek - [name]", so a '[' marks that the project load has finished.
    ASSERT_TRUE(wait_until([&w] { return w.windowTitle().contains(QLatin1Char('[')); }));
    // The project is loaded as always; the box holds the given URL, ready
    // to start, and nothing runs until the user starts it.
    EXPECT_EQ(w.url_field->text().toStdString(), "http://given.test/docs/");
    EXPECT_TRUE(w.start_button->isEnabled());
    EXPECT_EQ(w.model->rowCount(), 3);
    // The short wait gives any queued start a chance to happen before the check that none did.
    QTest::qWait(100);
    EXPECT_FALSE(desktop.session.run.run_active);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace vt
