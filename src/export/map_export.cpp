/*
 * Turns a session's link table into export files: CSV, JSON, or a sitemap in the sitemaps.org XML
 * format, split into numbered parts plus an index when it holds more URLs than one file allows.
 * Every text field passes through append_utf8, which replaces NULs and ill-formed UTF-8 with
 * U+FFFD and lets each format escape its own ASCII characters. Records are read in table order,
 * and kind and outcome names come from summary_category and record_outcome. export_map builds all
 * texts in memory first, then writes them one by one with FileWriter.
 */
#include "export/map_export.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/record_kind.h"
#include "export/map_summary.h"
#include "store/file_io.h"
#include "version.h"

namespace vt {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Only A to Z are folded, and texts of different lengths are never equal.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The UTF-8 sequence at text[i]: its length when it is well formed (overlong
// forms, surrogates and values above U+10FFFF are not), else the negated
// length of its maximal ill-formed part, which becomes one U+FFFD.
long utf8_sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;
    // Lead bytes C2..DF start two bytes, E0..EF three and F0..F4 four. C0, C1, F5..FF and a lone
    // continuation byte 80..BF are ill-formed by themselves and count as one byte.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // The narrowed range holds for the second byte only: after E0 it is A0..BF (no overlong
        // form), after ED 80..9F (no surrogate), after F0 90..BF, and after F4 80..8F (nothing
        // above U+10FFFF).
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else
        return -1;
    for (std::size_t k = 1; k < n; ++k) {
        // A missing or out-of-range k-th byte makes the first k bytes the ill-formed part. For
        // example, E2 82 followed by 'A' gives -2, the two bytes become one U+FFFD, and 'A' is
        // read next.
        if (i + k >= text.size() || byte(i + k) < low || byte(i + k) > high) return -static_cast<long>(k);
        low = 0x80;
        high = 0xBF;
    }
    return static_cast<long>(n);
}

// Appends text as valid UTF-8; each ASCII byte goes through put_ascii,
// which may escape it.
template <typename PutAscii> void append_utf8(std::string& out, std::string_view text, PutAscii put_ascii) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            out += kReplacement;  // no reader of any of the formats wants a NUL
            ++i;
            continue;
        }
        if (c < 0x80) {
            put_ascii(out, static_cast<char>(c));
            ++i;
            continue;
        }
        const long n = utf8_sequence(text, i);
        if (n < 0) {
            out += kReplacement;
            i += static_cast<std::size_t>(-n);
        } else {
            out.append(text.data() + i, static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        }
    }
}

// A record's kind as the exports name it: the summary's category.
const char* kind_name(std::int32_t k) {
    // Every category outside these six is written as "other".
    switch (summary_category(k)) {
    case RecordCategory::page: return "page";
    case RecordCategory::image: return "image";
    case RecordCategory::file: return "file";
    case RecordCategory::cgi: return "cgi";
    case RecordCategory::mail: return "mail";
    case RecordCategory::ftp: return "ftp";
    default: return "other";
    }
}

const char* outcome_name(std::int32_t k, std::int32_t st) {
    switch (record_outcome(k, st)) {
    case RecordOutcome::missing_anchor: return "missing_anchor";
    case RecordOutcome::moved: return "moved";
    case RecordOutcome::timed_out: return "timed_out";
    case RecordOutcome::host_not_found: return "host_not_found";
    case RecordOutcome::not_found: return "not_found";
    case RecordOutcome::bad: return "bad";
    case RecordOutcome::retrieved: return "retrieved";
    case RecordOutcome::not_fetched: return "not_fetched";
    // unchecked, and any value not listed, fall through to the final return.
    case RecordOutcome::unchecked: break;
    }
    return "unchecked";
}

