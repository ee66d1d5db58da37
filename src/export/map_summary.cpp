#include "export/map_summary.h"

namespace vt {

MapSummary summarize_map(const LinkTable& t) {
    MapSummary c;
    for (const LinkRecord* r = t.link_head; r; r = r->next) {
        const std::int32_t k = r->kind_flags, st = r->state_flags;
        if (st & STATE_ANCHOR_MISSING) {  // a finding, not a link
            ++c.missing_anchors;
            continue;
        }
        ++c.links;
        if (k & LINK_EXTERNAL) ++c.external;
        if (k & LINK_PAGE) ++c.pages;
        else if (k & LINK_IMAGE) ++c.images;
        else if (k & LINK_FILE) ++c.files;
        else if (k & LINK_CGI) ++c.cgi;
        else if (k & LINK_MAIL) ++c.mail;
        else if (k & LINK_FTP) ++c.ftp;
        if (st & STATE_BAD) ++c.bad;
        if (st & STATE_NOT_FOUND) ++c.not_found;
        if (st & STATE_MOVED) ++c.moved;
        if (st & STATE_NO_HOST) ++c.host_not_found;
        if (st & STATE_TIMEOUT) ++c.timed_out;
        if (k & LINK_RETRIEVED) ++c.retrieved;
        else if (!(st & (STATE_BAD | STATE_TIMEOUT)) && !(k & (LINK_MAIL | LINK_FTP))) ++c.unchecked;
    }
    return c;
}

}  // namespace vt
