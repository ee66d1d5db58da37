// Exporting a map of 100,000 records to each format, written to disk
// through the safe file writer as the command and the window do: the time
// of one export and its output rate.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "core/session.h"
#include "export/map_export.h"

namespace {

// The path is a function-local static, so make_folder runs once and every call returns the same
// folder; main relies on this to remove the folder the benchmarks wrote into.
std::string folder() {
    static const std::string path = vt::bench::make_folder("export");
    return path;
}

// n records in pages of 20 links: mostly pages with a date, and images,
// duplicates, external pages, broken links and mail links among them.
void fill(vt::Session& s, std::uint32_t n) {
    char buf[160];
    vt::Text source;
    s.run.start_url = "http://bench.s.h/";
    for (std::uint32_t i = 0; i < n; ++i) {
        auto r = vt::create_record();
        std::snprintf(buf, sizeof buf, "Page %u of the site, \"quoted\" & <marked>", i);
        r->title = vt::Text(buf);
        // Every 20th record starts a new source shared by the next 19. For example, i = 40 gives
        // d3/s5/page2.htm (40 % 37 = 3, 40 % 7 = 5, 40 / 20 = 2). Record 0 gets the literal source
        // instead.
        if (i % 20 == 0) {
            std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u.htm", i % 37, i % 7, i / 20);
            source = vt::Text(buf);
        }
        r->source_url = i == 0 ? vt::Text("******") : source;
        r->kind_flags = vt::LINK_PAGE | vt::LINK_RETRIEVED;
        r->state_flags = vt::STATE_TAKEN;
        // The page URL is written into buf before the switch; the mail case overwrites buf, so the
        // url assignment after the switch takes whichever was written last.
        std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u.htm?a=1&b=%u", i % 37, i % 7, i, i % 3);
        // i % 10 picks the variant: 1 image, 2 duplicate, 3 external, 4 broken, 5 mail; every
        // other remainder stays a retrieved page.
        switch (i % 10) {
        case 1: r->kind_flags = vt::LINK_IMAGE | vt::LINK_RETRIEVED; break;
        case 2: r->kind_flags |= vt::LINK_DUPLICATE; break;
        case 3: r->kind_flags |= vt::LINK_EXTERNAL; break;
        case 4:
            r->state_flags |= vt::STATE_BAD | vt::STATE_NOT_FOUND;
            // Assigning rather than OR-ing drops LINK_RETRIEVED from broken links.
            r->kind_flags = vt::LINK_PAGE;
            r->detail = vt::Text("404");
            break;
        case 5:
            std::snprintf(buf, sizeof buf, "mailto:user%u@bench.s.h", i);
            r->kind_flags = vt::LINK_MAIL | vt::LINK_EXTERNAL;
            break;
        default: break;
        }
        r->url = vt::Text(buf);
        r->size_text = vt::Text("12345");
        r->modified_text = vt::Text("Tue, 02 Dec 2026 10:00:00 GMT");
        s.table.append_record(std::move(r));
    }
}

// st starts zeroed, so a path stat cannot read adds nothing to the total.
double bytes_of(const vt::ExportOutcome& done) {
    double total = 0;
    for (const std::string& path : done.written) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        total += static_cast<double>(st.st_size);
    }
    return total;
}

void BM_Export(benchmark::State& state) {
    // The same range(1) index picks the file name, so names is listed in the order of the format
    // values 0 to 2.
    const auto format = static_cast<vt::ExportFormat>(state.range(1));
    static const char* names[] = {"map.csv", "map.json", "sitemap.xml"};
    vt::Session s;
    fill(s, static_cast<std::uint32_t>(state.range(0)));
    const std::string path = folder() + "/" + names[state.range(1)];
    double bytes = 0;
    // Each iteration rewrites the same file, and bytes keeps only the last export's size.
    for (auto _ : state) {
        const vt::ExportOutcome done = vt::export_map(s, path, format);
        if (!done.ok) state.SkipWithError("export failed");
        bytes = bytes_of(done);
    }
    state.SetLabel(names[state.range(1)]);
    state.counters["MB"] = bytes / 1e6;
    // An iteration-invariant rate multiplies bytes by the iteration count and divides by the
    // elapsed time, giving bytes written per second.
    state.counters["bytes/s"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Export)
    ->ArgsProduct({{100000}, {0, 1, 2}})
    ->ArgNames({"records", "format"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Runs after every benchmark, so all of them can share the folder until then.
    std::filesystem::remove_all(folder());
    return 0;
}
