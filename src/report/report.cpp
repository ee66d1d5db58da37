/*
 * Writes the HTML link report into the project's working folder from the session's record table.
 * ReportRun first creates eleven fixed pages: nine category pages and two menus. It then walks the
 * record list once in link_pass. Each record becomes a row on its category page, and also on the
 * form or bad page when those bits are set. A numbered page file is opened for each run of records
 * that share a source URL, and each one gets an entry on both menus. Afterwards it closes the
 * category pages, the last numbered page and the menus, writes intro.htm, and marks the report
 * current only if no page failed.
 */
#include "report/report.h"

#include <array>
#include <cstdarg>
#include <map>
#include <memory>
#include <vector>

#include "core/link_list.h"
#include "core/record_kind.h"
#include "html/entities.h"
#include "html/resolve.h"
#include "store/file_io.h"
#include "store/project_file.h"
#include "text/text.h"
#include "text/text_ids.h"
#include "version.h"

namespace vt {

namespace {

// Row kinds choose which columns write_column_headers and write_link_row emit. Because they start
// at 1, open_section_ can use 0 to mean that no section is open.
enum RowKind {
    ROW_LINKS = 1,
    ROW_PAGE = 2,
    ROW_EXTERNAL = 3,
    ROW_FTP = 4,
    ROW_FILE = 5,
    ROW_MAIL = 6,
    ROW_IMAGE = 7,
    ROW_CGI = 8,
    ROW_FORM = 9,
    ROW_BAD = 10,
};

// Category pages list every record and add Source and Location columns, and they skip duplicates.
// A numbered page file lists only its own group's records and leaves those columns out.
enum class Mode { category, page_file };

// Every page of ours carries it in its head.
constexpr std::string_view kGeneratorLine = "<META NAME=\"GENERATOR\" CONTENT=\"Vellumtrek";

// One report page, written front to back and put in place when closed. A
// page that could not be created swallows every write; failed() tells.
class Page {
  public:
    // The meaning of FileWriter's second argument is not visible here. ok() then tells whether the
    // file could be opened.
    explicit Page(const std::string& path) : out_(std::make_unique<FileWriter>(path, false)) {}
    bool ok() const { return out_ && out_->ok(); }
    void put(std::string_view text) {
        if (out_) out_->write(text);
    }
    // Writes nothing when the writer is gone (after close) or has failed, so callers never need to
    // check between writes.
    void put_formatted(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!out_ || !out_->ok()) return;
        // Formatted once into a reused buffer, again only when it was too small.
        thread_local std::vector<char> buffer(4096);
        va_list args;
        va_start(args, format);
        // The first vsnprintf consumes args, so a second formatting pass needs its own copy of the
        // list.
        va_list again;
        va_copy(again, args);
        const int needed = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        // vsnprintf returns the full length it needed, not counting the NUL. For example, 5000
        // needed with a 4096-byte buffer means the output was cut, so the buffer grows to 5001 and
        // is formatted again. Because the buffer is thread_local, it stays at that size for later
        // calls.
        if (needed >= 0 && static_cast<std::size_t>(needed) >= buffer.size()) {
            buffer.resize(static_cast<std::size_t>(needed) + 1);
            std::vsnprintf(buffer.data(), buffer.size(), format, again);
        }
        va_end(again);
        // A negative result (an encoding error) or an empty result writes nothing.
        if (needed > 0) out_->write(std::string_view(buffer.data(), static_cast<std::size_t>(needed)));
    }
    // Puts the page in place: false when any write or the commit failed.
    bool close() {
        // Resetting out_ makes every later put a no-op, and a second close returns false.
        const bool done = out_ && out_->commit();
        out_.reset();
        return done;
    }

  private:
    std::unique_ptr<FileWriter> out_;
};

std::string cut_bytes(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, utf8_cut_length(text, n)));
}

// The last n bytes of a text, starting on a character boundary.
std::string last_bytes(std::string_view text, std::size_t n) {
    // When the text already fits, it is returned whole.
    if (text.size() <= n) return std::string(text);
    std::size_t from = text.size() - n;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return std::string(text.substr(from));
}

