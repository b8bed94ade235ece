// The high-availability configuration's reads: HAConfGet answered from a
// warm cache and with a cold one, and HAGetEnabledIfList, against the floor
// of one KWORCFileGetKeyValue of the same key; HAConfLoadAll against one
// KWORCFileGetPair of the same file.
//
// It writes the library's fixed paths, so it runs only inside the simulated
// appliance (bench/ha_conf_bench.sh starts it there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ha/conf.h"
#include "ha/status.h"
#include "platform/keyvalue.h"

namespace {

constexpr char kKey[] = "ha_hostname";  // near the start of both files
constexpr char kLastKey[] = "mac1_11";   // the last line of both files

// A configuration with every key of the table: 30 single keys and the 132
// family keys, two interfaces enabled.
void WriteConfiguration() {
    std::filesystem::create_directories(std::filesystem::path(kHAConfPath).parent_path());
    FILE* out = std::fopen(kHAConfPath, "w");
    for (const HAConfKey& row : HA_CONF_KEYS) {
        if (row.type < static_cast<int>(kHAConfFirstFamily)) {
            std::fprintf(out, "%s=\"%s-value\"\n", row.name, row.name);
            continue;
        }
        for (int i = 0; i < kHAConfFamilySize; ++i) {
            const bool flag = row.type == HA_CONF_HA_IF_ENABLED || row.type == HA_CONF_HA_BOND_IF_ENABLED;
            std::fprintf(out, "%s%d=\"%s\"\n", row.name, i, flag ? (i == 0 ? "true" : "false") : "v");
        }
    }
    std::fclose(out);
}

// The cache as a long-running system has it: every cached key read once.
void WarmCache() {
    std::remove(kHAConfCachePath);
    char value[kHAConfValueSize];
    for (unsigned type = 0; type <= kHAConfLastRealType; ++type) {
        const int count = type >= kHAConfFirstFamily ? kHAConfFamilySize : 1;
        for (int i = 0; i < count; ++i) HAConfGet(static_cast<int>(type), i, value, sizeof value);
    }
}

void BM_FloorGetKeyValue(benchmark::State& state) {
    char value[kHAConfValueSize];
    for (auto _ : state) benchmark::DoNotOptimize(KWORCFileGetKeyValue(kHAConfPath, kKey, value, sizeof value, 0));
}
BENCHMARK(BM_FloorGetKeyValue);

void BM_FloorGetKeyValueLast(benchmark::State& state) {
    char value[kHAConfValueSize];
    for (auto _ : state) benchmark::DoNotOptimize(KWORCFileGetKeyValue(kHAConfPath, kLastKey, value, sizeof value, 0));
}
BENCHMARK(BM_FloorGetKeyValueLast);

void BM_ConfGetWarm(benchmark::State& state) {
    WarmCache();
    char value[kHAConfValueSize];
    for (auto _ : state) {
        if (HAConfGet(HA_CONF_HA_HOSTNAME, 0, value, sizeof value) != 0) state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ConfGetWarm);

void BM_ConfGetWarmLast(benchmark::State& state) {
    WarmCache();
    char value[kHAConfValueSize];
    for (auto _ : state) {
        if (HAConfGet(HA_CONF_MAC1, 11, value, sizeof value) != 0) state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ConfGetWarmLast);

void BM_ConfGetCold(benchmark::State& state) {
    char value[kHAConfValueSize];
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(kHAConfCachePath);
        state.ResumeTiming();
        if (HAConfGet(HA_CONF_HA_HOSTNAME, 0, value, sizeof value) != 0) state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ConfGetCold);

void BM_EnabledIfList(benchmark::State& state) {
    WarmCache();
    HAIfInfo list[kHAIfListSize];
    for (auto _ : state) {
        if (HAGetEnabledIfList(list, kHAIfListSize) != 2) state.SkipWithError("wrong list");
    }
}
BENCHMARK(BM_EnabledIfList);

void BM_FloorGetPair(benchmark::State& state) {
    for (auto _ : state) {
        platform::SzHashPtr pairs(KWORCSzHashAlloc(kHAConfValueSize));
        benchmark::DoNotOptimize(KWORCFileGetPair(kHAConfPath, pairs.Address()));
    }
}
BENCHMARK(BM_FloorGetPair);

void BM_ConfLoadAll(benchmark::State& state) {
    HAConfInfo record{};
    for (auto _ : state) {
        if (HAConfLoadAll(&record) != 0) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_ConfLoadAll);

}  // namespace

int main(int argc, char** argv) {
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fprintf(stderr, "%s writes the appliance's fixed paths: run it through sim/sandbox\n", argv[0]);
        return 1;
    }
    WriteConfiguration();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
