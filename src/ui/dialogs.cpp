/*
 * Builds the main window's secondary windows and wires their buttons back to the MainWindow, whose
 * command_available rules decide what each button may do at the moment it is pressed. The details
 * window is modeless, deletes itself on close and reports that through details_closed, so the main
 * window drops its pointer. The status and about windows run modally through exec. WorkDialog runs
 * a caller's synchronous work from inside its own exec loop, started by its first paint or by a
 * fallback timer, whichever comes first. LoadingDialog and ReportDialog refresh their labels
 * through show_now, because no events are handled while the work runs.
 */
#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/link_list.h"
#include "core/run.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/browser.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "version.h"

namespace vt {

namespace {

// A narrow ">>" button with auto-default off, so that focusing it never makes it the button that
// Enter presses in place of the dialog's default.
QPushButton* more_button(QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral(">>"), parent);
    b->setFixedWidth(36);
    b->setAutoDefault(false);
    return b;
}

// The start record's source is this mark, not a page.
constexpr std::string_view kStartSource = "******";

// A window that the system never shows is not painted: its work starts
// after this long all the same.
constexpr int kUnshownWorkMs = 500;

}  // namespace

// CustomizeWindowHint turns off the platform's usual set of title-bar buttons, so only the hints
// added here appear; without closable there is no system menu and no close button.
void modal_dialog_frame(QDialog* dialog, bool closable) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closable) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    dialog->setWindowFlags(flags);
}

// WA_DeleteOnClose frees the window after close; close() on a QDialog goes through reject, which
// emits finished, and the connection below then clears the main window's pointer to it.
DetailsWindow::DetailsWindow(MainWindow& main) : QDialog(&main), main_(main) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Showing the window does not take activation away from the main window, so keys keep going to
    // the list.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    title_text = new QLabel(this);
    title_text->setTextFormat(Qt::PlainText);
    form->addRow(qtext(TXT_TITLE_LABEL), title_text);
    source = new QLineEdit(this);
    source->setReadOnly(true);
    open_source = more_button(this);
    auto* source_row = new QHBoxLayout;
    source_row->addWidget(source);
    source_row->addWidget(open_source);
    form->addRow(qtext(TXT_SOURCE_LABEL), source_row);
    url = new QLineEdit(this);  // the user may edit it and open what he typed
    open_url = more_button(this);
    auto* url_row = new QHBoxLayout;
    url_row->addWidget(url);
    url_row->addWidget(open_url);
    form->addRow(qtext(TXT_URL_LABEL), url_row);
    updated = new QLabel(this);
    form->addRow(qtext(TXT_UPDATED_LABEL), updated);
    size = new QLabel(this);
    form->addRow(qtext(TXT_SIZE_LABEL), size);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    ok = new QPushButton(qtext(TXT_OK), this);
    ok->setDefault(true);
    verify = new QPushButton(qtext(TXT_VERIFY_BUTTON), this);
    reset = new QPushButton(qtext(TXT_RESET_BUTTON), this);
    remove = new QPushButton(qtext(TXT_MENU_DELETE), this);
    buttons->addStretch(1);
    for (QPushButton* b : {ok, verify, reset, remove}) buttons->addWidget(b);
    layout->addLayout(buttons);
    // 560 wide, and as tall as the layout asks for, so the rows are not stretched.
    resize(560, sizeHint().height());

    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::close);
    // Opens whatever the URL field holds now, including text the user typed over the record's URL.
    QObject::connect(open_url, &QPushButton::clicked, this,
                     [this] { open_in_browser(main_.session(), &main_, url->text().toStdString()); });
    // Uses the same test that refresh applies when it enables the button: no empty source and not
    // the start record's mark.
    QObject::connect(open_source, &QPushButton::clicked, this, [this] {
        if (!source_url_.empty() && source_url_ != kStartSource) open_in_browser(main_.session(), &main_, source_url_);
    });
    // Availability is checked again at click time, because a run may have started since the
    // buttons were last refreshed.
    QObject::connect(reset, &QPushButton::clicked, this, [this] {
        if (main_.command_available(CMD_RESET_SELECTED)) main_.act_on_selection(MainWindow::RowAction::reset);
    });
    // After the rows are deleted, the list is cleared and rebuilt from the table, so the model is
    // reset and no row points at a freed record. The report is marked stale, and the window closes
    // because its record may be gone.
    QObject::connect(remove, &QPushButton::clicked, this, [this] {
        if (!main_.command_available(CMD_DELETE_SELECTED)) return;
        Session& s = main_.session();
        main_.delete_selected_links();
        clear_link_list(s);
        rebuild_link_list(s);
        mark_report_stale(s.settings);
        close();
    });
    // The run is started through a zero-delay timer tied to the main window rather than to this
    // window, which close() deletes; it fires only after this handler has returned and the window
    // has closed.
    QObject::connect(verify, &QPushButton::clicked, this, [this] {
        if (!main_.command_available(CMD_ROW_VERIFY)) return;
        main_.act_on_selection(MainWindow::RowAction::verify);
        MainWindow* owner = &main_;
        QTimer::singleShot(0, owner, [owner] { owner->command(CMD_START); });
        close();
    });
    QObject::connect(this, &QDialog::finished, &main_, [this] { main_.details_closed(this); });
    // A right-button click anywhere in the window closes it.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// A null record only updates the three buttons and leaves the fields as they were; the main window
