// The settings dialog, driven through its real widgets.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "../stub_services.h"
#include "core/run.h"
#include "ui/settings_dialog.h"

namespace vt {
namespace {

TEST(SettingsDialog, ValuesAreClampedOnOk) {
    struct Case {
        const char* timeout;
        const char* connections;
        long timeout_after;
        int connections_after;
    } cases[] = {
        {"70000", "0", 64000, 1}, {"250", "-5", 250, 1}, {" 12x", "abc", 12, 1},
        {"4000", "25", 4000, 20}, {"abc", "7", 0, 7},
    };
    for (const Case& c : cases) {
        Session s;
        SettingsDialog d(s, {});
        // Timeouts above 64000 are clamped to 64000, and leading spaces and trailing junk are
        // dropped, so " 12x" reads as 12; text with no digits gives 0.
        d.timeout->setText(c.timeout);
        // Connection counts are kept between 1 and 20, so "0", "-5" and "abc" all become 1, and
        // "25" becomes 20.
        d.connections->setText(c.connections);
        // The settings are written back to the session only on accept; the cancelled dialog in the
        // next test shows this.
        d.accept();
        EXPECT_EQ(s.settings.timeout, c.timeout_after) << c.timeout;
        EXPECT_EQ(s.settings.packcount, c.connections_after) << c.connections;
    }
}

TEST(SettingsDialog, ProxyPortReportAndChecks) {
    Session s;
    s.settings.browser = "/usr/bin/firefox";
    SettingsDialog d(s, {"/usr/bin/chromium", ""});
    // The list keeps just the two paths passed in, even though the session's browser is not among
    // them; that browser still shows as the current text.
    EXPECT_EQ(d.browser->count(), 2);
    EXPECT_EQ(d.browser->currentText(), QStringLiteral("/usr/bin/firefox"));
    EXPECT_FALSE(d.port->isEnabled());  // no proxy, no port
    // Any proxy text enables the port field, which was disabled while the proxy was empty.
    d.proxy->setText("proxy.s.h");
    EXPECT_TRUE(d.port->isEnabled());
    d.port->setText("3128");
    d.new_window->setChecked(true);
    d.report_at_end->setChecked(false);
    d.check_cgi->setChecked(true);
    d.check_images->setChecked(false);
    d.no_cache->setChecked(true);
    // An empty browser text is kept as it is and stored as an empty string, as the check near the
    // end of this test shows.
    d.browser->setEditText("");
    EXPECT_TRUE(d.verify_tls->isChecked());
    d.ca_file->setText("/etc/company-ca.pem");
    d.verify_tls->setChecked(false);
    EXPECT_TRUE(d.check_anchors->isChecked());
    d.check_anchors->setChecked(false);
    EXPECT_FALSE(d.http10->isChecked());  // the persistent client by default
    d.http10->setChecked(true);
    d.accept();
    EXPECT_EQ(s.settings.anchors, 0);
    EXPECT_EQ(s.settings.http10, 1);
    EXPECT_EQ(*s.settings.cafile, "/etc/company-ca.pem");
    EXPECT_EQ(s.settings.tlsverify, 0);
    EXPECT_EQ(*s.settings.proxy, "proxy.s.h");
    EXPECT_EQ(s.settings.port, 3128);
    EXPECT_EQ(s.settings.newwin, 1);
    EXPECT_EQ(s.settings.verifycgi, 1);
    EXPECT_EQ(s.settings.verify, 0);
    EXPECT_EQ(s.settings.cache, 1);
    EXPECT_EQ(*s.settings.browser, "");

    Session untouched;
    SettingsDialog cancelled(untouched, {});
    cancelled.timeout->setText("1");
    cancelled.reject();
    // A rejected dialog leaves the session at its default timeout of 4000.
    EXPECT_EQ(untouched.settings.timeout, 4000);
}

TEST(SettingsDialog, FewerConnectionsStopTheSlotsAbove) {
    Session s;
    testing::StubServices ui{s};
    std::vector<int> cleared;
    // Only updates that clear a status line are recorded, so each entry marks a slot that was
    // stopped.
    ui.on_status_line = [&cleared](int slot, std::string_view text) {
        if (text.empty()) cleared.push_back(slot);
    };
    std::vector<int> closed;
    s.sockets.close_socket = [&closed](int socket) { closed.push_back(socket); };
    LinkRecord taken;
    s.connections[5].socket = 42;
    s.connections[5].phase = SLOT_RECEIVING;
    s.connections[5].link = &taken;
    SettingsDialog d(s, {});
    d.connections->setText("3");
    d.accept();
    std::vector<int> expected;
    // With three connections, slots 3 up to kSlotCount - 1 each get their status line cleared,
    // whether or not they are busy.
    for (int i = 3; i < kSlotCount; ++i) expected.push_back(i);
    EXPECT_EQ(cleared, expected);
    // Only slot 5 holds a socket, so 42 is the only one closed.
    EXPECT_EQ(closed, std::vector<int>{42});
    EXPECT_EQ(s.connections[5].phase, SLOT_IDLE);
    EXPECT_EQ(s.connections[5].link, nullptr);
    // Outside a run the new count applies at once, so nothing is left for later.
    EXPECT_EQ(d.lowered_during_run, 0);
}

// During a run a busy slot keeps its link: a lower count waits for the run's
// end (the main window applies it); a higher one applies at once.
TEST(SettingsDialog, FewerConnectionsDuringARunWaitForItsEnd) {
    Session s;
    s.run.run_active = 1;
    std::vector<int> closed;
    s.sockets.close_socket = [&closed](int socket) { closed.push_back(socket); };
    LinkRecord taken;
    s.connections[5].socket = 42;
    s.connections[5].phase = SLOT_RECEIVING;
    s.connections[5].link = &taken;
    SettingsDialog lower(s, {});
    lower.connections->setText("3");
    lower.accept();
    // The lower count is kept in the dialog for the main window to apply when the run ends. The
    // session stays at its default of 10, and slot 5 keeps both its socket and its link.
    EXPECT_EQ(lower.lowered_during_run, 3);
    EXPECT_EQ(s.settings.packcount, 10);
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(s.connections[5].link, &taken);
    SettingsDialog higher(s, {});
    higher.connections->setText("12");
    higher.accept();
    EXPECT_EQ(higher.lowered_during_run, 0);
    // A count above the current one is stored at once, even during a run, and it closes no
    // sockets.
    EXPECT_EQ(s.settings.packcount, 12);
    EXPECT_TRUE(closed.empty());
}

}  // namespace
}  // namespace vt
