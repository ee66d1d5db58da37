#include "core/link_record.h"

namespace vt {

std::unique_ptr<LinkRecord> create_record() { return std::make_unique<LinkRecord>(); }

void reset_record(LinkRecord& record) { record = LinkRecord(); }

void free_records(LinkRecord* first) {
    while (first) {
        LinkRecord* next = first->next;
        delete first;
        first = next;
    }
}

int category_order(std::int32_t k) noexcept {
    if ((k & LINK_PAGE) && !(k & LINK_EXTERNAL)) return 1;
    if ((k & LINK_EXTERNAL) && !(k & (LINK_FILE | LINK_MAIL | LINK_CGI))) return 2;
    if (k & LINK_FTP) return 3;
    if (k & LINK_FILE) return 4;
    if (k & LINK_MAIL) return 5;
    if (k & LINK_CGI) return 6;
    if (k & LINK_IMAGE) return 7;
    return 8;
}

}  // namespace vt
