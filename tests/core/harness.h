/*
 * Wraps a Session so that every UI and socket callback the engine calls appends a short text event
 * to `events`, letting tests check both what was asked and in what order. Most callbacks answer 1.
 * The start-options callback also applies `start_mode` and `start_scope` to the session, but only
 * when `start_options_answer` is nonzero. `add` builds a record and places it through
 * `place_record`, so test tables are ordered and deduplicated the same way as during a run.
 */
#pragma once
// A session whose services and socket seam record what the engine asked.

#include <memory>
#include <string>
#include <vector>

#include "../stub_services.h"
#include "core/run.h"
#include "core/session.h"

namespace vt::testing {

struct RecordingSession {
    Session s;
    StubServices ui{s};
    std::vector<std::string> events;
    // Returned by the start-options callback; 0 acts as a cancelled dialog, and then
    // `apply_start_options` is not called.
    int start_options_answer = 1;
    int start_mode = 0, start_scope = 2;

    RecordingSession() {
        // Every callback holds `this` through `log`, so a copy of a RecordingSession would still
        // write into the original's `events`.
        auto log = [this](std::string e) { events.push_back(std::move(e)); };
        ui.on_status_line = [log](int slot, std::string_view text) {
            log("status " + std::to_string(slot) + " " + std::string(text));
        };
        ui.on_update_counters = [log] { log("counters"); };
        ui.on_update_run_controls = [log](bool running) { log(running ? "controls run" : "controls idle"); };
        ui.on_begin_wait_cursor = [log] { log("wait+"); };
        ui.on_end_wait_cursor = [log] { log("wait-"); };
        // The box kind is ignored and the answer is always 1, so any question the engine asks
        // through a box counts as accepted.
        ui.on_message_box = [log](std::string_view text, std::string_view caption, BoxKind) {
            log("box " + std::string(text) + " | " + std::string(caption));
            return 1;
        };
        ui.on_start_options = [this, log] {
            log("start options");
            if (start_options_answer) apply_start_options(s, start_mode, start_scope);
            return start_options_answer;
        };
        ui.on_set_start_text = [log](std::string_view t) { log("start text " + std::string(t)); };
        ui.on_row_inserted = [log](LinkRecord& r, std::uint32_t row) {
            log("row+ " + std::to_string(row) + " " + r.title.str());
        };
        ui.on_write_project = [log] {
            log("write project");
            return 1;
        };
        ui.on_delete_project_file = [log] { log("delete project"); };
        ui.on_delete_page_files = [log] { log("delete pages"); };
        ui.on_generate_report = [log] {
            log("report");
            return 1;
        };
        ui.on_open_in_browser = [log](std::string_view target) {
            log("open " + std::string(target));
            return 1;
        };
        s.sockets.start_socket_layer = [log] {
            log("sockets");
            return 1;
        };
        s.sockets.close_socket = [log](int fd) { log("close " + std::to_string(fd)); };
        // Returns the id it was given as the timer handle, and logs the id and period, for example
        // "timer 1000 250".
        s.sockets.create_timer = [log](int id, long period) {
            log("timer " + std::to_string(id) + " " + std::to_string(period));
            return id;
        };
        s.sockets.kill_timer = [log](int id) { log("kill " + std::to_string(id)); };
        s.sockets.post_timer = [log](int id) { log("post " + std::to_string(id)); };
    }

    // An exact, order-free match over all events so far; tests that need order slice `events`
    // themselves.
    bool saw(const std::string& e) const {
        for (const std::string& x : events)
            if (x == e) return true;
        return false;
    }

    // An admitted link of the page `source`, placed as admission does.
    LinkRecord* add(const std::string& source, const std::string& url, std::int32_t kind,
                    const std::string& title = "") {
        auto r = create_record();
        r->title = Text(title.empty() ? url : title);
        r->url = Text(url);
        r->source_url = Text(source);
        r->kind_flags = kind;
        return place_record(s, std::move(r));
    }

    // Walks the table from the head in list order, so records without a row, such as hidden
    // duplicates, are included too.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (LinkRecord* r = s.table.head(); r; r = r->next) out.push_back(r->title.str());
        return out;
    }
};

}  // namespace vt::testing
