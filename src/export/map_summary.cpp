/*
 * Tallies the table's records into a MapSummary in one pass, following each record's next pointer
 * from the head. Missing-anchor findings are counted apart and skip every other tally. Each
 * remaining record counts once as a link, in at most one category, and under every outcome whose
 * state bit it carries.
 */
#include "export/map_summary.h"

#include "core/record_kind.h"

namespace vt {

MapSummary summarize_map(const LinkTable& t) {
    MapSummary c;
    for (const LinkRecord* r = t.head(); r; r = r->next) {
        const std::int32_t k = r->kind_flags, st = r->state_flags;
        if (st & STATE_ANCHOR_MISSING) {  // a finding, not a link
            ++c.missing_anchors;
            continue;
        }
        ++c.links;
        if (k & LINK_EXTERNAL) ++c.external;
        switch (summary_category(k)) {
        case RecordCategory::page: ++c.pages; break;
        case RecordCategory::image: ++c.images; break;
        case RecordCategory::file: ++c.files; break;
        case RecordCategory::cgi: ++c.cgi; break;
        case RecordCategory::mail: ++c.mail; break;
        case RecordCategory::ftp: ++c.ftp; break;
        default: break;
        }
        if (st & STATE_BAD) ++c.bad;
        if (st & STATE_NOT_FOUND) ++c.not_found;
        if (st & STATE_MOVED) ++c.moved;
        if (st & STATE_NO_HOST) ++c.host_not_found;
        if (st & STATE_TIMEOUT) ++c.timed_out;
        // Retrieved takes precedence over unchecked. A record that was not retrieved counts as
        // unchecked only without STATE_BAD or STATE_TIMEOUT, and only when it is neither an e-mail
        // nor an FTP link.
        if (k & LINK_RETRIEVED)
            ++c.retrieved;
        else if (!(st & (STATE_BAD | STATE_TIMEOUT)) && !(k & (LINK_MAIL | LINK_FTP)))
            ++c.unchecked;
    }
    return c;
}

}  // namespace vt
