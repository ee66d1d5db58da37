// Saving and loading a project of n records (n/20 pages of 20 links): MB/s
// both ways, and the heap while loading against the loaded table's own.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "core/session.h"
#include "store/project_file.h"

namespace {

using vt::bench::heap_in_use;

// A function-local static, so every call returns the one folder that main removes at the end.
std::string folder() {
    static const std::string path = vt::bench::make_folder("project");
    return path;
}

// Every 20th record starts a new source for the following 19. For example, i = 60 gives
// d23/s4/page3.htm (60 % 37 = 23, 60 % 7 = 4, 60 / 20 = 3). Record 0 gets the literal source.
void fill(vt::Session& s, std::uint32_t n) {
    char buf[128];
    vt::Text source;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto r = vt::create_record();
        std::snprintf(buf, sizeof buf, "Page %u of the site", i);
        r->title = vt::Text(buf);
        std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u.htm", i % 37, i % 7, i);
        r->url = vt::Text(buf);
        if (i % 20 == 0) {
            std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/s%u/page%u.htm", i % 37, i % 7, i / 20);
            source = vt::Text(buf);
        }
        r->source_url = i == 0 ? vt::Text("******") : source;
        r->kind_flags = vt::LINK_PAGE | vt::LINK_RETRIEVED;
        r->state_flags = vt::STATE_TAKEN;
        r->size_text = vt::Text("12345");
        r->modified_text = vt::Text("Tue, 02 Dec 2026 10:00:00 GMT");
        s.table.append_record(std::move(r));
    }
}

// st starts zeroed, so a file stat cannot read counts as 0 MB.
double file_mb(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<double>(st.st_size) / 1e6;
}

void BM_SaveProject(benchmark::State& state) {
    vt::Session s;
    s.project.working_folder = folder();
    s.settings.project = "bench.map";
    fill(s, static_cast<std::uint32_t>(state.range(0)));
    // Each iteration writes the whole project again to the same bench.map; DoNotOptimize keeps the
    // call's result.
    for (auto _ : state) benchmark::DoNotOptimize(vt::write_project(s));
    // Measured after the loop; MB_per_s divides mb times iterations by the elapsed time.
    const double mb = file_mb(folder() + "/bench.map");
    state.counters["MB"] = mb;
    state.counters["MB_per_s"] =
        benchmark::Counter(mb * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LoadProject(benchmark::State& state) {
    {
        vt::Session s;
        s.project.working_folder = folder();
        s.settings.project = "bench.map";
        fill(s, static_cast<std::uint32_t>(state.range(0)));
        if (!vt::write_project(s)) {
            state.SkipWithError("the project file could not be written");
            return;
        }
    }
    // Returns freed memory to the system first, so the baseline reflects what is actually in use.
    malloc_trim(0);
    const std::size_t base = heap_in_use();
    std::size_t peak = 0, table = 0;
    // The peak is sampled as the loading dialog is told of progress.
    struct PeakWatch final : vt::RunView {
        std::size_t& peak;
        explicit PeakWatch(std::size_t& to) : peak(to) {}
        void load_progress(const vt::LoadTotals&) override {
            std::size_t now = heap_in_use();
            if (now > peak) peak = now;
        }
    } watch(peak);
    for (auto _ : state) {
        vt::Session s;
        s.project.working_folder = folder();
        s.settings.project = "bench.map";
        // Set before read_project so its progress reports reach the watcher.
        s.set_view(&watch);
        vt::read_project(s);
        // Heap right after loading, taken as the loaded table's footprint; it also counts toward
        // the peak.
        table = heap_in_use();
        if (table > peak) peak = table;
        state.PauseTiming();
        // Clearing is paused so only reading is timed.
        s.table.clear_table();
        state.ResumeTiming();
    }
    const double mb = file_mb(folder() + "/bench.map");
    state.counters["MB_per_s"] =
        benchmark::Counter(mb * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["table_MiB"] = static_cast<double>(table - base) / (1 << 20);
    // Ratio of peak to table growth over the baseline. For example, a 300 MiB peak against a 200
    // MiB table gives 1.5.
    state.counters["peak_over_table"] = static_cast<double>(peak - base) / static_cast<double>(table - base);
}

BENCHMARK(BM_SaveProject)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProject)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Shutdown first, then the shared folder is removed once all benchmarks are done.
    std::filesystem::remove_all(folder());
    return 0;
}
