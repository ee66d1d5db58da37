/*
 * MainWindow hosts the URL field, the run buttons, the display and filter boxes and the link list,
 * and routes every menu item, button and context-menu choice through command(id), which first
 * checks command_available. The engine calls back through Seam, which implements RunView and
 * Prompts and forwards to the window or, while a project loads or a report is written, to the open
 * progress dialog. The ListModel subclass keeps the display boxes in step after each rebuild. The
 * constructor builds the menus, then the client widgets, then wires the services, and a zero-delay
 * timer loads the project once the window is up. shut_down saves the project and the settings
 * once, whether it is reached from Exit, from closing the window or from the destructor.
 */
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
#include "text/text_ids.h"
#include "ui/dialogs.h"
#include "ui/file_dialog.h"
#include "ui/link_list_model.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"
#include "ui/start_options_dialog.h"

namespace vt {

namespace {

// The filter boxes in box order, with their pictures and legend names.
struct FilterBoxInfo {
    // The display_filter bit that this box adds when it is checked.
    FilterBox condition;
    // Resource name of the box's picture under ":/icons/".
    const char* picture;
    TextId name;
};
// Order matters: the legend draws in this order, filter_boxes and filter_pictures use the same
// indices, and lay_out puts the first seven boxes in one column and the rest in a second.
constexpr std::array<FilterBoxInfo, 15> kFilterBoxes = {{
    {FILTER_PAGE, "page", TXT_LEGEND_PAGE},
    {FILTER_IMAGE, "image", TXT_LEGEND_IMAGE},
    {FILTER_MAIL, "mail", TXT_LEGEND_MAIL},
    {FILTER_EXTERNAL, "external", TXT_LEGEND_EXTERNAL},
    {FILTER_CGI, "cgi", TXT_LEGEND_CGI},
    {FILTER_FILE, "file", TXT_LEGEND_FILE},
    {FILTER_FTP, "ftp", TXT_LEGEND_FTP},
    {FILTER_BAD, "bad", TXT_LEGEND_BAD},
    {FILTER_MOVED, "moved", TXT_LEGEND_MOVED},
    {FILTER_CONFIRMED, "confirmed", TXT_LEGEND_CONFIRMED},
    {FILTER_UNCONFIRMED, "unconfirmed", TXT_LEGEND_UNCONFIRMED},
    {FILTER_TIMEOUT, "timed_out", TXT_LEGEND_TIMEOUT},
    {FILTER_FORM, "form", TXT_LEGEND_FORM},
    {FILTER_SECURE, "secure", TXT_LEGEND_SECURE},
    {FILTER_ANCHOR, "anchor", TXT_LEGEND_ANCHOR},
}};

QIcon picture(const char* name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))); }

// The export's save dialog: one filter per format; a name typed without an
// extension takes the chosen filter's.
QString choose_export_file(QWidget* parent, const QString& folder) {
    // The extension is appended only when the typed file name has no dot; e.g. "links" with the
    // JSON filter becomes "links.json", while "links.txt" is returned as typed. The chosen filter
    // is recognised by comparing its text.
    static const std::pair<TextId, const char*> formats[] = {
        {TXT_EXPORT_FILTER_CSV, ".csv"}, {TXT_EXPORT_FILTER_JSON, ".json"}, {TXT_EXPORT_FILTER_SITEMAP, ".xml"}};
    QStringList filters;
    for (const auto& [text, extension] : formats) filters << qtext(text);
    QString selected = filters.front();
    QString chosen = QFileDialog::getSaveFileName(parent, qtext(TXT_EXPORT_TITLE), folder,
                                                  filters.join(QStringLiteral(";;")), &selected,
                                                  QFileDialog::DontUseNativeDialog);  // Japanese, as the others
    if (chosen.isEmpty() || QFileInfo(chosen).fileName().contains(QLatin1Char('.'))) return chosen;
    for (const auto& [text, extension] : formats)
        if (selected == qtext(text)) return chosen + QLatin1String(extension);
    return chosen;
}

