#pragma once
// The settings: browser, proxy, time-out, connections, report display and
// which links are checked. OK stores the values (with their limits), Cancel
// changes nothing.

#include <QDialog>

#include <string>
#include <vector>

#include "core/session.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace vt {

class SettingsDialog : public QDialog {
  public:
    // browsers: the programs found on this machine, offered after the
    // configured one.
    SettingsDialog(Session& session, const std::vector<std::string>& browsers, QWidget* parent = nullptr);

    QComboBox* browser = nullptr;
    QLineEdit* proxy = nullptr;
    QLineEdit* port = nullptr;
    QCheckBox* no_cache = nullptr;
    QLineEdit* timeout = nullptr;
    QLineEdit* connections = nullptr;
    QRadioButton* same_window = nullptr;
    QRadioButton* new_window = nullptr;
    QCheckBox* report_at_end = nullptr;
    QCheckBox* check_external = nullptr;
    QCheckBox* check_images = nullptr;
    QCheckBox* check_cgi = nullptr;
    QCheckBox* check_anchors = nullptr;  // a link's fragment must name a place in its page
    QLineEdit* ca_file = nullptr;        // extra trusted certificates (PEM)
    QCheckBox* verify_tls = nullptr;     // check the certificates of https links
    QCheckBox* http10 = nullptr;         // one HTTP/1.0 connection per request

    void accept() override;
    // Shows a count other than the setting's (one waiting for the run's end).
    void show_connection_count(int count);
    // A lower connection count accepted during a run; it is not applied
    // here (0: none).
    int lowered_during_run = 0;

  private:
    Session& s_;
};

}  // namespace vt
