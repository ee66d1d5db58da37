// Scanning pages, admission included: MB_per_s is the figure to watch.

#include <benchmark/benchmark.h>

#include <string>

#include "core/run.h"
#include "html/scanner.h"

namespace {

std::string make_page(int references) {
    std::string page = "<html><head><title>A generated page &amp; its links</title></head><body>\n";
    const std::size_t target = 250000;
    const std::size_t per_ref = (target - 200) / static_cast<std::size_t>(references);
    for (int i = 0; i < references; ++i) {
        const std::size_t start = page.size();
        switch (i % 4) {
        case 0:
            page += "<a href=\"dir" + std::to_string(i % 17) + "/page" + std::to_string(i) + ".htm\">Page " +
                    std::to_string(i) + "</a>\n";
            break;
        case 1:
            page += "<img src=\"img/pic" + std::to_string(i) + ".gif\" alt=\"Picture " + std::to_string(i) + "\">\n";
            break;
        case 2:
            page += "<A HREF=\"http://other" + std::to_string(i % 5) + ".s.h/x" + std::to_string(i) +
                    ".html\"><b>External</b> &eacute;</A>\n";
            break;
        default: page += "<a href=\"../up/file" + std::to_string(i) + ".zip\">File</a>\n"; break;
        }
        // Ordinary text up to the reference's share of the page.
        static const std::string filler = "Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; more. ";
        for (std::size_t k = 0; page.size() - start < per_ref; k = (k + 1) % filler.size()) page += filler[k];
        page += "<p>";
    }
    page += "</body></html>\n";
    // Exactly the page size: filler taken off the end of the text, or added.
    if (page.size() > target) page.resize(target);
    while (page.size() < target) page += ' ';
    return page;
}

// Anchors without link text, closed or not, with few distinct targets: a
// page that made an earlier scanner quadratic.
std::string make_empty_anchors(bool closed) {
    std::string page = "<html><head><title>Anchors</title></head><body>\n";
    for (int i = 0; page.size() < 249000; ++i)
        page += "<a class=\"x\" href=\"p" + std::to_string(i % 100) + ".htm#s" + std::to_string(i % 7) + "\">" +
                (closed ? "</a>\n" : "\n");
    page += "</body></html>\n";
    return page;
}

// A long page (2 MB) of ordinary text with a few links, past the old cut.
std::string make_long_page() {
    std::string page = "<html><head><title>Long</title></head><body>\n";
    static const std::string filler =
        "<p id=\"p\">Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; more.</p>\n";
    for (int i = 0; page.size() < 2000000; ++i) {
        page += filler;
        if (i % 500 == 0) page += "<a href=\"deep" + std::to_string(i) + ".htm\">Deep</a>\n";
    }
    page += "</body></html>\n";
    return page;
}

std::string page_for(int arg) {
    if (arg == -1) return make_empty_anchors(true);
    if (arg == -2) return make_empty_anchors(false);
    if (arg == -3) return make_long_page();
    return make_page(arg);
}

void BM_ScanPage(benchmark::State& state) {
    const std::string page = page_for(static_cast<int>(state.range(0)));
    long admitted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<vt::Session>();
        s->run.start_url = "http://s.h/a/index.htm";
        s->run.run_active = 1;
        s->settings.start2 = 3;
        s->run.scope_base = vt::derive_scope_base(*s->run.start_url, 3);
        vt::prepare_run(*s);
        s->connections[0].link = s->table.head();
        state.ResumeTiming();
        vt::scan_page(*s, 0, page);
        admitted = s->table.total_links() - 1;
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["admitted"] = static_cast<double>(admitted);
    state.counters["MB_per_s"] = benchmark::Counter(
        static_cast<double>(page.size()) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Arguments: references on a 250,000-byte page; -1 closed and -2 unclosed
// anchors without text; -3 a 2 MB page.
BENCHMARK(BM_ScanPage)->Arg(250)->Arg(1000)->Arg(2000)->Arg(-1)->Arg(-2)->Arg(-3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
