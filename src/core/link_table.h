#pragma once
// LinkTable: the ordered table of every link, the URL tree, the counters,
// and the indexes that keep the table's walks off the hot paths.
//
// The table order is that of a singly linked list walked from link_head, and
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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/link_record.h"
#include "core/url_tree.h"

namespace vt {

struct RecordGroup {
    LinkRecord* first = nullptr;
    LinkRecord* last = nullptr;
    std::uint32_t count = 0;
    bool sorted = true;
    bool keyed = false;  // has a source_url, so it is in the source index
    RecordGroup* key_prev = nullptr;
    RecordGroup* key_next = nullptr;
};

// What the scheduler takes: verify_mode and the three verification switches.
struct SchedulePolicy {
    int verify_mode = 0;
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

    LinkRecord* link_head = nullptr;
    LinkRecord* pending_cursor = nullptr;
    std::int32_t total_links = 0;
    std::int32_t image_links = 0;
    std::int32_t ftp_links = 0;
    std::int32_t mail_links = 0;
    std::int32_t cgi_links = 0;
    std::int32_t form_links = 0;
    std::int32_t external_links = 0;
    std::int32_t bad_links = 0;
    std::int32_t taken_links = 0;

    bool empty() const noexcept { return link_head == nullptr; }
    std::size_t size() const noexcept;
    LinkRecord* last_record() const noexcept { return tail_; }

    // Placement steps 1 to 3: inserts the record into its page group by
    // category order and url. Returns the record, now owned by the table.
    LinkRecord* insert_ordered(std::unique_ptr<LinkRecord> record);
    // Appends at the end of the table, without placement and without the
    // tree (the project reader; also the start record of an empty table).
    LinkRecord* append_record(std::unique_ptr<LinkRecord> record);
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
    void url_tree_insert(std::string_view key, std::int32_t mark);
    std::int32_t url_tree_lookup(std::string_view key) const noexcept {
        return url_tree_.lookup(key);
    }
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
    const SchedulePolicy& policy() const noexcept { return policy_; }
    bool passes_policy(const LinkRecord* record) const noexcept;
    // First record at or after from that may be fetchable; nullptr if none.
    LinkRecord* first_fetchable_from(LinkRecord* from) const noexcept;
    // The scheduler found this record not takeable for a reason the policy
    // does not see (its url is marked as handed out).
    void set_not_fetchable(LinkRecord* record);
    void note_record_changed(LinkRecord* record);

    // Records with this url, in table order.
    const std::vector<LinkRecord*>* records_with_url(std::string_view url) const;

private:
    struct SourceGroups {
        RecordGroup* first = nullptr;
        RecordGroup* last = nullptr;
    };
    struct UrlEntry {
        Text holder;  // keeps the key's bytes alive
        std::vector<LinkRecord*> records;
    };

    // Order tree.
    void tree_link_before(LinkRecord* pos, LinkRecord* record);
    void tree_unlink(LinkRecord* record);
    void rotate_up(LinkRecord* x);
    void recompute_all();
    void set_fetchable(LinkRecord* record, bool value);
    static void pull(LinkRecord* n) noexcept;

    // Groups.
    LinkRecord* find_group_position(RecordGroup* group, const LinkRecord* record) const;
    void join_group_check_order(RecordGroup* group, LinkRecord* record);
    RecordGroup* new_group(LinkRecord* record);
    void drop_group(RecordGroup* group, const LinkRecord* any_member);
    void merge_groups(RecordGroup* a, RecordGroup* b);

    // Url index.
    void url_index_add(LinkRecord* record);
    void url_index_remove(LinkRecord* record);

    LinkRecord* tail_ = nullptr;
    LinkRecord* root_ = nullptr;
    std::uint32_t random_ = 0x9E3779B9u;
    UrlTree url_tree_;
    SchedulePolicy policy_;
    std::unordered_map<std::string, SourceGroups> sources_;
    std::unordered_map<std::string_view, UrlEntry> urls_;
};

// Category order then url, both as placement compares them: true when a
// group walk passes over `existing` on its way to place `record`. An absent
// url never qualifies.
bool placed_before(const LinkRecord& existing, const LinkRecord& record) noexcept;

}  // namespace vt