// The banner (1280×65), centred on the window's width at every paint.
class Banner : public QWidget {
  public:
    // The picture is drawn at its full 1280 width and centred: for a 760-wide window, x is
    // (760-1280)/2 = -260, so the middle 760 pixels show.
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
    // Four entries per row, 125 pixels apart and 17 pixels down per row; e.g. entry 13 is at
    // column 1, row 3, so x 125 and y 52. Fifteen entries fill three rows and three places of a
    // fourth.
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
            p.drawText(QRect(x + 20, y, 104, 16), Qt::AlignVCenter | Qt::AlignLeft, qtext(kFilterBoxes[i].name));
        }
    }
};

constexpr int kStartTop = 110;  // the Start button's designed top
constexpr int kButtonWidth = 96;
constexpr int kUrlTyping = 128;  // characters the user may type into the URL field

// The first n characters of UTF-8 text: a character is a byte that does not
// continue another, so text in any other encoding is still cut somewhere.
std::string_view first_characters(std::string_view text, std::size_t n) {
    // Counting only lead bytes, the loop stops at the lead byte of character n+1, so the last
    // character keeps its continuation bytes. E.g. "aé" with n = 1: 'a' counts as 1, then 0xC3 is
    // a lead byte with count already 1, so the result is "a". n = 0 gives an empty view.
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
    // Called before the program puts a URL in the field; e.g. a 200-character URL raises the limit
    // to 200, and a short one leaves it at 128.
    void allow(qsizetype length) { limit_ = std::max<qsizetype>(kUrlTyping, length); }
    // Once the text is back to 128 characters or fewer, typing is held to 128 again.
    void follow(const QString& text) {
        if (text.size() <= kUrlTyping) limit_ = kUrlTyping;
    }
    State validate(QString& input, int& pos) const override {
        if (input.size() <= limit_) return Acceptable;
        // What was just typed or pasted ends at the cursor: its excess goes,
        // as a length limit cuts a paste.
        const qsizetype excess = input.size() - limit_;
        // E.g. limit 128, text 133 after a paste, cursor at 100: the five characters just before
        // the cursor, positions 95 to 99, are removed and the cursor moves to 95. If the excess
        // reaches back past the start of the text, the input is refused.
        const qsizetype from = pos - excess;
        if (from < 0) return Invalid;
        input.remove(from, excess);
        pos = static_cast<int>(from);
        return Acceptable;
    }

  private:
    qsizetype limit_ = kUrlTyping;
};

// What the engine's run view and prompts reach of the window. The progress
// of long work goes to its dialog while the dialog is open.
class MainWindow::Seam final : public RunView, public Prompts {
  public:
    explicit Seam(MainWindow& window) : w_(window) {}

    void status_line(int slot, std::string_view text) override { w_.status_line(slot, text); }
    void update_counters() override { w_.update_counters(); }
    // The URL field is enabled only when no run is active.
    void update_run_controls(bool running) override { w_.update_run_controls(!running); }
    void begin_wait_cursor() override { w_.begin_wait_cursor(); }
    void end_wait_cursor() override { w_.end_wait_cursor(); }
    void set_start_text(std::string_view text) override { w_.start_button->setText(qtext(text)); }
    void set_window_title(std::string_view title) override { w_.setWindowTitle(qtext(title)); }
    std::optional<std::string> url_field() override { return w_.url_field->text().toStdString(); }
    void show_total_bytes(long total) override {
        if (w_.status_) w_.status_->set_total_bytes(total);
    }
    // The dialog lives on the stack only for this call; loading_ points at it while the load runs,
    // so load_progress reaches it, and any progress after that is dropped.
    void run_loading(const std::function<void()>& load) override {
        LoadingDialog dialog(&w_);
        loading_ = &dialog;
        dialog.run(load);
        loading_ = nullptr;
    }
    void load_progress(const LoadTotals& totals) override {
        if (loading_) loading_->show_totals(totals);
    }
    void project_loaded() override {
        // set_url_text raises the validator's limit first, so a long start URL shows whole and can
        // be edited.
        w_.set_url_text(qtext(w_.s_.run.start_url.value_or("")));
        w_.update_command_states();
        w_.sync_display_boxes();
        w_.update_counters();
    }
    void run_report(const std::function<void()>& write) override {
        ReportDialog dialog(&w_);
        reporting_ = &dialog;
        dialog.run(write);
        reporting_ = nullptr;
    }
    void report_progress(long records) override {
        if (reporting_) reporting_->show_records(records);
    }
    int open_in_browser(std::string_view target) override { return vt::open_in_browser(w_.s_, &w_, target); }