// uses this on every command-state change. The size keeps only the text before the first space,
// e.g. "1234 bytes" shows "1234"; text without a space is shown whole, because find returns npos
// and substr takes everything.
void DetailsWindow::refresh(const LinkRecord* r) {
    // The main window's rule: these change the table, which a run is using.
    remove->setEnabled(main_.command_available(CMD_DELETE_SELECTED));
    verify->setEnabled(main_.command_available(CMD_ROW_VERIFY));
    reset->setEnabled(main_.command_available(CMD_RESET_SELECTED));
    if (!r) return;
    setWindowTitle(qtext(r->title.view()));
    title_text->setText(QStringLiteral("  ") + qtext(r->title.view()));
    source_url_ = std::string(r->source_url.view());
    source->setText(qtext(source_url_));
    // The start record has no page to open, so its button is disabled.
    open_source->setEnabled(!source_url_.empty() && source_url_ != kStartSource);
    url->setText(qtext(r->url.view()));
    updated->setText(!r->modified_text.view().empty() ? QStringLiteral("  ") + qtext(r->modified_text.view())
                                                      : QString());
    const std::string_view size_text = r->size_text.view();
    size->setText(qtext(size_text.substr(0, size_text.find(' '))));
}

// A right-button press anywhere closes the window and is consumed; ContextMenu events are
// swallowed as well, so the line edits never show their own menu.
bool DetailsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        close();
        return true;
    }
    if (event->type() == QEvent::ContextMenu) return true;
    return QDialog::eventFilter(watched, event);
}

// texts gives each slot's last line, indexed by slot. Slots 0 to 9 fill the left pair of columns
// and later slots the right pair; e.g. slot 13 lands in row 3 at column 2, labelled "14".
StatusWindow::StatusWindow(const std::array<QString, kSlotCount>& texts, QWidget* parent) : QDialog(parent) {
    modal_dialog_frame(this, true);
    setWindowTitle(qtext(TXT_STATUS));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* counters = new QFormLayout;
    taken = new QLabel(QStringLiteral("0"), this);
    pending = new QLabel(QStringLiteral("0"), this);
    bad = new QLabel(QStringLiteral("0"), this);
    bytes = new QLabel(QStringLiteral("0"), this);
    counters->addRow(qtext(TXT_TAKEN_LINKS_LABEL), taken);
    counters->addRow(qtext(TXT_PENDING_LINKS_LABEL), pending);
    counters->addRow(qtext(TXT_BAD_LINKS_LABEL), bad);
    counters->addRow(qtext(TXT_TOTAL_BYTES_LABEL), bytes);
    layout->addLayout(counters);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* grid = new QGridLayout(frame);
    for (int i = 0; i < kSlotCount; ++i) {
        const int column = i < 10 ? 0 : 2, row = i % 10;
        grid->addWidget(new QLabel(QString::number(i + 1), frame), row, column, Qt::AlignRight);
        auto* line = new QLineEdit(frame);
        line->setReadOnly(true);
        line->setFocusPolicy(Qt::NoFocus);
        line->setMinimumWidth(280);
        line->setText(texts[static_cast<std::size_t>(i)]);
        line->setCursorPosition(0);  // a long line shows its start
        line->setEnabled(false);     // gray until the slot reports
        lines[static_cast<std::size_t>(i)] = line;
        grid->addWidget(line, row, column + 1);
    }
    layout->addWidget(frame);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(qtext(TXT_OK), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    ok->setFocus();
}

// A slot outside 0 to kSlotCount-1 is ignored. The line is enabled here, so a slot turns from gray
// to active only once it has reported since this window opened.
void StatusWindow::set_line(int slot, const QString& text) {
    if (slot < 0 || slot >= kSlotCount) return;
    QLineEdit* line = lines[static_cast<std::size_t>(slot)];
    line->setText(text);
    line->setCursorPosition(0);
    line->setEnabled(true);
}

// Kept separate from set_total_bytes, which the engine also calls alone through show_total_bytes
// while a fetch is in progress.
void StatusWindow::set_counters(long taken_links, long pending_links, long bad_links, long total_bytes) {
    taken->setText(QString::number(taken_links));
    pending->setText(QString::number(pending_links));
    bad->setText(QString::number(bad_links));
    set_total_bytes(total_bytes);
}

void StatusWindow::set_total_bytes(long total_bytes) { bytes->setText(QString::number(total_bytes)); }

// The buttons' lambdas keep references to the session and the parent, so both must outlive this
// dialog; the dialog is run modally on the stack by its caller.
AboutDialog::AboutDialog(Session& s, QWidget* parent) : QDialog(parent) {
    modal_dialog_frame(this, true);
    setWindowTitle(qtext(TXT_ABOUT_TITLE));
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/program.svg")).pixmap(QSize(48, 48), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    auto* column = new QVBoxLayout;
    version_line = new QLabel(
        qtext(format_text("%s %s %s", "Vellumtrek", load_text(TXT_VERSION_LABEL).data(), VT_VERSION_TEXT)), this);
    build_line = new QLabel(qtext(std::string(load_text(TXT_BUILD_LABEL)) + "001"), this);
    // The settings' version number is padded to three digits, e.g. 7 shows as "007".
    number_line = new QLabel(qtext(format_text("%03i", s.settings.version)), this);
    for (QLabel* l : {version_line, build_line, number_line}) column->addWidget(l);
    column->addWidget(new QLabel(qtext(TXT_ABOUT_TEAM), this));
    auto* home = new QHBoxLayout;
    home->addWidget(new QLabel(qtext(TXT_ABOUT_MANUAL), this), 1);
    QPushButton* open_home = more_button(this);
    home->addWidget(open_home);
    column->addLayout(home);
    auto* mail = new QHBoxLayout;
    mail->addWidget(new QLabel(qtext(TXT_ABOUT_SUPPORT) + QString::fromUtf8(kSupportAddress), this), 1);
    QPushButton* open_mail = more_button(this);
    mail->addWidget(open_mail);
    column->addLayout(mail);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qtext(TXT_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    layout->addLayout(column);
    QObject::connect(open_home, &QPushButton::clicked, this, [&s, parent] { open_in_browser(s, parent, kManualPage); });
    QObject::connect(open_mail, &QPushButton::clicked, this,
                     [&s, parent] { open_in_browser(s, parent, std::string("mailto:") + kSupportAddress); });
}

// Without closable the frame has no close button, so the user cannot close it from the title bar
// while the work runs.
WorkDialog::WorkDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
    modal_dialog_frame(this, false);
    setWindowTitle(caption);
    setModal(true);
}

// work_ holds the address of the caller's function, which is valid only for the duration of this
// call; it is cleared after exec so a later paint cannot start stale work. The timer is the
// fallback for a window that is never painted. exec returns when start_work accepts.
void WorkDialog::run(const std::function<void()>& work) {
    // The work starts once the dialog has been painted on the screen: a
    // window is painted only when the system shows it, and one that is not
    // shown yet when the work starts stays blank until the work ends.
    work_ = &work;
    started_ = false;
    QTimer::singleShot(kUnshownWorkMs, this, [this] { start_work(); });
    exec();
    work_ = nullptr;
}

// Several paints may each post a start before the work begins; the started_ flag makes every start
// after the first do nothing.
void WorkDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Posted: the painted picture reaches the screen before the work begins.
    if (work_ && !started_) QTimer::singleShot(0, this, [this] { start_work(); });
}

