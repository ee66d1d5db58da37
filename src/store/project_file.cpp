#include "store/project_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "core/link_list.h"
#include "core/record_kind.h"
#include "core/run.h"
#include "store/file_io.h"
#include "store/key_line.h"
#include "text/safe_text.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "version.h"

namespace vt {

namespace {

constexpr std::string_view kDefaultProject = "default.map";

void append_int(std::string& out, long value, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    std::size_t len = static_cast<std::size_t>(end - buf);
    if (len < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - len, ' ');
    out.append(buf, len);
}

// Field text in a record line. Bytes that would end the line or be taken
// for a marker are written as two-byte escapes introduced by DLE (0x10), a
// control byte that old files never hold in a title, URL or header text:
// DLE 'e' is DLE itself, 'n' a line feed, 'r' a carriage return, '0' a NUL,
// 'l' the "<" of a marker-like "<1>" to "<7>", 's' a space at an end of a
// field that the reader trims. A DLE before any other byte is read as it
// stands, so a file written without escapes reads unchanged.
constexpr char kEscape = '\x10';

bool marker_at(std::string_view text, std::size_t i) {
    return i + 2 < text.size() && text[i] == '<' && text[i + 1] >= '1' && text[i + 1] <= '7' && text[i + 2] == '>';
}

// keep_lead / keep_trail: escape the spaces at that end (the title is
// trimmed on both ends when read, the last field at its end).
void append_field(std::string& out, std::string_view field, bool keep_lead = false, bool keep_trail = false) {
    // Most fields need no escape: written as they are.
    const bool edge_blank =
        !field.empty() && ((keep_lead && field.front() == ' ') || (keep_trail && field.back() == ' '));
    bool special = false;
    for (const char c : field)
        if (static_cast<unsigned char>(c) <= 0x10 || c == '<') {
            special = special || c == kEscape || c == '\n' || c == '\r' || c == '\0' || c == '<';
            if (special) break;
        }
    if (!edge_blank && !special) {
        out.append(field);
        return;
    }
    std::size_t lead = 0, trail = field.size();
    if (keep_lead)
        while (lead < field.size() && field[lead] == ' ') ++lead;
    if (keep_trail)
        while (trail > lead && field[trail - 1] == ' ') --trail;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == ' ' && (i < lead || i >= trail)) {
            out += kEscape;
            out += 's';
        } else if (c == kEscape || c == '\n' || c == '\r' || c == '\0' || marker_at(field, i)) {
            out += kEscape;
            out += c == kEscape ? 'e' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\0' ? '0' : 'l';
        } else {
            out += c;
        }
    }
}

