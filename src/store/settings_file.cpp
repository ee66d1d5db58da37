#include "store/settings_file.h"

#include <cerrno>
#include <climits>

#include "store/file_io.h"
#include "store/key_line.h"
#include "text/safe_text.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {

namespace {

constexpr const char* kSettingsFile = "vellum.ini";

enum class Kind { number, long_number, text, path, remove };

struct Key {
    const char* name;  // with its "="
    Kind kind;
    int Settings::*number = nullptr;
    long Settings::*long_number = nullptr;
    std::optional<std::string> Settings::*text = nullptr;
    long low = INT_MIN, high = INT_MAX;  // a number's range: values outside are clamped
};

constexpr Key number(const char* name, int Settings::*field, long low = INT_MIN, long high = INT_MAX) {
    return {name, Kind::number, field, nullptr, nullptr, low, high};
}
constexpr Key long_number(const char* name, long Settings::*field, long low, long high) {
    return {name, Kind::long_number, nullptr, field, nullptr, low, high};
}
constexpr Key text(const char* name, std::optional<std::string> Settings::*field) {
    return {name, Kind::text, nullptr, nullptr, field};
}
// A file's path: one written on Windows ("C:\...") names no file here and
// is ignored, so the default stays.
constexpr Key path(const char* name, std::optional<std::string> Settings::*field) {
    return {name, Kind::path, nullptr, nullptr, field};
}

// Every key, in the order the file is written. A key is known by its whole
// name at the start of a line. A new setting is one line here.
const Key kKeys[] = {
    number("packcount=", &Settings::packcount, 1, kSlotCount),
    path("browser=", &Settings::browser),
    text("directory=", &Settings::directory),
    path("project=", &Settings::project),
    text("proxy=", &Settings::proxy),
    text("lastfind=", &Settings::lastfind),
    number("state=", &Settings::state, 0, 1),
    number("sort=", &Settings::sort),
    // A desktop timer cannot tick faster than 10 ms; an hour is more than
    // any server is waited for.
    long_number("timeout=", &Settings::timeout, 10, 3600000),
    number("port=", &Settings::port, 0, 65535),
    number("external=", &Settings::external, 0, 1),
    number("verify=", &Settings::verify, 0, 1),
    number("verifycgi=", &Settings::verifycgi, 0, 1),
    number("version=", &Settings::version),
    number("upgrade=", &Settings::upgrade),
    number("upgradenew=", &Settings::upgradenew),
    number("news=", &Settings::news),
    number("next=", &Settings::next, 1, 99),
    number("newwin=", &Settings::newwin, 0, 3),
    number("cache=", &Settings::cache, 0, 1),
    number("modrep=", &Settings::modrep, 0, 1),
    number("help=", &Settings::help),
    number("start=", &Settings::start, 0, 2),
    number("start2=", &Settings::start2, 0, 3),
    {"delete=", Kind::remove, nullptr, nullptr, &Settings::delete_file},
    path("cafile=", &Settings::cafile),
    number("tlsverify=", &Settings::tlsverify, 0, 1),
    // A page longer than this is scanned up to it: 64 KB to 1 GB.
    long_number("maxpage=", &Settings::maxpage, 65536, 1L << 30),
    number("anchors=", &Settings::anchors, 0, 1),
    number("http10=", &Settings::http10, 0, 1),
    number("hostconns=", &Settings::hostconns, 1, kSlotCount),
};

// Older files were read by the first of these texts found anywhere in a
// line; a line that starts with no key of ours is still read so.
constexpr std::string_view kAnywhereOrder[] = {
    "packcount=", "browser=", "directory=", "project=", "proxy=",   "lastfind=", "port=",       "timeout=", "sort=",
    "external=",  "verify=",  "verifycgi=", "state=",   "version=", "upgrade=",  "upgradenew=", "news=",    "next=",
    "newwin=",    "cache=",   "modrep=",    "help=",    "start=",   "start2=",   "delete="};

const Key* find_key(std::string_view name) {
    for (const Key& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

// The key of a line and where its value starts, or nullptr.
const Key* line_key(std::string_view line, std::size_t& value) {
    const std::string_view lead = key_at_start(line);
    if (const Key* k = lead.empty() ? nullptr : find_key(lead)) {
        value = static_cast<std::size_t>(lead.data() - line.data()) + lead.size();
        return k;
    }
    for (std::string_view name : kAnywhereOrder)
        if (line.find(name) != npos) {
            value = line.find('=') + 1;
            return find_key(name);
        }
    return nullptr;
}

long clamp(long value, long low, long high) { return value < low ? low : value > high ? high : value; }

}  // namespace

bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name.find('/') == npos && name.find("..") == npos && name != "." && !is_windows_path(name);
}

bool is_windows_path(std::string_view path) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.find('\\') != npos;
}

int read_settings(Session& s) {
    const std::string path = in_folder(s.project.working_folder, kSettingsFile);
    s.project.unreadable_settings = false;
    LineReader in(path);
    if (!in.ok()) {
        s.settings.packcount = 10;
        if (file_exists(path) || errno != ENOENT) {
            s.project.unreadable_settings = true;
            return 0;
        }
        return 1;
    }
    std::string_view raw;
    while (in.next(raw)) {
        // A Windows Japanese line comes as UTF-8.
        std::string line = valid_utf8(raw) ? std::string(raw) : legacy_to_utf8(raw);
        trim_trailing(line);
        std::size_t at = 0;
        const Key* key = line_key(line, at);
        if (!key) continue;
        const std::string value = line.substr(at);
        switch (key->kind) {
        case Kind::number:
            s.settings.*(key->number) = static_cast<int>(clamp(parse_long(value), key->low, key->high));
            break;
        case Kind::long_number: s.settings.*(key->long_number) = clamp(parse_long(value), key->low, key->high); break;
        case Kind::text: s.settings.*(key->text) = value; break;
        case Kind::path:
            if (!is_windows_path(value)) s.settings.*(key->text) = value;
            break;
        case Kind::remove:
            // Outside text decides what is removed: only a plain file name,
            // in the working folder.
            if (is_plain_file_name(value)) remove_file(in_folder(s.project.working_folder, value));
            break;
        }
    }
    if (in.failed()) {
        s.project.unreadable_settings = true;
        return 0;
    }
    return 1;
}

int write_settings(Session& s) {
    if (s.project.unreadable_settings) {
        s.prompts().message_box(load_text(TXT_CANNOT_OPEN_SETTINGS), load_text(TXT_ERROR_CAPTION), BoxKind::error);
        return 0;
    }
    FileWriter out(in_folder(s.project.working_folder, kSettingsFile));
    const Settings& v = s.settings;
    for (const Key& k : kKeys) {
        switch (k.kind) {
        case Kind::number: out.write_formatted("%s%i\n", k.name, v.*(k.number)); break;
        case Kind::long_number: out.write_formatted("%s%li\n", k.name, v.*(k.long_number)); break;
        case Kind::text:
        case Kind::path:
        case Kind::remove:
            if (const std::optional<std::string>& value = v.*(k.text)) {
                out.write(k.name);
                out.write(*value);
                out.write("\n");
            }
            break;
        }
    }
    if (!out.commit()) {
        s.prompts().message_box(load_text(TXT_CANNOT_OPEN_SETTINGS), load_text(TXT_ERROR_CAPTION), BoxKind::error);
        return 0;
    }
    return 1;
}

}  // namespace vt
