#pragma once
// AnchorIndex: the places (element ids and anchor names) of the pages a run
// scanned, and the fragment links still waiting for their page.
//
// Places are kept as 64-bit hashes per page, so a page costs eight bytes a
// place whatever its ids' length. A waiting check is judged the moment its
// page is scanned, or at once when the page was scanned before; checks of
// pages that are never scanned are never judged. Each (page, fragment,
// source) is judged once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vt {

std::uint64_t hash_text(std::string_view text) noexcept;

struct WaitingAnchor {
    std::string fragment;  // as the link wrote it
    std::string source;    // the page that links to it
};

class AnchorIndex {
public:
    // Forgets everything (a new run).
    void clear();
    bool was_scanned(std::string_view page) const;
    // Whether the scanned page has a place with this name.
    bool has_place(std::string_view page, std::string_view name) const;
    // Stores a scanned page's places and hands back its waiting checks.
    std::vector<WaitingAnchor> page_scanned(std::string_view page, std::vector<std::uint64_t> places);
    // False when this check was met before.
    bool first_time(std::string_view page, std::string_view fragment, std::string_view source);
    void wait_for(std::string_view page, WaitingAnchor check);

private:
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> places_;  // sorted
    std::unordered_map<std::uint64_t, std::vector<WaitingAnchor>> waiting_;
    std::unordered_set<std::uint64_t> seen_;
};

}  // namespace vt