// detail also holds the FORM tag of a page with a form; only a failure's or
// a redirect's detail is the answer's.
const Text* answer_detail(const LinkRecord& r) {
    // The detail must also be present and non-empty, or the field stays blank or null.
    if ((r.state_flags & (STATE_BAD | STATE_MOVED | STATE_ANCHOR_MISSING)) && r.detail.present() && !r.detail.empty())
        return &r.detail;
    return nullptr;
}

// The start record's source is a placeholder, not a page.
bool has_source(const LinkRecord& r) {
    return r.source_url.present() && !r.source_url.empty() && r.source_url.view() != "******";
}

// --- CSV -----------------------------------------------------------------

void csv_field(std::string& out, std::string_view text) {
    // Quoting is decided on the raw text before anything is written, and only a comma, quote, CR
    // or LF forces it. Quotes inside are doubled, so a"b becomes "a""b".
    bool quote = false;
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    if (quote) out += '"';
    append_utf8(out, text, [](std::string& o, char c) {
        if (c == '"')
            o += "\"\"";
        else
            o += c;
    });
    if (quote) out += '"';
}

// --- JSON ----------------------------------------------------------------

void json_string(std::string& out, std::string_view text) {
    out += '"';
    append_utf8(out, text, [](std::string& o, char c) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                o += buf;
            } else {
                o += c;
            }
        }
    });
    out += '"';
}

void json_text_or_null(std::string& out, const Text* text) {
    if (text && text->present())
        json_string(out, text->view());
    else
        out += "null";
}

// A Content-Length as a number; anything else the server sent is kept as
// text (a JSON number has no leading zeros).
void json_size(std::string& out, const Text& size) {
    const std::string_view v = size.view();
    // The text must be at most 18 digits with no leading zero unless it is "0". "1024" is written
    // as 1024, "0123" or "12k" as a string, and an absent or empty text as null.
    bool number = !v.empty() && v.size() <= 18 && (v[0] != '0' || v.size() == 1);
    for (const char c : v) number = number && c >= '0' && c <= '9';
    if (number)
        out += v;
    else
        json_text_or_null(out, size.present() && !size.empty() ? &size : nullptr);
}

// --- sitemap -------------------------------------------------------------

bool http_url(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, colon);
    if (!ascii_iequal(scheme, "http") && !ascii_iequal(scheme, "https")) return false;
    const std::string_view rest = url.substr(colon + 3);
    return !rest.empty() && rest[0] != '/';
}

// "scheme://host[:port]" of an http URL.
std::string_view origin_of(std::string_view url) {
    const std::size_t host = url.find("://") + 3;
    return url.substr(0, url.find_first_of("/?#", host));
}

