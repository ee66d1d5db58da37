#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

#include "core/link_list.h"
#include "core/run.h"
#include "export/map_export.h"
#include "report/report.h"
#include "store/project_file.h"
#include "store/settings_file.h"
#include "text/text.h"
#include "ui/dialogs.h"
#include "ui/file_dialog.h"
#include "ui/link_list_model.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"
#include "ui/start_options_dialog.h"

namespace vt {

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

// The filter boxes in box order, with their pictures and legend names.
struct FilterBoxInfo {
    FilterBox condition;
    const char* picture;
    const char* name;
};
constexpr std::array<FilterBoxInfo, 15> kFilterBoxes = {{
    {FILTER_PAGE, "page", "ウェブページ"},
    {FILTER_IMAGE, "image", "画像"},
    {FILTER_MAIL, "mail", "Eメール"},
    {FILTER_EXTERNAL, "external", "外部リンク"},
    {FILTER_CGI, "cgi", "CGI"},
    {FILTER_FILE, "file", "ファイル"},
    {FILTER_FTP, "ftp", "FTP"},
    {FILTER_BAD, "bad", "不良リンク"},
    {FILTER_MOVED, "moved", "移動"},
    {FILTER_CONFIRMED, "confirmed", "確認済み"},
    {FILTER_UNCONFIRMED, "unconfirmed", "未確認"},
    {FILTER_TIMEOUT, "timed_out", "タイムアウト"},
    {FILTER_FORM, "form", "フォーム"},
    {FILTER_SECURE, "secure", "https"},
    {FILTER_ANCHOR, "anchor", "アンカー切れ"},
}};

QIcon picture(const char* name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))); }

// The export's save dialog: one filter per format; a name typed without an
// extension takes the chosen filter's.
QString choose_export_file(QWidget* parent, const QString& folder) {
    static const std::pair<int, const char*> formats[] = {{1704, ".csv"}, {1705, ".json"}, {1706, ".xml"}};
    QStringList filters;
    for (const auto& [text, extension] : formats) filters << qtext(load_text(text));
    QString selected = filters.front();
    QString chosen = QFileDialog::getSaveFileName(parent, qtext(load_text(kExportDialogTitle)), folder,
                                                  filters.join(QStringLiteral(";;")), &selected,
                                                  QFileDialog::DontUseNativeDialog);  // Japanese, as the others
    if (chosen.isEmpty() || QFileInfo(chosen).fileName().contains(QLatin1Char('.'))) return chosen;
    for (const auto& [text, extension] : formats)
        if (selected == qtext(load_text(text))) return chosen + QLatin1String(extension);
    return chosen;
}

// The banner (1280×65), centred on the window's width at every paint.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent), svg_(QStringLiteral(":/icons/banner.svg")) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        svg_.render(&p, QRectF((width() - 1280) / 2, 0, 1280, 65));
    }

private:
    QSvgRenderer svg_;
};

// The icon legend (500×70): every filter picture with its name.
class Legend : public QWidget {
public:
    explicit Legend(QWidget* parent) : QWidget(parent) { setFixedSize(500, 70); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        for (std::size_t i = 0; i < kFilterBoxes.size(); ++i) {
            const int column = static_cast<int>(i % 4), row = static_cast<int>(i / 4);
            const int x = column * 125, y = row * 17 + 1;
            picture(kFilterBoxes[i].picture).paint(&p, QRect(x, y, 16, 16));
            p.drawText(QRect(x + 20, y, 104, 16), Qt::AlignVCenter | Qt::AlignLeft, utf8(kFilterBoxes[i].name));
        }
    }
};

constexpr int kStartTop = 110;  // the Start button's designed top
constexpr int kButtonWidth = 96;
constexpr int kUrlTyping = 128;  // characters the user may type into the URL field

// The first n characters of UTF-8 text: a character is a byte that does not
// continue another, so text in any other encoding is still cut somewhere.
std::string_view first_characters(std::string_view text, std::size_t n) {
    std::size_t count = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == n) break;
        ++count;
    }
    return text.substr(0, i);
}

}  // namespace