    // A question gives 1 for Yes and 0 for anything else; warnings and errors always give 1 once
    // closed.
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override {
        const QString t = qtext(text), c = qtext(caption);
        switch (kind) {
        case BoxKind::question: return QMessageBox::question(&w_, c, t) == QMessageBox::Yes ? 1 : 0;
        case BoxKind::warning: QMessageBox::warning(&w_, c, t); return 1;
        case BoxKind::error: QMessageBox::critical(&w_, c, t); return 1;
        }
        return 1;
    }
    int start_options() override { return run_start_options_dialog(w_.s_, &w_); }
    // An empty working folder opens the dialog in the current folder. The export title is the one
    // case that gets the export formats' dialog.
    std::optional<std::string> choose_file(TextId title, bool save, bool must_exist) override {
        const std::string& working = w_.s_.project.working_folder;
        const QString folder = QString::fromStdString(working.empty() ? std::string(".") : working);
        // The export's dialog offers the export formats instead of projects.
        if (title == TXT_EXPORT_TITLE) {
            const QString chosen = choose_export_file(&w_, folder);
            if (chosen.isEmpty()) return std::nullopt;
            return chosen.toStdString();
        }
        return choose_project_file(&w_, qtext(title), folder, save, must_exist);
    }

  private:
    MainWindow& w_;
    LoadingDialog* loading_ = nullptr;   // while a project loads
    ReportDialog* reporting_ = nullptr;  // while the report is written
};

// After every rebuild the display boxes follow the flags (a reset of all
// links turns status icons on).
class MainWindow::ListModel final : public LinkListModel {
  public:
    explicit ListModel(MainWindow& window) : LinkListModel(window.s_, &window), w_(window) {}
    // The base ends the model reset first, then the boxes are set from the flags, which the
    // rebuild may have changed.
    void rebuilt(std::uint32_t rows) override {
        LinkListModel::rebuilt(rows);
        w_.sync_display_boxes();
    }

  private:
    MainWindow& w_;
};

