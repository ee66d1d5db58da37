#pragma once
// Links to a place in a page: whether the fragment names an element there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

namespace vt {

// The places one scan finds: every element's id and every A element's name.
class AnchorTargets {
  public:
    void add(std::string_view name);
    std::vector<std::uint64_t> take() { return std::move(places_); }

  private:
    std::vector<std::uint64_t> places_;
};

// A link from source to page#fragment: judged now when the page was
// scanned, else when it is. An empty fragment, "top" in any case and a text
// fragment (":~:") always match.
void expect_anchor(Session& s, std::string_view page, std::string_view fragment, const Text& source);
// A page was scanned: its places are kept and its waiting links judged.
void page_scanned(Session& s, std::string_view page, AnchorTargets targets);

// The fragment percent-decoded (as UTF-8), without a text fragment.
std::string decoded_fragment(std::string_view fragment);

// The detail text of a missing-anchor finding.
inline constexpr std::string_view kMissingAnchor = "missing anchor";

}  // namespace vt
