// The link list's model over a live table, checked by Qt's model tester
// while the engine places, lists, hides and deletes records.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>

#include "../stub_services.h"
#include "core/link_list.h"
#include "core/run.h"
#include "ui/link_list_model.h"

namespace vt {
namespace {

// A session whose run has begun from index.htm, with the model attached, so records placed later
// take the same path as during a crawl. The tester is in Fatal mode, so any break of the
// item-model contract during a test aborts it.
struct ListFixture {
    Session s;
    testing::StubServices ui{s};
    LinkListModel model{s};
    // Members are built in declaration order, so the tester starts after the model exists and
    // before attach() or any record placement.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    ListFixture() {
        // attach() comes before begin_run, so the start record's insertion already reaches the
        // model as row 0.
        model.attach();
        // begin_run asks for start options. Answering 1, after applying the options with the fixed
        // arguments 0 and 3, lets it go on.
        ui.on_start_options = [this] {
            apply_start_options(s, 0, 3);
            return 1;
        };
        // The socket layer reports success without any network use, so begin_run can proceed.
        s.sockets.start_socket_layer = [] { return 1; };
        begin_run(s, "http://s.h/a/index.htm");
        s.connections[0].link = s.table.head();
    }
    // The title is the URL's part after the last slash, and place_record decides the rest. It may
    // list the record or mark it a duplicate, and either way returns it.
    LinkRecord* add(const std::string& url, std::int32_t kind, const std::string& source = "http://s.h/a/index.htm") {
        auto r = create_record();
        r->title = Text(url.substr(url.rfind('/') + 1));
        r->url = Text(url);
        r->source_url = Text(source);
        r->kind_flags = kind;
        return place_record(s, std::move(r));
    }
    // Display texts of column c for every row, top to bottom, as a view would show them.
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.push_back(model.data(model.index(row, c), Qt::DisplayRole).toString().toStdString());
        return out;
    }
};

using V = std::vector<std::string>;

TEST(LinkListModel, RowsFollowTheTableThroughEveryChange) {
    ListFixture f;
    f.add("http://s.h/a/d.htm", LINK_PAGE);
    f.add("http://s.h/a/b.gif", LINK_IMAGE);
    f.add("http://s.h/a/a.htm", LINK_PAGE);
    f.add("http://s.h/a/a.htm", LINK_PAGE, "http://s.h/a/d.htm");  // a duplicate: no row
    // Rows are not in insertion order. The start page comes first, then the pages by name, a.htm
    // before d.htm, and the image last.
    EXPECT_EQ(f.column(1),
              (V{"http://s.h/a/index.htm", "http://s.h/a/a.htm", "http://s.h/a/d.htm", "http://s.h/a/b.gif"}));
    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("タイトル:"));

    // The flag alone changes nothing; clear and rebuild list all five records, the duplicate
    // included.
    f.s.project.show_duplicates = 1;
    clear_link_list(f.s);
    rebuild_link_list(f.s);
    EXPECT_EQ(f.model.rowCount(), 5);

    // head() is the start record, so head()->next is the first record after it in table order.
    // Deleting it takes its row away at once, with no rebuild.
    delete_record(f.s, f.s.table.head()->next);  // a.htm
    EXPECT_EQ(f.model.rowCount(), 4);
    EXPECT_EQ(f.column(1)[1], "http://s.h/a/d.htm");

    // Filter bits combine: a row must be a page and bad, so only d.htm, just marked bad, passes
    // the rebuild.
    f.s.project.display_filter = FILTER_PAGE | FILTER_BAD;
    f.s.table.head()->next->state_flags = STATE_BAD | STATE_TAKEN;  // d.htm
    clear_link_list(f.s);
    rebuild_link_list(f.s);
    EXPECT_EQ(f.column(1), (V{"http://s.h/a/d.htm"}));
    f.s.project.display_filter = 0;
    // With the filter cleared, reset_listed_states brings all four records back into the list.
    reset_listed_states(f.s);
    EXPECT_EQ(f.model.rowCount(), 4);
    // The row count is checked only after both calls, so the rows are gone once the table and then
    // the list have been cleared.
    clear_project(f.s);
    clear_link_list(f.s);
    EXPECT_EQ(f.model.rowCount(), 0);
}

TEST(LinkListModel, SelectedRowsAreResetOrDeletedAndNotFoundAgain) {
    ListFixture f;
    LinkRecord* a = f.add("http://s.h/a/a.htm", LINK_PAGE);
    f.add("http://s.h/a/b.htm", LINK_PAGE);
    f.add("http://s.h/a/c.htm", LINK_PAGE);
    a->state_flags = STATE_BAD | STATE_TAKEN;
    // reset_rows takes row numbers; row 1 is a.htm, and its state flags drop from bad and taken to
    // 0.
    reset_rows(f.s, {1});
    EXPECT_EQ(a->state_flags, 0);
    // Row numbers may repeat and come unsorted. Rows 3, 1 and 3 delete c.htm and a.htm just once
    // each, leaving index and b, and the deletion sets settings.modrep to 1.
    delete_rows(f.s, {3, 1, 3});
    EXPECT_EQ(f.column(1), (V{"http://s.h/a/index.htm", "http://s.h/a/b.htm"}));
    EXPECT_EQ(f.s.settings.modrep, 1);
    // Found again on a page, a deleted url is a duplicate: it is not fetched again.
    LinkRecord* again = f.add("http://s.h/a/c.htm", LINK_PAGE, "http://s.h/a/b.htm");
    EXPECT_TRUE(again->kind_flags & LINK_DUPLICATE);
}

