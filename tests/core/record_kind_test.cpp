/*
 * Checks every kind and state classifier against one table of flag combinations, so each row
 * states all answers for the same bits side by side. Rows cover a single category, two category
 * bits at once, a category combined with the external or form bits, no category, and state bits
 * that outrank the category. A second table checks `record_outcome` with several state bits set at
 * once, so each row shows which bit wins.
 */
#include "core/record_kind.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Each question over the same bits, with the combinations where the orders
// part: two category bits, a category under an external or form bit, no
// category, and the states that outrank a category.
TEST(RecordKind, EveryQuestionOverOneTable) {
    using enum RecordCategory;
    using I = RowIcon;
    // One row per flag combination: the input bits, then the expected result of each classifier,
    // in the order the loop checks them.
    struct Row {
        std::int32_t kind, state;
        bool unfetched_form;
        int order;
        RecordCategory load, offer, admitted, report, section, summary;
        RowIcon plain, status;
    };
    const Row rows[] = {
        // kind, state | form, order | load, offer, admitted, report, section, summary | icons
        {LINK_PAGE, 0, false, 1, page, other, other, other, page, page, I::page, I::unconfirmed},
        {LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, false, 1, page, other, other, other, page, page, I::page,
         I::confirmed},
        {LINK_PAGE | LINK_EXTERNAL, 0, false, 2, external, other, other, external, external, page, I::external,
         I::unconfirmed},
        {LINK_IMAGE, 0, false, 7, image, image, image, image, image, image, I::image, I::unconfirmed},
        {LINK_IMAGE | LINK_RETRIEVED, 0, false, 7, image, image, other, image, image, image, I::image, I::confirmed},
        {LINK_IMAGE | LINK_EXTERNAL, 0, false, 2, image, image, image, image, external, image, I::external,
         I::unconfirmed},
        {LINK_FTP, 0, false, 3, ftp, ftp, ftp, ftp, ftp, ftp, I::ftp, I::unconfirmed},
        {LINK_FILE, 0, false, 4, page, other, other, file, file, file, I::file, I::unconfirmed},
        {LINK_FILE | LINK_EXTERNAL, 0, false, 4, external, other, other, file, file, file, I::file, I::unconfirmed},
        {LINK_MAIL, 0, false, 5, mail, mail, other, mail, mail, mail, I::mail, I::unconfirmed},
        {LINK_CGI, 0, false, 6, cgi, cgi, other, cgi, cgi, cgi, I::cgi, I::unconfirmed},
        {LINK_PAGE | LINK_HAS_FORM, 0, false, 1, form, other, other, other, page, page, I::form, I::unconfirmed},
        {LINK_PAGE | LINK_FORM_VALUE, 0, true, 1, page, other, other, other, page, page, I::page, I::unconfirmed},
        {LINK_CGI | LINK_FORM_VALUE | LINK_RETRIEVED, 0, false, 6, cgi, cgi, other, cgi, cgi, cgi, I::cgi,
         I::confirmed},
        // Two category bits: each question keeps its own order.
        {LINK_MAIL | LINK_FTP, 0, false, 3, ftp, mail, ftp, mail, mail, mail, I::ftp, I::unconfirmed},
        {LINK_CGI | LINK_IMAGE, 0, false, 6, image, image, image, cgi, cgi, image, I::cgi, I::unconfirmed},
        {LINK_PAGE | LINK_FTP, 0, false, 1, ftp, ftp, ftp, ftp, page, page, I::ftp, I::unconfirmed},
        // No category bit.
        {0, 0, false, 8, page, other, other, other, image, other, I::unconfirmed, I::unconfirmed},
        {LINK_RETRIEVED, 0, false, 8, page, other, other, other, image, other, I::confirmed, I::confirmed},
        // States.
        {LINK_PAGE, STATE_TAKEN | STATE_BAD, false, 1, bad, other, other, other, page, page, I::bad, I::bad},
        {LINK_PAGE | LINK_RETRIEVED, STATE_BAD, false, 1, bad, other, other, other, page, page, I::bad, I::confirmed},
        {LINK_IMAGE, STATE_BAD | STATE_MOVED, false, 7, bad, image, image, image, image, image, I::moved, I::moved},
        {LINK_PAGE, STATE_TIMEOUT, false, 1, page, other, other, other, page, page, I::timed_out, I::timed_out},
        {LINK_PAGE, STATE_ANCHOR_MISSING | STATE_MOVED, false, 1, page, other, other, other, page, page,
         I::anchor_missing, I::anchor_missing},
    };
    // Counts rows from 0 so that a failure names its row through SCOPED_TRACE.
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(i++));
        EXPECT_EQ(is_unfetched_form_value(r.kind), r.unfetched_form);
        EXPECT_EQ(category_order(r.kind), r.order);
        EXPECT_EQ(load_tally(r.kind, r.state), r.load);
        EXPECT_EQ(offer_tally(r.kind), r.offer);
        EXPECT_EQ(admitted_tally(r.kind), r.admitted);
        EXPECT_EQ(report_category(r.kind), r.report);
        EXPECT_EQ(report_section(r.kind), r.section);
        EXPECT_EQ(summary_category(r.kind), r.summary);
        // The third argument chooses the plain icon (false) or the status-icon view (true). They
        // can differ: LINK_PAGE|LINK_RETRIEVED with STATE_BAD expects the bad icon plainly but the
        // confirmed icon in the status view.
        EXPECT_EQ(list_icon(r.kind, r.state, false), r.plain);
        EXPECT_EQ(list_icon(r.kind, r.state, true), r.status);
    }

    // The exported outcome: states in the status icon's order, then whether
    // it was fetched, and mail and ftp are never fetched.
    using O = RecordOutcome;
    // Each state carries more than one bit, so a row proves precedence. For example,
    // STATE_MOVED|STATE_BAD|STATE_TIMEOUT must give moved, not timed_out or bad.
    const struct {
        std::int32_t kind, state;
        RecordOutcome outcome;
    } outcomes[] = {
        {LINK_PAGE, STATE_ANCHOR_MISSING | STATE_MOVED | STATE_BAD, O::missing_anchor},
        {LINK_PAGE, STATE_MOVED | STATE_BAD | STATE_TIMEOUT, O::moved},
        {LINK_PAGE, STATE_TIMEOUT | STATE_NO_HOST | STATE_BAD, O::timed_out},
        {LINK_PAGE, STATE_NO_HOST | STATE_NOT_FOUND | STATE_BAD, O::host_not_found},
        {LINK_PAGE, STATE_NOT_FOUND | STATE_BAD, O::not_found},
        {LINK_PAGE | LINK_RETRIEVED, STATE_BAD, O::bad},
        {LINK_PAGE | LINK_RETRIEVED, STATE_TAKEN, O::retrieved},
        {LINK_MAIL, STATE_TAKEN, O::not_fetched},
        {LINK_FTP | LINK_EXTERNAL, 0, O::not_fetched},
        {LINK_IMAGE, 0, O::unchecked},
    };
    // The kind and state are streamed as integers, so a failure names the raw bits of the row that
    // broke.
    for (const auto& o : outcomes) EXPECT_EQ(record_outcome(o.kind, o.state), o.outcome) << o.kind << " " << o.state;
}

}  // namespace
}  // namespace vt
