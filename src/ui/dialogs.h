#pragma once
// The main window's secondary windows: the link details window (modeless),
// the status window and the about dialog (modal), and the two progress
// dialogs that do their work once they are on screen (loading a project,
// writing the report).

#include <QDialog>

#include <array>
#include <functional>
#include <string_view>

#include "core/session.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vt {

class MainWindow;

// A modal dialog's frame: a title and, when closable, a close button; no
// maximise or minimise button.
void modal_dialog_frame(QDialog* dialog, bool closable);

class DetailsWindow : public QDialog {
  public:
    explicit DetailsWindow(MainWindow& main);

    // Fills every field and the caption from the record; Delete and Verify
    // follow the run state.
    void refresh(const LinkRecord* record);

    QLabel* title_text = nullptr;
    QLineEdit* source = nullptr;
    QLineEdit* url = nullptr;
    QLabel* updated = nullptr;
    QLabel* size = nullptr;
    QPushButton* open_source = nullptr;
    QPushButton* open_url = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* verify = nullptr;
    QPushButton* reset = nullptr;
    QPushButton* remove = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MainWindow& main_;
    std::string source_url_;
};

class StatusWindow : public QDialog {
  public:
    StatusWindow(const std::array<QString, kSlotCount>& lines, QWidget* parent);

    // A slot's line: shown, and active from the first text since opening.
    void set_line(int slot, const QString& text);
    void set_counters(long taken, long pending, long bad, long total_bytes);
    void set_total_bytes(long total_bytes);

    std::array<QLineEdit*, kSlotCount> lines{};
    QLabel* taken = nullptr;
    QLabel* pending = nullptr;
    QLabel* bad = nullptr;
    QLabel* bytes = nullptr;
};

class AboutDialog : public QDialog {
  public:
    AboutDialog(Session& session, QWidget* parent);
    QLabel* version_line = nullptr;
    QLabel* build_line = nullptr;
    QLabel* number_line = nullptr;
};

// A modal dialog that shows itself, then runs `work` from its own event
// and closes: the work is synchronous, the dialog only reports progress.
class WorkDialog : public QDialog {
  public:
    WorkDialog(const QString& caption, QWidget* parent);
    // Runs the work inside the dialog once it is on screen; returns when it
    // is done.
    void run(const std::function<void()>& work);
    // Repaints at once: no events are handled while the work runs.
    void show_now();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void start_work();
    const std::function<void()>* work_ = nullptr;
    bool started_ = false;
};

// The loading dialog: the seven totals of a project being read.
class LoadingDialog : public WorkDialog {
  public:
    explicit LoadingDialog(QWidget* parent);
    void show_totals(const LoadTotals& totals);
    std::array<QLabel*, 7> totals{};
};

// The report's progress: a line and the records passed.
class ReportDialog : public WorkDialog {
  public:
    explicit ReportDialog(QWidget* parent);
    void show_records(long records);
    QLabel* line = nullptr;
    QLabel* number = nullptr;
};

}  // namespace vt
