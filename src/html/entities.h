#pragma once
// Character references in titles: decoded to UTF-8, never encoded.

#include <string>

namespace vt {

// Decodes named and numeric character references in place, as browsers do
// in text: every named reference of HTML (with its ";", and the legacy names
// without it), decimal and hexadecimal numbers. "&nbsp;" becomes a plain
// space; a reference that names nothing stays as written.
void decode_entities(std::string& text);
// Replaces every tag by one space, then decodes the references.
void strip_tags(std::string& text);

// The UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vt
