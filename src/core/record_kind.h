#pragma once
// What kind of record this is, for each place that asks. The questions
// weigh the bits in different orders (a record can carry more than one
// category bit, and a state can outrank its category), so each has its own
// function here, side by side, named by what it decides.

#include <cstdint>

#include "core/link_record.h"

namespace vt {

// A form's value not yet fetched is a guess at a url, not a link of the
// site: it is never listed nor reported.
constexpr bool is_unfetched_form_value(std::int32_t kind) noexcept {
    return (kind & LINK_FORM_VALUE) && !(kind & LINK_RETRIEVED);
}

// A record that reports what a page scan found (a fragment naming no place
// in its page), not a link: never fetched, and left as found until its page
// is scanned again.
constexpr bool is_finding(std::int32_t state) noexcept { return (state & STATE_ANCHOR_MISSING) != 0; }

// Position of a record's category in a page group: 1 (pages inside the
// scope) to 7 (images); 8 for a record without a category bit.
inline int category_order(std::int32_t k) noexcept {
    if ((k & LINK_PAGE) && !(k & LINK_EXTERNAL)) return 1;
    if ((k & LINK_EXTERNAL) && !(k & (LINK_FILE | LINK_MAIL | LINK_CGI))) return 2;
    if (k & LINK_FTP) return 3;
    if (k & LINK_FILE) return 4;
    if (k & LINK_MAIL) return 5;
    if (k & LINK_CGI) return 6;
    if (k & LINK_IMAGE) return 7;
    return 8;
}

// The categories the counts and the report are made of; other: none of
// them (what the question's last branch takes).
enum class RecordCategory { other, page, external, ftp, file, mail, cgi, image, form, bad };

// The counter a record read from a project file adds to: a bad record to
// bad alone.
RecordCategory load_tally(std::int32_t kind, std::int32_t state) noexcept;
// The page's counter a link it offers adds to.
RecordCategory offer_tally(std::int32_t kind) noexcept;
// The table's running counter an admitted link adds to: image (only while
// not fetched), ftp, or other for none.
RecordCategory admitted_tally(std::int32_t kind) noexcept;
// The report's category page the record is written to (other: links.htm).
RecordCategory report_category(std::int32_t kind) noexcept;
// The section of its page's own report file the record is written in.
RecordCategory report_section(std::int32_t kind) noexcept;
// The category the map summary counts the record in (other: none).
RecordCategory summary_category(std::int32_t kind) noexcept;

// The one outcome a record is exported with. The order is the report's
// status icon's: a moved link is also bad, and a time-out is named before
// the failure it may come with.
enum class RecordOutcome {
    missing_anchor,
    moved,
    timed_out,
    host_not_found,
    not_found,
    bad,
    retrieved,
    not_fetched,
    unchecked
};
RecordOutcome record_outcome(std::int32_t kind, std::int32_t state) noexcept;

// The picture of a row in the link list.
enum class RowIcon {
    confirmed,
    unconfirmed,
    external,
    moved,
    bad,
    cgi,
    image,
    page,
    form,
    mail,
    ftp,
    file,
    timed_out,
    anchor_missing
};
RowIcon list_icon(std::int32_t kind, std::int32_t state, bool status_icons) noexcept;

}  // namespace vt
