// Writing the report of a large table: n records in n/20 page groups.
// Prints the time and the MB/s of HTML written.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "core/session.h"
#include "report/report.h"

namespace {

namespace fs = std::filesystem;

// From record 1 on, sources point at record i / 20's url. i = 21 gives d1/s1/page1.htm, which is
// record 1's url; record 0 keeps the literal initial source.
void fill(vt::Session& s, std::uint32_t n) {
    char buf[128];
    vt::Text source("******");
    for (std::uint32_t i = 0; i < n; ++i) {
        auto r = vt::create_record();
        std::snprintf(buf, sizeof buf, "Page %u of the generated site", i);
        r->title = vt::Text(buf);
        std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u.htm", i % 37, i % 7, i);
        r->url = vt::Text(buf);
        if (i % 20 == 1) {
            std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u.htm", (i / 20) % 37, (i / 20) % 7, i / 20);
            source = vt::Text(buf);
        }
        r->source_url = source;
        // Indexed by i % 7: pages at 0 and 1, image 2, file 3, external page 4, mail 5, cgi 6. For
        // example, i = 11 gives 4, an external page.
        static const std::int32_t kinds[] = {
            vt::LINK_PAGE, vt::LINK_PAGE, vt::LINK_IMAGE, vt::LINK_FILE, vt::LINK_PAGE | vt::LINK_EXTERNAL,
            vt::LINK_MAIL, vt::LINK_CGI};
        r->kind_flags = kinds[i % 7] | vt::LINK_RETRIEVED;
        // Records 3, 53, 103 and so on, one in fifty, are marked broken.
        r->state_flags = i % 50 == 3 ? vt::STATE_BAD | vt::STATE_NOT_FOUND | vt::STATE_TAKEN : vt::STATE_TAKEN;
        r->size_text = vt::Text("2345");
        s.table.append_record(std::move(r));
    }
}

// Sums only .htm files directly in the folder; subfolders are not walked.
double folder_mb(const std::string& folder) {
    double bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".htm") bytes += static_cast<double>(entry.file_size());
    return bytes / 1e6;
}

void BM_Report(benchmark::State& state) {
    // A fresh folder per benchmark instance, removed at its end.
    const std::string folder = vt::bench::make_folder("report");
    vt::Session s;
    s.project.working_folder = folder;
    fill(s, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vt::generate_report(s));
    const double mb = folder_mb(folder);
    state.counters["MB"] = mb;
    state.counters["MB_per_s"] =
        benchmark::Counter(mb * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // An inverted rate gives seconds per record; for example, 1,000,000 records in 2 s gives 2e-6.
    state.counters["ns_per_record"] =
        benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(folder);
}

// Two table sizes with fixed iteration counts; the larger is run once.
BENCHMARK(BM_Report)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
