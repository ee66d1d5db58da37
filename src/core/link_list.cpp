/*
 * Keeps the link list's rows in step with the link table. A record's listed bit says whether it
 * has a row, and its row number is the count of listed records before it in table order. Row
 * changes are announced in pairs (removing then removed, inserting then inserted, resetting then
 * rebuilt or cleared), with set_listed called between the two, so the list sees the old count
 * first and the new count after. The list's reset and delete of selected rows, its icon and its
 * file-name column are also here.
 */
#include "core/link_list.h"

#include <algorithm>

#include "core/run.h"
#include "text/text.h"

namespace vt {

bool passes_filter_boxes(std::uint32_t boxes, const LinkRecord& r) noexcept {
    if (!boxes) return true;
    const std::int32_t k = r.kind_flags;
    const std::int32_t st = r.state_flags;
    struct Condition {
        std::uint32_t box;
        bool holds;
    };
    const Condition conditions[] = {
        {FILTER_PAGE, (k & LINK_PAGE) != 0},
        {FILTER_IMAGE, (k & LINK_IMAGE) != 0},
        {FILTER_MAIL, (k & LINK_MAIL) != 0},
        {FILTER_EXTERNAL, (k & LINK_EXTERNAL) != 0},
        {FILTER_CGI, (k & LINK_CGI) != 0},
        {FILTER_FILE, (k & LINK_FILE) != 0},
        {FILTER_FTP, (k & LINK_FTP) != 0},
        {FILTER_BAD, (st & STATE_BAD) != 0},
        {FILTER_MOVED, (st & STATE_MOVED) != 0},
        {FILTER_CONFIRMED, (k & LINK_RETRIEVED) != 0},
        {FILTER_UNCONFIRMED, (k & LINK_RETRIEVED) == 0},
        {FILTER_TIMEOUT, (st & STATE_TIMEOUT) != 0},
        {FILTER_FORM, (k & LINK_HAS_FORM) != 0},
        {FILTER_SECURE, r.url.size() >= 6 && equal_ci(r.url.view().substr(0, 6), "https:")},
        {FILTER_ANCHOR, (st & STATE_ANCHOR_MISSING) != 0},
    };
    // The checked boxes combine with AND. FILTER_BAD with FILTER_IMAGE shows only bad images, and
    // FILTER_CONFIRMED with FILTER_UNCONFIRMED shows nothing.
    for (const Condition& c : conditions)
        if ((boxes & c.box) && !c.holds) return false;
    return true;
}

bool passes_display_filter(const Session& s, const LinkRecord& r, bool include_duplicates) {
    if (is_unfetched_form_value(r.kind_flags)) return false;
    if ((r.kind_flags & LINK_DUPLICATE) && !include_duplicates && !s.project.show_duplicates) return false;
    return passes_filter_boxes(s.project.display_filter, r);
}

void insert_link_row(Session& s, LinkRecord& r) {
    if (is_unfetched_form_value(r.kind_flags)) return;
    if (r.listed || !passes_display_filter(s, r, false)) return;
    // The row is counted before set_listed, so it counts only the listed records ahead of this
    // one.
    const std::uint32_t row = s.table.listed_before(&r);
    s.rows().inserting(row);
    s.table.set_listed(&r, true);
    s.rows().inserted(r, row);
}

namespace {

void remove_link_row(Session& s, LinkRecord& r) {
    // The number is read while the record still counts as listed, and the list is told of the
    // removal before the count drops.
    const std::uint32_t row = s.table.listed_before(&r);
    s.rows().removing(row);
    s.table.set_listed(&r, false);
    s.rows().removed(row);
}

// A record whose bits changed enters or leaves the list at its place, so
// that the list stays what a rebuild would make of the table.
void follow_display_filter(Session& s, LinkRecord& r) {
    // Exactly one of three things happens: the row leaves, the row enters, or a row that stays is
    // refreshed in place.
    const bool passes = passes_display_filter(s, r, false);
    if (r.listed && !passes)
        remove_link_row(s, r);
    else if (!r.listed && passes)
        insert_link_row(s, r);
    else if (r.listed)
        s.rows().refreshed(r, s.table.listed_before(&r));
}

}  // namespace

void refresh_link_row(Session& s, LinkRecord& r) {
    if (!r.in_table()) return;  // a slot's own request has no row
    follow_display_filter(s, r);
    // An outcome is copied to every record with the same url before the
    // row is refreshed: their rows follow too.
    if (!r.url.present()) return;
    // The other records sharing this url may cross the filter too, so each is moved or refreshed
    // the same way.
    if (const RecordList* same = s.table.records_with_url(r.url.view()))
        for (LinkRecord* x : *same)
            if (x != &r) follow_display_filter(s, *x);
}

void redraw_link_row(Session& s, LinkRecord& r) {
    if (r.listed) s.rows().redrawn(r, s.table.listed_before(&r));
}

void rebuild_link_list(Session& s) {
    if (s.table.empty()) return;
    s.rows().resetting();
    // Between resetting and rebuilt, every record's listed bit is set with no per-row notice, and
    // the list takes the new count at once.
    for (LinkRecord* r = s.table.head(); r; r = r->next) s.table.set_listed(r, passes_display_filter(s, *r, false));
    s.rows().rebuilt(s.table.listed_count());
}

void clear_link_list(Session& s) {
    s.rows().resetting();
    for (LinkRecord* r = s.table.head(); r; r = r->next) s.table.set_listed(r, false);
    s.rows().cleared();
}

void reset_rows(Session& s, const std::vector<std::uint32_t>& rows) {
    for (std::uint32_t row : rows) {
        LinkRecord* r = s.table.listed_at(row);
        if (!r) continue;  // a row whose record is gone is skipped
        // Clearing LINK_RETRIEVED and every state bit makes the record look unfetched. The table
        // is told of the change before the row follows the filter.
        r->kind_flags &= ~LINK_RETRIEVED;
        r->state_flags = 0;
        s.table.note_record_changed(r);
        refresh_link_row(s, *r);
    }
}

void delete_rows(Session& s, std::vector<std::uint32_t> rows) {
    // From the bottom up, so that the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Example: rows {5, 2, 5} become {2, 5}; row 5 goes first, so row 2 still names the same
    // record.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (LinkRecord* r = s.table.listed_at(*it)) delete_record(s, r);
}

RowIcon row_icon(const LinkRecord& r, bool status_icons) noexcept {
    return list_icon(r.kind_flags, r.state_flags, status_icons);
}

std::string file_name_text(const Session& s, const LinkRecord& r) {
    const std::string_view url = r.url.view();
    const std::string_view start = s.run.start_url ? std::string_view(*s.run.start_url) : std::string_view();
    if (!start.empty()) {
        const std::size_t at = url.find(start);
        if (at != npos) {
            std::string_view rest = url.substr(at + start.size());
            if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
            if (rest.empty()) return "index.html";
            if (rest.back() == '/') return std::string(rest) + "index.html";
            return std::string(rest);
        }
    }
    const std::size_t slash = url.rfind('/');
    if (slash == npos) return std::string(url);
    const std::string_view last = url.substr(slash + 1);
    return last.empty() ? "index.html" : std::string(last);
}

std::int32_t pending_links(const LinkTable& t) noexcept { return t.pending_urls(); }

}  // namespace vt