TEST(LinkListModel, SecureFilterListsTheSameDuringARunAndAfterARebuild) {
    ListFixture f;
    // The filter is set before any record is added, so these rows are placed while it is active,
    // and the list must match a full rebuild.
    f.s.project.display_filter = FILTER_SECURE;
    clear_link_list(f.s);
    rebuild_link_list(f.s);
    f.add("https://s.h/a/x.htm", LINK_PAGE | LINK_EXTERNAL);
    f.add("http://s.h/a/y.htm", LINK_PAGE);
    // Upper-case HTTPS counts as secure, as https does, while y.htm over http stays out. In the
    // rows, 'H' sorts before 'h', so z.htm comes first.
    f.add("HTTPS://s.h/a/z.htm", LINK_PAGE | LINK_EXTERNAL);
    const V during = f.column(1);
    clear_link_list(f.s);
    rebuild_link_list(f.s);
    EXPECT_EQ(f.column(1), during);
    EXPECT_EQ(during, (V{"HTTPS://s.h/a/z.htm", "https://s.h/a/x.htm"}));

    // The missing-anchor box lists the findings only.
    f.s.project.display_filter = FILTER_ANCHOR;
    LinkRecord* finding = f.add("http://s.h/a/y.htm#gone", LINK_PAGE);
    // Only this record carries the anchor-missing state, so after the rebuild it is the single
    // row.
    finding->state_flags = STATE_ANCHOR_MISSING | STATE_TAKEN;
    clear_link_list(f.s);
    rebuild_link_list(f.s);
    EXPECT_EQ(f.column(1), (V{"http://s.h/a/y.htm#gone"}));
}

TEST(LinkListModel, IconsAndFileNames) {
    struct Case {
        std::int32_t kind, state;
        // plain is what row_icon gives with false as its second argument, and status what it gives
        // with true.
        RowIcon plain, status;
    } cases[] = {
        {LINK_PAGE, STATE_MOVED | STATE_BAD, RowIcon::moved, RowIcon::moved},
        {LINK_PAGE, STATE_TIMEOUT, RowIcon::timed_out, RowIcon::timed_out},
        {LINK_PAGE | LINK_RETRIEVED, STATE_BAD, RowIcon::bad, RowIcon::confirmed},
        {LINK_CGI, 0, RowIcon::cgi, RowIcon::unconfirmed},
        {LINK_PAGE | LINK_HAS_FORM | LINK_RETRIEVED, 0, RowIcon::form, RowIcon::confirmed},
        {LINK_PAGE | LINK_EXTERNAL, 0, RowIcon::external, RowIcon::unconfirmed},
        {LINK_IMAGE, 0, RowIcon::image, RowIcon::unconfirmed},
        {LINK_MAIL, 0, RowIcon::mail, RowIcon::unconfirmed},
        {0, 0, RowIcon::unconfirmed, RowIcon::unconfirmed},
        {LINK_PAGE, STATE_ANCHOR_MISSING | STATE_TAKEN, RowIcon::anchor_missing, RowIcon::anchor_missing},
    };
    // Moved, timed-out and anchor-missing records show their own icon either way. Otherwise, with
    // true, a retrieved record shows confirmed and an unretrieved one unconfirmed, whatever its
    // kind.
    for (const Case& c : cases) {
        LinkRecord r;
        r.kind_flags = c.kind;
        r.state_flags = c.state;
        EXPECT_EQ(row_icon(r, false), c.plain) << c.kind << " " << c.state;
        EXPECT_EQ(row_icon(r, true), c.status) << c.kind << " " << c.state;
    }
    // Both icons must resolve to an image.
    EXPECT_FALSE(LinkListModel::icon(RowIcon::confirmed).isNull());
    EXPECT_FALSE(LinkListModel::icon(RowIcon::anchor_missing).isNull());

    ListFixture f;
    f.s.run.start_url = "http://s.h/a";
    f.add("http://s.h/a/sub/", LINK_PAGE);
    f.add("http://o.rg/x/y.htm", LINK_PAGE | LINK_EXTERNAL);
    f.add("http://o.rg/x/", LINK_PAGE | LINK_EXTERNAL);
    // No rebuild follows, so the model reads the flag when data is asked for. The start record
    // shows index.htm, a folder beneath the start keeps "sub/" before index.html, and an external
    // folder gives index.html alone.
    f.s.project.show_file_names = 1;
    EXPECT_EQ(f.column(0), (V{"index.htm", "sub/index.html", "index.html", "y.htm"}));
}

}  // namespace
}  // namespace vt
