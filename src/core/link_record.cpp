/*
 * Allocates, clears and frees link records that stand outside a table. free_records deletes a
 * chain by following next.
 */
#include "core/link_record.h"

namespace vt {

std::unique_ptr<LinkRecord> create_record() { return std::make_unique<LinkRecord>(); }

void reset_record(LinkRecord& record) { record = LinkRecord(); }

void free_records(LinkRecord* first) {
    while (first) {
        // next is read before the record is deleted.
        LinkRecord* next = first->next;
        delete first;
        first = next;
    }
}

}  // namespace vt
