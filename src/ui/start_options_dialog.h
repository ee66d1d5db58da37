#pragma once
// The start options: which run (new, continue, verify) and, for a new map,
// which scope. Clicks take effect at once; OK applies the choice to the
// session, Cancel starts nothing.

#include <QDialog>

#include <array>

#include "core/session.h"

class QLabel;
class QRadioButton;

namespace vt {

class StartOptionsDialog : public QDialog {
  public:
    explicit StartOptionsDialog(Session& session, QWidget* parent = nullptr);

    QRadioButton* mode_button(int mode) const { return modes_[static_cast<std::size_t>(mode)]; }
    QRadioButton* scope_button(int scope) const { return scopes_[static_cast<std::size_t>(scope)]; }
    QLabel* mode_description() const { return mode_text_; }
    QLabel* scope_description() const { return scope_text_; }

    void accept() override;

  private:
    void apply_enabling_rule();
    void show_choice();

    Session& s_;
    std::array<QRadioButton*, 3> modes_{};
    std::array<QRadioButton*, 4> scopes_{};
    QLabel* mode_text_ = nullptr;
    QLabel* scope_text_ = nullptr;
};

// The session's start options prompt, with this dialog.
int run_start_options_dialog(Session& session, QWidget* parent);

}  // namespace vt