// The order of the three build steps matters: wire_services attaches the model that build_client
// creates, and update_command_states does nothing until the start button and the model exist.
MainWindow::MainWindow(Session& session, BrowserCandidates browsers, QWidget* parent)
    : QMainWindow(parent), s_(session), browser_list_(browsers.listed()), seam_(std::make_unique<Seam>(*this)) {
    setWindowTitle(QStringLiteral("Vellumtrek"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/program.svg")));
    status_text = new QLabel(this);
    pending_text = new QLabel(this);
    // Part 0 gets the list's width (set by the layout), part 1 the rest; the
    // texts never hold the window at a width.
    status_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pending_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The stretch factors give nearly all of the bar to the status text; the pending count keeps
    // only its own width.
    statusBar()->addWidget(status_text, 1000);
    statusBar()->addWidget(pending_text, 1);
    build_menus();
    build_client();
    wire_services();
    resize(760, 560);
    status_text->setMaximumWidth(760 - 60);
    // A state of 1 in the settings, recorded by changeEvent, opens the window maximized.
    if (s_.settings.state == 1) setWindowState(windowState() | Qt::WindowMaximized);
    cancel_button->setText(qtext(TXT_CANCEL));
    cancel_button->setEnabled(false);
    // The project is loaded once the window is up, inside the loading dialog.
    QTimer::singleShot(0, this, [this] { command(CMD_LOAD); });
}

MainWindow::~MainWindow() {
    // Saves if that has not happened yet; shut_down returns at once when it already ran from Exit
    // or closeEvent.
    shut_down();
    // The engine must not reach widgets that are going away.
    s_.set_rows(nullptr);
    s_.set_view(nullptr);
    s_.set_prompts(nullptr);
}

// A -1 entry starts a new menu and 0 adds a separator to the current one, so the table must begin
// with a -1 entry. actions_ maps each command id to its action, so update_command_states can
// enable and disable them.
void MainWindow::build_menus() {
    struct Item {
        int id;  // 0: a separator; -1: a new menu
        TextId text;
    };
    static const Item items[] = {
        {-1, TXT_MENU_FILE},
        {CMD_OPEN, TXT_MENU_OPEN},
        {CMD_NEW, TXT_MENU_NEW},
        {CMD_SAVE, TXT_MENU_SAVE},
        {CMD_SAVE_AS, TXT_MENU_SAVE_AS},
        {CMD_EXPORT, TXT_MENU_EXPORT},
        {0, TextId{}},
        {CMD_DELETE_PROJECT, TXT_MENU_DELETE},
        {0, TextId{}},
        {CMD_VERSION_CHECK, TXT_MENU_VERSION_CHECK},
        {0, TextId{}},
        {CMD_EXIT, TXT_MENU_EXIT},
        {-1, TXT_MENU_EDIT},
        {CMD_RESET_SELECTED, TXT_MENU_RESET_SELECTED},
        {0, TextId{}},
        {CMD_DELETE_SELECTED, TXT_MENU_DELETE},
        {0, TextId{}},
        {CMD_SELECT_ALL, TXT_MENU_SELECT_ALL},
        {-1, TXT_MENU_VIEW},
        {CMD_STATUS, TXT_MENU_STATUS},
        {0, TextId{}},
        {CMD_REPORT, TXT_MENU_REPORT},
        {-1, TXT_MENU_OPTIONS},
        {CMD_SETTINGS, TXT_MENU_SETTINGS},
        {0, TextId{}},
        {CMD_RESET_ALL, TXT_MENU_RESET_ALL},
        {CMD_DELETE_LINKS, TXT_MENU_DELETE_LINKS},
        {0, TextId{}},
        {CMD_CLEAR_PROJECT, TXT_MENU_CLEAR_PROJECT},
        {-1, TXT_MENU_HELP},
        {CMD_ABOUT, TXT_MENU_ABOUT},
        {0, TextId{}},
        {CMD_MANUAL, TXT_MENU_MANUAL},
        {0, TextId{}},
        {CMD_FAQ, TXT_MENU_FAQ},
        {0, TextId{}},
        {CMD_HOME_PAGE, TXT_MENU_HOME_PAGE},
    };
    QMenu* menu = nullptr;
    for (const Item& item : items) {
        if (item.id == -1) {
            menu = menuBar()->addMenu(qtext(item.text));
        } else if (item.id == 0) {
            menu->addSeparator();
        } else {
            QAction* a = menu->addAction(qtext(item.text));
            const int id = item.id;
            QObject::connect(a, &QAction::triggered, this, [this, id] { command(id); });
            actions_[id] = a;
        }
    }
}

// Children of client_ are placed by hand in lay_out, which the resize events caught by the filter
// installed here trigger.
void MainWindow::build_client() {
    client_ = new QWidget(this);
    setCentralWidget(client_);
    client_->installEventFilter(this);
    banner = new Banner(client_);
    url_label_ = new QLabel(qtext(TXT_URL_LABEL), client_);
    url_field = new QLineEdit(client_);
    // The validator is parented to the field and is deleted with it.
    url_limit_ = new UrlLengthValidator(url_field);
    url_field->setValidator(url_limit_);
    // follow runs before update_command_states, so the limit drops back as soon as a long URL is
    // shortened to 128 characters, and Start follows whether the field is blank.
    QObject::connect(url_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        url_limit_->follow(text);
        update_command_states();
    });
    QObject::connect(url_field, &QLineEdit::returnPressed, this, [this] {
        if (start_button->isEnabled()) command(CMD_START);
    });
    start_button = new QPushButton(qtext(TXT_START), client_);
    start_button->setDefault(true);
    // Stays disabled until the field holds non-blank text or a run is active;
    // update_command_states decides.
    start_button->setEnabled(false);
    show_button = new QPushButton(qtext(TXT_SHOW), client_);
    cancel_button = new QPushButton(client_);
    QObject::connect(start_button, &QPushButton::clicked, this, [this] { command(CMD_START); });
    QObject::connect(show_button, &QPushButton::clicked, this, [this] { command(CMD_SHOW); });
    QObject::connect(cancel_button, &QPushButton::clicked, this, [this] { command(CMD_CANCEL); });

    display_group = new QGroupBox(qtext(TXT_DISPLAY_GROUP), client_);
    file_names_box = new QCheckBox(qtext(TXT_DISPLAY_FILE_NAMES), display_group);
    duplicates_box = new QCheckBox(qtext(TXT_DISPLAY_DUPLICATES), display_group);
    status_icons_box = new QCheckBox(qtext(TXT_DISPLAY_STATUS_ICONS), display_group);
    // The group's own layout puts the boxes below its title, whatever the
    // font's height, so its frame never runs through them.
    auto* display_layout = new QVBoxLayout(display_group);
    display_layout->setSpacing(1);
    for (QCheckBox* box : {file_names_box, duplicates_box, status_icons_box}) display_layout->addWidget(box);
    // The indices 0, 1 and 2 select which project flag display_box_clicked flips.
    QObject::connect(file_names_box, &QCheckBox::clicked, this, [this] { display_box_clicked(0); });
    QObject::connect(duplicates_box, &QCheckBox::clicked, this, [this] { display_box_clicked(1); });
    QObject::connect(status_icons_box, &QCheckBox::clicked, this, [this] { display_box_clicked(2); });
    legend = new Legend(client_);

    list = new QTableView(client_);
    model = new ListModel(*this);
    configure_link_view(list, model);
    // The table-wide commands follow the rows, however they came or went.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, this, [this] { update_command_states(); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { update_command_states(); });
    QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { update_command_states(); });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QTableView::customContextMenuRequested, this, &MainWindow::show_context_menu);
    QObject::connect(list, &QTableView::doubleClicked, this, [this] { act_on_selection(RowAction::open); });
    // While the details window is open it follows the focused row; with no details window, moving
    // through the list opens nothing.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& current) {
                         if (!details_ || !current.isValid()) return;
                         show_details(model->record(current.row()));
                     });

    for (std::size_t i = 0; i < kFilterBoxes.size(); ++i) {
        QCheckBox* box = new QCheckBox(client_);
        box->setToolTip(qtext(kFilterBoxes[i].name));
        box->setFixedSize(18, 18);
        // Each toggle rebuilds the list with the new filter.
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
    // The model is attached before the view and prompts are set, so the engine's first list
    // changes already reach the view.
    model->attach();
    s_.set_view(seam_.get());
    s_.set_prompts(seam_.get());
    update_command_states();
}

