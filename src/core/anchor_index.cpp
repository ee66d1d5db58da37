/*
 * Stores each scanned page's place hashes sorted and unique, so a lookup is a map find followed by
 * a binary search. Anchor checks that waited for a page are handed back once that page is scanned.
 */
#include "core/anchor_index.h"

#include <algorithm>

namespace vt {

std::uint64_t hash_text(std::string_view text) noexcept {
    // FNV-1a, then a final mix: stable across runs and platforms.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    // Changing any constant here changes every hash, so page and place hashes must all come from
    // this one function.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

void AnchorIndex::clear() {
    places_.clear();
    waiting_.clear();
}

bool AnchorIndex::has_place(std::uint64_t page, std::string_view name) const {
    const auto it = places_.find(page);
    return it != places_.end() && std::binary_search(it->second.begin(), it->second.end(), hash_text(name));
}

std::vector<WaitingAnchor> AnchorIndex::page_scanned(std::uint64_t page, std::vector<std::uint64_t> places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    places.shrink_to_fit();
    // A page scanned again replaces its earlier places.
    places_[page] = std::move(places);
    std::vector<WaitingAnchor> out;
    if (auto it = waiting_.find(page); it != waiting_.end()) {
        // The waiting checks leave the index with this call; checks made later for the same page
        // use has_place.
        out = std::move(it->second);
        waiting_.erase(it);
    }
    return out;
}

}  // namespace vt
