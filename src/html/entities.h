#pragma once
// Character references in titles: decoded to UTF-8, never encoded.

#include <string>

namespace vt {

// Decodes named and numeric character references in place, as browsers do
// in text: every named reference of HTML (with its ";", and the legacy names
// without it), decimal and hexadecimal numbers. "&nbsp;" becomes a plain
// space; a reference that names nothing stays as written.
void decode_entities(std::string& text);
// Decodes an attribute's value as browsers do before they use it as a URL:
// "&amp;" is "&", while a legacy name followed by "=" or a letter or digit
// ("?a=1&copy=2") stays as written, and "&nbsp;" is a no-break space.
void decode_attribute(std::string& value);
// Replaces every tag by one space, then decodes the references.
void strip_tags(std::string& text);

// The UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vt
