#pragma once
// LinkTable: the ordered table of every link, the URL tree, the counters,
// and the indexes that keep the table's walks off the hot paths.
//
// The table order is that of a singly linked list walked from head(), and
// every operation makes exactly the choices such a walk would make. What is
// kept besides the list, and its invariants:
// - an implicit treap over the table order (each record a node), with
//   subtree counts of records, of listed records and of fetchable records:
//   positions, row numbers and "first fetchable record at or after" in
//   O(log n);
// - groups: maximal runs of consecutive records whose source_url is equal
//   without regard to case (a record without a source is a run of its own),
//   each knowing its first and last record, its size and whether its
//   records are in (category order, url) order; and an index from the
//   case-folded source to its groups in table order;
// - an index from url to its records in table order;
// - fetchable: true for every record that the scheduler could take under
//   the current policy (it may also be true for records it will skip). A
//   change of state_flags, kind_flags or listed that may make a record
//   fetchable must be followed by note_record_changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/link_record.h"
#include "core/url_tree.h"
#include "core/verify_mode.h"

namespace vt {

struct RecordGroup {
    // Groups are only ever created at the end of the table and never move,
    // so their creation numbers are in table order.
    std::uint64_t order = 0;
    LinkRecord* first = nullptr;
    LinkRecord* last = nullptr;
    std::uint32_t count = 0;
    bool sorted = true;
    bool keyed = false;  // has a source_url, so it is in the source index
    RecordGroup* key_prev = nullptr;
    RecordGroup* key_next = nullptr;
};

// A list of records that holds one record without a heap block: most urls
// have exactly one record.
class RecordList {
  public:
    RecordList() noexcept { data_.one = nullptr; }
    ~RecordList() {
        if (capacity_ > 1) delete[] data_.many;
    }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    LinkRecord* const* begin() const noexcept { return capacity_ > 1 ? data_.many : &data_.one; }
    LinkRecord* const* end() const noexcept { return begin() + size_; }
    LinkRecord* operator[](std::size_t i) const noexcept { return begin()[i]; }
    LinkRecord* front() const noexcept { return begin()[0]; }
    LinkRecord* back() const noexcept { return begin()[size_ - 1]; }
    void insert(std::size_t at, LinkRecord* record);
    void erase(std::size_t at) noexcept;

  private:
    LinkRecord** items() noexcept { return capacity_ > 1 ? data_.many : &data_.one; }
    union {
        LinkRecord* one;
        LinkRecord** many;
    } data_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 1;
};

// The records that share one url, in table order.
struct UrlRecords {
    Text holder;  // keeps the key's bytes alive
    RecordList records;
    std::uint32_t fetchable = 0;  // records of the url marked fetchable
};

// What the scheduler takes: verify_mode and the three verification switches.
struct SchedulePolicy {
    VerifyMode verify_mode = VerifyMode::mapping;
    bool verify_images = true;
    bool verify_cgi = false;
    bool verify_external = true;
    bool operator==(const SchedulePolicy&) const = default;
};

class LinkTable {
  public:
    LinkTable();
    ~LinkTable();
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // The first record of the table order; walks follow next from here.
    LinkRecord* head() const noexcept { return head_; }
    // Where the scheduler's next walk for a fetchable record starts.
    LinkRecord* cursor() const noexcept { return cursor_; }

    // The counters. During a run: total_links moves with each counted
    // placement, image_links and ftp_links with each admission, taken_links
    // with each record taken, and bad_links follows STATE_BAD through
    // placement, deletion and note_record_changed. cgi_links, mail_links,
    // form_links and external_links move only on load: append_loaded counts
    // each record as a project file's reader brings it, and recount_loaded
    // counts them all again.
    std::int32_t total_links() const noexcept { return total_links_; }
    std::int32_t image_links() const noexcept { return image_links_; }
    std::int32_t ftp_links() const noexcept { return ftp_links_; }
    std::int32_t mail_links() const noexcept { return mail_links_; }
    std::int32_t cgi_links() const noexcept { return cgi_links_; }
    std::int32_t form_links() const noexcept { return form_links_; }
    std::int32_t external_links() const noexcept { return external_links_; }
    std::int32_t bad_links() const noexcept { return bad_links_; }
    std::int32_t taken_links() const noexcept { return taken_links_; }
    // Urls that have a fetchable record: what is still to fetch.
    std::int32_t pending_urls() const noexcept { return pending_urls_; }

    bool empty() const noexcept { return head_ == nullptr; }
    std::size_t size() const noexcept;

