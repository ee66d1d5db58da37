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
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

void AnchorIndex::clear() {
    places_.clear();
    waiting_.clear();
    seen_.clear();
}

bool AnchorIndex::was_scanned(std::string_view page) const { return places_.count(hash_text(page)) != 0; }

bool AnchorIndex::has_place(std::string_view page, std::string_view name) const {
    const auto it = places_.find(hash_text(page));
    return it != places_.end() && std::binary_search(it->second.begin(), it->second.end(), hash_text(name));
}

std::vector<WaitingAnchor> AnchorIndex::page_scanned(std::string_view page, std::vector<std::uint64_t> places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    places.shrink_to_fit();
    const std::uint64_t key = hash_text(page);
    places_[key] = std::move(places);
    std::vector<WaitingAnchor> out;
    if (auto it = waiting_.find(key); it != waiting_.end()) {
        out = std::move(it->second);
        waiting_.erase(it);
    }
    return out;
}

bool AnchorIndex::first_time(std::string_view page, std::string_view fragment, std::string_view source) {
    std::string key;
    key.reserve(page.size() + fragment.size() + source.size() + 2);
    key.append(page).append(1, '\n').append(fragment).append(1, '\n').append(source);
    return seen_.insert(hash_text(key)).second;
}

void AnchorIndex::wait_for(std::string_view page, WaitingAnchor check) {
    waiting_[hash_text(page)].push_back(std::move(check));
}

}  // namespace vt
