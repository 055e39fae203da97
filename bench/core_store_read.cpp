// What reading the store file costs with 100, 1,000 and 10,000 stashed
// thoughts: the store's reader, which also finds keys named twice, beside the
// library's own parse of the same bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/json_read.hpp"
#include "core/store.hpp"
#include "core/store_file.hpp"
#include "core/store_read.hpp"
#include "core/timestamp.hpp"

namespace {

namespace fs = std::filesystem;

// A store file of the given number of thoughts in a folder of its own, with its text also held in
// memory. Each benchmark builds one before its timed loop, so generating and saving the thoughts
// is not measured.
struct Store {
    fs::path folder;
    fs::path file;
    std::string bytes;

    explicit Store(int thoughts) {
        std::string pattern = (fs::temp_directory_path() / "brenlo-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the pattern must be a modifiable
        // string.
        folder = ::mkdtemp(pattern.data());
        file = folder / "tuvio.json";
        brenlo::AppContext app;
        app.store = brenlo::make_store(file);
        brenlo::AppState state;
        for (int i = 0; i < thoughts; ++i) {
            state.later_items.push_back({brenlo::new_uuid_v4(), "A stray thought number " + std::to_string(i),
                                         brenlo::ThoughtStatus::pending, brenlo::format_timestamp(brenlo::system_now()),
                                         std::nullopt});
        }
        brenlo::store::save(app, state);
        // Read back from disk rather than rendered again, so the parsers that work from memory get
        // exactly what the save wrote.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    ~Store() { fs::remove_all(folder); }
};

// Starts from the path, while the two benchmarks below start from bytes already in memory.
void read_store_file(benchmark::State& state) {
    const Store store(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brenlo::read_store_file(store.file));
}

void read_json(benchmark::State& state) {
    const Store store(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brenlo::read_json(store.bytes));
}

// The floor: the library's parse, which keeps the last of two equal keys.
void library_parse(benchmark::State& state) {
    const Store store(static_cast<int>(state.range(0)));
    // With no callback and exceptions off, malformed text would give a discarded value instead of
    // a throw.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(store.bytes, nullptr, false));
}

// No iteration count is fixed, so the library picks one for each size; seven repetitions of three
// sizes make 21 runs per function, reported only as aggregates.
#define BRENLO_BENCH(fn)                                                                                               \
    BENCHMARK(fn)->Arg(100)->Arg(1000)->Arg(10000)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(                  \
        benchmark::kMillisecond)

BRENLO_BENCH(read_store_file);
BRENLO_BENCH(read_json);
BRENLO_BENCH(library_parse);

} // namespace

BENCHMARK_MAIN();