    // Placement: inserts the record into its page group by category order
    // and url, then registers its url (a url the tree knows makes it a
    // duplicate carrying the earlier record's outcome) and lists it when
    // list_it says so. The record is counted, and the cursor goes back to
    // the head: the new record may stand before it. Returns the record, now
    // owned by the table.
    LinkRecord* place(std::unique_ptr<LinkRecord> record, const std::function<bool(const LinkRecord&)>& list_it);
    // Appends at the end of the table, without placement, without the tree
    // and uncounted (the project reader, which recounts once at the end).
    LinkRecord* append_record(std::unique_ptr<LinkRecord> record);
    // The start record of an empty table: appended, and counted like every
    // other record, so that the live count equals the count of the same
    // table read back from its project file.
    LinkRecord* append_start_record(std::unique_ptr<LinkRecord> record);
    // Appends a record read from a project file and counts it: a bad record
    // only as bad, any other in total_links and in its load tally.
    LinkRecord* append_loaded(std::unique_ptr<LinkRecord> record);
    // Sets every counter from the records, as append_loaded counts them.
    void recount_loaded();
    // An admitted link of this kind (after its placement).
    void count_admitted(std::int32_t kind);
    // A record taken without the scheduler's walk (a banner link, a
    // redirect's destination); its STATE_TAKEN is the caller's.
    void note_taken();
    // The scheduler hands out a record: marked taken and counted. The walk
    // resumes at first, the first takeable record it passed over, or after
    // the record when it passed over none.
    void take(LinkRecord* record, LinkRecord* first);
    // The scheduler's next walk starts at this record of the table; nullptr:
    // it found nothing to take.
    void move_cursor(LinkRecord* to);
    // Unlinks and frees one record. The tree is not changed.
    void delete_record(LinkRecord* record);
    // Frees the tree and every record; all counters 0.
    void clear_table();

    // Copies the outcome of the first other record with the same url.
    bool copy_earlier_outcome(LinkRecord* record);
    // Gives every other record with the same url this record's outcome.
    void propagate_outcome(LinkRecord* record);
    // Replaces a record's url (the slash redirect).
    void set_url(LinkRecord* record, Text url);

    // The URL tree, through the table so that the scheduler's view stays
    // right when a url's mark changes.
    // Each returns the key's previous mark.
    std::int32_t url_tree_insert(std::string_view key, std::int32_t mark);
    // Stores mark only for a key the tree does not hold.
    std::int32_t url_tree_add_if_absent(std::string_view key, std::int32_t mark);
    // Marks a url handed out (1) unless it already is.
    std::int32_t url_tree_hand_out(std::string_view key);
    std::int32_t url_tree_lookup(std::string_view key) const noexcept { return url_tree_.lookup(key); }
    const UrlTree& url_tree() const noexcept { return url_tree_; }

    void set_listed(LinkRecord* record, bool listed);
    std::uint32_t listed_count() const noexcept;
    // Row of a record in the link list: listed records before it.
    std::uint32_t listed_before(const LinkRecord* record) const noexcept;
    LinkRecord* listed_at(std::uint32_t row) const noexcept;
    std::uint32_t position(const LinkRecord* record) const noexcept;
    LinkRecord* record_at(std::uint32_t index) const noexcept;

    // Scheduler support.
    void set_policy(const SchedulePolicy& policy);
    // Recomputes every record's fetchable mark (after changes en masse).
    void refresh_fetchable() { recompute_all(); }
    bool passes_policy(const LinkRecord* record) const noexcept;
    // First record at or after from that may be fetchable; nullptr if none.
    LinkRecord* first_fetchable_from(LinkRecord* from) const noexcept;
    // The scheduler found this record not takeable for a reason the policy
    // does not see (its url is marked as handed out).
    void set_not_fetchable(LinkRecord* record);
    bool is_fetchable(const LinkRecord* record) const noexcept {
        return record->in_table_ && nd(record->order_node).own_fetchable;
    }
    void note_record_changed(LinkRecord* record);

    // The first invariant of the table that does not hold, described; empty
    // when all hold. A walk over the whole table: for tests, and for debug
    // builds at the points that walk the table anyway.
    std::string broken_invariant() const;

    // Records with this url, in table order.
    const RecordList* records_with_url(std::string_view url) const;
    // Room for about n urls, before loading that many records.
    void reserve(std::size_t n) { urls_.reserve(n); }

  private:
    struct SourceGroups {
        RecordGroup* first = nullptr;
        RecordGroup* last = nullptr;
    };

