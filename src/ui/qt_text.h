#pragma once
// The engine's UTF-8 texts as Qt strings.

#include <QString>

#include <string_view>

#include "text/text.h"

namespace vt {

inline QString qtext(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
// A text of the string table.
inline QString qtext(TextId id) { return qtext(load_text(id)); }

}  // namespace vt
