// What every high-availability operation pays first: HAIsRunning with the
// marker present against one stat(2), and with no marker and the
// configuration saying yes against two plain key reads; then one boost and
// restore pair of a storage worker.
//
// Writes the fixed paths ("/tmp/.ha.running", "/etc.defaults/zelminfo.conf"),
// so it runs only inside sim/sandbox (bench/ha_state.sh starts it there). The
// out-of-memory files are regular files bound over the process's own, as a
// process without the capability to lower them cannot boost for real.
#include <benchmark/benchmark.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ha/ha.h"
#include "platform/keyvalue.h"

namespace {

constexpr char kWorkerName[] = "zelmscgi_ZELM.Core.Storage.bench";

bool WriteFile(const char* path, const char* text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* out = std::fopen(path, "w");
    return out != nullptr && std::fputs(text, out) >= 0 && std::fclose(out) == 0;
}

void RunningMarker(bool present) {
    std::filesystem::remove(kHANotRunningMarker);
    if (present) {
        WriteFile(kHARunningMarker, "");
    } else {
        std::filesystem::remove(kHARunningMarker);
    }
}

void BM_StatFloor(benchmark::State& state) {
    RunningMarker(true);
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(stat(kHARunningMarker, &st));
}
BENCHMARK(BM_StatFloor);

void BM_IsRunningWithMarker(benchmark::State& state) {
    RunningMarker(true);
    for (auto _ : state) benchmark::DoNotOptimize(HAIsRunning());
}
BENCHMARK(BM_IsRunningWithMarker);

void BM_TwoKeyReadsFloor(benchmark::State& state) {
    RunningMarker(false);
    char value[512];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KWORCFileGetKeyValue("/etc.defaults/zelminfo.conf", "support_ha", value, 512, 0));
        benchmark::DoNotOptimize(KWORCFileGetKeyValue("/etc/zelminfo.conf", "runha", value, 512, 0));
    }
}
BENCHMARK(BM_TwoKeyReadsFloor);

void BM_IsRunningFromConfiguration(benchmark::State& state) {
    RunningMarker(false);
    for (auto _ : state) benchmark::DoNotOptimize(HAIsRunning());
    if (HAIsRunning() != 1) state.SkipWithError("the configuration did not say yes");
}
BENCHMARK(BM_IsRunningFromConfiguration);

void BM_BoostAndRestore(benchmark::State& state) {
    RunningMarker(true);
    for (auto _ : state) {
        ha::PriorityBoost boost;
        if (!boost.boosted()) {
            state.SkipWithError("not boosted");
            break;
        }
    }
}
BENCHMARK(BM_BoostAndRestore);

bool BindOomFiles() {
    const std::string proc = "/proc/" + std::to_string(getpid()) + "/";
    for (const char* name : {"oom_score_adj", "oom_adj"}) {
        const std::string file = std::string("/tmp/bench_") + name;
        if (!WriteFile(file.c_str(), "0\n") ||
            mount(file.c_str(), (proc + name).c_str(), nullptr, MS_BIND, nullptr) != 0) {
            std::perror(name);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fputs("ha_priority_bench: run it inside sim/sandbox (bench/ha_state.sh)\n", stderr);
        return 2;
    }
    // The boost is for storage workers only: start again under a worker's name.
    if (std::strcmp(argv[0], kWorkerName) != 0) {
        argv[0] = const_cast<char*>(kWorkerName);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    if (!WriteFile("/etc.defaults/zelminfo.conf", "support_ha=\"yes\"\n") ||
        !WriteFile("/etc/zelminfo.conf", "runha=\"yes\"\n") || !BindOomFiles()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