// Limits what the user types into the URL field to 128 characters without
// cutting a longer URL that the program put there: while such a URL is in
// the field, it may be edited within its own length.
class UrlLengthValidator : public QValidator {
public:
    explicit UrlLengthValidator(QObject* parent) : QValidator(parent) {}
    void allow(qsizetype length) { limit_ = std::max<qsizetype>(kUrlTyping, length); }
    void follow(const QString& text) {
        if (text.size() <= kUrlTyping) limit_ = kUrlTyping;
    }
    State validate(QString& input, int& pos) const override {
        if (input.size() <= limit_) return Acceptable;
        // What was just typed or pasted ends at the cursor: its excess goes,
        // as a length limit cuts a paste.
        const qsizetype excess = input.size() - limit_;
        const qsizetype from = pos - excess;
        if (from < 0) return Invalid;
        input.remove(from, excess);
        pos = static_cast<int>(from);
        return Acceptable;
    }

private:
    qsizetype limit_ = kUrlTyping;
};

MainWindow::MainWindow(Session& session, BrowserCandidates browsers, QWidget* parent)
    : QMainWindow(parent), s_(session), browser_list_(browsers.listed()) {
    setWindowTitle(QStringLiteral("Vellumtrek"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/program.svg")));
    status_text = new QLabel(this);
    pending_text = new QLabel(this);
    // Part 0 gets the list's width (set by the layout), part 1 the rest; the
    // texts never hold the window at a width.
    status_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pending_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(status_text, 1000);
    statusBar()->addWidget(pending_text, 1);
    build_menus();
    build_client();
    wire_services();
    resize(760, 560);
    status_text->setMaximumWidth(760 - 60);
    if (s_.settings.state == 1) setWindowState(windowState() | Qt::WindowMaximized);
    cancel_button->setText(qtext(load_text(1566)));
    cancel_button->setEnabled(false);
    // The project is loaded once the window is up, inside the loading dialog.
    QTimer::singleShot(0, this, [this] { command(CMD_LOAD); });
}

MainWindow::~MainWindow() {
    shut_down();
    // The engine must not reach widgets that are going away.
    s_.ui = Services{};
}

void MainWindow::build_menus() {
    struct Item {
        int id;  // 0: a separator; -1: a new menu
        const char* text;
    };
    static const Item items[] = {
        {-1, "ファイル"},
        {CMD_OPEN, "開く（&O）"},
        {CMD_NEW, "新規作成（&N）"},
        {CMD_SAVE, "上書き保存（&S）"},
        {CMD_SAVE_AS, "名前を付けて保存（&A）"},
        {CMD_EXPORT, nullptr},  // text 1700
        {0, nullptr},
        {CMD_DELETE_PROJECT, "削除（&D）"},
        {0, nullptr},
        {CMD_VERSION_CHECK, "オンライン バージョン チェック（&V）"},
        {0, nullptr},
        {CMD_EXIT, "終了（&Q）\tALT+F4"},
        {-1, "編集（&E）"},
        {CMD_RESET_SELECTED, "リンクステイタスのリセット（&R）"},
        {0, nullptr},
        {CMD_DELETE_SELECTED, "削除（&D）"},
        {0, nullptr},
        {CMD_SELECT_ALL, "すべてを選択（&S）"},
        {-1, "表示（&V）"},
        {CMD_STATUS, "ステータス（&S）"},
        {0, nullptr},
        {CMD_REPORT, "リポート（&R）"},
        {-1, "オプション（&O）"},
        {CMD_SETTINGS, "設定（&P）"},
        {0, nullptr},
        {CMD_RESET_ALL, "すべてのリンクをリセット（&R）"},
        {CMD_DELETE_LINKS, "リンクを削除（&D）"},
        {0, nullptr},
        {CMD_CLEAR_PROJECT, "プロジェクトのクリア"},
        {-1, "ヘルプ（&H）"},
        {CMD_ABOUT, "製品情報（&A）"},
        {0, nullptr},
        {CMD_MANUAL, "マニュアル（&M）"},
        {0, nullptr},
        {CMD_FAQ, "よくある質問（&F）"},
        {0, nullptr},
        {CMD_HOME_PAGE, "ホームページ（&H）"},
    };
    QMenu* menu = nullptr;
    for (const Item& item : items) {
        if (item.id == -1) {
            menu = menuBar()->addMenu(utf8(item.text));
        } else if (item.id == 0) {
            menu->addSeparator();
        } else {
            QAction* a = menu->addAction(item.text ? utf8(item.text) : qtext(load_text(1700)));
            const int id = item.id;
            QObject::connect(a, &QAction::triggered, this, [this, id] { command(id); });
            actions_[id] = a;
        }
    }
}

void MainWindow::build_client() {
    client_ = new QWidget(this);
    setCentralWidget(client_);
    client_->installEventFilter(this);
    banner = new Banner(client_);
    url_label_ = new QLabel(QStringLiteral("URL:"), client_);
    url_field = new QLineEdit(client_);
    url_limit_ = new UrlLengthValidator(url_field);
    url_field->setValidator(url_limit_);
    QObject::connect(url_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        url_limit_->follow(text);
        update_command_states();
    });
    QObject::connect(url_field, &QLineEdit::returnPressed, this, [this] {
        if (start_button->isEnabled()) command(CMD_START);
    });
    start_button = new QPushButton(qtext(load_text(1568)), client_);
    start_button->setDefault(true);
    start_button->setEnabled(false);
    show_button = new QPushButton(utf8("表示"), client_);
    cancel_button = new QPushButton(client_);
    QObject::connect(start_button, &QPushButton::clicked, this, [this] { command(CMD_START); });
    QObject::connect(show_button, &QPushButton::clicked, this, [this] { command(CMD_SHOW); });
    QObject::connect(cancel_button, &QPushButton::clicked, this, [this] { command(CMD_CANCEL); });

    display_group = new QGroupBox(utf8("表示:"), client_);
    file_names_box = new QCheckBox(utf8("ファイル名"), display_group);
    duplicates_box = new QCheckBox(utf8("リンクの複製"), display_group);
    status_icons_box = new QCheckBox(utf8("リンクステイタス"), display_group);
    // The group's own layout puts the boxes below its title, whatever the
    // font's height, so its frame never runs through them.
    auto* display_layout = new QVBoxLayout(display_group);
    display_layout->setSpacing(1);
    for (QCheckBox* box : {file_names_box, duplicates_box, status_icons_box}) display_layout->addWidget(box);
    QObject::connect(file_names_box, &QCheckBox::clicked, this, [this] { display_box_clicked(0); });
    QObject::connect(duplicates_box, &QCheckBox::clicked, this, [this] { display_box_clicked(1); });
    QObject::connect(status_icons_box, &QCheckBox::clicked, this, [this] { display_box_clicked(2); });
    legend = new Legend(client_);

    list = new QTableView(client_);
    model = new LinkListModel(s_, this);
    configure_link_view(list, model);
    // The table-wide commands follow the rows, however they came or went.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, this, [this] { update_command_states(); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { update_command_states(); });
    QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { update_command_states(); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QTableView::customContextMenuRequested, this, &MainWindow::show_context_menu);
    QObject::connect(list, &QTableView::doubleClicked, this, [this] { act_on_selection(RowAction::open); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& current) {
                         if (!details_ || !current.isValid()) return;
                         show_details(model->record(current.row()));
                     });

    for (std::size_t i = 0; i < kFilterBoxes.size(); ++i) {
        QCheckBox* box = new QCheckBox(client_);
        box->setToolTip(utf8(kFilterBoxes[i].name));
        box->setFixedSize(18, 18);
        QObject::connect(box, &QCheckBox::toggled, this, [this] { filter_changed(); });
        QLabel* pic = new QLabel(client_);
        pic->setPixmap(picture(kFilterBoxes[i].picture).pixmap(QSize(16, 16), devicePixelRatioF()));
        pic->setFixedSize(16, 16);
        pic->setToolTip(box->toolTip());
        filter_boxes[i] = box;
        filter_pictures[i] = pic;
    }
}

void MainWindow::wire_services() {
    model->attach();
    Services& ui = s_.ui;
    ui.status_line = [this](int slot, std::string_view text) { status_line(slot, text); };
    ui.update_counters = [this] { update_counters(); };
    ui.update_run_controls = [this](bool running) { update_run_controls(!running); };
    ui.begin_wait_cursor = [this] { begin_wait_cursor(); };
    ui.end_wait_cursor = [this] { end_wait_cursor(); };
    ui.message_box = [this](std::string_view text, std::string_view caption, BoxKind kind) {
        const QString t = qtext(text), c = qtext(caption);
        switch (kind) {
        case BoxKind::question: return QMessageBox::question(this, c, t) == QMessageBox::Yes ? 1 : 0;
        case BoxKind::warning: QMessageBox::warning(this, c, t); return 1;
        case BoxKind::error: QMessageBox::critical(this, c, t); return 1;
        }
        return 1;
    };
    ui.start_options = [this] { return run_start_options_dialog(s_, this); };
    ui.set_start_text = [this](std::string_view text) { start_button->setText(qtext(text)); };
    ui.url_field = [this] { return url_field->text().toStdString(); };
    ui.choose_file = [this](int title, bool save, bool must_exist) -> std::optional<std::string> {
        const QString folder = QString::fromStdString(s_.project.working_folder.empty() ? std::string(".")
                                                                                      : s_.project.working_folder);
        if (title == kExportDialogTitle) {
            const QString chosen = choose_export_file(this, folder);
            if (chosen.isEmpty()) return std::nullopt;
            return chosen.toStdString();
        }
        return choose_project_file(this, qtext(load_text(title)), folder, save, must_exist);
    };
    ui.set_window_title = [this](std::string_view title) { setWindowTitle(qtext(title)); };
    ui.run_loading = [this](const std::function<void()>& work) {
        LoadingDialog dialog(this);
        s_.ui.load_progress = [&dialog](const LoadTotals& totals) { dialog.show_totals(totals); };
        dialog.run(work);
        s_.ui.load_progress = nullptr;
    };
    ui.project_loaded = [this] {
        set_url_text(qtext(s_.run.start_url.value_or("")));
        update_command_states();
        sync_display_boxes();
        update_counters();
    };
    use_file_services(s_);
    ui.generate_report = [this] {
        ReportDialog dialog(this);
        int written = 0;
        s_.ui.report_progress = [&dialog](long records) { dialog.show_records(records); };
        dialog.run([&] { written = generate_report(s_); });
        s_.ui.report_progress = nullptr;
        return written;
    };
    ui.open_in_browser = [this](std::string_view target) { return open_in_browser(s_, this, target); };
    ui.show_total_bytes = [this](long total) {
        if (status_) status_->set_total_bytes(total);
    };
    // After every rebuild the display boxes follow the flags (a reset of
    // all links turns status icons on); the commands follow the model.
    auto rebuilt = ui.list_rebuilt;
    ui.list_rebuilt = [this, rebuilt](std::uint32_t rows) {
        if (rebuilt) rebuilt(rows);
        sync_display_boxes();
    };
    update_command_states();
}

void MainWindow::set_url_text(const QString& text) {
    url_limit_->allow(text.size());
    url_field->setText(text);
}

bool MainWindow::command_available(int id) const {
    const bool running = s_.run.run_active != 0;
    switch (id) {
    case CMD_OPEN:
    case CMD_NEW:
    case CMD_DELETE_PROJECT:
    case CMD_CLEAR_PROJECT:
    case CMD_RESET_SELECTED:
    case CMD_DELETE_SELECTED:
    case CMD_ROW_DELETE:
    case CMD_ROW_RESET:
    case CMD_ROW_VERIFY: return !running;
    case CMD_RESET_ALL:
    case CMD_DELETE_LINKS: return !running && model && model->rowCount() > 0;
    default: return true;
    }
}

void MainWindow::update_command_states() {
    if (!start_button || !model) return;  // still being built
    for (const auto& [id, a] : actions_) a->setEnabled(command_available(id));
    const bool running = s_.run.run_active != 0;
    // Start needs something to start: the engine trims the same blanks.
    start_button->setEnabled(running || !trim_both_view(url_field->text().toStdString()).empty());
    cancel_button->setEnabled(running);
    if (details_) details_->refresh(nullptr);  // its buttons only: this runs for every new row
}

QAction* MainWindow::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::status_line(int slot, std::string_view text) {
    std::string line = " ";
    line.append(first_characters(text, 79));  // 80 characters in all
    if (slot > kSlotCount - 1 || slot < -1) return;
    const QString shown = qtext(line);
    status_text->setText(shown);
    const int from = slot == -1 ? 0 : slot;
    const int to = slot == -1 ? slots_in_use(s_.settings) : slot + 1;
    for (int i = from; i < to; ++i) {
        slot_lines_[static_cast<std::size_t>(i)] = shown;
        if (status_) status_->set_line(i, shown);
    }
}

void MainWindow::update_counters() {
    const LinkTable& t = s_.table;
    const std::int32_t pending = pending_links(t);
    pending_text->setText(QString::number(pending));
    if (status_) status_->set_counters(t.taken_links(), pending, t.bad_links(), s_.run.total_bytes);
}

void MainWindow::update_run_controls(bool url_enabled) {
    const bool running = s_.run.run_active != 0;
    start_button->setText(qtext(load_text(running ? 1572 : 1568)));
    cancel_button->setText(qtext(load_text(1566)));
    url_field->setEnabled(url_enabled);
    if (!running && deferred_packcount_) {
        s_.settings.packcount = deferred_packcount_;
        deferred_packcount_ = 0;
        for (int i = s_.settings.packcount; i < kSlotCount; ++i) status_line(i, "");
    }
    update_command_states();
    if (details_) details_->refresh(details_link_ && in_table(details_link_) ? details_link_ : nullptr);
}

void MainWindow::begin_wait_cursor() {
    if (wait_depth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void MainWindow::end_wait_cursor() {
    if (wait_depth_ == 0) return;
    if (--wait_depth_ == 0) QApplication::restoreOverrideCursor();
}

void MainWindow::copy_text_to_clipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

bool MainWindow::ask(int text, int caption) {
    return s_.ui.message_box && s_.ui.message_box(load_text(text), load_text(caption), BoxKind::question) == 1;
}

void MainWindow::command(int id) {
    if (!command_available(id)) return;
    switch (id) {
    case CMD_LOAD:
        load_project(s_);
        project_loaded_ = true;
        rebuild_link_list(s_);
        if (!url_after_load.isEmpty()) {
            url_field->setText(url_after_load);
            url_after_load.clear();
        }
        break;
    case CMD_START:
        if (s_.run.run_active)
            open_status_window();
        else
            begin_run(s_, url_field->text().toStdString());
        break;
    case CMD_SHOW:
    case CMD_REPORT: generate_report_now(); break;
    case CMD_CANCEL:
        if (s_.run.run_active) cancel_run(s_);
        break;
    case CMD_OPEN:
    case CMD_NEW:
        if (details_) details_->close();
        open_project(s_, id == CMD_OPEN);
        rebuild_link_list(s_);
        update_counters();
        break;
    case CMD_SAVE: write_project(s_); break;
    case CMD_SAVE_AS: save_project_as(s_); break;
    case CMD_EXPORT: export_map_now(); break;
    case CMD_DELETE_PROJECT:
        if (details_) details_->close();
        // The project that follows (default.map) is loaded: its rows are listed.
        if (delete_project(s_)) {
            rebuild_link_list(s_);
            update_counters();
        }
        break;
    case CMD_VERSION_CHECK:
        QMessageBox::information(this, utf8("オンライン バージョン チェック"),
                                 utf8("このバージョンにはオンライン バージョン チェックがありません。\n"
                                      "新しいバージョンは配布元でご確認ください。"));
        break;
    case CMD_EXIT:
        if (!shut_down(true)) break;
        // No row operations from here on: the list goes before the window.
        list->setModel(nullptr);
        close();
        break;
    case CMD_RESET_SELECTED:
    case CMD_ROW_RESET: act_on_selection(RowAction::reset); break;
    case CMD_DELETE_SELECTED:
    case CMD_ROW_DELETE:
        delete_selected_links();
        break;
    case CMD_SELECT_ALL:
    case CMD_ROW_SELECT_ALL: select_all(); break;
    case CMD_STATUS: open_status_window(); break;
    case CMD_SETTINGS: {
        SettingsDialog dialog(s_, browser_list_, this);
        if (deferred_packcount_) dialog.show_connection_count(deferred_packcount_);
        dialog.exec();
        // A lower count during a run would close slots in the middle of
        // their fetches and lose those links: it waits for the run's end.
        if (dialog.lowered_during_run) deferred_packcount_ = dialog.lowered_during_run;
        else if (dialog.result() == QDialog::Accepted) deferred_packcount_ = 0;
        break;
    }
    case CMD_RESET_ALL:
        if (model->rowCount() == 0) break;
        if (ask(1431, 1432)) reset_listed_states(s_);
        break;
    case CMD_DELETE_LINKS:
        if (!ask(1443, 1432)) break;
        if (details_) details_->close();
        delete_listed_links(s_);
        clear_link_list(s_);
        start_button->setText(qtext(load_text(1568)));
        update_counters();
        break;
    case CMD_CLEAR_PROJECT: {
        const bool yes = ask(1433, 1432);
        s_.run.verify_mode = 0;
        if (!yes) break;
        if (details_) details_->close();
        clear_project(s_);
        clear_link_list(s_);
        start_button->setText(qtext(load_text(1568)));
        update_counters();
        break;
    }
    case CMD_ABOUT: {
        AboutDialog dialog(s_, this);
        dialog.exec();
        break;
    }
    case CMD_MANUAL:
    case CMD_HOME_PAGE: open_in_browser(s_, this, kManualPage); break;
    case CMD_FAQ: open_in_browser(s_, this, kFaqPage); break;
    case CMD_ROW_OPEN: act_on_selection(RowAction::open); break;
    case CMD_ROW_COPY: act_on_selection(RowAction::copy); break;
    case CMD_ROW_DETAILS: act_on_selection(RowAction::details); break;
    case CMD_ROW_VERIFY:
        act_on_selection(RowAction::verify);
        QTimer::singleShot(0, this, [this] { command(CMD_START); });
        break;
    default: break;
    }
}

void MainWindow::generate_report_now() {
    if (s_.ui.generate_report && s_.ui.generate_report()) open_in_browser(s_, this, "frame.htm");
}

void MainWindow::export_map_now() {
    if (!s_.ui.choose_file) return;
    const std::optional<std::string> chosen = s_.ui.choose_file(kExportDialogTitle, true, false);
    if (!chosen) return;
    const std::optional<ExportFormat> format = export_format_of(*chosen);
    if (!format) {
        if (s_.ui.message_box) s_.ui.message_box(load_text(1703), load_text(1598), BoxKind::error);
        return;
    }
    begin_wait_cursor();
    const ExportOutcome done = export_map(s_, *chosen, *format);
    end_wait_cursor();
    if (!done.ok && s_.ui.message_box)
        s_.ui.message_box(format_text(load_text(1702).data(), done.failed.c_str()), load_text(1598), BoxKind::error);
}

void MainWindow::open_status_window() {
    StatusWindow window(slot_lines_, this);
    status_ = &window;
    update_counters();
    window.exec();
    status_ = nullptr;
}

std::vector<std::uint32_t> MainWindow::selected_rows() const {
    std::vector<std::uint32_t> rows;
    for (const QModelIndex& i : list->selectionModel()->selectedRows()) rows.push_back(static_cast<std::uint32_t>(i.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

LinkRecord* MainWindow::focused_record() const {
    const QModelIndex current = list->selectionModel()->currentIndex();
    return current.isValid() ? model->record(current.row()) : nullptr;
}

bool MainWindow::in_table(const LinkRecord* record) const {
    // The records of a cleared or replaced table are gone: a remembered
    // pointer is used only while the table still holds it.
    for (const LinkRecord* r = s_.table.head(); r; r = r->next)
        if (r == record) return true;
    return false;
}

void MainWindow::act_on_selection(RowAction what) {
    switch (what) {
    case RowAction::open:
        if (LinkRecord* r = focused_record()) open_in_browser(s_, this, r->url.view());
        break;
    case RowAction::copy:
        if (LinkRecord* r = focused_record()) copy_text_to_clipboard(qtext(r->url.view()));
        break;
    case RowAction::details:
        if (LinkRecord* r = focused_record()) {
            show_details(r);
            list->setFocus();
        }
        break;
    case RowAction::reset: reset_rows(s_, selected_rows()); break;
    case RowAction::verify: {
        std::vector<LinkRecord*> records;
        for (std::uint32_t row : selected_rows())
            if (LinkRecord* r = model->record(static_cast<int>(row))) records.push_back(r);
        mark_for_verification(s_, records);
        break;
    }
    }
}

void MainWindow::show_details(LinkRecord* record) {
    details_link_ = record;
    if (!details_) {
        details_ = new DetailsWindow(*this);
        details_->refresh(record);
        details_->show();
        // The window is shown beside the list; the keys stay with the list.
        activateWindow();
        list->setFocus();
    } else {
        details_->refresh(record);
    }
}

void MainWindow::details_closed(const DetailsWindow* window) {
    if (window != details_) return;
    details_link_ = nullptr;
    details_ = nullptr;
}

void MainWindow::delete_selected_links() {
    details_link_ = nullptr;
    if (details_) details_->refresh(nullptr);
    const std::vector<std::uint32_t> rows = selected_rows();
    if (rows.empty()) return;
    delete_rows(s_, rows);
    s_.settings.modrep = 1;
}

void MainWindow::select_all() {
    list->selectAll();
    // Every row selected and none focused: open, copy and details wait for a click.
    list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    list->setFocus();
}

void MainWindow::show_context_menu(const QPoint& at) {
    if (details_) {
        details_->close();
        return;
    }
    const QModelIndex hit = list->indexAt(at);
    if (!hit.isValid()) return;
    QMenu menu(this);
    struct Item {
        int id;
        const char* text;
    };
    static const Item items[] = {
        {CMD_ROW_OPEN, "開く（&O）"}, {CMD_ROW_COPY, "リンクのロケーションをコピー（&C）"}, {CMD_ROW_DELETE, "削除"},
        {0, nullptr},                {CMD_ROW_DETAILS, "詳細表示（&V）"},                    {0, nullptr},
        {CMD_ROW_RESET, "ステイタスのリセット（&R）"}, {CMD_ROW_VERIFY, "確認リンク（&L）"}, {0, nullptr},
        {CMD_ROW_SELECT_ALL, "すべてを選択（&S）"},
    };
    for (const Item& item : items) {
        if (!item.id) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(utf8(item.text));
        a->setData(item.id);
        a->setEnabled(command_available(item.id));
    }
    context_menu = &menu;
    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(at));
    context_menu = nullptr;
    if (chosen) command(chosen->data().toInt());
}

void MainWindow::filter_changed() {
    std::uint32_t boxes = 0;
    for (std::size_t i = 0; i < kFilterBoxes.size(); ++i)
        if (filter_boxes[i]->isChecked()) boxes |= kFilterBoxes[i].condition;
    s_.project.display_filter = boxes;
    clear_link_list(s_);
    rebuild_link_list(s_);
}

void MainWindow::display_box_clicked(int which) {
    int& flag = which == 0 ? s_.project.show_file_names
                : which == 1 ? s_.project.show_duplicates
                             : s_.project.show_status_icons;
    flag = flag ? 0 : 1;  // the flag is inverted; the box's own state is not read
    clear_link_list(s_);
    rebuild_link_list(s_);
    sync_display_boxes();
}

void MainWindow::sync_display_boxes() {
    file_names_box->setChecked(s_.project.show_file_names != 0);
    duplicates_box->setChecked(s_.project.show_duplicates != 0);
    status_icons_box->setChecked(s_.project.show_status_icons != 0);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) lay_out();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::lay_out() {
    // Client width and height as the window's rules count them: the status
    // bar belongs to the client area.
    const int W = client_->width();
    const int H = client_->height() + (statusBar()->isVisible() ? statusBar()->height() : 0);
    const int button_height = start_button->sizeHint().height();
    const int group_height = display_group->sizeHint().height();
    // The list's top: below the buttons and the display group.
    const int T = std::max(kStartTop + 4 + 3 * button_height, kStartTop + 2 + group_height) + 8;
    banner->setGeometry(0, 0, W, 65);
    url_label_->setGeometry(8, 66, 60, 18);
    url_field->setGeometry(8, 84, std::max(0, W - 17), 20);
    QPushButton* buttons[] = {start_button, show_button, cancel_button};
    for (int i = 0; i < 3; ++i)
        buttons[i]->setGeometry(W - 12 - kButtonWidth, kStartTop + 4 + i * button_height, kButtonWidth, button_height);
    display_group->setGeometry(8, kStartTop + 2, std::max(140, display_group->sizeHint().width()), group_height);
    const bool second_column = W > 310;
    for (std::size_t i = 0; i < kFilterBoxes.size(); ++i) {
        const bool first = i < 7;
        const int k = static_cast<int>(first ? i : i - 7);
        const int y = T + 20 * k + 10;
        const bool drawn = (first || second_column) && !(T + 20 * k + 45 > H);
        filter_boxes[i]->setVisible(drawn);
        filter_pictures[i]->setVisible(drawn);
        filter_boxes[i]->move(W - (first ? 45 : 90), y);
        filter_pictures[i]->move(W - (first ? 25 : 70), y + 1);
    }
    const int e = second_column ? 45 : 0;
    list->setGeometry(8, T, std::max(0, W - e - 60), std::max(0, H - T - 20 - 5));
    status_text->setMaximumWidth(std::max(0, W - e - 60));
    legend->setVisible(W > 770);
    legend->move((W - 500) / 2, kStartTop + 8);
    client_->update();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        if (isMaximized())
            s_.settings.state = 1;
        else if (!isMinimized())
            s_.settings.state = 0;
    }
    QMainWindow::changeEvent(event);
}

bool MainWindow::shut_down(bool may_ask) {
    if (shut_down_) return true;
    if (details_) details_->close();
    s_.run.stop_requested += 1;
    // The timers exist only during a run; stopping it kills them.
    if (s_.run.run_active) stop_run(s_);
    // The map is not thrown away unless the user says so; the stopped run
    // can be continued.
    // A window closed before its project was loaded has no map to save:
    // an empty one is not written over the file.
    if (project_loaded_ && !write_project(s_) && may_ask && !ask(1691, 1432)) return false;
    shut_down_ = true;
    write_settings(s_);
    for (int i = 0; i < kSlotCount; ++i) close_slot(s_, i);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!shut_down(true)) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace vt
