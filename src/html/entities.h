#pragma once
// Character references in titles: decoded to UTF-8, never encoded.

#include <string>

namespace vt {

// Decodes named and numeric references in place. Every character of ISO
// 8859-1 comes out as its UTF-8 form ("&nbsp;" as a plain space); the text
// never grows.
void decode_entities(std::string& text);
// Replaces every tag by one space, then decodes the references.
void strip_tags(std::string& text);

}  // namespace vt
