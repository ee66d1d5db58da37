/*
 * Lets the user pick the kind of run and, for a new map, its scope, then applies the pick to the
 * session on OK. Each radio click writes its index straight into settings.start or
 * settings.start2, so the stored choice changes before OK or Cancel is pressed. A mode click also
 * re-runs apply_enabling_rule, which may reset the mode and enables the scope radios only for a
 * new map. show_choice then checks the matching radios and shows their help texts. accept() reads
 * the checked radios back and hands them to apply_start_options.
 */
#include "ui/start_options_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/run.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/dialogs.h"
#include "ui/qt_text.h"

namespace vt {

namespace {

// The modes and scopes in radio order, and the text shown for each.
constexpr TextId kModeNames[] = {TXT_MODE_NEW, TXT_MODE_CONTINUE, TXT_MODE_VERIFY};
// Each array is indexed by the numbers the loops give the radios, so it must keep the order and
// length of its row of radios.
constexpr TextId kModeHelp[] = {TXT_MODE_NEW_HELP, TXT_MODE_CONTINUE_HELP, TXT_MODE_VERIFY_HELP};
constexpr TextId kScopeNames[] = {TXT_SCOPE_PAGE, TXT_SCOPE_DIRECTORY, TXT_SCOPE_SUBDIRECTORIES, TXT_SCOPE_SITE};
constexpr TextId kScopeHelp[] = {TXT_SCOPE_PAGE_HELP, TXT_SCOPE_DIRECTORY_HELP, TXT_SCOPE_SUBDIRECTORIES_HELP,
                                 TXT_SCOPE_SITE_HELP};

}  // namespace

StartOptionsDialog::StartOptionsDialog(Session& session, QWidget* parent) : QDialog(parent), s_(session) {
    modal_dialog_frame(this, true);
    setWindowTitle(qtext(TXT_START_OPTIONS_TITLE));
    auto* layout = new QVBoxLayout(this);
    auto* mode_box = new QGroupBox(this);
    auto* mode_layout = new QVBoxLayout(mode_box);
    for (int m = 0; m < 3; ++m) {
        modes_[static_cast<std::size_t>(m)] = new QRadioButton(qtext(kModeNames[m]), mode_box);
        mode_layout->addWidget(modes_[static_cast<std::size_t>(m)]);
        // m is copied into the lambda, so each button stores its own index rather than the loop's
        // last value.
        QObject::connect(modes_[static_cast<std::size_t>(m)], &QRadioButton::clicked, this, [this, m] {
            s_.settings.start = m;  // at once: Cancel does not undo it
            apply_enabling_rule();
            show_choice();
        });
    }
    mode_text_ = new QLabel(mode_box);
    mode_text_->setWordWrap(true);
    mode_layout->addWidget(mode_text_);
    layout->addWidget(mode_box);

    auto* scope_box = new QGroupBox(qtext(TXT_SCOPE_GROUP), this);
    auto* scope_layout = new QVBoxLayout(scope_box);
    for (int sc = 0; sc < 4; ++sc) {
        scopes_[static_cast<std::size_t>(sc)] = new QRadioButton(qtext(kScopeNames[sc]), scope_box);
        scope_layout->addWidget(scopes_[static_cast<std::size_t>(sc)]);
        QObject::connect(scopes_[static_cast<std::size_t>(sc)], &QRadioButton::clicked, this, [this, sc] {
            // A scope click does not re-run the enabling rule, which depends only on the mode.
            s_.settings.start2 = sc;
            show_choice();
        });
    }
    scope_text_ = new QLabel(scope_box);
    scope_text_->setWordWrap(true);
    scope_layout->addWidget(scope_text_);
    layout->addWidget(scope_box);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qtext(TXT_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(qtext(TXT_CANCEL), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The rule runs before show_choice, so a stored mode that is no longer allowed is reset to 0
    // before any radio is checked.
    apply_enabling_rule();
    show_choice();
}

void StartOptionsDialog::apply_enabling_rule() {
    int& mode = s_.settings.start;
    // Continue needs a run that can be continued, and verify needs at least one link; a stored
    // mode that fails its test falls back to a new map, and that change is written to the
    // settings.
    if (!s_.run.can_continue && mode == 1) mode = 0;
    if (s_.table.total_links() == 0 && mode == 2) mode = 0;
    modes_[0]->setEnabled(true);
    modes_[1]->setEnabled(s_.run.can_continue == 1);
    modes_[2]->setEnabled(s_.table.total_links() != 0);
    const bool new_map = mode == 0;
    for (QRadioButton* b : scopes_) b->setEnabled(new_map);
    scope_text_->setEnabled(new_map);
}

void StartOptionsDialog::show_choice() {
    // A stored choice out of range selects no radio: OK then starts a run
    // over the table as it is, and nothing is cleared.
    const int mode = s_.settings.start;
    // A stored scope outside 0..3 is shown as 2, and because that radio is then checked, OK passes
    // 2: a stored 7 becomes 2.
    const int scope = s_.settings.start2 >= 0 && s_.settings.start2 <= 3 ? s_.settings.start2 : 2;
    if (mode >= 0 && mode <= 2) {
        modes_[static_cast<std::size_t>(mode)]->setChecked(true);
        mode_text_->setText(qtext(kModeHelp[mode]));
    } else {
        mode_text_->clear();
    }
    scopes_[static_cast<std::size_t>(scope)]->setChecked(true);
    scope_text_->setText(qtext(kScopeHelp[scope]));
}

void StartOptionsDialog::accept() {
    int mode = s_.settings.start;  // none selected: the stored choice, which does nothing
    for (int m = 0; m < 3; ++m)
        if (modes_[static_cast<std::size_t>(m)]->isChecked()) mode = m;
    int scope = s_.settings.start2;
    for (int sc = 0; sc < 4; ++sc)
        if (scopes_[static_cast<std::size_t>(sc)]->isChecked()) scope = sc;
    apply_start_options(s_, mode, scope);
    QDialog::accept();
}

int run_start_options_dialog(Session& session, QWidget* parent) {
    StartOptionsDialog dialog(session, parent);
    // Returns 1 only for OK; Cancel or closing the window gives 0.
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace vt
