#pragma once
// The engine side of the link list: which records have rows, and the row
// numbers the list is told. The window only draws what these report.

#include <cstdint>
#include <string>
#include <vector>

#include "core/record_kind.h"
#include "core/session.h"

namespace vt {

// The checked filter boxes' conditions (no box checked: everything passes).
bool passes_filter_boxes(std::uint32_t boxes, const LinkRecord& record) noexcept;
// The display predicate: unfetched form values never, duplicates only when
// included or shown, then the filter boxes.
bool passes_display_filter(const Session& s, const LinkRecord& record, bool include_duplicates);

void insert_link_row(Session& s, LinkRecord& record);
void refresh_link_row(Session& s, LinkRecord& record);
void redraw_link_row(Session& s, LinkRecord& record);
void rebuild_link_list(Session& s);
void clear_link_list(Session& s);

// The list's operations on selected rows (rows as the list numbers them).
// Reset: outcome cleared. Delete: records removed from the table; the tree
// keeps their urls, so a continued run does not find them again.
void reset_rows(Session& s, const std::vector<std::uint32_t>& rows);
void delete_rows(Session& s, std::vector<std::uint32_t> rows);

// The picture of a row (list_icon of its bits).
RowIcon row_icon(const LinkRecord& record, bool status_icons) noexcept;
// The title column's text with file names shown (not for e-mail links).
std::string file_name_text(const Session& s, const LinkRecord& record);

// Urls still to fetch, as the counters show them: a url several records
// share counts once, and a url handed to a slot no longer counts.
std::int32_t pending_links(const LinkTable& table) noexcept;

}  // namespace vt