void write_page_header(Page& p, std::string_view title) {
    p.put("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">\n<HTML>\n<HEAD>\n");
    p.put_formatted("<TITLE>%s - %s</TITLE>\n", "Vellumtrek", escape_html(title).c_str());
    // The generator line, the version and the closing quote together form one META tag.
    // is_report_page later searches for this line to recognise pages this program wrote.
    p.put(kGeneratorLine);
    p.put(" " VT_VERSION_TEXT "\">\n");
    // The pages are UTF-8: said so, or a browser may guess another code page.
    p.put("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n");
    p.put("</HEAD>\n<BODY TEXT=\"#000000\" BGCOLOR=\"#C0C0C0\" LINK=\"#A00000\" VLINK=\"#800080\" ALINK=\"#000000\">");
}

void write_page_footer(Page& p) { p.put("</BODY>\n</HTML>\n"); }

// n indexes the session's banner blocks; an absent or empty block writes nothing and leaves the
// counter alone.
void insert_banner_block(Session& s, Page& p, int n) {
    const std::optional<std::string>& block = s.banner_blocks[static_cast<std::size_t>(n)];
    if (!block || block->empty()) return;
    std::string copy = *block;
    const std::string count = std::to_string(s.settings.next);
    // The loop body is empty: replace_first's return value is taken as the place to continue from,
    // and npos ends the loop, so every $COUNT receives the same number.
    for (std::size_t at = 0; (at = replace_first(copy, "$COUNT", count, at)) != npos;) {
    }
    // Passing the block through "%s" keeps any percent signs in it from being read as format
    // directives.
    p.put_formatted("%s\n", copy.c_str());
    // The counter cycles from 1 to 99: 98 becomes 99, and 99 wraps to 1. It advances only when a
    // block was written.
    s.settings.next = s.settings.next <= 98 ? s.settings.next + 1 : 1;
}

// Returns the first record listed under the URL, or null when there is no list or the list is
// empty.
LinkRecord* find_record_by_url(const Session& s, std::string_view url) {
    if (const RecordList* v = s.table.records_with_url(url)) return v->empty() ? nullptr : v->front();
    return nullptr;
}

// An empty title shows the localized untitled text.
std::string title_text(const LinkRecord& r) {
    std::string_view t = r.title.view();
    if (t.empty()) return std::string(load_text(TXT_UNTITLED));
    // A title is cut to 55 bytes. If it is still longer than 50, it is cut to 47 and gets "...".
    // For example, a 60-byte title becomes 47 bytes plus "...", which is 50. A 50-byte title is
    // kept whole.
    std::string cut = cut_bytes(t, 55);
    if (cut.size() > 50) cut = cut_bytes(cut, 47) + "...";
    return cut;
}

std::string address_text(std::string_view url) {
    std::string a(url);
    // The first occurrence of each prefix is removed. Then the query is dropped and the blanks are
    // trimmed.
    for (const char* prefix : {"https://", "http://", "ftp://", "mailto:"}) replace_first(a, prefix, "");
    a = a.substr(0, a.find('?'));
    a = std::string(trim_both_view(a));
    // The result is at most 35 bytes. For example, a 60-byte address becomes "..." plus its last
    // 32 bytes, or fewer when a character boundary moves the start.
    if (a.size() > 35) a = "..." + last_bytes(a, 32);
    return a;
}

// The headers must match the cells that write_link_row emits for the same mode and kind. The first
// cell heads the status icon column, and the first label is picked by kind.
void write_column_headers(Page& p, Mode mode, int kind) {
    const char* plain = "<td bgcolor=\"#50898F\"><font color=\"#FFFFFF\">%s</font></td>\n";
    const char* ending = "<td bgcolor=\"#50898F\"><font color=\"#FFFFFF\">%s</font></td></tr>\n";
    p.put("<font size=-1>\n<tr>\n<td valign=center bgcolor=\"#50898F\" width=3%><font "
          "color=\"#FFFFFF\">&nbsp;?</font></td>\n");
    const TextId first = kind == ROW_EXTERNAL ? TXT_REPORT_URL
                         : kind == ROW_FTP    ? TXT_REPORT_FTP_LINKS
                         : kind == ROW_MAIL   ? TXT_MAIL
                                              : TXT_REPORT_FILE_NAME;
    p.put_formatted("<td bgcolor=\"#50898F\" valign=top><font color=\"#FFFFFF\">%s</font></td>\n",
                    load_text(first).data());
    if (mode == Mode::category) p.put_formatted(plain, load_text(TXT_SOURCE_LABEL).data());
    // Mail and form headers return early, so they never get a Location column. FTP, CGI and bad
    // get only Title. All other kinds get Size and Title, which matches the kinds for which
    // write_link_row writes a size cell.
    switch (kind) {
    case ROW_MAIL:
        p.put_formatted(plain, load_text(TXT_REPORT_SUBJECT).data());
        p.put_formatted(plain, load_text(TXT_TITLE_LABEL).data());
        return;
    case ROW_FORM:
        p.put_formatted(plain, load_text(TXT_SIZE_LABEL).data());
        p.put_formatted(plain, load_text(TXT_TITLE_LABEL).data());
        p.put_formatted(plain, load_text(TXT_REPORT_METHOD).data());
        p.put_formatted(ending, load_text(TXT_REPORT_ACTION).data());
        return;
    case ROW_FTP:
    case ROW_CGI:
    case ROW_BAD: p.put_formatted(plain, load_text(TXT_TITLE_LABEL).data()); break;
    default:
        p.put_formatted(plain, load_text(TXT_SIZE_LABEL).data());
        p.put_formatted(plain, load_text(TXT_TITLE_LABEL).data());
        break;
    }
    if (mode == Mode::category) p.put_formatted(ending, load_text(TXT_REPORT_LOCATION).data());
}

// A FORM attribute's value: after the first "=" that follows the name,
// blanks skipped; quoted to the next quote, else to the next space and cut
// at the first ">".
std::optional<std::string> form_value(std::string_view tag, std::string_view name) {
    // The name is found case-insensitively anywhere in the tag, and the first "=" after it is
    // taken as the value's start.
    const std::size_t at = find_ci(tag, name);
    if (at == npos) return std::nullopt;
    const std::size_t eq = tag.find('=', at + name.size());
    if (eq == npos) return std::nullopt;
    std::size_t v = eq + 1;
    while (v < tag.size() && (tag[v] == ' ' || tag[v] == '\t' || tag[v] == '\r' || tag[v] == '\n')) ++v;
    // When the closing quote is missing, a quoted value runs to the end of the tag.
    if (v < tag.size() && tag[v] == '"') {
        const std::size_t close = tag.find('"', v + 1);
        return std::string(tag.substr(v + 1, close == npos ? npos : close - v - 1));
    }
    // For example, in <FORM METHOD=get> the value runs to the end as "get>" and is then cut to
    // "get".
    std::string value(tag.substr(v, tag.find(' ', v) == npos ? npos : tag.find(' ', v) - v));
    return value.substr(0, value.find('>'));
}

// The record's detail is expected to hold the FORM tag. Without it, the method and action cells
// are left blank so the row keeps its column count.
void write_form_cells(Page& p, const LinkRecord& r) {
    if (!r.detail.present()) {
        p.put("<td bgcolor=\"#60998F\">&nbsp;</td><td bgcolor=\"#60998F\">&nbsp;</td>\n");
        return;
    }
    const std::string_view tag = r.detail.view();
    p.put("<td nowrap bgcolor=\"#60998F\">");
    if (std::optional<std::string> method = form_value(tag, "METHOD")) {
        std::string upper = *method;
        // Only ASCII letters are uppercased, so "post" shows as POST.
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        p.put_formatted("%s", escape_html(upper).c_str());
        p.put("</td>");
    } else {
        p.put("&nbsp;</td>");
    }
    p.put("<td nowrap bgcolor=\"#60998F\">");
    if (std::optional<std::string> action = form_value(tag, "ACTION")) {
        // Entities are decoded before the value is shortened and resolved. That way "&amp;" counts
        // as one byte and the link points where a browser would submit.
        decode_entities(*action);
        std::string shown = cut_bytes(*action, 45);
        // Cut to 45 bytes, then if longer than 40, to 40 plus "...".
        if (shown.size() > 40) shown = cut_bytes(shown, 40) + "...";
        // The action is a link only when form_action_target resolves it; otherwise it is plain
        // text.
        if (std::optional<std::string> target = form_action_target(r.url.view(), *action))
            p.put_formatted("<a href=\"%s\">%s</a>", escape_html(*target).c_str(), escape_html(shown).c_str());
        else
            p.put_formatted("%s", escape_html(shown).c_str());
        p.put("</td>");
    } else {
        p.put("&nbsp;</td>");
    }
}

void write_name_cell(Page& p, const LinkRecord& r, int kind) {
    p.put("<td nowrap bgcolor=\"#60998F\">\n");
    p.put_formatted("<a href=\"%s\">", escape_html(r.url.view()).c_str());
    // External, FTP and mail rows show the shortened address; the others show only the last path
    // segment of the URL.
    const std::string text = (kind == ROW_EXTERNAL || kind == ROW_FTP || kind == ROW_MAIL)
                                 ? address_text(r.url.view())
                                 : short_name(r.url.view(), true);
    p.put_formatted("%s</a>", escape_html(text).c_str());
    p.put("</td>\n");
}

void write_size_cell(Page& p, const LinkRecord& r) {
    p.put("<td nowrap bgcolor=\"#60998F\">\n");
    p.put_formatted("%s", r.size_text.empty() ? "&nbsp;" : escape_html(r.size_text.view()).c_str());
    p.put("</td>\n");
}

void write_title_cell(Page& p, const LinkRecord& r) {
    p.put("<td nowrap bgcolor=\"#60998F\">\n");
    p.put_formatted("%s\n", escape_html(title_text(r)).c_str());
    p.put("</td>\n");
}

void write_link_row(Page& p, const LinkRecord& r, Mode mode, int kind) {
    // Duplicates are skipped only on category pages; a page file still lists them in their group.
    if (mode == Mode::category && (r.kind_flags & LINK_DUPLICATE)) return;
    p.put("<tr><td bgcolor=\"#C0C0C0\" valign=center width=3%>\n");
    const std::int32_t st = r.state_flags;
    const std::string detail = escape_html(r.detail.view());
    // The icon goes by precedence: moved, then timeout, then bad, then retrieved, otherwise a dot.
    // Moved and bad carry the escaped detail as their ALT text.
    if (st & STATE_MOVED)
        p.put_formatted("<img src=\"moved.gif\" ALT=\"%s\">\n", detail.c_str());
    else if (st & STATE_TIMEOUT)
        p.put("<img src=\"timeout.gif\">\n");
    else if (st & STATE_BAD)
        p.put_formatted("<img src=\"bad.gif\" ALT=\"%s\">\n", detail.c_str());
    else if (r.kind_flags & LINK_RETRIEVED)
        p.put("<img src=\"tick.gif\">\n");
    else
        p.put("<img src=\"dot.gif\">\n");
    p.put("</td>\n");
    write_name_cell(p, r, kind);
    if (mode == Mode::category) {
        p.put("<td nowrap bgcolor=\"#60998F\">\n");
        // A source of "******" is treated like no source, and the cell stays blank.
        if (r.source_url.present() && r.source_url.view() != "******")
            p.put_formatted("<a href=\"%s\">%s</a>", escape_html(r.source_url.view()).c_str(),
                            load_text(TXT_REPORT_SOURCE).data());
        else
            p.put("&nbsp;");
        p.put("</td>\n");
    }
    // These are the same kinds whose header has a Size column.
    if (kind == ROW_LINKS || kind == ROW_PAGE || kind == ROW_EXTERNAL || kind == ROW_FILE || kind == ROW_IMAGE ||
        kind == ROW_FORM)
        write_size_cell(p, r);
    if (kind == ROW_MAIL) {
        std::string subject;
        const std::string_view url = r.url.view();
        // The subject is whatever follows the first "=" after "?", with the blanks skipped, to the
        // end of the URL. For example, "mailto:a@b?subject= Hi&cc=c" gives "Hi&cc=c".
        const std::size_t q = url.find('?');
        const std::size_t eq = q == npos ? npos : url.find('=', q);
        if (eq != npos) {
            std::size_t v = eq + 1;
            while (v < url.size() && (url[v] == ' ' || url[v] == '\t')) ++v;
            subject = std::string(url.substr(v));
        }
        p.put("<td nowrap bgcolor=\"#60998F\">\n");
        p.put_formatted("%s", subject.empty() ? "&nbsp;" : escape_html(subject).c_str());
        p.put("</td>\n");
    }
    write_title_cell(p, r);
    if (kind == ROW_FORM) write_form_cells(p, r);
    // The Location column (the URL cut at 55, then 50 plus "...") appears only on category pages
    // and not for mail or form rows, matching write_column_headers.
    if (mode == Mode::category && kind != ROW_MAIL && kind != ROW_FORM) {
        std::string url = cut_bytes(r.url.view(), 55);
        if (url.size() > 50) url = cut_bytes(url, 50) + "...";
        p.put("<td nowrap bgcolor=\"#60998F\">\n");
        p.put_formatted("%s", escape_html(url).c_str());
        p.put("</td>\n");
    }
    p.put("</tr>\n");
}

// The records of a page group: from its start while the source stays the same.
template <typename F> void for_group(const LinkRecord* start, F&& each) {
    // The start record is always visited. The walk stops at the first record whose source differs,
    // so only the adjacent run that follows is seen.
    for (const LinkRecord* r = start; r; r = r->next) {
        if (!same_text(r->source_url, start->source_url)) break;
        each(*r);
    }
}

// The heading and table open lazily on the first form record, so a group without forms gets no
// section. Every row here carries the tick icon.
void write_page_forms(Page& p, const LinkRecord* start) {
    bool any = false;
    for_group(start, [&](const LinkRecord& r) {
        if (!(r.kind_flags & LINK_HAS_FORM)) return;
        if (!any) {
            p.put_formatted("<br><br><img src=\"form.gif\" align=top>&nbsp;<u><i>%s",
                            load_text(TXT_REPORT_HTML_FORMS).data());
            p.put("</u></i></font><br><table>");
            write_column_headers(p, Mode::page_file, ROW_FORM);
            any = true;
        }
        p.put("<tr><td bgcolor=\"#C0C0C0\" nowrap valign=center width=3%>\n<img src=\"tick.gif\">\n</td>\n");
        write_name_cell(p, r, ROW_FORM);
        write_size_cell(p, r);
        write_title_cell(p, r);
        write_form_cells(p, r);
        p.put("</tr>\n");
    });
    if (any) p.put("</tr></table><hr>\n");
}

// Works like the form section but picks the record's bad, moved or timeout icon. The title closes
// the row, since the bad header has only Title after the name.
void write_page_bad_links(Page& p, const LinkRecord* start) {
    bool any = false;
    for_group(start, [&](const LinkRecord& r) {
        if (!(r.state_flags & STATE_BAD)) return;
        if (!any) {
            p.put_formatted("<br><br><img src=\"broken.gif\" align=top>&nbsp;<u><i>%s",
                            load_text(TXT_REPORT_BROKEN_LINKS).data());
            p.put("</u></i></font><br><table>");
            write_column_headers(p, Mode::page_file, ROW_BAD);
            any = true;
        }
        p.put("<tr><td bgcolor=\"#C0C0C0\" nowrap valign=center width=3%>\n");
        if (r.state_flags & STATE_MOVED)
            p.put("<img src=\"moved.gif\">\n");
        else if (r.state_flags & STATE_TIMEOUT)
            p.put("<img src=\"timeout.gif\">\n");
        else
            p.put("<img src=\"bad.gif\">\n");
        p.put("</td>\n");
        write_name_cell(p, r, ROW_BAD);
        p.put("<td nowrap bgcolor=\"#60998F\">\n");
        p.put_formatted("%s\n", escape_html(title_text(r)).c_str());
        p.put("</td></tr>\n");
    });
    if (any) p.put("</tr></table><hr>\n");
}

// One category page. file and title name it, head is a format with one %s for the localized
// caption, and kind drives its columns. The table follows in the order the heads are written, and
// link_pass scans it linearly for the record's category.
struct Category {
    const char* file;
    const char* title;
    const char* head;
    TextId caption;
    int kind;
    RecordCategory category;  // the records it lists; form and bad take theirs by other bits
};

// In the order their heads are written.
const Category kCategories[] = {
    {"pic.htm", "Image Fles", "<img src=\"gif.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_IMAGE_FILE_LINKS,
     ROW_IMAGE, RecordCategory::image},
    {"file.htm", "File Links", "<img src=\"disk.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_FILE_LINKS, ROW_FILE,
     RecordCategory::file},
    {"form.htm", "HTML Forms", "<img src=\"form.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_HTML_FORMS, ROW_FORM,
     RecordCategory::form},
    {"ftp.htm", "Ftp Links", "<img src=\"pc.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_FTP_LINKS, ROW_FTP,
     RecordCategory::ftp},
    {"bad.htm", "Bad Links", "<img src=\"broken.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_BROKEN_LINKS,
     ROW_BAD, RecordCategory::bad},
    {"links.htm", "Links", "<img src=\"netscape.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_LINKS, ROW_LINKS,
     RecordCategory::other},
    {"external.htm", "External Links", "<img src=\"target.gif\" align=top>&nbsp;<u>%s<br><br>\n",
     TXT_REPORT_EXTERNAL_LINKS, ROW_EXTERNAL, RecordCategory::external},
    {"mail.htm", "EMail Links", "<img src=\"mail.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_MAIL_LINKS,
     ROW_MAIL, RecordCategory::mail},
    {"cgi.htm", "CGI Links", "<img src=\"cgi.gif\" align=top>&nbsp;<u>%s<br><br>\n", TXT_REPORT_CGIS, ROW_CGI,
     RecordCategory::cgi},
};

// The row kind of a section of a page's own file.
int section_row(RecordCategory section) {
    // This maps a section from report_section to a row kind. Anything not listed falls to the
    // image row.
    switch (section) {
    case RecordCategory::mail: return ROW_MAIL;
    case RecordCategory::cgi: return ROW_CGI;
    case RecordCategory::file: return ROW_FILE;
    case RecordCategory::external: return ROW_EXTERNAL;
    case RecordCategory::page: return ROW_PAGE;
    case RecordCategory::ftp: return ROW_FTP;
    default: return ROW_IMAGE;
    }
}

// One report run. It owns the fixed pages by file name and the numbered page being written, plus
// the group and menu state that link_pass and start_group share.
class ReportRun {
  public:
    explicit ReportRun(Session& s) : s_(s) {}

    // missing_file: a static file of the report that could not be installed;
    // the report is then incomplete, as with a page that was not written.
    int run(const std::string& missing_file) {
        // A missing static file is recorded first. closed() keeps only the first failure, so that
        // file is the one named, and the run ends incomplete even when every page writes.
        failed_page_ = missing_file;
        // The eleven pages, created in this order; the first that fails is reported.
        static const std::pair<const char*, TextId> created[] = {
            {"links.htm", TXT_CANNOT_OPEN_LINKS_PAGE}, {"ftp.htm", TXT_CANNOT_OPEN_FTP_PAGE},
            {"pic.htm", TXT_CANNOT_OPEN_PIC_PAGE},     {"file.htm", TXT_CANNOT_OPEN_FILE_PAGE},
            {"form.htm", TXT_CANNOT_OPEN_FORM_PAGE},   {"external.htm", TXT_CANNOT_OPEN_EXTERNAL_PAGE},
            {"menu.htm", TXT_CANNOT_OPEN_MENU_PAGE},   {"menu2.htm", TXT_CANNOT_OPEN_MENU2_PAGE},
            {"bad.htm", TXT_CANNOT_OPEN_BAD_PAGE},     {"mail.htm", TXT_CANNOT_OPEN_MAIL_PAGE},
            {"cgi.htm", TXT_CANNOT_OPEN_CGI_PAGE}};
        // Creation stops at the first page that cannot be opened. The run returns 0 with that
        // page's message and writes nothing further.
        for (const auto& [name, message] : created) {
            auto page = std::make_unique<Page>(path(name));
            if (!page->ok()) {
                show_error(message);
                return 0;
            }
            pages_[name] = std::move(page);
        }
        // Only the nine category pages get a category head here; the menus get their own head
        // below.
        for (const Category& c : kCategories) {
            Page& p = *pages_[c.file];
            write_page_header(p, c.title);
            p.put_formatted(c.head, load_text(c.caption).data());
            p.put("</u>\n<table>");
            write_column_headers(p, Mode::category, c.kind);
        }
        write_menu_head(*pages_["menu.htm"], true);
        write_menu_head(*pages_["menu2.htm"], false);
        s_.view().begin_wait_cursor();
        link_pass();
        // The missing-anchor section goes at the end of bad.htm. It closes bad.htm's table and
        // opens its own, which the "</table>" below then closes.
        for (const char* name : {"bad.htm", "external.htm", "file.htm", "ftp.htm", "links.htm", "pic.htm", "mail.htm",
                                 "cgi.htm", "form.htm"}) {
            Page& p = *pages_[name];
            if (std::string_view(name) == "bad.htm" && !missing_anchors_.empty()) write_missing_anchors(p);
            p.put("</table>");
            insert_banner_block(s_, p, 3);
            write_page_footer(p);
            closed(p, name);
        }
        // The last numbered page is closed only now, because link_pass leaves it open. The menus
        // come after it, so a row left half full by add_menu_entries can still be ended.
        close_page_file();
        close_menus();
        const bool intro = write_intro();
        s_.view().end_wait_cursor();
        // A failed intro has already shown its own message, and the wait cursor has already ended.
        if (!intro) return 0;
        // A page that could not be written leaves the report incomplete: it
        // is said, and the report stays out of date.
        if (!failed_page_.empty()) {
            s_.prompts().message_box(format_text(load_text(TXT_REPORT_PAGE_NOT_WRITTEN).data(), failed_page_.c_str()),
                                     load_text(TXT_ERROR_CAPTION), BoxKind::error);
            return 0;
        }
        // Only a run with no failed page marks the report current and returns 1.
        mark_report_current(s_.settings);
        return 1;
    }

  private:
    std::string path(const std::string& name) const { return in_folder(s_.project.working_folder, name); }

    // Puts a page in place; the first that fails is remembered.
    void closed(Page& p, const std::string& name) {
        if (!p.close() && failed_page_.empty()) failed_page_ = name;
    }

    void show_error(TextId message) {
        s_.prompts().message_box(load_text(message), load_text(TXT_ERROR_CAPTION), BoxKind::error);
    }

    // menu.htm (icons = true) links to menu2.htm, and menu2.htm links back. In the grid, new_row
    // starts a new row and a null file leaves a blank cell. The head ends with a table left open,
    // which add_menu_entries fills and close_menus closes.
    void write_menu_head(Page& p, bool icons) {
        write_page_header(p, "Web Page Links");
        p.put("<table bgcolor=\"#FFFFFF\" border=1><tr><td>\n");
        p.put("<table cellspacing=6 cellpadding=6 border=2 bgcolor=\"#C0C0C0\">\n");
        p.put("<tr><td><font size=-1><b>");
        p.put("<table border=0 cellspacing=3 cellpadding=5>\n");
        p.put("<tr><td bgcolor=\"#40797F\">\n");
        if (icons)
            p.put_formatted("<a href=\"menu2.htm\"><font size=-1 face=\"Arial Narrow\" color=\"#FFFFFF\"><b>%s</a>",
                            load_text(TXT_REPORT_MENU_TEXT).data());
        else
            p.put_formatted("<a href=\"menu.htm\"><font size=-1 face=\"Arial Narrow\" color=\"#FFFFFF\"><b>%s</a>",
                            load_text(TXT_REPORT_MENU_ICONS).data());
        struct Cell {
            bool new_row;
            const char* file;  // nullptr: the blank cell
            const char* color;
            TextId caption;
        };
        static const Cell cells[] = {
            {false, "links.htm", "#FFFF00", TXT_REPORT_MENU_PAGES},
            {false, "pic.htm", "#FFFF00", TXT_REPORT_MENU_IMAGES},
            {false, "cgi.htm", "#FFFF00", TXT_REPORT_MENU_CGI},
            {true, "key.htm", "#FFFFFF", TXT_REPORT_MENU_KEY},
            {false, "ftp.htm", "#FFFF00", TXT_REPORT_MENU_FTP},
            {false, "file.htm", "#FFFF00", TXT_REPORT_MENU_FILES},
            {false, "external.htm", "#FFFF00", TXT_REPORT_MENU_EXTERNAL},
            {true, nullptr, nullptr, TextId{}},
            {false, "mail.htm", "#FFFF00", TXT_MAIL},
            {false, "form.htm", "#FFFF00", TXT_REPORT_MENU_FORMS},
            {false, "bad.htm", "#FFFF00", TXT_BAD},
        };
        for (const Cell& c : cells) {
            p.put(c.new_row ? "</td></tr><tr><td bgcolor=\"#40797F\">\n" : "</td><td bgcolor=\"#40797F\">\n");
            if (!c.file) {
                p.put("&nbsp;");
                continue;
            }
            p.put_formatted("<a href=\"%s\" target=main><font size=-1 face=\"Arial Narrow\" color=\"%s\"><b>%s</a>",
                            c.file, c.color, load_text(c.caption).data());
        }
        p.put("</td></tr></table>\n</td></tr></table><br>\n<table cellspacing=4 cellpadding=4>\n");
    }

    // The file name comes from page_number_, so this must run after start_group has advanced it.
    // The icon menu holds two entries per row: half_row_ turning true opens a row, and turning
    // false closes it. So entries 1 and 2 share a row, and a lone third row is closed by
    // close_menus. The text menu gets one line per page.
    void add_menu_entries(const std::string& title, std::string_view url) {
        Page& icons = *pages_["menu.htm"];
        Page& text = *pages_["menu2.htm"];
        const std::string file = std::to_string(page_number_) + ".htm";
        half_row_ = !half_row_;
        if (half_row_) icons.put("<tr>");
        icons.put("\n<td valign=top>\n<center><font size=-1 face=\"Arial Narrow\">");
        icons.put_formatted("<a href=\"%s\" target=main>", file.c_str());
        icons.put_formatted("<img src=\"icon.gif\" border=0 ALT=\"%s\"></a><br>\n", escape_html(title).c_str());
        icons.put_formatted("%s", escape_html(short_name(url, false)).c_str());
        icons.put("</font></center></td>\n");
        if (!half_row_) icons.put("</tr>\n");
        text.put_formatted("&nbsp;<a href=\"%s\" target=main>", file.c_str());
        text.put_formatted("%s</a><br>\n", escape_html(title).c_str());
    }

    // half_row_ still true means an odd number of entries left the last row open.
    void close_menus() {
        Page& icons = *pages_["menu.htm"];
        Page& text = *pages_["menu2.htm"];
        if (half_row_) icons.put("</tr>");
        const std::string home(report_home_url);
        icons.put_formatted(
            "</table></td></tr></table><br><center><a href=\"%s\" target=_parent><img src=\"mapnow.gif\" "
            "border=0></a><br><font size=-1>%s</font></center>",
            home.c_str(), "");
        text.put_formatted(
            "</table></td></tr></table><br><center><a href=\"%s/\" target=_parent><img src=\"mapnow.gif\" "
            "border=0></a><br><font size=-1>%s</font></center>",
            home.c_str(), "");
        write_page_footer(icons);
        write_page_footer(text);
        closed(icons, "menu.htm");
        closed(text, "menu2.htm");
    }

    // false after its message when intro.htm cannot be created.
    bool write_intro() {
        // The intro is written last and is not one of the eleven pages created at the start.
        Page p(path("intro.htm"));
        if (!p.ok()) {
            show_error(TXT_CANNOT_OPEN_INTRO_PAGE);
            return false;
        }
        write_page_header(p, "Vellumtrek");
        p.put_formatted("<center><br><a href=\"%s\" target=_parent><img src=\"vellum.jpg\" border=0></a><br><br>\n",
                        std::string(report_home_url).c_str());
        // The table's head record supplies the site title and address; an empty table skips them.
        if (const LinkRecord* start = s_.table.head()) {
            p.put_formatted("<font size=+2><b>%s<br></b><font>", escape_html(start->title.view()).c_str());
            const std::string url = escape_html(start->url.view());
            p.put_formatted("(<a href=\"%s\" target=_parent><font color=\"#0000FF\">%s</font></a>)<br><br>",
                            url.c_str(), url.c_str());
            p.put_formatted("<font size=+1><b>%s</b></font>", "");
        }
        p.put("<br><br><hr><br><br>");
        insert_banner_block(s_, p, 0);
        write_page_footer(p);
        closed(p, "intro.htm");
        return true;
    }

    // Does nothing when no numbered page is open, either because no group started or because the
    // page could not be created. The form and bad sections are drawn from group_start_, so this
    // must run before start_group replaces it.
    void close_page_file() {
        if (!page_file_) return;
        Page& p = *page_file_;
        p.put("</table>");
        write_page_forms(p, group_start_);
        write_page_bad_links(p, group_start_);
        write_page_footer(p);
        closed(p, page_file_name_);
        page_file_.reset();
    }

    void link_pass() {
        long passed = 0;
        for (const LinkRecord* r = s_.table.head(); r; r = r->next) {
            // Reports progress every 101 records.
            if (++passed % 101 == 0) s_.view().report_progress(passed);
            const std::int32_t k = r->kind_flags;
            // Unfetched form values appear on no page.
            if (is_unfetched_form_value(k)) continue;
            if (r->state_flags & STATE_ANCHOR_MISSING) {  // a finding: listed in its own section
                missing_anchors_.push_back(r);
                continue;
            }
            // Every other record goes to its category page, plus form.htm and bad.htm when its
            // bits say so.
            const RecordCategory category = report_category(k);
            const Category* page = kCategories;
            while (page->category != category) ++page;  // every answer has its page
            write_link_row(*pages_[page->file], *r, Mode::category, page->kind);
            if (k & LINK_HAS_FORM) write_link_row(*pages_["form.htm"], *r, Mode::category, ROW_FORM);
            if (r->state_flags & STATE_BAD) write_link_row(*pages_["bad.htm"], *r, Mode::category, ROW_BAD);

            // A record with no source, or one whose source starts with "*", stays in the current
            // group. Any other source that differs starts a new group. For example, sources A, A,
            // *, B give one page file for the first three and a new one at B. Records before the
            // first real source start no group and skip the page-file step.
            const bool same_group = (has_group_ && same_text(r->source_url, group_source_)) ||
                                    !r->source_url.present() || r->source_url.view().substr(0, 1) == "*";
            if (!same_group) start_group(r);
            if (!page_file_) continue;
            // A section is headed each time the kind changes. Kinds page, image, page therefore
            // give three sections, with page appearing twice.
            const int section = section_row(report_section(k));
            Page& p = *page_file_;
            if (section != open_section_) {
                if (open_section_) p.put("</table><hr><br><br>\n");
                p.put("&nbsp;<font size=+0><i>");
                write_section_heading(p, section);
                p.put("</u></i></font><br><table>");
                write_column_headers(p, Mode::page_file, section);
                open_section_ = section;
            }
            write_link_row(p, *r, Mode::page_file, section);
        }
    }

    void write_section_heading(Page& p, int section) {
        switch (section) {
        case ROW_PAGE:
            // The page-links icon goes by whether the browser setting contains "explor", matched
            // without regard to case; an unset browser gets the other icon.
            p.put_formatted(find_ci(s_.settings.browser.value_or(""), "explor") != npos
                                ? "<img src=\"ie.gif\" align=top>&nbsp;%s"
                                : "<img src=\"netscape.gif\" align=top>&nbsp;%s",
                            load_text(TXT_REPORT_PAGE_LINKS).data());
            break;
        case ROW_EXTERNAL:
            p.put_formatted("<img src=\"target.gif\" align=top>&nbsp;<u>%s",
                            load_text(TXT_REPORT_EXTERNAL_LINKS).data());
            break;
        case ROW_FTP:
            p.put_formatted("<img src=\"pc.gif\" align=top>&nbsp;<u>%s", load_text(TXT_REPORT_FTP_LINKS).data());
            break;
        case ROW_FILE:
            p.put_formatted("<img src=\"disk.gif\" align=top>&nbsp;<u>%s",
                            load_text(TXT_REPORT_OTHER_FILE_LINKS).data());
            break;
        case ROW_MAIL:
            p.put_formatted("<img src=\"mail.gif\" align=top>&nbsp;<u>%s", load_text(TXT_REPORT_MAIL_LINKS).data());
            break;
        case ROW_IMAGE:
            p.put_formatted("<IMG SRC=\"gif.gif\" align=top>&nbsp;<u>%s", load_text(TXT_REPORT_IMAGE_LINKS).data());
            break;
        // The default also covers the CGI row.
        default:
            p.put_formatted("<IMG SRC=\"cgi.gif\" align=top>&nbsp;<u>%s", load_text(TXT_REPORT_CGIS).data());
            break;
        }
    }

    void start_group(const LinkRecord* r) {
        // The previous group is closed first, while group_start_ still points at it.
        close_page_file();
        // The number and group source advance even when the file cannot be created. The records of
        // that source are then skipped without a retry, and the numbering has a gap.
        page_number_ += 1;
        group_source_ = r->source_url;
        has_group_ = true;
        group_start_ = r;
        open_section_ = 0;
        page_file_name_ = std::to_string(page_number_) + ".htm";
        auto file = std::make_unique<Page>(path(page_file_name_));
        if (!file->ok()) {
            // The group has no page file; the report says it is incomplete.
            if (failed_page_.empty()) failed_page_ = page_file_name_;
            return;
        }
        page_file_ = std::move(file);
        // The page's heading comes from the record whose own URL equals the group source; without
        // one, the group's first record stands in.
        const LinkRecord* page = find_record_by_url(s_, group_source_.view());
        if (!page) page = r;
        Page& p = *page_file_;
        write_page_header(p, page->title.view());
        p.put("<br><font size=+1>\n");
        p.put_formatted("%s", escape_html(page->title.view()).c_str());
        if (!page->size_text.empty())
            p.put_formatted("<font size=-1>&nbsp;(<i>%s %s</i>)</font>", load_text(TXT_REPORT_SIZE).data(),
                            escape_html(page->size_text.view()).c_str());
        p.put("<br>\n");
        const std::string source = escape_html(group_source_.view());
        p.put_formatted("<a href=\"%s\">", source.c_str());
        p.put_formatted("<font size=-1 color=\"#0000F0\">%s</font><br><br>", source.c_str());
        p.put("</a></font><br>\n<table>");
        // Every created page file gets menu entries; a failed one returns before this line and
        // gets none.
        add_menu_entries(page->title.str(), page->url.view());
    }

    Session& s_;
    std::map<std::string, std::unique_ptr<Page>> pages_;
    // The numbered page being written; null when none is open.
    std::unique_ptr<Page> page_file_;
    std::string page_file_name_;
    std::string failed_page_;  // the first page that could not be written
    int page_number_ = 0;
    // True while the icon menu has an open row holding one entry.
    bool half_row_ = false;
    bool has_group_ = false;
    Text group_source_;
    // The first record of the current group, used by close_page_file for its forms and bad-link
    // sections.
    const LinkRecord* group_start_ = nullptr;
    // The row kind of the open section on the page file, with 0 meaning none yet.
    int open_section_ = 0;
    // Records whose fragment names no place in their page. They are listed only in bad.htm's extra
    // section, not on their category page or page file.
    std::vector<const LinkRecord*> missing_anchors_;

    // Links whose fragment names no place in their page, after the bad
    // links: each with the page that holds it.
    void write_missing_anchors(Page& p) {
        p.put("</table><br><br>\n<img src=\"broken.gif\" align=top>&nbsp;<u>");
        p.put(escape_html(load_text(TXT_MISSING_ANCHOR_LINKS)));
        p.put("<br><br>\n</u>\n<table>");
        write_column_headers(p, Mode::category, ROW_BAD);
        for (const LinkRecord* r : missing_anchors_) write_link_row(p, *r, Mode::category, ROW_BAD);
    }
};

}  // namespace

