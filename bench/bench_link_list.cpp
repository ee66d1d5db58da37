// The link list over a large table: rebuilding the list, inserting one row
// during a run with the model attached, and asking for a screenful of cells.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include <memory>

#include "core/link_list.h"
#include "core/run.h"
#include "ui/link_list_model.h"

namespace {

// Every source is an earlier record's url. i % 20 == 1 starts a group pointing at page i / 20: i =
// 1 gives d0/page0.htm (record 0), and i = 21 gives d1/page1.htm (record 1). Record 0 keeps the
// literal initial source.
std::unique_ptr<vt::Session> big_session(std::uint32_t n) {
    auto s = std::make_unique<vt::Session>();
    char buf[128];
    vt::Text source("******");
    for (std::uint32_t i = 0; i < n; ++i) {
        auto r = vt::create_record();
        std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/page%u.htm", i % 37, i);
        r->url = vt::Text(buf);
        r->title = vt::Text("A page");
        if (i % 20 == 1) {
            std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/page%u.htm", (i / 20) % 37, i / 20);
            source = vt::Text(buf);
        }
        r->source_url = source;
        r->kind_flags = vt::LINK_PAGE | vt::LINK_RETRIEVED;
        s->table.append_record(std::move(r));
    }
    return s;
}

// With range(1) set, the model is shown in the window's table view, whose
// own reaction to each change is then measured too.
std::unique_ptr<QTableView> view_of(benchmark::State& state, vt::LinkListModel& model) {
    // Returning null leaves the model without a view; otherwise the unique_ptr keeps the view
    // alive for the whole timed loop.
    if (state.range(1) == 0) return nullptr;
    auto view = std::make_unique<QTableView>();
    vt::configure_link_view(view.get(), &model);
    // Gives the offscreen view a fixed size before it is shown.
    view->resize(1000, 600);
    view->show();
    return view;
}

// The model is attached before the loop, so the timed clear and rebuild include the model's
// handling of those changes.
void BM_RebuildList(benchmark::State& state) {
    auto s = big_session(static_cast<std::uint32_t>(state.range(0)));
    vt::LinkListModel model(*s);
    model.attach();
    auto view = view_of(state, model);
    for (auto _ : state) {
        vt::clear_link_list(*s);
        vt::rebuild_link_list(*s);
    }
    // Row count after the last rebuild, as a check that the list was filled.
    state.counters["rows"] = model.rowCount();
}

void BM_InsertRowDuringARun(benchmark::State& state) {
    auto s = big_session(static_cast<std::uint32_t>(state.range(0)));
    vt::LinkListModel model(*s);
    model.attach();
    // The list is built once, untimed; each iteration then adds one row to it.
    vt::rebuild_link_list(*s);
    auto view = view_of(state, model);
    std::uint32_t i = 0;
    char buf[96];
    for (auto _ : state) {
        auto r = vt::create_record();
        std::snprintf(buf, sizeof buf, "http://bench.s.h/new/%u.htm", i);
        r->url = vt::Text(buf);
        // Multiplying by 7919 modulo n spreads successive inserts across the table. For example, i
        // = 1 names page7919 in d1.
        std::snprintf(buf, sizeof buf, "http://bench.s.h/d%u/page%u.htm", i % 37,
                      (i * 7919) % static_cast<std::uint32_t>(state.range(0)));
        r->source_url = vt::Text(buf);  // into the middle of the table
        r->kind_flags = vt::LINK_PAGE;
        // Rows accumulate: with 20000 iterations the table ends 20000 records larger.
        vt::place_record(*s, std::move(r));
        ++i;
    }
    state.counters["rows"] = model.rowCount();
}

void BM_ScreenfulOfCells(benchmark::State& state) {
    auto s = big_session(static_cast<std::uint32_t>(state.range(0)));
    vt::LinkListModel model(*s);
    model.attach();
    vt::rebuild_link_list(*s);
    // Each iteration reads 40 rows by 4 columns, that is 160 cells, from the current top.
    int top = 0;
    for (auto _ : state) {
        for (int row = top; row < top + 40; ++row)
            for (int c = 0; c < 4; ++c) benchmark::DoNotOptimize(model.data(model.index(row, c), Qt::DisplayRole));
        // Stepping by 7919 modulo rowCount - 40 moves the window far each time while keeping all
        // 40 rows inside the list. This needs more than 40 rows.
        top = (top + 7919) % (model.rowCount() - 40);
    }
}

// Each million-row rebuild is timed exactly three times, once without a view and once with one.
BENCHMARK(BM_RebuildList)->Args({1000000, 0})->Args({1000000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRowDuringARun)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenfulOfCells)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed, so views can be shown without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
