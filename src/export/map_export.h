#pragma once
// The map in machine-readable forms: CSV and JSON with one row per record,
// and a sitemap of the retrieved pages inside the scope.
//
// Every record's fields, in both CSV and JSON: url, source (the page the
// link was found on; none for the start record), title, kind (page, image,
// file, cgi, mail, ftp, other), external, outcome (retrieved, moved,
// timed_out, host_not_found, not_found, bad, not_fetched for e-mail and FTP
// links, unchecked), detail (the answer's detail of a failed or moved link),
// size and date (as the server sent them) and duplicate. Crawled bytes that
// are not UTF-8 become U+FFFD, so each file is valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"

namespace vt {

enum class ExportFormat { csv, json, sitemap };

// By the file name's extension, in any letter case: .csv, .json, .xml.
std::optional<ExportFormat> export_format_of(std::string_view path);

// RFC 4180: a header row, CRLF line ends, fields quoted where needed.
std::string export_csv(const LinkTable& table);
// {"generator", "start_url", "summary": {the headless summary's counts},
//  "records": [...]}
std::string export_json(const Session& s);

// The sitemaps protocol allows 50,000 URLs in one file.
inline constexpr std::size_t kSitemapUrlsPerFile = 50000;

struct SitemapFile {
    std::string path;
    std::string text;
};
// The sitemap of path: one file while the pages fit, else the parts
// ("name-1.xml", "name-2.xml", ... beside it) followed by the index at path,
// which expects the parts at the root of the mapped site.
std::vector<SitemapFile> export_sitemap(const LinkTable& table, const std::string& path,
                                        std::size_t per_file = kSitemapUrlsPerFile);

// An HTTP date (RFC 1123, RFC 850 or asctime form) as a W3C date-time in
// UTC; nothing when the text is not such a date.
std::optional<std::string> w3c_date(std::string_view http_date);

struct ExportOutcome {
    bool ok = false;
    std::vector<std::string> written;  // the files, in the order written
    std::string failed;                // the file that could not be written
};
// Writes the export through the safe file writer: a file that cannot be
// written leaves what was there before.
ExportOutcome export_map(const Session& s, const std::string& path, ExportFormat format);

}  // namespace vt