std::optional<std::string> form_action_target(std::string_view page_url, std::string_view action) {
    // As a browser would submit it: resolved against the form's page; a
    // scheme other than http, https, ftp and mailto is shown, not linked.
    if (page_url.find("://") == npos) return std::nullopt;
    const ResolvedReference r = resolve_reference(std::optional<std::string_view>(page_url), action);
    switch (r.kind) {
    case ResolvedReference::link:
    case ResolvedReference::same_page: return r.url;
    case ResolvedReference::not_web:
    case ResolvedReference::invalid: break;
    }
    return std::nullopt;
}

// Only the four characters below are replaced; the apostrophe passes through. Every attribute
// written in this file is double-quoted.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string short_name(std::string_view url_in, bool last_segment_only) {
    const std::string_view url = trim_both_view(url_in);
    std::string text;
    const std::size_t slashes = url.find("//");
    const std::size_t next = slashes == npos ? npos : url.find('/', slashes + 2);
    if (next != npos)
        text = std::string(trim_both_view(url.substr(next + 1)));
    else
        text = "index.html";
    text = cut_bytes(text, 95);
    text = text.substr(0, text.find('?'));
    if (last_segment_only && text.find('/') != npos) text = text.substr(text.rfind('/') + 1);
    // At most 20 bytes: "..." plus the last 17, or fewer at a character boundary.
    if (text.size() > 20) text = "..." + last_bytes(text, 17);
    // A path ending in "/" leaves an empty last segment, which shows as index.html.
    if (text.empty()) text = "index.html";
    return text;
}

