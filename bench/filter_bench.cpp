// The filter against the floor of its own work, side by side in one run.
//
// Text: a document of many word frames read through the routine table by a
// host that only counts, against the floor: the same bytes read through the
// same kind of HostFile in 2048-byte windows with one indirect call per byte.
// Twice: the filter linked into this program against a floor whose calls
// stay in this program, and the shared library loaded with dlopen against a
// floor whose loop lies in a shared library of its own; both floors call the
// same OutChar of this program's host as the filter does.
// Tables: spreadsheets and databases of 10^3 to 10^6 cells in rows of 10 and
// of 600 cells; the cost per cell should not depend on the size.
//
// FW3_BENCH_TEXT_MIB (default 64) and FW3_BENCH_MAX_CELLS (default 1000000)
// shrink the documents for a quick check. After Google Benchmark's own table
// a summary gives the ratios against the goals (minimum over repetitions).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "documents.h"
#include "floor.h"
#include "host.h"
#include "kit/memory_file.h"

extern "C" void Fw3BenchFarFloor(HostFile *f, OutCharFn fn);

namespace fw3::bench {
namespace {

const Bytes &LargeText() {
    static const Bytes doc = TextDocument(EnvNumber("FW3_BENCH_TEXT_MIB", 64) << 20);
    return doc;
}

uint64_t MaxCells() { return EnvNumber("FW3_BENCH_MAX_CELLS", 1000000); }

// The filter through its routine table: `shared` the library loaded with
// dlopen, else the one linked into this program.
void BM_TextFilter(benchmark::State &state, bool shared) {
    kit::MemoryFile file(LargeText());
    file.logCalls = false;
    const kit::FilterApi &api = shared ? Filter() : kit::LinkedFilter();
    Counts counts;
    for (auto _ : state) {
        file.position = 0;
        counts = {};
        if (!ReadDocument(api, file.host(), counts)) state.SkipWithError("the document did not end");
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
    state.counters["chars"] = static_cast<double>(counts.chars);
    state.counters["calls"] = static_cast<double>(counts.chars + counts.other + counts.cells + counts.records);
}

// The floor: every byte of the document read through the same kind of
// HostFile in 2048-byte windows, one indirect call per byte to the host's
// OutChar, from a loop in this program or (`far`) in a shared library of
// its own.
void BM_TextFloor(benchmark::State &state, bool far) {
    kit::MemoryFile file(LargeText());
    file.logCalls = false;
    HostFile *f = file.host();
    OutCharFn fn = HostOutChar();
    Counts counts;
    uint8_t window[2048];
    for (auto _ : state) {
        file.position = 0;
        counts = {};
        CountInto(counts);
        benchmark::DoNotOptimize(fn);  // an indirect call the compiler cannot see through
        if (far) {
            Fw3BenchFarFloor(f, fn);
        } else {
            FloorRead(f, fn, window);
        }
        benchmark::DoNotOptimize(counts);
    }
    if (counts.chars != file.bytes.size()) state.SkipWithError("the floor missed bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes.size()));
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
}

enum class Table { kSpreadsheet, kDatabase, kEmptySheet, kEmptyBase, kEmptyIdSheet, kEmptyIdBase };

const Bytes &TableDoc(Table kind, uint32_t cells, uint32_t width) {
    static std::map<std::tuple<int, uint32_t, uint32_t>, std::unique_ptr<Bytes>> cache;
    auto &slot = cache[{static_cast<int>(kind), cells, width}];
    if (slot) return *slot;
    switch (kind) {
        case Table::kSpreadsheet: slot = std::make_unique<Bytes>(SpreadsheetDocument(cells, width)); break;
        case Table::kDatabase: slot = std::make_unique<Bytes>(DatabaseDocument(cells, width)); break;
        case Table::kEmptySheet: slot = std::make_unique<Bytes>(EmptyCellsDocument(cells, width, false, false)); break;
        case Table::kEmptyBase: slot = std::make_unique<Bytes>(EmptyCellsDocument(cells, width, true, false)); break;
        case Table::kEmptyIdSheet: slot = std::make_unique<Bytes>(EmptyCellsDocument(cells, width, false, true)); break;
        case Table::kEmptyIdBase: slot = std::make_unique<Bytes>(EmptyCellsDocument(cells, width, true, true)); break;
    }
    return *slot;
}

void BM_Table(benchmark::State &state, Table kind) {
    const uint32_t width = static_cast<uint32_t>(state.range(0));
    const uint32_t cells = static_cast<uint32_t>(state.range(1));
    kit::MemoryFile file(TableDoc(kind, cells, width));
    file.logCalls = false;
    const kit::FilterApi &api = Filter();
    Counts counts;
    for (auto _ : state) {
        file.position = 0;
        counts = {};
        if (!ReadDocument(api, file.host(), counts)) state.SkipWithError("the document did not end");
        benchmark::DoNotOptimize(counts);
    }
    const uint64_t expected = TableCells(cells, width);
    if (counts.cells != expected) state.SkipWithError("the host did not see every cell");
    // The cells read: every cell and field, and in a database the cells of
    // the names record, a row of cells like any other, read at each table's
    // start for the field descriptions.
    const uint64_t read = counts.cells + (kind == Table::kDatabase ? counts.descriptions : 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * read));
    state.counters["cells"] = static_cast<double>(counts.cells);
    state.counters["read"] = static_cast<double>(read);
    state.counters["bytes"] = static_cast<double>(file.bytes.size());
}

// Sizes up to FW3_BENCH_MAX_CELLS.
void TableArgs(benchmark::internal::Benchmark *b) {
    for (int64_t width : {10, 600})
        for (int64_t cells : {1000, 10000, 100000, 1000000})
            if (static_cast<uint64_t>(cells) <= MaxCells()) b->Args({width, cells});
    b->ArgNames({"width", "cells"});
}

BENCHMARK_CAPTURE(BM_TextFloor, Linked, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextFilter, Linked, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextFloor, Shared, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextFilter, Shared, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Table, Spreadsheet, Table::kSpreadsheet)->Apply(TableArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Table, Database, Table::kDatabase)->Apply(TableArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Empty cells: the rows of a table's declared grid with nothing stored, and
// rows whose every cell id marks an empty cell, in rows of 1000 cells.
void EmptyArgs(benchmark::internal::Benchmark *b) {
    for (int64_t cells : {100000, 1000000})
        if (static_cast<uint64_t>(cells) <= MaxCells()) b->Args({1000, cells});
    b->ArgNames({"width", "cells"});
}
BENCHMARK_CAPTURE(BM_Table, EmptySheet, Table::kEmptySheet)->Apply(EmptyArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Table, EmptyBase, Table::kEmptyBase)->Apply(EmptyArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Table, EmptyIdSheet, Table::kEmptyIdSheet)->Apply(EmptyArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Table, EmptyIdBase, Table::kEmptyIdBase)->Apply(EmptyArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Whether a run ended in an error: Google Benchmark 1.7 (Debian 12) says
// so in error_occurred, 1.8 and later (Debian 13) in skipped.
template <typename Run>
bool RunFailed(const Run &r) {
    if constexpr (requires { r.error_occurred; })
        return r.error_occurred;
    else
        return static_cast<int>(r.skipped) != 0;
}

// How a goal stands: met or missed; in the quick run (FW3_BENCH_QUICK=1, a
// check that the benchmarks run, on sizes too small to judge) the goal
// only, as information.
const char *Verdict(bool met) {
    static const bool quick = EnvNumber("FW3_BENCH_QUICK", 0) == 1;
    if (quick) return "information only";
    return met ? "met" : "missed";
}

// Collects every run besides reporting it, and prints the goals at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || RunFailed(r) || r.iterations == 0) continue;
            double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            std::string name = r.run_name.str();
            auto it = best_.find(name);
            if (it == best_.end() || seconds < it->second.seconds) {
                Entry e{seconds, {}};
                for (const auto &[key, counter] : r.counters) e.counters[key] = counter.value;
                best_[name] = e;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (best of the repetitions)\n");
        for (const char *how : {"Linked", "Shared"}) {
            auto floor = best_.find(std::string("BM_TextFloor/") + how + "/real_time");
            auto filter = best_.find(std::string("BM_TextFilter/") + how + "/real_time");
            if (floor == best_.end() || filter == best_.end()) continue;
            double bytes = filter->second.counters["bytes"];
            double ratio = filter->second.seconds / floor->second.seconds;
            std::printf("  text (%s): %.1f MiB, floor %.2f ms (%.2f ns/byte), filter %.2f ms (%.2f ns/byte), "
                        "filter / floor = %.3f (goal <= 1.25): %s\n",
                        how, bytes / (1 << 20), floor->second.seconds * 1e3, floor->second.seconds * 1e9 / bytes,
                        filter->second.seconds * 1e3, filter->second.seconds * 1e9 / bytes, ratio,
                        Verdict(ratio <= 1.25));
        }
        for (const char *kind : {"Spreadsheet", "Database", "EmptySheet", "EmptyBase", "EmptyIdSheet", "EmptyIdBase"}) {
            for (int width : {10, 600, 1000}) {
                std::string prefix = std::string("BM_Table/") + kind + "/width:" + std::to_string(width) + "/";
                double lo = 0, hi = 0;
                std::string line;
                for (const auto &[name, e] : best_) {
                    if (name.compare(0, prefix.size(), prefix) != 0) continue;
                    auto cells = e.counters.find("read");
                    if (cells == e.counters.end() || cells->second <= 0) continue;
                    double ns = e.seconds * 1e9 / cells->second;
                    lo = lo == 0 ? ns : std::min(lo, ns);
                    hi = std::max(hi, ns);
                    char part[96];
                    std::snprintf(part, sizeof part, " %.0f %.1f ns (%.1f M/s);", cells->second, ns, 1e3 / ns);
                    line += part;
                }
                if (lo == 0) continue;
                double spread = (hi - lo) / lo;
                std::printf("  %s width %d, per cell read:%s spread %.1f%% (goal < 20%%): %s\n", kind, width, line.c_str(),
                            spread * 100, Verdict(spread < 0.20));
            }
        }
        std::fflush(stdout);
    }

private:
    struct Entry {
        double seconds;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Entry> best_;
};

}  // namespace
}  // namespace fw3::bench

int main(int argc, char **argv) {
#if defined(FW3_COUNT_WORK)
    std::fprintf(stderr,
                 "note: the linked filter of this build counts its work (FW3_COUNT_WORK); configure with "
                 "-DFW3_COUNT_WORK=OFF, as scripts/bench.sh does, to measure the filter hosts load\n");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    fw3::bench::SummaryReporter reporter(isatty(1) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