    // Order tree: an implicit treap over the table order. Its nodes live in
    // dense chunks apart from the records, so that walks to the root touch
    // few cache lines.
    struct OrderNode {
        std::uint32_t parent, left, right;
        std::uint32_t size, listed, fetchable;  // counts over the subtree
        std::uint32_t priority;
        std::uint8_t own_listed, own_fetchable, own_bad;
    };
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
    static constexpr unsigned kChunkBits = 14;
    static constexpr std::uint32_t kChunkMask = (1u << kChunkBits) - 1;
    OrderNode& nd(std::uint32_t i) noexcept { return node_chunks_[i >> kChunkBits][i & kChunkMask]; }
    const OrderNode& nd(std::uint32_t i) const noexcept { return node_chunks_[i >> kChunkBits][i & kChunkMask]; }
    LinkRecord* record_of(std::uint32_t i) const noexcept { return record_chunks_[i >> kChunkBits][i & kChunkMask]; }
    std::uint32_t size_of(std::uint32_t i) const noexcept { return i == kNoNode ? 0 : nd(i).size; }
    std::uint32_t listed_of(std::uint32_t i) const noexcept { return i == kNoNode ? 0 : nd(i).listed; }
    std::uint32_t fetchable_of(std::uint32_t i) const noexcept { return i == kNoNode ? 0 : nd(i).fetchable; }
    std::uint32_t alloc_node(LinkRecord* record);
    void pull(std::uint32_t i) noexcept;
    void rotate_up(std::uint32_t x) noexcept;
    void replace_child(std::uint32_t parent, std::uint32_t from, std::uint32_t to) noexcept;
    void link_into(LinkRecord* pos, LinkRecord* record, bool listed, bool fetchable);
    void tree_link_before(LinkRecord* pos, LinkRecord* record, bool listed, bool fetchable);
    void tree_unlink(LinkRecord* record);
    void count_loaded(const LinkRecord* record) noexcept;
    void recompute_all();
    void set_fetchable(LinkRecord* record, bool value);
    void count_pending(const LinkRecord* record, int change);
    std::uint32_t leftmost_fetchable(std::uint32_t i) const noexcept;
    template <typename Sum, typename Own>
    std::uint32_t count_before(const LinkRecord* r, Sum sum, Own own) const noexcept;

    // Groups.
    LinkRecord* find_group_position(RecordGroup* group, const LinkRecord* record) const;
    void check_group_order(RecordGroup* group, LinkRecord* record);
    RecordGroup* new_group(LinkRecord* record);
    void drop_group(RecordGroup* group, const LinkRecord* any_member);
    void merge_groups(RecordGroup* a, RecordGroup* b);

    // Url index.
    UrlRecords* url_index_entry(const Text& url);
    void url_index_add(LinkRecord* record, UrlRecords* entry);
    void url_index_remove(LinkRecord* record);
    std::size_t first_not_before(const RecordList& records, const LinkRecord* record) const noexcept;

    // Table order of two records: by their groups' numbers, else by position.
    bool before(const LinkRecord* a, const LinkRecord* b) const noexcept;
    std::uint64_t next_group_order_ = 0;

    // O(1) checks of the counters and the cursor (debug builds).
    void check_counters() const noexcept;
    // The subtree counts on the path from a node to the root (debug builds).
    void check_path(std::uint32_t node) const noexcept;
    static bool same_group_prev(const LinkRecord* r) noexcept;
    static bool same_group_next(const LinkRecord* r) noexcept;

    LinkRecord* head_ = nullptr;
    LinkRecord* cursor_ = nullptr;
    std::int32_t total_links_ = 0;
    std::int32_t image_links_ = 0;
    std::int32_t ftp_links_ = 0;
    std::int32_t mail_links_ = 0;
    std::int32_t cgi_links_ = 0;
    std::int32_t form_links_ = 0;
    std::int32_t external_links_ = 0;
    std::int32_t bad_links_ = 0;
    std::int32_t taken_links_ = 0;
    std::int32_t pending_urls_ = 0;
    LinkRecord* tail_ = nullptr;
    std::uint32_t root_ = kNoNode;
    std::vector<std::unique_ptr<OrderNode[]>> node_chunks_;
    std::vector<std::unique_ptr<LinkRecord*[]>> record_chunks_;
    std::uint32_t node_count_ = 0;
    std::vector<std::uint32_t> free_nodes_;
    std::uint32_t random_ = 0x9E3779B9u;
    UrlTree url_tree_;
    SchedulePolicy policy_;
    std::unordered_map<std::string, SourceGroups> sources_;
    // The last source looked up and its first group: a page's links share
    // one source text, so placement finds their group without a look-up.
    // Cleared whenever a group goes away.
    Text last_source_;
    RecordGroup* last_source_group_ = nullptr;
    std::unordered_map<std::string_view, UrlRecords> urls_;
};

// The URL tree's key of a page-link pair: the page's url then the link's,
// cut to 2048 bytes at a character boundary.
void make_pair_key(std::string& out, std::string_view source, std::string_view url);

// Category order then url, both as placement compares them: true when a
// group walk passes over `existing` on its way to place `record`. An absent
// url never qualifies.
bool placed_before(const LinkRecord& existing, const LinkRecord& record) noexcept;

}  // namespace vt
