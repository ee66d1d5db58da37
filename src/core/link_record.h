#pragma once
// LinkRecord: one link of the map, with its kind and state bits.

#include <cstdint>
#include <memory>

#include "text/shared_text.h"

namespace vt {

// kind_flags: the category (exactly one of PAGE, FTP, FILE, MAIL, CGI, IMAGE
// on every crawled record) and attributes.
enum : std::int32_t {
    LINK_SERVICE_INDEX = 0x0001,
    LINK_DUPLICATE = 0x0002,
    LINK_RETRIEVED = 0x0004,
    LINK_CONTENT_TESTED = 0x0010,
    LINK_HAS_FORM = 0x0020,
    LINK_PAGE = 0x0040,
    LINK_EXTERNAL = 0x0080,
    LINK_FTP = 0x0100,
    LINK_FILE = 0x0200,
    LINK_MAIL = 0x0400,
    LINK_CGI = 0x0800,
    LINK_IMAGE = 0x1000,
    LINK_SERVICE = 0x2000,
    LINK_FORM_VALUE = 0x4000,
};

// state_flags: crawl state and fetch outcome.
enum : std::int32_t {
    STATE_MARKED = 0x0001,
    STATE_TAKEN = 0x0004,
    STATE_BAD = 0x0008,
    STATE_NOT_FOUND = 0x0010,
    STATE_NO_HOST = 0x0100,
    STATE_NO_SCAN = 0x0200,
    STATE_TIMEOUT = 0x0400,
    STATE_MOVED = 0x1000,
    // A finding, not a fetched link: the url's fragment names no place in
    // the page it points to.
    STATE_ANCHOR_MISSING = 0x2000,
};

class LinkTable;
struct RecordGroup;
struct UrlRecords;

struct LinkRecord {
    LinkRecord* next = nullptr;  // following record in table order
    Text title;
    Text url;
    Text source_url;
    Text size_text;
    Text detail;
    Text modified_text;
    std::int32_t kind_flags = 0;
    // 1 while the record has a row in the link list. Change it only through
    // LinkTable::set_listed, which keeps the row counts.
    std::int32_t listed = 0;
    std::int32_t state_flags = 0;

    // Whether the record stands in a table (a slot's own request does not).
    bool in_table() const noexcept { return in_table_; }

  private:
    friend class LinkTable;
    // Bookkeeping of the table's indexes.
    std::uint32_t order_node = 0xFFFFFFFFu;  // this record's node in the order tree
    bool in_table_ = false;
    LinkRecord* prev = nullptr;
    RecordGroup* group = nullptr;
    UrlRecords* url_entry = nullptr;  // the records with this url
};

// A new record: every text absent, every integer 0.
std::unique_ptr<LinkRecord> create_record();
// Frees every text of a record outside the table and zeroes it in place.
void reset_record(LinkRecord& record);
// Frees a chain of records outside the table, following next.
void free_records(LinkRecord* first);

}  // namespace vt
