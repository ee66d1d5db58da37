#pragma once
// The page scanner: one forgiving pass over a fetched page that offers every
// reference of its anchors, form fields, images, embedded objects,
// image-map areas and frames to admission, and takes the page's title and
// first form.

#include <string>
#include <string_view>

#include "core/session.h"

namespace vt {

// The banner exchange's ad server: links to it are listed, never fetched.
inline constexpr std::string_view BANNER_HOST = "banner.exchange.invalid";

// Scans the page the slot fetched (the whole response text). Returns the
// number of images found.
long scan_page(Session& s, int slot, std::string_view page);

// Title cleaning: the url's last path segment for an empty text, tags and
// references removed, at most 50 bytes, "No Title" when nothing is left.
std::string clean_label(std::string text, std::string_view url);
// Line feeds, tabs and carriage returns become spaces; runs of spaces one.
void normalise_spaces(std::string& text);

}  // namespace vt