// E.g. a 200-character URL: the limit becomes 200, so editing it is not cut to 128; once the user
// shortens it to 128 or fewer, follow lowers the limit again.
void MainWindow::set_url_text(const QString& text) {
    url_limit_->allow(text.size());
    url_field->setText(text);
}

bool MainWindow::command_available(int id) const {
    // The commands that change the table or replace the project are refused while a run is active;
    // Reset all and Delete links also need at least one listed row. Every other command is always
    // allowed.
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

// One leading space plus at most 79 characters. Slot -1 writes the line to every slot in use. A
// slot above kSlotCount-1 or below -1 is ignored, and the bar's text does not change for it.
// slot_lines_ keeps each slot's last line, so a status window opened later starts with them.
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
    // The counters are sent to the status window only while it is open; the bar shows only the
    // pending count.
    if (status_) status_->set_counters(t.taken_links(), pending, t.bad_links(), s_.run.total_bytes);
}

// Start reads "Status" during a run, since it then opens the status window. A connection count
// lowered during the run is applied only once the run has ended; e.g. a deferred count of 3 blanks
// slots 3 up to kSlotCount. A deferred value of 0 means nothing is waiting.
void MainWindow::update_run_controls(bool url_enabled) {
    const bool running = s_.run.run_active != 0;
    start_button->setText(qtext(running ? TXT_STATUS : TXT_START));
    cancel_button->setText(qtext(TXT_CANCEL));
    url_field->setEnabled(url_enabled);
    if (!running && deferred_packcount_) {
        s_.settings.packcount = deferred_packcount_;
        deferred_packcount_ = 0;
        for (int i = s_.settings.packcount; i < kSlotCount; ++i) status_line(i, "");
    }
    update_command_states();
    // The remembered record is passed only if the table still holds it; otherwise only the buttons
    // are refreshed.
    if (details_) details_->refresh(details_link_ && in_table(details_link_) ? details_link_ : nullptr);
}

