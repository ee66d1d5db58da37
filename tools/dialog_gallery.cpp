// Pictures of every dialog of the desktop program, for checking the
// Japanese texts by eye: run under Xvfb by tools/screenshot.sh, writes PNG
// files into the folder given as the only argument.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <memory>

#include "core/link_list.h"
#include "store/project_file.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/desktop.h"
#include "ui/dialogs.h"
#include "ui/file_dialog.h"
#include "ui/link_list_model.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"
#include "ui/start_options_dialog.h"

namespace {

// Shows the widget, waits so its contents can settle, grabs it into FOLDER/name.png and hides it
// again so the next dialog is not drawn over it. A failed save is only reported on stderr, so one
// bad picture never stops the rest.
void save(QWidget& w, const QString& folder, const char* name) {
    w.show();
    QTest::qWait(400);  // a file dialog reads its folder meanwhile
    const QString path = folder + "/" + QLatin1String(name) + ".png";
    if (!w.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    w.hide();
}

}  // namespace

// Builds a working folder with settings and a three-record project, starts the desktop program on
// it, then pictures each dialog, two details windows and the idle main window. Returns 2 on a
// wrong argument count and otherwise 0, even when some pictures could not be written.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already taken its own Qt options out of argc and argv, so exactly one
    // argument must remain: the output folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_gallery FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Creates the folder and any missing parents; the result is not checked, and a failure shows
    // up later as one "cannot write" line per picture.
    QDir().mkpath(out);
    // The temporary working folder is removed when main returns.
    QTemporaryDir work;
    const std::string folder = work.path().toStdString();
    {
        std::ofstream(folder + "/vellum.ini") << "state=0\nversion=12\nproxy=proxy.example.jp\n";
        std::ofstream map(folder + "/default.map");
        map << "OWNER=Vellumtrek 104\nURL=http://www.example.jp/docs/\nBODY=\n";
        // Writes one record in the project file format; every record gets the same size and
        // modified text.
        auto line = [&map](const char* title, const char* url, const char* source, int kind, int state) {
            vt::LinkRecord r;
            r.title = vt::Text(title);
            r.url = vt::Text(url);
            r.source_url = vt::Text(source);
            r.size_text = vt::Text("5120 Bytes");
            r.modified_text = vt::Text("Sun, 13 Dec 2026 09:30:00 GMT");
            r.kind_flags = kind;
            r.state_flags = state;
            map << vt::format_record_line(r) << "\n";
        };
        line("ドキュメントのトップ", "http://www.example.jp/docs/", "******", vt::LINK_PAGE | vt::LINK_RETRIEVED, 4);
        line("インストールの手順", "http://www.example.jp/docs/install.htm", "http://www.example.jp/docs/",
             vt::LINK_PAGE | vt::LINK_RETRIEVED, 4);
        // This record carries the bad and not-found state flags, so the list shows a failed row
        // next to the two retrieved pages.
        line("古いページ", "http://www.example.jp/docs/old.htm", "http://www.example.jp/docs/", vt::LINK_PAGE,
             vt::STATE_BAD | vt::STATE_NOT_FOUND | 4);
    }
    // Two more project files, so the open and save dialogs list more than default.map.
    for (const char* name : {"site.map", "archive-2026.map"})
        std::ofstream(folder + "/" + name) << "OWNER=Vellumtrek 104\nURL=http://www.example.jp/\nBODY=\n";
    vt::Desktop desktop(folder, {"/nonexistent/browser"});
    vt::MainWindow& w = *desktop.window;
    vt::Session& s = desktop.session;
    w.show();
    // Gives the event loop 300 ms to show the main window before the dialogs are parented to it.
    QTest::qWait(300);

    vt::StartOptionsDialog start(s, &w);
    save(start, out, "start_options");
    vt::SettingsDialog settings(s, {"/usr/bin/firefox-esr", "/usr/bin/chromium"}, &w);
    save(settings, out, "settings");
    // Slot i of the first six gets 1024 × (i + 1): slot 0 shows 1024, slot 5 shows 6144.
    std::array<QString, vt::kSlotCount> lines;
    for (int i = 0; i < 6; ++i)
        lines[static_cast<std::size_t>(i)] = QString::fromUtf8(" 読み込み中: %1").arg(1024 * (i + 1));
    vt::StatusWindow status(lines, &w);
    status.set_counters(1280, 342, 7, 18830042);
    status.set_line(0, QString::fromUtf8(" 接続中です。 (www.example.jp)"));
    status.set_line(2, QString::fromUtf8(" ホストを探しています。"));
    status.set_line(4, QString::fromUtf8(" ページを要求しています: http://www.example.jp/docs/reference/"
                                         "configuration/advanced-options.htm"));
    save(status, out, "status");
    vt::AboutDialog about(s, &w);
    save(about, out, "about");
    vt::LoadingDialog loading(&w);
    vt::LoadTotals totals;
    // The comma operator makes the seven assignments one statement.
    totals.links = 12345, totals.bad = 17, totals.images = 2040, totals.ftp = 3, totals.cgi = 88, totals.forms = 12,
    totals.mail = 41;
    loading.show_totals(totals);
    save(loading, out, "loading");
    vt::ReportDialog report(&w);
    report.show_records(15049);
    save(report, out, "report_progress");

    // Qt's own dialogs, in the program's language.
    std::unique_ptr<QFileDialog> open(
        vt::make_project_file_dialog(&w, vt::qtext(vt::TXT_OPEN_PROJECT), work.path(), false, true));
    save(*open, out, "file_open");
    std::unique_ptr<QFileDialog> save_as(
        vt::make_project_file_dialog(&w, vt::qtext(vt::TXT_SAVE_PROJECT), work.path(), true, false));
    save(*save_as, out, "file_save");
    QMessageBox confirm(QMessageBox::Question, vt::qtext(vt::TXT_CONFIRM_CAPTION),
                        vt::qtext(vt::TXT_CONFIRM_CLEAR_PROJECT), QMessageBox::Yes | QMessageBox::No, &w);
    save(confirm, out, "confirm");
    QMessageBox browser_error(QMessageBox::Warning, vt::qtext(vt::TXT_BROWSER_ERROR_CAPTION),
                              vt::qtext(std::string(vt::load_text(vt::TXT_BROWSER_OPEN_FAILED)) +
                                        "\n\nコマンド: /usr/bin/chromium http://www.example.jp/docs/\n"
                                        "終了コード 1 で終了しました。\n"
                                        "Running as root without --no-sandbox is not supported."),
                              QMessageBox::Ok, &w);
    save(browser_error, out, "browser_error");

    // The start record: its source is no page, so its ">>" is off.
    w.list->selectRow(0);
    // After the command, 150 ms passes before details_window() is asked; if it returns null, that
    // picture is skipped.
    w.command(vt::CMD_ROW_DETAILS);
    QTest::qWait(150);
    if (vt::DetailsWindow* details = w.details_window()) {
        // The window is already shown, so it is grabbed directly, then closed with a short wait
        // before the second row's details are requested.
        details->grab().save(out + "/details_start.png");
        details->close();
        QTest::qWait(50);
    }
    w.list->selectRow(1);
    w.command(vt::CMD_ROW_DETAILS);
    QTest::qWait(150);
    if (vt::DetailsWindow* details = w.details_window()) save(*details, out, "details");
    // Fixes the main window's picture at 1080 × 640 and waits for the layout to follow.
    w.resize(1080, 640);
    QTest::qWait(200);
    w.grab().save(out + "/main_window_idle.png");
    return 0;
}
