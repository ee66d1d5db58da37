#pragma once

namespace vt {

// What a run fetches: a mapping run follows the pages it finds; the
// verifications fetch only the links listed, or only those marked, again.
enum class VerifyMode { mapping, listed, marked };

}  // namespace vt
