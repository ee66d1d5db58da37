/*
 * Turns a record's kind and state bits into the one category, outcome or row icon that each caller
 * asks for. Each function is a chain of bit tests where the first match wins, so a record with
 * several bits lands where its earliest test puts it. The functions keep no state and may be
 * called in any order.
 */
#include "core/record_kind.h"

namespace vt {

// A bad state outranks every kind bit: an image with STATE_BAD counts only as bad. Because cgi is
// tested before mail, a record with both bits counts as cgi.
RecordCategory load_tally(std::int32_t k, std::int32_t st) noexcept {
    if (st & STATE_BAD) return RecordCategory::bad;
    if (k & LINK_IMAGE) return RecordCategory::image;
    if (k & LINK_FTP) return RecordCategory::ftp;
    if (k & LINK_CGI) return RecordCategory::cgi;
    if (k & LINK_MAIL) return RecordCategory::mail;
    if (k & LINK_HAS_FORM) return RecordCategory::form;
    if (k & LINK_EXTERNAL) return RecordCategory::external;
    return RecordCategory::page;
}

// Mail is tested before ftp and cgi here, so the same mail-and-cgi record that load_tally counts
// as cgi counts as mail on offer.
RecordCategory offer_tally(std::int32_t k) noexcept {
    if (k & LINK_IMAGE) return RecordCategory::image;
    if (k & LINK_MAIL) return RecordCategory::mail;
    if (k & LINK_FTP) return RecordCategory::ftp;
    if (k & LINK_CGI) return RecordCategory::cgi;
    return RecordCategory::other;
}

// A fetched image adds to no running counter, and every kind other than image and ftp falls to
// other.
RecordCategory admitted_tally(std::int32_t k) noexcept {
    if (k & LINK_IMAGE) return (k & LINK_RETRIEVED) ? RecordCategory::other : RecordCategory::image;
    if (k & LINK_FTP) return RecordCategory::ftp;
    return RecordCategory::other;
}

RecordCategory report_category(std::int32_t k) noexcept {
    if (k & LINK_MAIL) return RecordCategory::mail;
    if (k & LINK_CGI) return RecordCategory::cgi;
    if (k & LINK_IMAGE) return RecordCategory::image;
    if (k & LINK_FTP) return RecordCategory::ftp;
    if (k & LINK_FILE) return RecordCategory::file;
    if (k & LINK_EXTERNAL) return RecordCategory::external;
    return RecordCategory::other;
}

// This chain has no other result: a record matching none of the tests is written in the image
// section.
RecordCategory report_section(std::int32_t k) noexcept {
    if (k & LINK_MAIL) return RecordCategory::mail;
    if (k & LINK_CGI) return RecordCategory::cgi;
    if (k & LINK_FILE) return RecordCategory::file;
    if (k & LINK_EXTERNAL) return RecordCategory::external;
    if (k & LINK_PAGE) return RecordCategory::page;
    if (k & LINK_FTP) return RecordCategory::ftp;
    return RecordCategory::image;
}

RecordCategory summary_category(std::int32_t k) noexcept {
    if (k & LINK_PAGE) return RecordCategory::page;
    if (k & LINK_IMAGE) return RecordCategory::image;
    if (k & LINK_FILE) return RecordCategory::file;
    if (k & LINK_CGI) return RecordCategory::cgi;
    if (k & LINK_MAIL) return RecordCategory::mail;
    if (k & LINK_FTP) return RecordCategory::ftp;
    return RecordCategory::other;
}

// Any failure state outranks the retrieved bit. Mail and ftp links that carry no state are not
// fetched, not unchecked.
RecordOutcome record_outcome(std::int32_t k, std::int32_t st) noexcept {
    if (st & STATE_ANCHOR_MISSING) return RecordOutcome::missing_anchor;  // a finding, not a fetch
    if (st & STATE_MOVED) return RecordOutcome::moved;
    if (st & STATE_TIMEOUT) return RecordOutcome::timed_out;
    if (st & STATE_NO_HOST) return RecordOutcome::host_not_found;
    if (st & STATE_NOT_FOUND) return RecordOutcome::not_found;
    if (st & STATE_BAD) return RecordOutcome::bad;
    if (k & LINK_RETRIEVED) return RecordOutcome::retrieved;
    if (k & (LINK_MAIL | LINK_FTP)) return RecordOutcome::not_fetched;
    return RecordOutcome::unchecked;
}

RowIcon list_icon(std::int32_t k, std::int32_t st, bool status_icons) noexcept {
    if (st & STATE_ANCHOR_MISSING) return RowIcon::anchor_missing;  // a finding, whatever the switches
    if (st & STATE_MOVED) return RowIcon::moved;
    if (st & STATE_TIMEOUT) return RowIcon::timed_out;
    // With status icons on, retrieved is tested before bad, so a retrieved bad record shows as
    // confirmed. With them off, it shows as bad.
    if (status_icons) {
        if (k & LINK_RETRIEVED) return RowIcon::confirmed;
        if (st & STATE_BAD) return RowIcon::bad;
        return RowIcon::unconfirmed;
    }
    if (st & STATE_BAD) return RowIcon::bad;
    if (k & LINK_CGI) return RowIcon::cgi;
    if (k & LINK_FTP) return RowIcon::ftp;
    if (k & LINK_FILE) return RowIcon::file;
    if (k & LINK_MAIL) return RowIcon::mail;
    if (k & LINK_HAS_FORM) return RowIcon::form;
    if (k & LINK_EXTERNAL) return RowIcon::external;
    if (k & LINK_IMAGE) return RowIcon::image;
    if (k & LINK_PAGE) return RowIcon::page;
    if (k & LINK_RETRIEVED) return RowIcon::confirmed;
    return RowIcon::unconfirmed;
}

}  // namespace vt
