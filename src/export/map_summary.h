#pragma once
// The counts of a map that the headless summary prints and the JSON export
// carries, taken from the table's records.

#include "core/link_table.h"

namespace vt {

struct MapSummary {
    long links = 0;
    // Categories (a record without a category bit counts in none).
    long pages = 0, images = 0, files = 0, cgi = 0, mail = 0, ftp = 0;
    long external = 0;  // any category outside the scope
    // Outcomes. bad counts every failed record; not_found, moved and
    // host_not_found are kinds of bad ones.
    long retrieved = 0, bad = 0, not_found = 0, moved = 0, host_not_found = 0, timed_out = 0;
    // Not yet checked: neither retrieved nor failed, e-mail and FTP links
    // (which are never fetched) left out.
    long unchecked = 0;
    // Links whose fragment names no place in their page: findings of their
    // own, not counted among the links.
    long missing_anchors = 0;
};

MapSummary summarize_map(const LinkTable& table);

}  // namespace vt
