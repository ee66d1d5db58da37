#pragma once
// Finding the user's browsers and showing pages in one: a link, the report
// ("frame.htm") or a manual page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

class QWidget;

namespace vt {

struct BrowserCandidates {
    std::optional<std::string> html;      // the desktop's default browser
    std::optional<std::string> netscape;  // a Firefox found on PATH
    std::vector<std::string> listed() const;
};

// Fills the candidates and, when none is configured, the browser setting.
// fixed: the programs tried when neither candidate is known.
BrowserCandidates discover_browsers(Session& s, const std::vector<std::string>& fixed = {});

// The text handed to the browser: a target with ":" as it is (at most 255
// bytes), else the working folder, "/" and the target.
std::string browser_target(const Session& s, std::string_view target);
// The browser program's name: its file name cut at the first ".".
std::string browser_service_name(std::string_view browser_path);

// Shows the target in the configured browser; 1 when it was handed over.
// The target is always one argument of the started program: no shell. A
// browser that cannot be started is reported with the command tried; with
// an owner, so is one that ends with an error within a few seconds (while
// the owner lives), since only then is it known.
int open_in_browser(Session& s, QWidget* owner, std::string_view target);

}  // namespace vt