// Nested calls share one override cursor: it is set on the first begin and restored on the
// matching last end.
void MainWindow::begin_wait_cursor() {
    if (wait_depth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void MainWindow::end_wait_cursor() {
    // An end without a begin is ignored, so the depth never goes below zero.
    if (wait_depth_ == 0) return;
    if (--wait_depth_ == 0) QApplication::restoreOverrideCursor();
}

void MainWindow::copy_text_to_clipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

// Goes through the prompts, so it uses the same message box as the engine's own questions; true
// only for Yes.
bool MainWindow::ask(TextId text, TextId caption) {
    return s_.prompts().message_box(load_text(text), load_text(caption), BoxKind::question) == 1;
}

void MainWindow::command(int id) {
    // Every source of commands passes through this check, so a menu item that was enabled earlier
    // still cannot act once a run has begun.
    if (!command_available(id)) return;
    switch (id) {
    case CMD_LOAD:
        load_project(s_);
        // Set only after the load, so a window closed before this point does not write an empty
        // map over the file in shut_down.
        project_loaded_ = true;
        rebuild_link_list(s_);
        // A URL waiting for the load replaces the loaded start URL once the project is in.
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
        // The details window is closed first, because opening a project replaces the records it
        // shows.
        if (details_) details_->close();
        open_project(s_, id == CMD_OPEN);
        rebuild_link_list(s_);
        update_counters();
        break;
    case CMD_SAVE: static_cast<void>(write_project(s_)); break;  // a failure is said by the write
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
        QMessageBox::information(this, qtext(TXT_VERSION_CHECK_TITLE),
                                 qtext(std::string(load_text(TXT_VERSION_CHECK_NONE)) + "\n" +
                                       std::string(load_text(TXT_VERSION_CHECK_ELSEWHERE))));
        break;
    case CMD_EXIT:
        // shut_down may ask and the user may refuse; the window then stays open.
        if (!shut_down(true)) break;
        // No row operations from here on: the list goes before the window.
        list->setModel(nullptr);
        close();
        break;
    case CMD_RESET_SELECTED:
    case CMD_ROW_RESET: act_on_selection(RowAction::reset); break;
    case CMD_DELETE_SELECTED:
    case CMD_ROW_DELETE: delete_selected_links(); break;
    case CMD_SELECT_ALL:
    case CMD_ROW_SELECT_ALL: select_all(); break;
    case CMD_STATUS: open_status_window(); break;
    case CMD_SETTINGS: {
        SettingsDialog dialog(s_, browser_list_, this);
        if (deferred_packcount_) dialog.show_connection_count(deferred_packcount_);
        // Three outcomes: a count lowered during a run waits in deferred_packcount_; an accepted
        // dialog without that clears any waiting count; a cancelled dialog leaves a waiting count
        // as it was.
        dialog.exec();
        // A lower count during a run would close slots in the middle of
        // their fetches and lose those links: it waits for the run's end.
        if (dialog.lowered_during_run)
            deferred_packcount_ = dialog.lowered_during_run;
        else if (dialog.result() == QDialog::Accepted)
            deferred_packcount_ = 0;
        break;
    }
    case CMD_RESET_ALL:
        // Nothing to reset: no question is asked.
        if (model->rowCount() == 0) break;
        if (ask(TXT_CONFIRM_RESET_STATUS, TXT_CONFIRM_CAPTION)) reset_listed_states(s_);
        break;
    case CMD_DELETE_LINKS:
        if (!ask(TXT_CONFIRM_DELETE_LINKS, TXT_CONFIRM_CAPTION)) break;
        if (details_) details_->close();
        delete_listed_links(s_);
        clear_link_list(s_);
        start_button->setText(qtext(TXT_START));
        update_counters();
        break;
    case CMD_CLEAR_PROJECT: {
        const bool yes = ask(TXT_CONFIRM_CLEAR_PROJECT, TXT_CONFIRM_CAPTION);
        // verify_mode returns to mapping even when the user answers No.
        s_.run.verify_mode = VerifyMode::mapping;
        if (!yes) break;
        if (details_) details_->close();
        clear_project(s_);
        clear_link_list(s_);
        start_button->setText(qtext(TXT_START));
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
        // Marks the selected records, then starts the run after this command has returned, as the
        // details window's Verify does.
        QTimer::singleShot(0, this, [this] { command(CMD_START); });
        break;
    default: break;
    }
}

void MainWindow::generate_report_now() {
    // The browser is opened only when the report was generated.
    if (s_.files().generate_report()) open_in_browser(s_, this, "frame.htm");
}

void MainWindow::export_map_now() {
    // The format comes from the chosen name's extension; a name with an unknown one gets an error
    // box and nothing is written.
    const std::optional<std::string> chosen = s_.prompts().choose_file(TXT_EXPORT_TITLE, true, false);
    if (!chosen) return;
    const std::optional<ExportFormat> format = export_format_of(*chosen);
    if (!format) {
        s_.prompts().message_box(load_text(TXT_EXPORT_FORMAT_UNKNOWN), load_text(TXT_ERROR_CAPTION), BoxKind::error);
        return;
    }
    // The wait cursor covers only the export itself, not the dialogs before and after it.
    begin_wait_cursor();
    const ExportOutcome done = export_map(s_, *chosen, *format);
    end_wait_cursor();
    if (!done.ok)
        s_.prompts().message_box(format_text(load_text(TXT_CANNOT_WRITE).data(), done.failed.c_str()),
                                 load_text(TXT_ERROR_CAPTION), BoxKind::error);
}

void MainWindow::open_status_window() {
    // status_ points at the stack window only while it is open, so status_line and the counters
    // reach it; the counters are filled before it is shown.
    StatusWindow window(slot_lines_, this);
    status_ = &window;
    update_counters();
    window.exec();
    status_ = nullptr;
}

std::vector<std::uint32_t> MainWindow::selected_rows() const {
    std::vector<std::uint32_t> rows;
    // Sorted ascending, whatever order the selection model reports them in.
    for (const QModelIndex& i : list->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::uint32_t>(i.row()));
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
    // Open, copy and details act on the focused row only; reset and verify act on every selected
    // row.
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
        // Rows without a record are skipped.
        for (std::uint32_t row : selected_rows())
            if (LinkRecord* r = model->record(static_cast<int>(row))) records.push_back(r);
        mark_for_verification(s_, records);
        break;
    }
    }
}

void MainWindow::show_details(LinkRecord* record) {
    // Remembered even when the window already exists, so update_run_controls can refresh it later
    // after checking in_table.
    details_link_ = record;
    if (!details_) {
        // Created once; later calls only refresh it.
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
    // A window that is no longer the current one is ignored, so closing an old one does not clear
    // the pointer to a newer one.
    if (window != details_) return;
    details_link_ = nullptr;
    details_ = nullptr;
}

void MainWindow::delete_selected_links() {
    // Forgotten before deleting, since the shown record may be among those freed; refresh(nullptr)
    // then updates only the buttons.
    details_link_ = nullptr;
    if (details_) details_->refresh(nullptr);
    const std::vector<std::uint32_t> rows = selected_rows();
    if (rows.empty()) return;
    delete_rows(s_, rows);
    mark_report_stale(s_.settings);
}

void MainWindow::select_all() {
    list->selectAll();
    // Every row selected and none focused: open, copy and details wait for a click.
    list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    list->setFocus();
}

void MainWindow::show_context_menu(const QPoint& at) {
    // While the details window is open, a right click in the list closes it and shows no menu.
    if (details_) {
        details_->close();
        return;
    }
    const QModelIndex hit = list->indexAt(at);
    // A click outside every row shows no menu.
    if (!hit.isValid()) return;
    QMenu menu(this);
    struct Item {
        int id;
        TextId text;
    };
    static const Item items[] = {
        {CMD_ROW_OPEN, TXT_MENU_OPEN},
        {CMD_ROW_COPY, TXT_ROW_COPY_LOCATION},
        {CMD_ROW_DELETE, TXT_ROW_DELETE},
        {0, TextId{}},
        {CMD_ROW_DETAILS, TXT_ROW_DETAILS},
        {0, TextId{}},
        {CMD_ROW_RESET, TXT_ROW_RESET},
        {CMD_ROW_VERIFY, TXT_ROW_VERIFY},
        {0, TextId{}},
        {CMD_ROW_SELECT_ALL, TXT_MENU_SELECT_ALL},
    };
    for (const Item& item : items) {
        if (!item.id) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(qtext(item.text));
        // Each action carries its command id, and the choice runs through command, which checks
        // availability again.
        a->setData(item.id);
        a->setEnabled(command_available(item.id));
    }
    // context_menu points at the stack menu only while it is open.
    context_menu = &menu;
    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(at));
    context_menu = nullptr;
    if (chosen) command(chosen->data().toInt());
}

void MainWindow::filter_changed() {
    // The checked boxes' conditions are ORed; e.g. Page and Bad checked store FILTER_PAGE |
    // FILTER_BAD, and no box checked stores 0. The list is then cleared and rebuilt under the new
    // filter.
    std::uint32_t boxes = 0;
    for (std::size_t i = 0; i < kFilterBoxes.size(); ++i)
        if (filter_boxes[i]->isChecked()) boxes |= kFilterBoxes[i].condition;
    s_.project.display_filter = boxes;
    clear_link_list(s_);
    rebuild_link_list(s_);
}

void MainWindow::display_box_clicked(int which) {
    int& flag = which == 0   ? s_.project.show_file_names
                : which == 1 ? s_.project.show_duplicates
                             : s_.project.show_status_icons;
    flag = flag ? 0 : 1;  // the flag is inverted; the box's own state is not read
    // The list is rebuilt under the new flag, then every box is set from the flags, so the clicked
    // box shows the flag's state rather than its own.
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
    // Only resizes of the client area trigger a layout; every event still goes on to the base
    // filter.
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
    // A second column of seven filter boxes appears only when the client is wider than 310 pixels,
    // and the list then gives up 45 more pixels to it.
    const bool second_column = W > 310;
    for (std::size_t i = 0; i < kFilterBoxes.size(); ++i) {
        const bool first = i < 7;
        const int k = static_cast<int>(first ? i : i - 7);
        const int y = T + 20 * k + 10;
        // A box is hidden when its bottom would reach past the client; e.g. with T = 200 and H =
        // 350, rows k = 0 to 5 show and k = 6 is hidden, since 200 + 120 + 45 = 365 is more than
        // 350.
        const bool drawn = (first || second_column) && !(T + 20 * k + 45 > H);
        filter_boxes[i]->setVisible(drawn);
        filter_pictures[i]->setVisible(drawn);
        filter_boxes[i]->move(W - (first ? 45 : 90), y);
        filter_pictures[i]->move(W - (first ? 25 : 70), y + 1);
    }
    const int e = second_column ? 45 : 0;
    // The list fills what is left: it leaves 60 pixels on the right for the first column of boxes,
    // and its height leaves 25 pixels at the bottom.
    list->setGeometry(8, T, std::max(0, W - e - 60), std::max(0, H - T - 20 - 5));
    status_text->setMaximumWidth(std::max(0, W - e - 60));
    // The legend is shown only when the client is wider than 770 pixels, centred on the width.
    legend->setVisible(W > 770);
    legend->move((W - 500) / 2, kStartTop + 8);
    client_->update();
}

void MainWindow::changeEvent(QEvent* event) {
    // A minimized window keeps the last recorded state, so one minimized from maximized reopens
    // maximized.
    if (event->type() == QEvent::WindowStateChange) {
        if (isMaximized())
            s_.settings.state = 1;
        else if (!isMinimized())
            s_.settings.state = 0;
    }
    QMainWindow::changeEvent(event);
}

bool MainWindow::shut_down(bool may_ask) {
    // Runs once: later calls return true without saving again.
    if (shut_down_) return true;
    if (details_) details_->close();
    s_.run.stop_requested += 1;
    // The timers exist only during a run; stopping it kills them.
    if (s_.run.run_active) stop_run(s_);
    // The map is not thrown away unless the user says so; the stopped run
    // can be continued.
    // A window closed before its project was loaded has no map to save:
    // an empty one is not written over the file.
    if (project_loaded_ && !write_project(s_) && may_ask && !ask(TXT_CONFIRM_EXIT_UNSAVED, TXT_CONFIRM_CAPTION))
        return false;
    shut_down_ = true;
    // Settings are written and every slot closed only after the decision to shut down has been
    // made.
    static_cast<void>(write_settings(s_));  // a failure is said by the write
    for (int i = 0; i < kSlotCount; ++i) close_slot(s_, i);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!shut_down(true)) {
        // Ignoring the event keeps the window open.
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace vt
