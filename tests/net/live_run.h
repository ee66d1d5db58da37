#pragma once
// A whole run on the real platform: the event loop drives the slots until
// the run ends or the bound passes.

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "../stub_services.h"
#include "core/run.h"
#include "net/slots.h"
#include "platform/platform.h"

namespace vt::testing {

struct LiveRun {
    Session s;
    StubServices ui{s};
    Platform platform{[this](const Message& m) { handle_message(s, m); }};
    std::vector<std::vector<std::string>> lines = std::vector<std::vector<std::string>>(kSlotCount);

    explicit LiveRun(long timeout_ms = 20) {
        platform.install(s.sockets);
        s.settings.timeout = timeout_ms;
        s.settings.newwin = 0;
        ui.on_start_options = [this] {
            apply_start_options(s, 0, 3);
            return 1;
        };
        ui.on_status_line = [this](int slot, std::string_view t) {
            for (int i = 0; i < kSlotCount; ++i)
                if (slot == -1 || slot == i) lines[static_cast<std::size_t>(i)].emplace_back(t);
        };
    }
    // Starts a new map and lets the event loop run until the run ends.
    bool map(const std::string& url, int seconds = 20) {
        if (!begin_run(s, url)) return false;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!s.run.run_active) loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        return !s.run.run_active;
    }
    bool saw(int slot, const std::string& text) const {
        const auto& l = lines[static_cast<std::size_t>(slot)];
        return std::find(l.begin(), l.end(), text) != l.end();
    }
    LinkRecord* record(const std::string& url) {
        for (LinkRecord* r = s.table.head(); r; r = r->next)
            if (r->url.view() == url) return r;
        return nullptr;
    }
};

}  // namespace vt::testing
