#include "store/project_file.h"

#include <charconv>
#include <filesystem>

#include "core/link_list.h"
#include "core/run.h"
#include "store/file_io.h"
#include "text/text.h"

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

// A line feed inside a field would split its record in two: such bytes are
// written as blanks, as the start URL's are.
void append_field(std::string& out, std::string_view field) {
    std::size_t from = out.size();
    out.append(field);
    for (std::size_t i = from; i < out.size(); ++i)
        if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

void show_error(Session& s, int number) {
    if (s.ui.message_box) s.ui.message_box(load_text(number), load_text(1598), BoxKind::error);
}

// Counts one loaded record into the first total that applies.
void count_loaded(const LinkRecord& r, LoadTotals& t, bool& can_continue) {
    const std::int32_t k = r.kind_flags, st = r.state_flags;
    if (st & STATE_BAD)
        ++t.bad;
    else if (k & LINK_IMAGE)
        ++t.images;
    else if (k & LINK_FTP)
        ++t.ftp;
    else if (k & LINK_CGI)
        ++t.cgi;
    else if (k & LINK_MAIL)
        ++t.mail;
    else if (k & LINK_HAS_FORM)
        ++t.forms;
    else if (k & LINK_EXTERNAL)
        ++t.external;
    else {
        ++t.links;
        // A page not fetched yet (its duplicates follow it): there is a map
        // to continue.
        if (!(k & (LINK_RETRIEVED | LINK_DUPLICATE))) can_continue = true;
    }
    if (st & STATE_TAKEN) ++t.taken;
}

// What open_project and delete_project drop from the previous project.
void forget_project(Session& s) {
    clear_link_list(s);
    s.table.clear_table();
    s.run.start_url.reset();
    if (s.ui.status_line) s.ui.status_line(-1, "");
}

}  // namespace

std::string project_path(const Session& s) {
    return s.settings.project && !s.settings.project->empty() ? *s.settings.project
                                                               : std::string(kDefaultProject);
}

std::string window_title(const Session& s) {
    return "Vellumtrek - [" + s.settings.project.value_or("") + "]";
}

void set_window_title(Session& s) {
    if (s.ui.set_window_title) s.ui.set_window_title(window_title(s));
}

void read_start_url(Session& s) {
    if (!s.ui.url_field) return;
    std::string field = s.ui.url_field();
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
    // The title takes exactly 50 bytes, cut at a character boundary.
    std::string_view title = r.title.view();
    title = title.substr(0, utf8_cut_length(title, 50));
    append_field(line, title);
    line.append(50 - title.size(), ' ');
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
    append_field(line, r.modified_text.view());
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
        return f.empty() ? empty : Text(f);
    };
    auto r = create_record();
    std::string_view title = trim_both_view(line.substr(0, m1));
    r->title = title.empty() ? empty : Text(title);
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

int write_project(Session& s) {
    FileWriter out(in_folder(s.project.working_folder, project_path(s)));
    if (!out.ok()) {
        show_error(s, 1571);
        return 0;
    }
    read_start_url(s);
    std::string url = s.run.start_url.value_or("");
    for (std::size_t at = 0; (at = replace_first(url, "\n", " ", at)) != npos;) {
    }
    out.write_formatted("OWNER=%s %i\n", "Vellumtrek", 104);
    out.write("URL=");
    out.write(url);
    out.write("\nPATH=");
    out.write(s.run.start_path.value_or(""));
    out.write_formatted("\nEXTERNAL=%i\nVERIFY=%i\nVERIFYCGI=%i\nFILENAME=%i\nDUPLICATE=%i\nSTATUS=%i\nBODY=\n",
                        s.settings.external, s.settings.verify, s.settings.verifycgi,
                        s.project.show_file_names, s.project.show_duplicates,
                        s.project.show_status_icons);
    std::string line;
    for (const LinkRecord* r = s.table.link_head; r; r = r->next) {
        line = format_record_line(*r);
        line += '\n';
        out.write(line);
    }
    if (!out.commit()) {
        show_error(s, 1571);
        return 0;
    }
    return 1;
}

