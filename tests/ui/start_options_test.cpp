// The start options dialog, driven through its real widgets.

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "../stub_services.h"
#include "core/link_list.h"
#include "core/run.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "ui/start_options_dialog.h"

namespace vt {
namespace {

// A session with a stored choice and, when wanted, links in its table.
struct Options {
    Session s;
    testing::StubServices ui{s};
    std::vector<std::string> events;
    Options(int mode, int scope, bool links, bool can_continue) {
        s.settings.start = mode;
        s.settings.start2 = scope;
        s.run.can_continue = can_continue;
        ui.on_write_project = [this] {
            events.push_back("write project");
            return 1;
        };
        if (links) {
            auto r = create_record();
            r->url = Text("http://s.h/");
            r->source_url = Text("******");
            r->kind_flags = LINK_PAGE | LINK_RETRIEVED;
            s.table.append_record(std::move(r));
            s.table.recount_loaded();
            rebuild_link_list(s);
        }
    }
};

QString text_of(TextId id) { return QString::fromUtf8(std::string(load_text(id)).c_str()); }

TEST(StartOptionsDialog, EnablingRules) {
    {
        Options o(2, 1, false, false);  // no links: a stored Verify falls back to New
        StartOptionsDialog d(o.s);
        EXPECT_EQ(o.s.settings.start, 0);
        EXPECT_TRUE(d.mode_button(0)->isChecked());
        EXPECT_FALSE(d.mode_button(2)->isEnabled());
        EXPECT_FALSE(d.mode_button(1)->isEnabled());
        EXPECT_TRUE(d.scope_button(1)->isChecked());
        EXPECT_TRUE(d.scope_button(0)->isEnabled());
        EXPECT_EQ(d.mode_description()->text(), text_of(TXT_MODE_NEW_HELP));
        EXPECT_EQ(d.scope_description()->text(), text_of(TXT_SCOPE_DIRECTORY_HELP));
    }
    {
        Options o(1, 2, true, true);  // after a stopped run: Continue is offered
        StartOptionsDialog d(o.s);
        EXPECT_TRUE(d.mode_button(1)->isChecked());
        EXPECT_TRUE(d.mode_button(1)->isEnabled());
        EXPECT_TRUE(d.mode_button(2)->isEnabled());
        EXPECT_FALSE(d.scope_button(3)->isEnabled());  // scopes only for a new map
        d.mode_button(0)->click();
        EXPECT_TRUE(d.scope_button(3)->isEnabled());
        EXPECT_EQ(d.mode_description()->text(), text_of(TXT_MODE_NEW_HELP));
    }
}

TEST(StartOptionsDialog, ClicksStayAfterCancel) {
    Options o(0, 2, true, true);
    StartOptionsDialog d(o.s);
    d.scope_button(3)->click();
    d.mode_button(1)->click();
    EXPECT_EQ(d.scope_description()->text(), text_of(TXT_SCOPE_SITE_HELP));
    d.reject();
    EXPECT_EQ(o.s.settings.start, 1);
    EXPECT_EQ(o.s.settings.start2, 3);
    EXPECT_TRUE(o.events.empty());  // Cancel ran nothing
    EXPECT_EQ(o.s.table.size(), 1u);
}

TEST(StartOptionsDialog, OkAppliesTheChoice) {
    Options fresh(0, 2, true, false);
    StartOptionsDialog n(fresh.s);
    n.scope_button(0)->click();
    n.accept();
    EXPECT_TRUE(fresh.s.table.empty());  // a new map clears the project
    EXPECT_EQ(fresh.events, (std::vector<std::string>{"write project"}));
    EXPECT_EQ(fresh.s.settings.start2, 0);

    Options verify(0, 2, true, false);
    StartOptionsDialog v(verify.s);
    v.mode_button(2)->click();
    v.accept();
    EXPECT_EQ(verify.s.run.verify_mode, VerifyMode::listed);
    EXPECT_EQ(verify.s.run.can_continue, 1);
    EXPECT_EQ(verify.s.project.show_status_icons, 1);
    EXPECT_EQ(verify.s.table.head()->kind_flags & LINK_RETRIEVED, 0);  // reset for the check
}

// A stored choice out of range (a hand-edited settings file) selects no
// mode; OK then keeps the table as it is.
TEST(StartOptionsDialog, AStoredChoiceOutOfRangeSelectsNothing) {
    Options o(7, 2, true, false);
    StartOptionsDialog d(o.s);
    for (int m = 0; m < 3; ++m) EXPECT_FALSE(d.mode_button(m)->isChecked()) << m;
    EXPECT_TRUE(d.mode_description()->text().isEmpty());
    EXPECT_FALSE(d.scope_button(2)->isEnabled());  // scopes only for a new map
    d.accept();
    EXPECT_EQ(o.s.table.size(), 1u);
    EXPECT_TRUE(o.events.empty());
    EXPECT_EQ(o.s.run.verify_mode, VerifyMode::mapping);
    // A click still chooses, as ever.
    StartOptionsDialog again(o.s);
    again.mode_button(0)->click();
    EXPECT_TRUE(again.mode_button(0)->isChecked());
    EXPECT_EQ(again.mode_description()->text(), text_of(TXT_MODE_NEW_HELP));
}

}  // namespace
}  // namespace vt