std::string unescape_field(std::string_view field) {
    if (field.find(kEscape) == npos) return std::string(field);
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == kEscape && i + 1 < field.size()) {
            const char code = field[i + 1];
            const char* known = "enr0ls";
            const char* means = "\x10\n\r\0< ";
            const char* at = code ? std::strchr(known, code) : nullptr;
            if (at) {
                out += means[at - known];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

Text field_text(std::string_view field) {
    return field.find(kEscape) == npos ? Text(field) : Text(unescape_field(field));
}

void show_error(Session& s, TextId id) {
    s.prompts().message_box(load_text(id), load_text(TXT_ERROR_CAPTION), BoxKind::error);
}

// The loading dialog's totals: the table's counters as the reader has
// counted them so far.
LoadTotals loaded_totals(const LinkTable& t, std::int32_t records) {
    LoadTotals x;
    x.bad = t.bad_links();
    x.images = t.image_links();
    x.ftp = t.ftp_links();
    x.cgi = t.cgi_links();
    x.mail = t.mail_links();
    x.forms = t.form_links();
    x.external = t.external_links();
    x.links = t.total_links() - x.images - x.ftp - x.cgi - x.mail - x.forms - x.external;
    x.taken = t.taken_links();
    x.records = records;
    return x;
}

// A page not fetched yet (its duplicates follow it): there is a map to
// continue.
bool continues_map(const LinkRecord& r) {
    return load_tally(r.kind_flags, r.state_flags) == RecordCategory::page &&
           !(r.kind_flags & (LINK_RETRIEVED | LINK_DUPLICATE));
}

// What open_project and delete_project drop from the previous project.
void forget_project(Session& s) {
    clear_link_list(s);
    s.table.clear_table();
    s.run.start_url.reset();
    s.view().status_line(-1, "");
}

}  // namespace

std::string project_path(const Session& s) {
    return s.settings.project && !s.settings.project->empty() ? *s.settings.project : std::string(kDefaultProject);
}

std::string window_title(const Session& s) { return "Vellumtrek - [" + s.settings.project.value_or("") + "]"; }

void set_window_title(Session& s) { s.view().set_window_title(window_title(s)); }

void read_start_url(Session& s) {
    const std::optional<std::string> box = s.view().url_field();
    if (!box) return;
    const std::string& field = *box;
    // Trimmed before the scheme is supplied, as the Start command does, so
    // that an empty box stays empty.
    std::string url(trim_both_view(std::string_view(field).substr(0, utf8_cut_length(field, 2048))));
    if (!url.empty() && url.find("//") == npos) url.insert(0, "http://");
    s.run.start_url = url;
    s.run.start_path = derive_start_path(url);
}

std::string format_record_line(const LinkRecord& r) {
    std::string line;
    line.reserve(64 + r.url.size() + r.source_url.size() + r.size_text.size() + r.detail.size() +
                 r.modified_text.size());
    // The title: its first 50 characters, padded to 50 bytes when its
    // written form is shorter (the reader finds the field by its marker, so
    // files of either width read alike).
    std::string_view title = r.title.view();
    title = title.substr(0, utf8_char_cut_length(title, 50));
    append_field(line, title, true, true);
    if (line.size() < 50) line.append(50 - line.size(), ' ');
    line += "<1>";
    append_field(line, r.url.view());
    line += "<2>";
    append_int(line, r.kind_flags, 5);
    line += "<3>";
    append_int(line, r.state_flags, 5);
    line += "<4>";
    append_field(line, r.source_url.present() ? r.source_url.view() : "******");
    line += "<5>";
    append_field(line, r.size_text.view());
    line += "<6>";
    append_field(line, r.detail.view());
    line += "<7>";
    append_field(line, r.modified_text.view(), false, true);
    return line;
}

std::unique_ptr<LinkRecord> parse_record_line(std::string_view line, const Text& empty) {
    const std::size_t m1 = line.find("<1>");
    if (m1 == npos) return nullptr;
    const std::size_t m2 = line.find("<2>", m1 + 3);
    if (m2 == npos) return nullptr;
    const std::size_t m3 = line.find("<3>", m2 + 3);
    if (m3 == npos) return nullptr;
    const std::size_t m4 = line.find("<4>", m3 + 3);
    if (m4 == npos) return nullptr;
    const std::size_t m5 = line.find("<5>", m4 + 3);
    const std::size_t m6 = line.find("<6>", m4 + 3);
    const std::size_t m7 = line.find("<7>", m4 + 3);
    if (m5 == npos || m6 == npos || m7 == npos) return nullptr;
    // A field runs from its marker to the next marker after it.
    auto field = [&](std::size_t begin, std::size_t end) -> Text {
        if (end < begin) return empty;
        std::string_view f = line.substr(begin, end - begin);
        return f.empty() ? empty : field_text(f);
    };
    auto r = create_record();
    std::string_view title = trim_both_view(line.substr(0, m1));
    r->title = title.empty() ? empty : field_text(title);
    r->url = field(m1 + 3, m2);
    r->kind_flags = static_cast<std::int32_t>(parse_long(line.substr(m2 + 3, m3 - m2 - 3)));
    r->state_flags = static_cast<std::int32_t>(parse_long(line.substr(m3 + 3, m4 - m3 - 3)));
    // Each field after <4> ends at the first of the later markers found
    // after its start, as cutting the line at every marker does.
    auto end_of = [&](std::size_t begin) {
        std::size_t end = line.size();
        for (std::size_t m : {m5, m6, m7})
            if (m >= begin && m < end) end = m;
        return end;
    };
    r->source_url = field(m4 + 3, end_of(m4 + 3));
    r->size_text = field(m5 + 3, end_of(m5 + 3));
    r->detail = field(m6 + 3, end_of(m6 + 3));
    r->modified_text = field(m7 + 3, end_of(m7 + 3));
    return r;
}

bool project_file_replaceable(const Session& s, const std::string& path) {
    if (!s.project.unreadable_project.empty() && s.project.unreadable_project == path) return false;
    if (!file_exists(path)) return true;
    std::string head;
    if (!read_head(path, 6, head)) return false;
    return head.empty() || head == "OWNER=";
}

namespace {

// TXT_NOT_A_PROJECT_FILE: the file is not a project file that may be replaced.
void refuse_file(Session& s, const std::string& path) {
    s.prompts().message_box(format_text(load_text(TXT_NOT_A_PROJECT_FILE).data(), path.c_str()),
                            load_text(TXT_ERROR_CAPTION), BoxKind::error);
}

void write_project_to(FileWriter& out, Session& s) {
    std::string url = s.run.start_url.value_or("");
    for (std::size_t at = 0; (at = replace_first(url, "\n", " ", at)) != npos;) {
    }
    out.write_formatted("OWNER=%s %i\n", "Vellumtrek", VT_VERSION_NUMBER);
    out.write("URL=");
    out.write(url);
    out.write("\nPATH=");
    out.write(s.run.start_path.value_or(""));
    out.write_formatted("\nEXTERNAL=%i\nVERIFY=%i\nVERIFYCGI=%i\nFILENAME=%i\nDUPLICATE=%i\nSTATUS=%i\nBODY=\n",
                        s.settings.external, s.settings.verify, s.settings.verifycgi, s.project.show_file_names,
                        s.project.show_duplicates, s.project.show_status_icons);
    std::string line;
    for (const LinkRecord* r = s.table.head(); r; r = r->next) {
        line = format_record_line(*r);
        line += '\n';
        out.write(line);
    }
}

// Writes the project to a path: 1, or 0 after the message that says why.
// checked: an existing file must be a project file (Save As has asked the
// user instead).
[[nodiscard]] int write_project_file(Session& s, const std::string& path, bool checked = true) {
    if (checked && !project_file_replaceable(s, path)) {
        refuse_file(s, path);
        return 0;
    }
    FileWriter out(path);
    if (!out.ok()) {
        show_error(s, TXT_PROJECT_NOT_WRITTEN);
        return 0;
    }
    write_project_to(out, s);
    if (!out.commit()) {
        show_error(s, TXT_PROJECT_NOT_WRITTEN);
        return 0;
    }
    return 1;
}

// Header keys, in the order the rule "a key anywhere in the line" tries them.
enum HeaderKey {
    H_URL,
    H_KEYWORDS,
    H_PATH,
    H_EXTERNAL,
    H_VERIFY,
    H_VERIFYCGI,
    H_DUPLICATE,
    H_FILENAME,
    H_STATUS,
    H_OWNER
};
constexpr std::string_view kHeaderKeys[] = {
    "URL=", "KEYWORDS=", "PATH=", "EXTERNAL=", "VERIFY=", "VERIFYCGI=", "DUPLICATE=", "FILENAME=", "STATUS=", "OWNER="};

// A header line's key: the key its line starts with; for a line that starts
// with no key of ours, the first key text found anywhere in it (how older
// readers took every line). -1: none. Sets the value's start.
int header_key(std::string_view line, std::size_t& value) {
    const std::string_view lead = key_at_start(line);
    for (int k = 0; k <= H_OWNER; ++k)
        if (lead == kHeaderKeys[k]) {
            value = (lead.data() - line.data()) + lead.size();
            return k;
        }
    for (int k = 0; k < H_OWNER; ++k)
        if (line.find(kHeaderKeys[k]) != npos) {
            value = line.find('=') + 1;
            return k;
        }
    return -1;
}

}  // namespace

int write_project(Session& s) {
    read_start_url(s);
    return write_project_file(s, in_folder(s.project.working_folder, project_path(s)));
}

int may_delete_project_file(Session& s) {
    const std::string path = in_folder(s.project.working_folder, project_path(s));
    if (project_file_replaceable(s, path)) return 1;
    refuse_file(s, path);
    return 0;
}

void read_project(Session& s) {
    for (ConnectionSlot& slot : s.connections) slot.link = nullptr;
    s.table.clear_table();
    std::int32_t records = 0;
    const std::string path = in_folder(s.project.working_folder, project_path(s));
    s.project.unreadable_project.clear();
    LineReader in(path);
    if (!in.ok()) {
        // Missing: a new project. There but unreadable: kept from being replaced.
        if (file_exists(path) || errno != ENOENT) s.project.unreadable_project = path;
        return;
    }
    // About one url per 150 bytes of file: the url index is sized once.
    std::error_code size_error;
    const auto bytes = std::filesystem::file_size(path, size_error);
    if (!size_error) s.table.reserve(static_cast<std::size_t>(bytes / 150));

    std::string_view line;
    std::string converted;
    // A line that is not UTF-8 comes from a Windows Japanese file.
    auto as_utf8 = [&converted](std::string_view& text) {
        if (valid_utf8(text)) return;
        converted = legacy_to_utf8(text);
        text = converted;
    };
    while (in.next(line)) {
        as_utf8(line);
        if (key_at_start(line) == "BODY=") break;
        std::size_t at = 0;
        const int which = header_key(line, at);
        if (which < 0) {
            if (line.find("BODY=") != npos) break;  // an older file's end of header
            continue;
        }
        std::string value(line.substr(at));
        trim_trailing(value);
        const int number = static_cast<int>(parse_long(value));
        switch (which) {
        case H_URL: s.run.start_url = value; break;
        case H_PATH: s.run.start_path = value; break;
        case H_EXTERNAL: s.settings.external = number; break;
        case H_VERIFY: s.settings.verify = number; break;
        case H_VERIFYCGI: s.settings.verifycgi = number; break;
        case H_DUPLICATE: s.project.show_duplicates = number; break;
        case H_FILENAME: s.project.show_file_names = number; break;
        case H_STATUS: s.project.show_status_icons = number; break;
        default: break;  // KEYWORDS= is accepted and ignored, and so is OWNER=
        }
    }
    bool can_continue = false;
    const Text empty("");
    Text previous_source;
    while (in.next(line)) {
        as_utf8(line);
        std::size_t end = line.size();
        while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
        std::unique_ptr<LinkRecord> r = parse_record_line(line.substr(0, end), empty);
        if (!r) continue;
        // The links of one page share one copy of its url.
        if (same_text(r->source_url, previous_source))
            r->source_url = previous_source;
        else
            previous_source = r->source_url;
        if (continues_map(*r)) can_continue = true;
        s.table.append_loaded(std::move(r));
        if (++records % 51 == 0) s.view().load_progress(loaded_totals(s.table, records));
    }
    if (in.failed()) {
        // Half a project is not offered as the whole: the file stays as it is.
        s.table.clear_table();
        s.project.unreadable_project = path;
        can_continue = false;
    }
    s.run.can_continue = can_continue ? 1 : 0;
    rebuild_url_tree(s);
}

void load_project(Session& s) {
    auto load = [&s] {
        read_project(s);
        set_window_title(s);
        s.view().project_loaded();
    };
    s.view().run_loading(load);
}

int open_project(Session& s, bool existing) {
    std::optional<std::string> chosen =
        s.prompts().choose_file(existing ? TXT_OPEN_PROJECT : TXT_NEW_PROJECT, false, existing);
    if (!chosen) return 1;
    // The map in memory is not given up unless it was saved.
    if (s.settings.project && !write_project(s)) return 0;
    forget_project(s);
    s.settings.project = *chosen;
    load_project(s);
    mark_report_stale(s.settings);
    return 1;
}

void clean_up_after_crashes(const Session& s) {
    remove_stale_temp_files(s.project.working_folder);
    remove_stale_temp_files_of(in_folder(s.project.working_folder, project_path(s)));
}

std::string with_map_extension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == npos ? 0 : slash + 1);
    // A dot at the name's start makes a hidden file, not an extension.
    if (name.empty() || name.find('.', 1) != npos) return path;
    return path + ".map";
}