// install_report_files returns the name of a static file it could not install, and run reports it
// as a page not written.
int generate_report(Session& s) { return ReportRun(s).run(install_report_files(s.project.working_folder)); }

int ProgramFiles::write_project() { return vt::write_project(s_); }

void ProgramFiles::delete_page_files() { vt::delete_page_files(s_); }

int ProgramFiles::generate_report() {
    int written = 0;
    // written stays 0 unless run_report runs the callback.
    s_.view().run_report([this, &written] { written = vt::generate_report(s_); });
    return written;
}

// A file counts as a report page only when the generator line is within its first 16384 bytes. A
// file that cannot be read does not count.
static bool is_report_page(const std::string& path) {
    std::string head;
    return read_head(path, 16384, head) && head.find(kGeneratorLine) != npos;
}

void delete_page_files(Session& s) {
    // Only pages this program wrote: a numbered page of the user's own in
    // the folder stops the deletion like a missing one.
    for (int i = 1;; ++i) {
        const std::string page = in_folder(s.project.working_folder, std::to_string(i) + ".htm");
        // Removes 1.htm, 2.htm and onward, stopping at the first number that is missing, not ours,
        // or cannot be removed.
        if (!is_report_page(page) || !remove_file(page)) break;
    }
}

}  // namespace vt
