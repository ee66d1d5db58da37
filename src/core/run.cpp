#include "core/run.h"

#include <algorithm>

#include "core/link_list.h"
#include "core/record_kind.h"
#include "core/url.h"
#include "text/text.h"
#include "text/text_ids.h"

namespace vt {

namespace {

void status_all(Session& s, std::string_view text) { s.view().status_line(-1, text); }

void set_start_text(Session& s, TextId id) { s.view().set_start_text(load_text(id)); }

SchedulePolicy current_policy(const Session& s) {
    SchedulePolicy p;
    p.verify_mode = s.run.verify_mode;
    p.verify_images = s.settings.verify != 0;
    p.verify_cgi = s.settings.verifycgi != 0;
    p.verify_external = s.settings.external != 0;
    return p;
}

// Records that keep STATE_TAKEN into a new run: they are not fetched again.
bool keeps_state(const Session& s, const LinkRecord& r) {
    const std::int32_t k = r.kind_flags;
    return (r.state_flags & STATE_BAD) || is_finding(r.state_flags) || (k & LINK_RETRIEVED) ||
           (k & (LINK_FTP | LINK_MAIL)) || ((k & LINK_CGI) && !s.settings.verifycgi) ||
           ((k & LINK_IMAGE) && !s.settings.verify) || ((k & LINK_EXTERNAL) && !s.settings.external);
}

// The start link of a new map that ended bad or timed out: the message
// that says so.
std::optional<std::string> failed_start(const Session& s) {
    const LinkRecord* start = s.table.head();
    if (s.run.verify_mode != VerifyMode::mapping || s.settings.start != 0 || !start ||
        start->source_url.view() != "******")
        return std::nullopt;
    const std::int32_t st = start->state_flags;
    if (!(st & (STATE_BAD | STATE_TIMEOUT))) return std::nullopt;
    std::string why;
    if (start->detail.present() && !start->detail.empty())
        why = start->detail.str();
    else if (st & STATE_NO_HOST)
        why = load_text(TXT_HOST_NOT_FOUND);
    else if (st & STATE_TIMEOUT)
        why = load_text(TXT_CONNECT_TIMEOUT);
    else
        why = load_text(TXT_BAD);
    return format_text(load_text(TXT_START_URL_UNREACHABLE).data(), start->url.c_str(), why.c_str());
}

}  // namespace

std::optional<std::string> redirect_end(const LinkRecord& r) {
    if (!(r.state_flags & STATE_MOVED) || (r.state_flags & STATE_BAD) || !r.detail.present()) return std::nullopt;
    const std::string_view prefix = load_text(TXT_MOVED_PREFIX);
    const std::string_view d = r.detail.view();
    if (d.size() <= prefix.size() || d.substr(0, prefix.size()) != prefix) return std::nullopt;
    return std::string(d.substr(prefix.size()));
}

void rebuild_url_tree(Session& s) {
    LinkTable& t = s.table;
    std::string pair;
    for (const LinkRecord* r = t.head(); r; r = r->next) {
        if (!r->url.present()) continue;
        t.url_tree_add_if_absent(r->url.view(), -1);
        // Fetched, or given up on: not requested again.
        if ((r->kind_flags & LINK_RETRIEVED) || (r->state_flags & (STATE_BAD | STATE_TIMEOUT)))
            t.url_tree_hand_out(r->url.view());
        if (r->source_url.present() && r->source_url.view() != "******") {
            make_pair_key(pair, r->source_url.view(), r->url.view());
            t.url_tree_add_if_absent(pair, -1);
        }
    }
}

std::string derive_start_path(std::string_view start_url) {
    std::size_t from = start_url.find("//");
    if (from == npos) from = 0;
    std::size_t last = start_url.rfind('/');
    if (last == npos || last < from) return std::string(start_url.substr(from));
    return std::string(start_url.substr(from, last - from));
}

LinkRecord* place_record(Session& s, std::unique_ptr<LinkRecord> record) {
    LinkTable& t = s.table;
    auto list_it = [&s](const LinkRecord& x) {
        if ((x.kind_flags & LINK_DUPLICATE) && !s.project.show_duplicates) return false;
        if (is_unfetched_form_value(x.kind_flags)) return false;
        return passes_display_filter(s, x, false);
    };
    LinkRecord* r;
    if (s.rows().told_before()) {
        // A list model is told before its row appears: placed unlisted, then listed.
        r = t.place(std::move(record), nullptr);
        if (list_it(*r)) insert_link_row(s, *r);
    } else {
        r = t.place(std::move(record), list_it);
        if (r->listed) s.rows().inserted(*r, t.listed_before(r));
    }
    return r;
}

void delete_record(Session& s, LinkRecord* r) {
    const bool had_row = r->listed != 0;
    const std::uint32_t row = had_row ? s.table.listed_before(r) : 0;
    if (had_row) s.rows().removing(row);
    for (ConnectionSlot& slot : s.connections)
        if (slot.link == r) slot.link = nullptr;
    std::erase_if(s.deferred, [r](const Session::DeferredLink& d) { return d.link == r; });
    s.busy_tries.erase(r);
    s.table.delete_record(r);
    mark_report_stale(s.settings);
    if (had_row) s.rows().removed(row);
}

void redirect_with_slash(Session& s, LinkRecord* r, std::string_view location) {
    r->state_flags &= STATE_TAKEN;
    r->detail.reset();
    s.table.set_url(r, Text(location));
}

void set_slot_phase(Session& s, int i, int phase) {
    ConnectionSlot& slot = s.connections[static_cast<std::size_t>(i)];
    const int from = slot.phase;
    slot.phase = phase;
    if (slot_events(phase) == EVENTS_NONE && slot.socket && s.sockets.cancel_events)
        s.sockets.cancel_events(slot.socket);
    if (from != phase) s.view().phase_changed(i, from, phase);
}

std::string_view url_site(std::string_view url) {
    const std::size_t slashes = url.find("//");
    if (slashes == npos) return url;
    const std::size_t end = url.find_first_of("/?#", slashes + 2);
    return url.substr(0, end);
}

void close_slot(Session& s, int i) {
    ConnectionSlot& slot = s.connections[static_cast<std::size_t>(i)];
    if (slot.phase == SLOT_WAITING && s.sockets.cancel_lookup) s.sockets.cancel_lookup(i);
    set_slot_phase(s, i, SLOT_IDLE);
    slot.ticks = 0;
    slot.tls.reset();
    slot.tunnel = 0;
    slot.conn_reusable = false;
    slot.conn_origin.clear();
    slot.conn_site.clear();
    if (slot.socket) {
        if (s.sockets.close_socket) s.sockets.close_socket(slot.socket);
        slot.socket = 0;
    }
}

int start_socket_layer(Session& s) {
    if (s.run.socket_layer_started) return 1;
    if (s.sockets.start_socket_layer && s.sockets.start_socket_layer()) {
        s.run.socket_layer_started = 1;
        return 1;
    }
    s.view().status_line(0, load_text(TXT_SOCKETS_UNAVAILABLE));
    s.prompts().message_box(load_text(TXT_SOCKETS_UNAVAILABLE), load_text(TXT_ERROR_CAPTION), BoxKind::error);
    return 0;
}

int begin_run(Session& s, std::string_view url_field) {
    RunState& run = s.run;
    // Blanks are trimmed before the scheme is supplied, so that an empty
    // field stays empty and leading blanks do not end up inside the URL.
    std::string url(trim_both_view(url_field));
    if (!url.empty() && url.find("//") == npos) url.insert(0, "http://");
    // The start URL in the form every link is stored in, so that a link back
    // to it is known.
    std::optional<UrlParts> parts = split_url(url);
    const UrlError error = parts ? normalise_url(*parts) : UrlError::no_host;
    if (parts && error == UrlError::none) url = join_url(*parts);
    run.start_url = url;
    run.start_path = derive_start_path(url);
    run.scope_base.reset();

    // Tested before the start options: their New clears the table and the
    // project file, which must not happen for a run that cannot start. A
    // verification of marked links needs no start URL, only links.
    if (run.start_url->empty() && (run.verify_mode != VerifyMode::marked || s.table.empty())) {
        run.verify_mode = VerifyMode::mapping;
        s.prompts().message_box(load_text(TXT_START_URL_MISSING), load_text(TXT_WARNING_CAPTION), BoxKind::error);
        return 0;
    }
    // Nor can a URL that names no web server: said before anything changes.
    if (run.verify_mode != VerifyMode::marked &&
        (error != UrlError::none || (parts->scheme != "http" && parts->scheme != "https"))) {
        const bool web = parts && (parts->scheme == "http" || parts->scheme == "https");
        const std::string why = web ? "invalid URL" : "not a web address";
        const std::string text = format_text(load_text(TXT_START_URL_UNREACHABLE).data(), url.c_str(), why.c_str());
        if (!s.view().start_link_failed(text))
            s.prompts().message_box(text, load_text(TXT_ERROR_CAPTION), BoxKind::error);
        return 0;
    }
    if (run.verify_mode != VerifyMode::marked) {
        if (s.prompts().start_options() == 0) return 0;
    }
    if (run.verify_mode != VerifyMode::marked) run.scope_base = derive_scope_base(*run.start_url, s.settings.start2);
    // A continued map whose start link was redirected keeps the scope of
    // where it led.
    if (run.verify_mode == VerifyMode::mapping && !s.table.empty()) {
        const LinkRecord* start = s.table.head();
        if (start->url.view() == *run.start_url)
            if (std::optional<std::string> end = redirect_end(*start))
                run.scope_base = derive_scope_base(*end, s.settings.start2);
    }
    if (!start_socket_layer(s)) return 0;
    s.tls_context.reset();  // made again with the settings of this run
    s.tls_sessions.clear();
    s.deferred.clear();
    s.busy_tries.clear();

    s.view().update_counters();
    s.view().begin_wait_cursor();
    run.run_active = 1;
    status_all(s, "");
    s.view().update_run_controls(true);
    run.stop_requested = 0;
    prepare_run(s);
    s.view().end_wait_cursor();

    // A desktop timer cannot tick faster than 10 ms; a shorter period would
    // abandon every fetch at once.
    const long period = s.settings.timeout < 10 ? 10 : s.settings.timeout;
    if (s.sockets.create_timer) {
        run.tick_timer = s.sockets.create_timer(TIMER_TICK, period);
        run.poll_timer = s.sockets.create_timer(TIMER_POLL, POLL_PERIOD_MS);
    }
    if (s.sockets.post_timer) s.sockets.post_timer(TIMER_TICK);
    return 1;
}

void apply_start_options(Session& s, int run_mode, int scope) {
    s.run.verify_mode = VerifyMode::mapping;
    s.settings.start = run_mode;
    switch (run_mode) {
    case 0:
        s.anchors.clear();
        clear_project(s);
        clear_link_list(s);
        set_start_text(s, TXT_START);
        s.view().update_counters();
        s.settings.start2 = scope;
        break;
    case 2:
        reset_listed_states(s);
        s.run.can_continue = 1;
        s.project.show_status_icons = 1;
        s.run.verify_mode = VerifyMode::listed;
        break;
    default: break;
    }
}

void mark_for_verification(Session& s, const std::vector<LinkRecord*>& selected) {
    for (LinkRecord* r = s.table.head(); r; r = r->next) r->state_flags &= ~STATE_MARKED;
    for (LinkRecord* r : selected) {
        if (!r->listed || is_finding(r->state_flags)) continue;
        r->state_flags = STATE_MARKED;
        r->kind_flags &= ~LINK_RETRIEVED;
        s.table.note_record_changed(r);
        refresh_link_row(s, *r);
    }
    s.run.verify_mode = VerifyMode::marked;
    s.run.can_continue = 0;
    s.settings.start = 2;
}

void prepare_run(Session& s) {
    LinkTable& t = s.table;
    if (t.empty()) {
        auto start = create_record();
        start->title = Text(load_text(TXT_START_URL_TITLE));
        if (s.run.start_url) start->url = Text(*s.run.start_url);
        start->kind_flags = LINK_PAGE;
        start->source_url = Text("******");
        LinkRecord* r = t.append_start_record(std::move(start));
        if (r->url.present()) t.url_tree_insert(r->url.view(), -1);
        insert_link_row(s, *r);
    }
    // A table that came without its tree (the project reader rebuilds it).
    if (t.url_tree().empty()) rebuild_url_tree(s);
    for (LinkRecord* r = t.head(); r; r = r->next)
        if (!keeps_state(s, *r)) r->state_flags &= ~STATE_TAKEN;
    s.run.total_bytes = 0;
    t.move_cursor(t.head());
    t.set_policy(current_policy(s));
    t.refresh_fetchable();
}

namespace {

// How far past the first pending link a slot looks for one it can take on
// a connection it holds, or one whose host is not at its connection limit.
constexpr int kSchedulerWindow = 32;

// The sites the other slots are busy with, one entry per slot.
std::vector<std::string_view> busy_sites(const Session& s, int slot) {
    std::vector<std::string_view> sites;
    const int in_use = slots_in_use(s.settings);
    for (int i = 0; i < in_use; ++i) {
        const ConnectionSlot& other = s.connections[static_cast<std::size_t>(i)];
        if (i == slot || other.phase == SLOT_IDLE || !other.link) continue;
        sites.push_back(url_site(fetch_url(other)));
    }
    return sites;
}

}  // namespace

int next_pending_link(Session& s, int slot) {
    if (s.run.stop_requested || !s.run.run_active) return 0;
    LinkTable& t = s.table;
    t.set_policy(current_policy(s));
    ConnectionSlot& sl = s.connections[static_cast<std::size_t>(slot)];
    // A slot holding a connection prefers a link of its site; no site gets
    // more slots than hostconns. Both matter only with a connection held or
    // enough slots busy, and then only within a short window.
    const std::vector<std::string_view> busy = busy_sites(s, slot);
    const long limit = s.settings.hostconns < 1 ? 1 : s.settings.hostconns;
    const bool limited = static_cast<long>(busy.size()) >= limit;
    const std::string_view held = sl.conn_reusable && sl.socket ? std::string_view(sl.conn_site) : std::string_view();
    auto over_limit = [&](std::string_view site) {
        return limited && std::count(busy.begin(), busy.end(), site) >= limit;
    };
    LinkRecord* from = t.cursor();
    LinkRecord* first = nullptr;  // the first takeable link met
    LinkRecord* choice = nullptr;
    for (int looked = 0; looked < kSchedulerWindow; ++looked) {
        LinkRecord* r = t.first_fetchable_from(from);
        if (!r) break;
        from = r->next;
        if (!t.passes_policy(r)) {
            t.set_not_fetchable(r);
            --looked;
            continue;
        }
        // A mapping run requests a url once while the tree lives.
        if (s.run.verify_mode == VerifyMode::mapping && r->url.present() && t.url_tree_lookup(r->url.view()) > 0) {
            t.set_not_fetchable(r);
            --looked;
            continue;
        }
        if (!first) first = r;
        const std::string_view site = url_site(r->url.view());
        if (!held.empty() && site == held) {
            choice = r;
            break;
        }
        if (!choice && !over_limit(site)) {
            choice = r;
            if (held.empty()) break;  // nothing better to look for
        }
    }
    if (!choice) {
        t.move_cursor(first);
        sl.link = nullptr;
        return 0;
    }
    LinkRecord* r = choice;
    if (s.run.verify_mode == VerifyMode::mapping && r->url.present()) t.url_tree_hand_out(r->url.view());
    sl.link = r;
    // The cursor stays at the first link passed over, so that it is not lost.
    t.take(r, first);
    // Its twins are not fetched: the outcome is copied to them.
    if (s.run.verify_mode == VerifyMode::mapping && r->url.present())
        if (const RecordList* twins = t.records_with_url(r->url.view()))
            for (LinkRecord* x : *twins)
                if (x != r) t.set_not_fetchable(x);
    return 1;
}

void check_run_complete(Session& s) {
    for (const ConnectionSlot& slot : s.connections)
        if (slot.phase != SLOT_IDLE) return;
    if (!s.deferred.empty()) return;  // links a busy server asked to come back for
    if (!s.run.tick_timer) return;
    const std::optional<std::string> start_failure = failed_start(s);
    status_all(s, load_text(TXT_MAP_DONE));
    stop_run(s);
    if (start_failure) {
        // Nothing was mapped: say why, and open no report.
        if (!s.view().start_link_failed(*start_failure))
            s.prompts().message_box(*start_failure, load_text(TXT_ERROR_CAPTION), BoxKind::error);
        return;
    }
    if (s.settings.newwin & 2) {
        s.view().begin_wait_cursor();
        const int written = s.files().generate_report();
        s.view().end_wait_cursor();
        // A report that failed has said so; the browser is not shown stale pages.
        if (written) s.view().open_in_browser("frame.htm");
    }
}

void stop_run(Session& s) {
    RunState& run = s.run;
    s.view().begin_wait_cursor();
    run.run_active = 0;
    run.verify_mode = VerifyMode::mapping;
    run.can_continue = run.stop_requested ? 1 : 0;
    if (s.sockets.kill_timer) {
        if (run.tick_timer) s.sockets.kill_timer(TIMER_TICK);
        if (run.poll_timer) s.sockets.kill_timer(TIMER_POLL);
    }
    run.tick_timer = run.poll_timer = 0;
    // Links cut off in flight are fetched again by a continued run.
    for (int i = 0; i < kSlotCount; ++i) {
        const ConnectionSlot& slot = s.connections[static_cast<std::size_t>(i)];
        LinkRecord* r = slot.link;
        if (!r || slot.phase == SLOT_IDLE || (r->kind_flags & LINK_RETRIEVED) ||
            (r->state_flags & (STATE_BAD | STATE_TIMEOUT)))
            continue;
        r->state_flags &= ~STATE_TAKEN;
        if (r->url.present() && s.table.url_tree_lookup(r->url.view()) > 0) s.table.url_tree_insert(r->url.view(), -1);
        s.table.note_record_changed(r);
    }
    // So are the links that waited for a busy server.
    for (const Session::DeferredLink& d : s.deferred) {
        LinkRecord* r = d.link;
        r->state_flags &= ~STATE_TAKEN;
        if (r->url.present() && s.table.url_tree_lookup(r->url.view()) > 0) s.table.url_tree_insert(r->url.view(), -1);
        s.table.note_record_changed(r);
    }
    s.deferred.clear();
    for (int i = 0; i < kSlotCount; ++i) close_slot(s, i);
    s.view().update_run_controls(false);
    s.view().update_counters();
    s.view().end_wait_cursor();
}

void cancel_run(Session& s) {
    s.run.stop_requested += 1;
    stop_run(s);
    status_all(s, load_text(TXT_CANCELLED));
}

void clear_project(Session& s) {
    if (s.run.run_active) stop_run(s);
    for (ConnectionSlot& slot : s.connections) slot.link = nullptr;
    s.table.clear_table();
    mark_report_stale(s.settings);
    s.run.can_continue = 0;
    s.files().delete_project_file();
    s.files().write_project();
    s.files().delete_page_files();
    set_start_text(s, TXT_START);
}

void reset_listed_states(Session& s) {
    s.view().begin_wait_cursor();
    s.run.can_continue = 1;
    if (s.run.run_active) {
        s.run.stop_requested += 1;
        stop_run(s);
    }
    s.run.stop_requested = 0;
    mark_report_stale(s.settings);
    for (LinkRecord* r = s.table.head(); r; r = r->next) {
        if (!passes_filter_boxes(s.project.display_filter, *r) || is_finding(r->state_flags)) continue;
        r->state_flags = 0;
        r->kind_flags &= ~LINK_RETRIEVED;
        s.table.note_record_changed(r);
    }
    s.view().update_counters();
    s.project.show_status_icons = 1;
    clear_link_list(s);
    rebuild_link_list(s);
    s.view().end_wait_cursor();
}

void delete_listed_links(Session& s) {
    if (s.run.run_active) {
        s.run.stop_requested += 1;
        stop_run(s);
    }
    s.run.stop_requested = 0;
    mark_report_stale(s.settings);
    LinkRecord* r = s.table.head();
    while (r) {
        LinkRecord* next = r->next;
        if (passes_filter_boxes(s.project.display_filter, *r)) delete_record(s, r);
        r = next;
    }
    if (s.table.empty()) set_start_text(s, TXT_START);
}

}  // namespace vt
