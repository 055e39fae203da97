// What one change costs with 100, 1,000 and 10,000 stashed thoughts in the
// store, through the router with the file flushed to disk, beside the floor:
// writing and flushing a file of the same size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/atomic_file.hpp"
#include "core/router.hpp"
#include "core/store.hpp"
#include "core/store_file.hpp"
#include "core/timestamp.hpp"

namespace {

namespace fs = std::filesystem;

struct Bench {
    fs::path folder;
    brenlo::AppContext app;
    brenlo::CommandTable table = brenlo::task_commands();

    explicit Bench(int thoughts) {
        std::string pattern = (fs::temp_directory_path() / "brenlo-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        app.store = brenlo::make_store(folder / "tuvio.json");
        brenlo::AppState state;
        for (int i = 0; i < thoughts; ++i) {
            state.later_items.push_back({brenlo::new_uuid_v4(), "A stray thought number " + std::to_string(i),
                                         brenlo::ThoughtStatus::pending, brenlo::format_timestamp(brenlo::system_now()),
                                         std::nullopt});
        }
        brenlo::store::save(app, state);
        // As in the program, the first state is read before the first change
        // (the page asks for it at start), so every change below is one of many.
        call("get_state", brenlo::Json::object());
    }
    ~Bench() {
        app.store.reset();
        fs::remove_all(folder);
    }
    void call(const char* name, const brenlo::Json& args) {
        brenlo::route(table, app, name, args, [](const brenlo::Answer& answer) { benchmark::DoNotOptimize(answer); });
    }
    std::size_t file_size() const { return fs::file_size(app.store->path()); }
};

void add_later_item(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    const brenlo::Json args = {{"text", "One more thought"}};
    for (auto _ : state) bench.call("add_later_item", args);
    state.counters["file_kB"] = static_cast<double>(bench.file_size()) / 1024.0;
}

void get_state(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    const brenlo::Json args = brenlo::Json::object();
    for (auto _ : state) bench.call("get_state", args);
    state.counters["file_kB"] = static_cast<double>(bench.file_size()) / 1024.0;
}

// The floor: the same number of bytes written and flushed, nothing else.
void floor_write_and_flush(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    const std::string bytes(bench.file_size(), 'x');
    const auto target = bench.folder / "floor";
    for (auto _ : state) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
    }
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}

// The same bytes through the crash-safe path alone: temporary file, flush,
// rename, flush the folder. The gap between this and the plain floor is the
// price of never leaving a torn file.
void floor_atomic_replace(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    const std::string bytes(bench.file_size(), 'x');
    const auto target = bench.folder / "floor";
    for (auto _ : state) benchmark::DoNotOptimize(brenlo::write_file_atomically(target, bytes));
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}

#define BRENLO_BENCH(fn)                                                                                               \
    BENCHMARK(fn)                                                                                                      \
        ->Arg(100)                                                                                                     \
        ->Arg(1000)                                                                                                    \
        ->Arg(10000)                                                                                                   \
        ->Iterations(40)                                                                                               \
        ->Repetitions(7)                                                                                               \
        ->ReportAggregatesOnly(true)                                                                                   \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()

BRENLO_BENCH(add_later_item);
BRENLO_BENCH(get_state);
BRENLO_BENCH(floor_write_and_flush);
BRENLO_BENCH(floor_atomic_replace);

} // namespace

BENCHMARK_MAIN();