int save_project_as(Session& s) {
    std::optional<std::string> chosen = s.prompts().choose_file(TXT_SAVE_PROJECT, true, false);
    if (!chosen) return 0;
    const std::string target = with_map_extension(*chosen);
    s.view().begin_wait_cursor();
    read_start_url(s);
    // The old file is brought up to date where it may be; the new one gets
    // the project in memory itself, so a failure to save the old one does
    // not put an older map in the new file.
    // A failure there has been said, and does not stop the new file.
    const std::string old_path = in_folder(s.project.working_folder, project_path(s));
    if (project_file_replaceable(s, old_path)) static_cast<void>(write_project_file(s, old_path));
    const std::string new_path = in_folder(s.project.working_folder, target);
    // The dialog asked before an existing file is replaced.
    const int saved = write_project_file(s, new_path, false);
    if (saved) {
        s.settings.project = target;
        if (s.project.unreadable_project == new_path) s.project.unreadable_project.clear();
    }
    set_window_title(s);
    s.view().end_wait_cursor();
    return saved;
}

int delete_project(Session& s) {
    if (s.prompts().message_box(load_text(TXT_CONFIRM_DELETE_PROJECT), load_text(TXT_CONFIRM_CAPTION),
                                BoxKind::question) != 1)
        return 0;
    if (!may_delete_project_file(s)) return 0;
    s.view().begin_wait_cursor();
    forget_project(s);
    remove_file(in_folder(s.project.working_folder, project_path(s)));
    // The project that follows is default.map as it is on disk (a new one
    // when there is none), never an empty table to be written over it.
    s.settings.project = std::string(kDefaultProject);
    load_project(s);
    mark_report_stale(s.settings);
    s.view().end_wait_cursor();
    return 1;
}

}  // namespace vt
