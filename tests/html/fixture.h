#pragma once
// A session scanning one page: the page's record is in the table and held
// by slot 0, as during a mapping run.

#include <string>
#include <vector>

#include "../stub_services.h"
#include "core/run.h"
#include "core/session.h"

namespace vt::testing {

struct ScanFixture {
    Session s;
    StubServices ui{s};
    LinkRecord* page = nullptr;
    std::vector<std::string> status;

    explicit ScanFixture(const std::string& page_url = "http://s.h/a/index.htm") {
        s.run.start_url = page_url;
        s.run.run_active = 1;
        prepare_run(s);
        page = s.table.head();
        s.connections[0].link = page;
        ui.on_status_line = [this](int, std::string_view t) { status.emplace_back(t); };
    }
    // Everything but the page itself, in table order.
    std::vector<const LinkRecord*> found() const {
        std::vector<const LinkRecord*> out;
        for (const LinkRecord* r = s.table.head(); r; r = r->next)
            if (r != page) out.push_back(r);
        return out;
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const LinkRecord* r : found()) out.push_back(r->url.str());
        return out;
    }
    const LinkRecord* by_url(const std::string& url) const {
        for (const LinkRecord* r : found())
            if (r->url.view() == url) return r;
        return nullptr;
    }
};

}  // namespace vt::testing