// Runs inside the exec loop of run: the guard prevents a second run from a later timer or paint.
// accept then ends the loop, and run returns.
void WorkDialog::start_work() {
    if (started_ || !work_) return;
    started_ = true;
    show_now();
    (*work_)();
    accept();
}

// repaint draws synchronously, unlike update, which only schedules a paint that would not happen
// until the work has ended.
void WorkDialog::show_now() { repaint(); }

// The labels' order must match the order of the values read in show_totals: links, bad links,
// images, ftp, cgi, forms, mail.
LoadingDialog::LoadingDialog(QWidget* parent) : WorkDialog(qtext(TXT_LOADING_PROJECT), parent) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(qtext(TXT_LOADING_TOTALS), this);
    auto* form = new QFormLayout(group);
    // Seven names, one per label in totals; the loop indexes both arrays with the same i.
    const TextId names[] = {TXT_LOADING_LINKS, TXT_BAD_LINKS_LABEL, TXT_LOADING_IMAGES, TXT_LOADING_FTP,
                            TXT_LOADING_CGI,   TXT_LOADING_FORMS,   TXT_LOADING_MAIL};
    for (std::size_t i = 0; i < totals.size(); ++i) {
        totals[i] = new QLabel(QStringLiteral("0"), group);
        totals[i]->setMinimumWidth(80);
        form->addRow(qtext(names[i]), totals[i]);
    }
    layout->addWidget(group);
    setMinimumWidth(420);
}

// Each call sets all seven labels and paints at once, because it is called from inside the running
// load.
void LoadingDialog::show_totals(const LoadTotals& t) {
    const std::int32_t values[] = {t.links, t.bad, t.images, t.ftp, t.cgi, t.forms, t.mail};
    for (std::size_t i = 0; i < totals.size(); ++i) totals[i]->setText(QString::number(values[i]));
    show_now();
}

ReportDialog::ReportDialog(QWidget* parent) : WorkDialog(qtext(TXT_REPORT_WORKING), parent) {
    auto* layout = new QVBoxLayout(this);
    line = new QLabel(qtext(TXT_UPDATING_REPORT), this);
    number = new QLabel(QStringLiteral("0"), this);
    layout->addWidget(line);
    layout->addWidget(number);
    setMinimumWidth(360);
}

// Called from inside the running report work, so the count is painted at once rather than when the
// loop next runs.
void ReportDialog::show_records(long records) {
    number->setText(QString::number(records));
    show_now();
}

}  // namespace vt
