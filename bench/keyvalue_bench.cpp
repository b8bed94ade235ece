// Key=value files: reading and setting one key in files of 10 to 100,000
// lines, against the floors of a plain getline scan and a plain copy with
// sync and rename; and the string hash's set and get at 10^2 to 10^4 keys.
//
// Runs on the host, so its files live in a private folder that is removed
// at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/keyvalue.h"
#include "platform/szhash.h"

namespace {

// Folder made by main before any benchmark runs; FileOf builds every data file path under it, and
// main removes it with everything inside at exit.
std::string gDir;

// Line i of every file holds key "setting_i", so the last line of a 1000-line file holds
// "setting_999", the key the get and set benchmarks use.
std::string KeyOf(int64_t i) {
    return "setting_" + std::to_string(i);
}

// A file of `lines` lines; the key read and set is on the last one, so every
// operation scans the whole file.
const std::string& FileOf(int64_t lines) {
    // One path per line count, so each file is written once per process and shared by every
    // benchmark run with that argument; a linear search is enough for the three sizes.
    static std::vector<std::pair<int64_t, std::string>> made;
    for (const auto& [count, path] : made) {
        if (count == lines) return path;
    }
    std::string path = gDir + "/lines" + std::to_string(lines) + ".conf";
    FILE* out = std::fopen(path.c_str(), "w");
    // Lines look like setting_3="value number 3", value quoted, one per line.
    for (int64_t i = 0; i < lines; ++i) std::fprintf(out, "%s=\"value number %lld\"\n", KeyOf(i).c_str(), static_cast<long long>(i));
    std::fclose(out);
    made.emplace_back(lines, path);
    return made.back().second;
}

void Lines(benchmark::internal::Benchmark* b) {
    // The same three sizes for the floors and the library calls, so each pair can be compared row
    // by row.
    b->Arg(10)->Arg(1000)->Arg(100000);
}

void BM_GetlineFloor(benchmark::State& state) {
    const std::string& path = FileOf(state.range(0));
    char* line = nullptr;
    size_t capacity = 0;
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "r");
        size_t bytes = 0;
        // getline returns -1 at end of file; the byte sum goes to DoNotOptimize so the reading
        // loop is kept. The line buffer grows once and is reused across iterations.
        for (ssize_t n; (n = getline(&line, &capacity, in)) >= 0;) bytes += static_cast<size_t>(n);
        std::fclose(in);
        benchmark::DoNotOptimize(bytes);
    }
    std::free(line);
}
BENCHMARK(BM_GetlineFloor)->Apply(Lines);

void BM_GetKeyValue(benchmark::State& state) {
    const std::string& path = FileOf(state.range(0));
    // range(0) - 1 is the last line's index: for 100000 lines the key is "setting_99999".
    const std::string key = KeyOf(state.range(0) - 1);
    char value[64];
    for (auto _ : state) {
        // A result of zero or less counts as not found and marks the run as failed; 64 bytes hold
        // the longest value these files carry, "value number 99999" with its quotes.
        if (KWORCFileGetKeyValue(path.c_str(), key.c_str(), value, sizeof value, 0) <= 0) state.SkipWithError("not found");
    }
}
BENCHMARK(BM_GetKeyValue)->Apply(Lines);

// What any crash-safe rewrite costs: copy line by line, sync, rename.
void BM_RewriteFloor(benchmark::State& state) {
    const std::string& path = FileOf(state.range(0));
    // The temporary file sits beside the original, so rename replaces it within one file system.
    const std::string temp = path + ".floor";
    char* line = nullptr;
    size_t capacity = 0;
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "r");
        FILE* out = std::fopen(temp.c_str(), "w");
        for (ssize_t n; (n = getline(&line, &capacity, in)) >= 0;) std::fwrite(line, 1, static_cast<size_t>(n), out);
        // fflush moves stdio's buffer into the kernel before fsync, and fsync comes before rename
        // so the renamed file's data is on disk; getline keeps each newline, so the copy is byte
        // for byte and later benchmarks see the same lines.
        std::fflush(out);
        fsync(fileno(out));
        std::fclose(out);
        std::rename(temp.c_str(), path.c_str());
        // The input is closed only after the rename; the open stream still reads the file it was
        // opened on.
        std::fclose(in);
    }
    std::free(line);
}
BENCHMARK(BM_RewriteFloor)->Apply(Lines);

void BM_SetKeyValue(benchmark::State& state) {
    const std::string& path = FileOf(state.range(0));
    const std::string key = KeyOf(state.range(0) - 1);
    int64_t round = 0;
    for (auto _ : state) {
        // Round 1 writes "first", round 2 "second", and so on, so each call changes the value
        // instead of writing the one already there.
        const char* value = (++round & 1) != 0 ? "first" : "second";
        if (KWORCFileSetKeyValue(path.c_str(), key.c_str(), value, nullptr) != 1) state.SkipWithError("not set");
    }
}
BENCHMARK(BM_SetKeyValue)->Apply(Lines);

std::vector<std::string> HashKeys(int64_t n) {
    std::vector<std::string> keys;
    // For i = 3 the key is "ha_setting_23757" (3 × 7919 = 23757).
    for (int64_t i = 0; i < n; ++i) keys.push_back("ha_setting_" + std::to_string(i * 7919 % 1000003));
    return keys;
}

void BM_SzHashSet(benchmark::State& state) {
    const std::vector<std::string> keys = HashKeys(state.range(0));
    for (auto _ : state) {
        // A new table each pass, so every pass times inserting all n keys starting from an empty
        // hash; the SzHashPtr releases it at the end of the pass.
        platform::SzHashPtr hash(KWORCSzHashAlloc(0));
        for (const auto& key : keys) KWORCSzHashSetValue(hash.Address(), key.c_str(), "value");
        benchmark::DoNotOptimize(hash->nEntry);
    }
    // Items are iterations times n, so the reported rate is per key set.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SzHashSet)->RangeMultiplier(10)->Range(100, 10000);

void BM_SzHashGet(benchmark::State& state) {
    const std::vector<std::string> keys = HashKeys(state.range(0));
    // The table is filled once before timing; each iteration times one lookup, and next cycles
    // 0..n-1 and back to 0.
    platform::SzHashPtr hash(KWORCSzHashAlloc(0));
    for (const auto& key : keys) KWORCSzHashSetValue(hash.Address(), key.c_str(), "value");
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KWORCSzHashGetValue(hash.Get(), keys[next].c_str()));
        next = next + 1 == keys.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SzHashGet)->RangeMultiplier(10)->Range(100, 10000);

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array.
    char dir[] = "/tmp/keyvalue_bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gDir = dir;
    benchmark::Initialize(&argc, argv);
    int status = 0;
    // Bad arguments still go through Shutdown and the folder removal below, only with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        status = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    // The error_code overload keeps a failed removal from throwing at exit.
    std::error_code ignored;
    std::filesystem::remove_all(gDir, ignored);
    return status;
}
