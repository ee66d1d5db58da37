/*
 * Lets a test answer the list, view, prompt and file services of one Session. The constructor
 * registers this one object with the session under all four, and each override forwards to the
 * matching std::function member when the test has set it. An unset function makes a void call do
 * nothing, and a call that returns give 0 or std::nullopt. So an unanswered message box,
 * start-options dialog, browser launch, project write or report reads as 0, and an unanswered URL
 * field or file choice reads as nullopt. The session keeps this object's address, so the object
 * must outlive every call the session makes through it.
 */
#pragma once
// The engine's services as a test sets them: each answers through its
// function when the test gave one, and does what the interface does by
// default when not.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"

namespace vt::testing {

struct StubServices final : ListRows, RunView, Prompts, FileServices {
    // Becomes all four services of the session.
    explicit StubServices(Session& s) {
        // Each setter replaces whatever service the session held before. Nothing here undoes the
        // registration, not even the destructor, which is implicit.
        s.set_rows(this);
        s.set_view(this);
        s.set_prompts(this);
        s.set_files(this);
    }
    // Copying is deleted because the session holds the address of this object; a copy would answer
    // nothing.
    StubServices(const StubServices&) = delete;
    StubServices& operator=(const StubServices&) = delete;

    // The record comes by non-const reference, so a test's function may change it while it is
    // being listed.
    std::function<void(LinkRecord& record, std::uint32_t row)> on_row_inserted;

    std::function<void(int slot, std::string_view text)> on_status_line;
    std::function<void()> on_update_counters;
    std::function<void(bool running)> on_update_run_controls;
    std::function<void()> on_begin_wait_cursor;
    std::function<void()> on_end_wait_cursor;
    std::function<void(std::string_view text)> on_set_start_text;
    std::function<void(std::string_view title)> on_set_window_title;
    std::function<std::string()> on_url_field;
    std::function<void(const LoadTotals& totals)> on_load_progress;
    std::function<int(std::string_view target)> on_open_in_browser;

    std::function<int(std::string_view text, std::string_view caption, BoxKind kind)> on_message_box;
    std::function<int()> on_start_options;
    std::function<std::optional<std::string>(TextId title, bool save, bool must_exist)> on_choose_file;

    std::function<int()> on_write_project;
    std::function<void()> on_delete_project_file;
    std::function<void()> on_delete_page_files;
    std::function<int()> on_generate_report;

    void inserted(LinkRecord& record, std::uint32_t row) override {
        if (on_row_inserted) on_row_inserted(record, row);
    }

    void status_line(int slot, std::string_view text) override {
        if (on_status_line) on_status_line(slot, text);
    }
    void update_counters() override {
        if (on_update_counters) on_update_counters();
    }
    void update_run_controls(bool running) override {
        if (on_update_run_controls) on_update_run_controls(running);
    }
    void begin_wait_cursor() override {
        if (on_begin_wait_cursor) on_begin_wait_cursor();
    }
    void end_wait_cursor() override {
        if (on_end_wait_cursor) on_end_wait_cursor();
    }
    void set_start_text(std::string_view text) override {
        if (on_set_start_text) on_set_start_text(text);
    }
    void set_window_title(std::string_view title) override {
        if (on_set_window_title) on_set_window_title(title);
    }
    // An unset field gives nullopt rather than an empty string, so the code under test sees "no
    // field" and "empty field" as different answers.
    std::optional<std::string> url_field() override {
        if (on_url_field) return on_url_field();
        return std::nullopt;
    }
    void load_progress(const LoadTotals& totals) override {
        if (on_load_progress) on_load_progress(totals);
    }
    int open_in_browser(std::string_view target) override {
        return on_open_in_browser ? on_open_in_browser(target) : 0;
    }

    // Unlike most of the void hooks, every box shown without on_message_box answers 0, which the
    // engine receives as its reply.
    int message_box(std::string_view text, std::string_view caption, BoxKind kind) override {
        return on_message_box ? on_message_box(text, caption, kind) : 0;
    }
    int start_options() override { return on_start_options ? on_start_options() : 0; }
    // Without on_choose_file every file choice comes back as nullopt, the same value a test's
    // function returns to decline.
    std::optional<std::string> choose_file(TextId title, bool save, bool must_exist) override {
        if (on_choose_file) return on_choose_file(title, save, must_exist);
        return std::nullopt;
    }

    int write_project() override { return on_write_project ? on_write_project() : 0; }
    void delete_project_file() override {
        if (on_delete_project_file) on_delete_project_file();
    }
    void delete_page_files() override {
        if (on_delete_page_files) on_delete_page_files();
    }
    int generate_report() override { return on_generate_report ? on_generate_report() : 0; }
};

}  // namespace vt::testing
