#pragma once
// AnchorIndex: the places (element ids and anchor names) of the pages a run
// scanned, and the fragment links still waiting for their page.
//
// Pages and places are kept as 64-bit hashes, so a page costs eight bytes a
// place whatever its ids' length. A waiting check is judged the moment its
// page is scanned, or at once when the page was scanned before; checks of
// pages that are never scanned are never judged.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/shared_text.h"

namespace vt {

std::uint64_t hash_text(std::string_view text) noexcept;

struct WaitingAnchor {
    std::string fragment;  // as the link wrote it
    Text source;           // the page that links to it
};

class AnchorIndex {
  public:
    // Forgets everything (a new run).
    void clear();
    // page: hash_text of the page's url.
    bool was_scanned(std::uint64_t page) const { return places_.count(page) != 0; }
    // Whether the scanned page has a place with this name.
    bool has_place(std::uint64_t page, std::string_view name) const;
    // Stores a scanned page's places and hands back its waiting checks.
    std::vector<WaitingAnchor> page_scanned(std::uint64_t page, std::vector<std::uint64_t> places);
    void wait_for(std::uint64_t page, WaitingAnchor check) { waiting_[page].push_back(std::move(check)); }

  private:
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> places_;  // sorted
    std::unordered_map<std::uint64_t, std::vector<WaitingAnchor>> waiting_;
};

}  // namespace vt