// A URL as the protocol wants it in <loc>: bytes that may not stand in a URL
// percent-encoded (UTF-8 included), then the five XML entities.
void sitemap_loc(std::string& out, std::string_view url) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : url) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '\'': out += "&apos;"; continue;
        case '"': out += "%22"; continue;
        case '<': out += "%3C"; continue;
        case '>': out += "%3E"; continue;
        default: break;
        }
        if (c <= 0x20 || c >= 0x7F || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kSitemapNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";
constexpr std::size_t kMaxLocLength = 2048;  // the protocol's limit

struct SitemapEntry {
    std::string loc;  // escaped
    std::optional<std::string> lastmod;
};

// Writes entries[from, to) as one urlset document. The reserve is only an estimate.
std::string urlset(const std::vector<SitemapEntry>& entries, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve((to - from) * 120 + 200);
    out += kXmlHead;
    out += "<urlset xmlns=\"";
    out += kSitemapNamespace;
    out += "\">\n";
    for (std::size_t i = from; i < to; ++i) {
        out += "<url><loc>";
        out += entries[i].loc;
        out += "</loc>";
        if (entries[i].lastmod) {
            out += "<lastmod>";
            out += *entries[i].lastmod;
            out += "</lastmod>";
        }
        out += "</url>\n";
    }
    out += "</urlset>\n";
    return out;
}

int month_number(std::string_view name) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Compares only the first three letters, without case. Names shorter than three letters, or
    // naming no month, yield 0.
    if (name.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (ascii_iequal(name.substr(0, 3), months[m])) return m + 1;
    return 0;
}

bool all_digits(std::string_view t) {
    if (t.empty()) return false;
    for (const char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// There is no sign or overflow handling, since callers pass checked digit runs of at most four
// digits.
int to_int(std::string_view t) {
    int v = 0;
    for (const char c : t) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

// Only the extension of the last path component counts, without case. "out/map.JSON" is json,
// while "dir.x/map" and a dot-name such as ".csv" have none.
std::optional<ExportFormat> export_format_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    if (ascii_iequal(ext, "csv")) return ExportFormat::csv;
    if (ascii_iequal(ext, "json")) return ExportFormat::json;
    if (ascii_iequal(ext, "xml")) return ExportFormat::sitemap;
    return std::nullopt;
}

std::string export_csv(const LinkTable& table) {
    std::string out;
    out.reserve(table.size() * 160 + 100);
    // One CRLF-terminated line per record, in table order. Kind, outcome and the yes/no columns
    // are fixed words and go out unquoted.
    out += "url,source,title,kind,external,outcome,detail,size,date,duplicate\r\n";
    for (const LinkRecord* r = table.head(); r; r = r->next) {
        const std::int32_t k = r->kind_flags, st = r->state_flags;
        csv_field(out, r->url.view());
        out += ',';
        // A record without a real source leaves the field empty, so every line keeps the same
        // column count.
        if (has_source(*r)) csv_field(out, r->source_url.view());
        out += ',';
        csv_field(out, r->title.view());
        out += ',';
        out += kind_name(k);
        out += (k & LINK_EXTERNAL) ? ",yes," : ",no,";
        out += outcome_name(k, st);
        out += ',';
        if (const Text* d = answer_detail(*r)) csv_field(out, d->view());
        out += ',';
        csv_field(out, r->size_text.view());
        out += ',';
        csv_field(out, r->modified_text.view());
        out += (k & LINK_DUPLICATE) ? ",yes\r\n" : ",no\r\n";
    }
    return out;
}

std::string export_json(const Session& s) {
    const LinkTable& table = s.table;
    const MapSummary c = summarize_map(table);
    std::string out;
    out.reserve(table.size() * 260 + 600);
    out += "{\n  \"generator\": \"Vellumtrek " VT_VERSION_TEXT "\",\n  \"start_url\": ";
    if (s.run.start_url)
        json_string(out, *s.run.start_url);
    else
        out += "null";
    // The summary keys are written in this array's order.
    const std::pair<const char*, long> counts[] = {
        {"links", c.links},
        {"pages", c.pages},
        {"images", c.images},
        {"files", c.files},
        {"cgi", c.cgi},
        {"mail", c.mail},
        {"ftp", c.ftp},
        {"external", c.external},
        {"retrieved", c.retrieved},
        {"bad", c.bad},
        {"not_found", c.not_found},
        {"moved", c.moved},
        {"host_not_found", c.host_not_found},
        {"timed_out", c.timed_out},
        {"unchecked", c.unchecked},
        {"missing_anchors", c.missing_anchors},
    };
    out += ",\n  \"summary\": {";
    bool first = true;
    for (const auto& [name, value] : counts) {
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += name;
        out += "\": ";
        out += std::to_string(value);
    }
    out += "\n  },\n  \"records\": [";
    first = true;
    for (const LinkRecord* r = table.head(); r; r = r->next) {
        const std::int32_t k = r->kind_flags, st = r->state_flags;
        out += first ? "\n    {\"url\": " : ",\n    {\"url\": ";
        first = false;
        json_string(out, r->url.view());
        out += ", \"source\": ";
        json_text_or_null(out, has_source(*r) ? &r->source_url : nullptr);
        out += ", \"title\": ";
        json_string(out, r->title.view());
        out += ", \"kind\": \"";
        out += kind_name(k);
        out += (k & LINK_EXTERNAL) ? "\", \"external\": true" : "\", \"external\": false";
        out += ", \"outcome\": \"";
        out += outcome_name(k, st);
        out += "\", \"detail\": ";
        json_text_or_null(out, answer_detail(*r));
        out += ", \"size\": ";
        json_size(out, r->size_text);
        out += ", \"date\": ";
        json_text_or_null(out, r->modified_text.present() && !r->modified_text.empty() ? &r->modified_text : nullptr);
        out += (k & LINK_DUPLICATE) ? ", \"duplicate\": true}" : ", \"duplicate\": false}";
    }
    // With no records, the array closes right after its "[".
    out += first ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::optional<std::string> w3c_date(std::string_view text) {
    // Words of any of the three forms: "Sun, 06 Nov 1994 08:49:37 GMT",
    // "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994".
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Splits on blanks, tabs, commas and hyphens and stops after ten words, so later text is not
    // read.
    while (i < text.size() && words.size() < 10) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '-' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '-' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    // The first number is the day and the second the year in all three.
    int day = 0, month = 0, year = -1, hour = -1, minute = 0, second = 0;
    bool have_day = false;
    // Words that are neither a time, a number nor a three-letter month name, such as "Sun",
    // "Sunday" or "GMT", are ignored.
    for (const std::string_view w : words) {
        if (w.find(':') != std::string_view::npos) {
            // A time must be exactly hh:mm:ss with two digits in each pair. A malformed time, or a
            // second time word, rejects the whole date.
            if (hour >= 0 || w.size() != 8 || w[2] != ':' || w[5] != ':' || !all_digits(w.substr(0, 2)) ||
                !all_digits(w.substr(3, 2)) || !all_digits(w.substr(6, 2)))
                return std::nullopt;
            hour = to_int(w.substr(0, 2));
            minute = to_int(w.substr(3, 2));
            second = to_int(w.substr(6, 2));
        } else if (all_digits(w)) {
            // A number of one or two digits seen before any day is the day. The next number of two
            // or four digits is the year, with two-digit years below 70 read as 20xx and the rest
            // as 19xx ("94" gives 1994). Any other number rejects the date.
            if (!have_day && w.size() <= 2) {
                day = to_int(w);
                have_day = true;
            } else if (have_day && year < 0 && (w.size() == 4 || w.size() == 2)) {
                year = to_int(w);
                if (w.size() == 2) year += year < 70 ? 2000 : 1900;
            } else {
                return std::nullopt;
            }
        } else if (w.size() == 3 && month_number(w) != 0) {
            // A second month word rejects the date.
            if (month != 0) return std::nullopt;
            month = month_number(w);
        }
    }
    // A date lacking a day, month, year or time is rejected, as is a year outside 1970..9999.
    if (day == 0 || month == 0 || year < 1970 || year > 9999 || hour < 0 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February is listed with 29 days, which only leap years keep.
    if (day > days[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    // A leap second 60 is written as 59.
    if (second == 60) second = 59;
    char buf[96];
    // Trace: "Sun, 06 Nov 1994 08:49:37 GMT" gives day 6, month 11 and year 1994, written as
    // "1994-11-06T08:49:37+00:00". Every result has this fixed-width UTC form.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", year, month, day, hour, minute, second);
    return std::string(buf);
}

std::vector<SitemapFile> export_sitemap(const LinkTable& table, const std::string& path, std::size_t per_file) {
    std::vector<SitemapEntry> entries;
    std::unordered_set<std::string_view> seen;
    std::string_view origin;
    for (const LinkRecord* r = table.head(); r; r = r->next) {
        const std::int32_t k = r->kind_flags, st = r->state_flags;
        // Retrieved pages of the scope that answered; a page of a
        // subdirectory in the current-directory scope lies outside it.
        if (!(k & LINK_PAGE) || (k & LINK_EXTERNAL) || !(k & LINK_RETRIEVED)) continue;
        // Pages that failed, moved, timed out or were not scanned are left out.
        if (st & (STATE_BAD | STATE_MOVED | STATE_TIMEOUT | STATE_NO_SCAN)) continue;
        std::string_view url = r->url.view();
        // The fragment is cut before the duplicate test, so "/a#x" and "/a#y" give one entry,
        // taken from the first record in table order.
        url = url.substr(0, url.find('#'));
        if (!http_url(url) || !seen.insert(url).second) continue;
        SitemapEntry e;
        sitemap_loc(e.loc, url);
        // The length limit applies to the escaped text, and longer URLs are dropped.
        if (e.loc.size() > kMaxLocLength) continue;
        // lastmod is omitted when the record's date text cannot be read.
        e.lastmod = w3c_date(r->modified_text.view());
        // The origin of the first accepted URL is used for every index entry.
        if (origin.empty()) origin = origin_of(url);
        entries.push_back(std::move(e));
    }
    if (per_file == 0) per_file = kSitemapUrlsPerFile;
    // Up to per_file entries go into one urlset at path itself, even when there are none.
    if (entries.size() <= per_file) return {{path, urlset(entries, 0, entries.size())}};

    // The parts beside the index, named after it.
    const std::size_t slash = path.rfind('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // stem is path minus the extension of its last component. "out/sitemap.xml" with 5 entries and
    // per_file 2 gives out/sitemap-1.xml, out/sitemap-2.xml and out/sitemap-3.xml, with the index
    // written at out/sitemap.xml.
    const std::string stem = path.substr(0, dot == std::string::npos || dot < name_at ? path.size() : dot);
    std::vector<SitemapFile> files;
    std::string index(kXmlHead);
    index += "<sitemapindex xmlns=\"";
    index += kSitemapNamespace;
    index += "\">\n";
    for (std::size_t from = 0, n = 1; from < entries.size(); from += per_file, ++n) {
        const std::size_t to = std::min(entries.size(), from + per_file);
        SitemapFile part{stem + "-" + std::to_string(n) + ".xml", urlset(entries, from, to)};
        std::optional<std::string> newest;
        for (std::size_t i = from; i < to; ++i)
            if (entries[i].lastmod && (!newest || *entries[i].lastmod > *newest)) newest = entries[i].lastmod;
        index += "<sitemap><loc>";
        // Each part is located by its file name under the site origin, e.g. origin +
        // "/sitemap-1.xml". Entries exist here, so origin is set.
        sitemap_loc(index, std::string(origin) + "/" + part.path.substr(name_at));
        index += "</loc>";
        if (newest) index += "<lastmod>" + *newest + "</lastmod>";
        index += "</sitemap>\n";
        files.push_back(std::move(part));
    }
    index += "</sitemapindex>\n";
    // The index is the last file, after all its parts.
    files.push_back({path, std::move(index)});
    return files;
}

ExportOutcome export_map(const Session& s, const std::string& path, ExportFormat format) {
    std::vector<SitemapFile> files;
    switch (format) {
    case ExportFormat::csv: files.push_back({path, export_csv(s.table)}); break;
    case ExportFormat::json: files.push_back({path, export_json(s)}); break;
    case ExportFormat::sitemap: files = export_sitemap(s.table, path); break;
    }
    ExportOutcome outcome;
    // Files are written in list order. The first commit that fails stops the export and is named
    // in failed, while the files committed before it are listed in written. ok is set only when
    // every file committed.
    for (const SitemapFile& f : files) {
        FileWriter out(f.path);
        out.write(f.text);
        if (!out.commit()) {
            outcome.failed = f.path;
            return outcome;
        }
        outcome.written.push_back(f.path);
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace vt
