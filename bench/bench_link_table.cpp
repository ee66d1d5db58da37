// A whole mapping run over the link table without the network: n links on
// n/20 pages (30 % of them links to urls met before), each with its
// page-link pair key, the scheduler run to exhaustion with a new page's
// links placed whenever it hands out a page, and every taken record's
// outcome propagated. Prints time and heap per link.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "core/run.h"
#include "core/session.h"

namespace {

// Nested directories as a real site has them.
void url_of(std::uint32_t id, std::string& out) {
    char buf[96];
    int len = std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u%s", id % 37, id % 7, id,
                            id % 10 == 9 ? ".gif" : ".htm");
    out.assign(buf, static_cast<std::size_t>(len));
}

using vt::bench::heap_in_use;

struct Crawl {
    std::uint64_t placed = 0;
    std::uint64_t taken = 0;
};

Crawl crawl(std::uint32_t n, std::size_t* heap_bytes, std::unique_ptr<vt::Session>& owner) {
    owner = std::make_unique<vt::Session>();
    vt::Session& s = *owner;
    struct NewMap final : vt::Prompts {
        vt::Session& s;
        explicit NewMap(vt::Session& session) : s(session) {}
        int start_options() override {
            vt::apply_start_options(s, 0, 3);
            return 1;
        }
    } new_map(s);
    s.set_prompts(&new_map);
    s.sockets.start_socket_layer = [] { return 1; };
    std::string link;
    url_of(0, link);
    vt::begin_run(s, link);
    s.set_prompts(nullptr);  // the session outlives this function
    const vt::Text size_text("1234");

    const std::uint32_t pages = n / 20;
    std::mt19937 rng(42);
    std::uint32_t next_id = 1;
    std::vector<bool> scanned(n + 1, false);
    Crawl c;
    std::string pair;
    for (;;) {
        if (!vt::next_pending_link(s, 0)) break;
        vt::LinkRecord* r = s.connections[0].link;
        ++c.taken;
        // Which url is this? Its id is after "page".
        std::string_view u = r->url.view();
        std::uint32_t id = static_cast<std::uint32_t>(std::strtoul(u.data() + u.rfind("page") + 4, nullptr, 10));
        if (id < pages && !scanned[id] && (r->kind_flags & vt::LINK_PAGE)) {
            scanned[id] = true;
            for (int k = 0; k < 20; ++k) {
                std::uint32_t target = (rng() % 10 < 3 || next_id >= n) ? rng() % next_id : next_id++;
                url_of(target, link);
                pair.assign(u);
                pair += link;
                if (s.table.url_tree_add_if_absent(pair, -1) != 0) continue;
                auto rec = vt::create_record();
                char title[32];
                rec->title = vt::Text(std::string_view(
                    title, static_cast<std::size_t>(std::snprintf(title, sizeof title, "Page %u", target))));
                rec->url = vt::Text(link);
                rec->source_url = r->url;
                rec->kind_flags = link.back() == 'f' ? vt::LINK_IMAGE : vt::LINK_PAGE;
                vt::place_record(s, std::move(rec));
                ++c.placed;
            }
        }
        r->state_flags |= vt::STATE_TAKEN;
        r->kind_flags |= vt::LINK_RETRIEVED;
        r->size_text = size_text;
        s.table.propagate_outcome(r);
    }
    if (heap_bytes) *heap_bytes = heap_in_use();
    return c;
}

void BM_MappingRun(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Crawl last;
    std::size_t heap = 0;
    malloc_trim(0);
    const std::size_t base = heap_in_use();
    for (auto _ : state) {
        std::unique_ptr<vt::Session> session;
        last = crawl(n, &heap, session);
        state.PauseTiming();  // freeing the map is not part of mapping it
        session.reset();
        state.ResumeTiming();
    }
    const double links = static_cast<double>(last.placed + 1);
    state.counters["links"] = links;
    state.counters["taken"] = static_cast<double>(last.taken);
    state.counters["ns_per_link"] = benchmark::Counter(links * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_link"] = static_cast<double>(heap - base) / links;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_MappingRun)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MappingRun)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MappingRun)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
