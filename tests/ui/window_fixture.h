#pragma once
// The desktop program started in a fresh working folder, with its message
// boxes and file dialogs answered by the test.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/link_list.h"
#include "store/project_file.h"
#include "ui/desktop.h"
#include "ui/link_list_model.h"

namespace vt::testing {

inline void write_file(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), static_cast<qint64>(text.size()));
}

inline std::string read_file(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Runs the event loop until the condition holds (at most about 10 s).
inline bool wait_until(const std::function<bool()>& condition, int limit_ms = 10000) {
    for (int waited = 0; waited < limit_ms; waited += 10) {
        if (condition()) return true;
        QTest::qWait(10);
    }
    return condition();
}

// One record line of a project file.
inline std::string record_line(const std::string& url, std::int32_t kind, std::int32_t state = 0,
                               const std::string& source = "http://s.test/", const std::string& title = "") {
    LinkRecord r;
    r.title = Text(title.empty() ? url.substr(url.rfind('/') + 1) : title);
    r.url = Text(url);
    r.source_url = Text(source);
    r.size_text = Text("120");
    r.kind_flags = kind;
    r.state_flags = state;
    return format_record_line(r) + "\n";
}

inline std::string project_text(const std::string& start_url, const std::string& records, int file_names = 0) {
    return "OWNER=Vellumtrek 104\nURL=" + start_url + "\nFILENAME=" + std::to_string(file_names) + "\nBODY=\n" +
           records;
}

// The window's prompts as a test answers them: its message boxes and file
// dialogs always, the start options when the test says how (else the
// window's own dialog).
struct TestPrompts final : Prompts {
    std::vector<std::string> boxes;         // "caption: text" of every box shown
    int answer = 1;                         // to questions
    std::vector<std::string> chosen_files;  // answers of the file dialog, in turn
    std::function<int()> on_start_options;
    Prompts* window = nullptr;

    int message_box(std::string_view text, std::string_view caption, BoxKind) override {
        boxes.push_back(std::string(caption) + ": " + std::string(text));
        return answer;
    }
    std::optional<std::string> choose_file(TextId, bool, bool) override {
        if (chosen_files.empty()) return std::nullopt;
        std::string next = chosen_files.front();
        chosen_files.erase(chosen_files.begin());
        return next;
    }
    int start_options() override { return on_start_options ? on_start_options() : window->start_options(); }
};

struct Window {
    QTemporaryDir dir;
    std::string folder;
    TestPrompts ui;
    std::vector<std::string>& boxes = ui.boxes;
    int& answer = ui.answer;
    std::vector<std::string>& chosen_files = ui.chosen_files;
    std::unique_ptr<Desktop> desktop;

    explicit Window(const std::string& project = "", const std::string& settings = "state=0\n") {
        folder = dir.path().toStdString();
        write_file(folder + "/vellum.ini", settings);
        if (!project.empty()) write_file(folder + "/default.map", project);
        desktop = std::make_unique<Desktop>(folder, std::vector<std::string>{"/nonexistent/browser"});
        ui.window = &desktop->session.prompts();
        desktop->session.set_prompts(&ui);
        window().show();
        loaded = wait_until([this] { return window().windowTitle().contains(QLatin1Char('[')); });
    }
    ~Window() { desktop.reset(); }

    MainWindow& window() { return *desktop->window; }
    Session& s() { return desktop->session; }
    int rows() { return window().model->rowCount(); }
    std::vector<std::string> urls() {
        std::vector<std::string> out;
        for (int r = 0; r < rows(); ++r) out.push_back(std::string(window().model->record(r)->url.view()));
        return out;
    }
    std::string file(const std::string& name) { return read_file(folder + "/" + name); }
    // Runs `inspect` once the next modal window is up, then closes it.
    void with_modal(const std::function<void(QWidget*)>& inspect) {
        QTimer::singleShot(0, [inspect] {
            wait_until([] { return QApplication::activeModalWidget() != nullptr; }, 3000);
            QWidget* modal = QApplication::activeModalWidget();
            inspect(modal);
            if (modal) modal->close();
        });
    }

    bool loaded = false;
};

}  // namespace vt::testing
