/*
 * Builds the settings form from the session's Settings and writes it back only when OK is pressed.
 * The constructor copies each stored value into a widget, turning numbers into text and 0/1 fields
 * into check states. accept() parses and limits the texts, turns the check states back into 0/1
 * fields, packs the two report choices into bits and then closes the dialog. The connection count
 * is the one value whose effect reaches past the settings: lowering it either closes surplus slots
 * at once or, during a run, is left in lowered_during_run for the caller. show_connection_count
 * only changes the field's text, which accept() then reads like any typed value.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/run.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/dialogs.h"
#include "ui/qt_text.h"

namespace vt {

SettingsDialog::SettingsDialog(Session& session, const std::vector<std::string>& browsers, QWidget* parent)
    : QDialog(parent), s_(session) {
    modal_dialog_frame(this, true);
    setWindowTitle(qtext(TXT_SETTINGS_TITLE));
    const Settings& v = s_.settings;
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    browser = new QComboBox(this);
    browser->setEditable(true);
    // The configured browser is listed first, ahead of the ones found on this machine; empty names
    // are skipped in both places.
    if (v.browser && !v.browser->empty()) browser->addItem(QString::fromStdString(*v.browser));
    for (const std::string& b : browsers)
        if (!b.empty()) browser->addItem(QString::fromStdString(b));
    // The edit text shows the configured browser, or stays empty when none is set, whatever the
    // list holds.
    browser->setEditText(QString::fromStdString(v.browser.value_or("")));
    form->addRow(qtext(TXT_SETTINGS_BROWSER), browser);
    proxy = new QLineEdit(QString::fromStdString(v.proxy.value_or("")), this);
    form->addRow(qtext(TXT_SETTINGS_PROXY), proxy);
    port = new QLineEdit(QString::number(v.port), this);
    form->addRow(qtext(TXT_SETTINGS_PORT), port);
    no_cache = new QCheckBox(qtext(TXT_SETTINGS_NO_CACHE), this);
    no_cache->setChecked(v.cache != 0);
    form->addRow(no_cache);
    http10 = new QCheckBox(qtext(TXT_SETTINGS_HTTP10), this);
    http10->setChecked(v.http10 != 0);
    form->addRow(http10);
    timeout = new QLineEdit(QString::number(v.timeout), this);
    form->addRow(qtext(TXT_SETTINGS_TIMEOUT), timeout);
    connections = new QLineEdit(QString::number(v.packcount), this);
    form->addRow(qtext(TXT_SETTINGS_CONNECTIONS), connections);
    layout->addLayout(form);

    auto* report = new QGroupBox(qtext(TXT_SETTINGS_REPORT), this);
    auto* report_layout = new QVBoxLayout(report);
    same_window = new QRadioButton(qtext(TXT_SETTINGS_SAME_WINDOW), report);
    new_window = new QRadioButton(qtext(TXT_SETTINGS_NEW_WINDOW), report);
    report_at_end = new QCheckBox(qtext(TXT_SETTINGS_REPORT_AT_END), report);
    (v.newwin & 1 ? new_window : same_window)->setChecked(true);
    report_at_end->setChecked((v.newwin & 2) != 0);
    report_layout->addWidget(same_window);
    report_layout->addWidget(new_window);
    report_layout->addWidget(report_at_end);
    layout->addWidget(report);

    auto* checks = new QGroupBox(qtext(TXT_SETTINGS_CHECKS), this);
    auto* checks_layout = new QVBoxLayout(checks);
    check_external = new QCheckBox(qtext(TXT_SETTINGS_CHECK_EXTERNAL), checks);
    check_images = new QCheckBox(qtext(TXT_SETTINGS_CHECK_IMAGES), checks);
    check_cgi = new QCheckBox(qtext(TXT_SETTINGS_CHECK_CGI), checks);
    check_anchors = new QCheckBox(qtext(TXT_CHECK_ANCHORS), checks);
    check_anchors->setChecked(v.anchors != 0);
    check_external->setChecked(v.external != 0);
    check_images->setChecked(v.verify != 0);
    check_cgi->setChecked(v.verifycgi != 0);
    checks_layout->addWidget(check_external);
    checks_layout->addWidget(check_images);
    checks_layout->addWidget(check_cgi);
    checks_layout->addWidget(check_anchors);
    layout->addWidget(checks);

    auto* secure = new QGroupBox(qtext(TXT_SETTINGS_HTTPS), this);
    auto* secure_layout = new QFormLayout(secure);
    ca_file = new QLineEdit(QString::fromStdString(v.cafile.value_or("")), secure);
    secure_layout->addRow(qtext(TXT_SETTINGS_CA_FILE), ca_file);
    verify_tls = new QCheckBox(qtext(TXT_SETTINGS_VERIFY_TLS), secure);
    verify_tls->setChecked(v.tlsverify != 0);
    secure_layout->addRow(verify_tls);
    layout->addWidget(secure);

    // The port means something only with a proxy.
    auto follow_proxy = [this] { port->setEnabled(!proxy->text().isEmpty()); };
    QObject::connect(proxy, &QLineEdit::textChanged, this, follow_proxy);
    // Called once here so the port starts disabled when the stored proxy is empty; from then on
    // the connection keeps it in step with the proxy text.
    follow_proxy();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(qtext(TXT_OK), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QPushButton* help = buttons->addButton(qtext(TXT_HELP_BUTTON), QDialogButtonBox::HelpRole);
    buttons->addButton(qtext(TXT_CANCEL), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Help leaves the dialog open and only asks the session's view to open the manual page.
    QObject::connect(help, &QPushButton::clicked, this, [this] { s_.view().open_in_browser("manual/chelp.htm"); });
    layout->addWidget(buttons);
    ok->setFocus();
}

void SettingsDialog::show_connection_count(int count) { connections->setText(QString::number(count)); }

void SettingsDialog::accept() {
    Settings& v = s_.settings;
    v.browser = browser->currentText().toStdString();
    v.proxy = proxy->text().toStdString();
    // Only an upper cap applies: 70000 is stored as 64000, while any smaller parsed value passes
    // through unchanged.
    const long tick = parse_long(timeout->text().toStdString());
    v.timeout = tick > 64000 ? 64000 : tick;
    v.port = static_cast<int>(parse_long(port->text().toStdString()));
    const long count = parse_long(connections->text().toStdString());
    // Clamped to 1..kSlotCount: 0 becomes 1, and kSlotCount + 5 becomes kSlotCount.
    const int packcount = static_cast<int>(count < 1 ? 1 : (count > kSlotCount ? kSlotCount : count));
    // Only a count below the slots in use during an active run is deferred, and in that case
    // v.packcount keeps its old value.
    if (s_.run.run_active && packcount < slots_in_use(v)) {
        // Closing busy slots now would lose the links they fetch: the
        // caller applies the count when the run ends.
        lowered_during_run = packcount;
    } else {
        v.packcount = packcount;
        // Slots beyond the new count stop at once and forget their links.
        for (int i = v.packcount; i < kSlotCount; ++i) {
            s_.view().status_line(i, "");
            close_slot(s_, i);
            // The link pointer is dropped after close_slot, so the closed slot no longer refers to
            // a record.
            s_.connections[static_cast<std::size_t>(i)].link = nullptr;
        }
    }
    // The no_cache box maps straight onto cache, matching the way the constructor set its check
    // state.
    v.cache = no_cache->isChecked() ? 1 : 0;
    v.http10 = http10->isChecked() ? 1 : 0;
    v.verify = check_images->isChecked() ? 1 : 0;
    v.verifycgi = check_cgi->isChecked() ? 1 : 0;
    v.external = check_external->isChecked() ? 1 : 0;
    v.anchors = check_anchors->isChecked() ? 1 : 0;
    // These are the same bits the constructor read: new window plus report at end gives 1 + 2 = 3.
    v.newwin = (new_window->isChecked() ? 1 : 0) + (report_at_end->isChecked() ? 2 : 0);
    // An empty field stores an empty string only when a CA file was set before; with none set and
    // the field empty, cafile stays unset.
    if (!ca_file->text().isEmpty() || v.cafile) v.cafile = ca_file->text().toStdString();
    v.tlsverify = verify_tls->isChecked() ? 1 : 0;
    // The base accept runs last, so exec() reports Accepted only after every value is stored.
    QDialog::accept();
}

}  // namespace vt