void read_project(Session& s) {
    for (ConnectionSlot& slot : s.slots) slot.link = nullptr;
    s.table.clear_table();
    LoadTotals totals;
    const std::string path = in_folder(s.project.working_folder, project_path(s));
    LineReader in(path);
    if (!in.ok()) return;
    // About one url per 150 bytes of file: the url index is sized once.
    std::error_code size_error;
    const auto bytes = std::filesystem::file_size(path, size_error);
    if (!size_error) s.table.reserve(static_cast<std::size_t>(bytes / 150));

    std::string_view line;
    bool body = false;
    while (!body && in.next(line)) {
        if (line.find("BODY=") != npos) {
            body = true;
            break;
        }
        std::string text(line);
        trim_trailing(text);
        static const char* const keys[] = {"URL=",      "KEYWORDS=", "PATH=",     "EXTERNAL=", "VERIFY=",
                                           "VERIFYCGI=", "DUPLICATE=", "FILENAME=", "STATUS="};
        int which = -1;
        for (int k = 0; k < 9 && which < 0; ++k)
            if (text.find(keys[k]) != npos) which = k;
        if (which < 0) continue;
        const std::string value = text.substr(text.find('=') + 1);
        const int number = static_cast<int>(parse_long(value));
        switch (which) {
        case 0: s.run.start_url = value; break;
        case 2: s.run.start_path = value; break;
        case 3: s.settings.external = number; break;
        case 4: s.settings.verify = number; break;
        case 5: s.settings.verifycgi = number; break;
        case 6: s.project.show_duplicates = number; break;
        case 7: s.project.show_file_names = number; break;
        case 8: s.project.show_status_icons = number; break;
        default: break;  // KEYWORDS= is accepted and ignored
        }
    }
    bool can_continue = false;
    const Text empty("");
    Text previous_source;
    std::string trimmed;
    while (in.next(line)) {
        std::size_t end = line.size();
        while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
        std::unique_ptr<LinkRecord> r = parse_record_line(line.substr(0, end), empty);
        if (!r) continue;
        // The links of one page share one copy of its url.
        if (same_text(r->source_url, previous_source))
            r->source_url = previous_source;
        else
            previous_source = r->source_url;
        count_loaded(*r, totals, can_continue);
        s.table.append_record(std::move(r));
        if (++totals.records % 51 == 0 && s.ui.load_progress) s.ui.load_progress(totals);
    }
    s.run.can_continue = can_continue ? 1 : 0;
    LinkTable& t = s.table;
    t.total_links = totals.links + totals.external + totals.forms + totals.mail + totals.ftp +
                    totals.images + totals.cgi;
    t.bad_links = totals.bad;
    t.image_links = totals.images;
    t.ftp_links = totals.ftp;
    t.cgi_links = totals.cgi;
    t.mail_links = totals.mail;
    t.form_links = totals.forms;
    t.external_links = totals.external;
    t.taken_links = totals.taken;
    rebuild_url_tree(s);
}

void load_project(Session& s) {
    auto load = [&s] {
        read_project(s);
        set_window_title(s);
        if (s.ui.project_loaded) s.ui.project_loaded();
    };
    if (s.ui.run_loading)
        s.ui.run_loading(load);
    else
        load();
}

int open_project(Session& s, bool existing) {
    if (!s.ui.choose_file) return 1;
    std::optional<std::string> chosen = s.ui.choose_file(existing ? 1570 : 1603, false, existing);
    if (!chosen) return 1;
    if (s.settings.project) write_project(s);
    forget_project(s);
    s.settings.project = *chosen;
    load_project(s);
    s.settings.modrep = 1;
    return 1;
}

int save_project_as(Session& s) {
    if (!s.ui.choose_file) return 0;
    std::optional<std::string> chosen = s.ui.choose_file(1604, true, false);
    if (!chosen) return 0;
    write_project(s);
    std::string target = *chosen;
    if (target.find('.') == npos) target += ".src";
    if (s.ui.begin_wait_cursor) s.ui.begin_wait_cursor();
    copy_file_bytes(in_folder(s.project.working_folder, project_path(s)),
                    in_folder(s.project.working_folder, target));
    s.settings.project = target;
    set_window_title(s);
    if (s.ui.end_wait_cursor) s.ui.end_wait_cursor();
    return 1;
}

int delete_project(Session& s) {
    if (!s.ui.message_box || s.ui.message_box(load_text(1442), load_text(1432), BoxKind::question) != 1)
        return 0;
    if (s.ui.begin_wait_cursor) s.ui.begin_wait_cursor();
    forget_project(s);
    remove_file(in_folder(s.project.working_folder, project_path(s)));
    s.settings.project = std::string(kDefaultProject);
    s.run.can_continue = 0;
    if (s.ui.project_loaded) s.ui.project_loaded();
    set_window_title(s);
    if (s.ui.end_wait_cursor) s.ui.end_wait_cursor();
    return 1;
}

}  // namespace vt
