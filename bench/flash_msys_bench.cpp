// Writing all eight partitions of the simulated eight-partition flash after
// a re-format: the updater's UPDTMSysDoPatch (format request, then one dd
// per partition through the shell) against the same eight dd commands run
// by one plain shell script on the same flash, laid out the same way. Also
// the same commands each through a shell of its own, as the updater runs
// them, which tells the cost of the shells apart from the updater's own.
//
// Needs the simulated flash: run it through bench/msys_vs_dd.sh, which
// starts it inside sim/sandbox with the device stand-in preloaded.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/appliance/flash.h"
#include "updater/flash.h"
#include "updater/settings.h"

namespace {

constexpr char kUpdateDir[] = "/tmp/bench-msys";
constexpr char kScript[] = "/tmp/bench-msys/dd8.sh";
std::vector<std::string> gCommands;  // the script's eight lines

// The appliance's eight-partition layout with an image for every
// partition; the kernel's outgrows its partition, so the write re-formats.
constexpr UPDT_PATCH_INFO kRows[kMSysPartitionCount] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0, 1},  {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0, 1},          {"vendor", "vendor", 0, 0, 0, 0, 0, 0, 1},
    {"RedBoot Config", "config", 0, 0, 0, 0, 0, 0, 1}, {"FIS Directory", "directory", 0, 0, 0, 0, 0, 0, 1},
    {"sysconf", "sysconf", 0, 0, 0, 0, 0, 0, 1},       {"spare", "spare", 0, 0, 0, 0, 0, 0, 1},
};
constexpr uint32_t kImageUnits[kMSysPartitionCount] = {12, 200, 300, 2, 2, 1, 40, 100};

std::array<MTD_FIS_ENTRY, kMSysPartitionCount> gRecords;
uint64_t gImageBytes = 0;

// A fresh flash and the plan that re-formats it.
bool Prepare() {
    static const sim::FlashSpec spec = sim::EightPartitionFlash();
    if (!sim::BuildFlash(spec).empty() || UPDTLoadMSysTables(kRows, kMSysPartitionCount) != 0 ||
        UPDTMSysGetPartitionInfo(gRecords.data()) != kMSysPartitionCount) {
        return false;
    }
    return UPDTMSysInitPatchInfo(gRecords.data(), kMSysPartitionCount) == 0 && gMtdPatchInfo[1].balance < 0;
}

bool Setup() {
    std::filesystem::create_directories(kUpdateDir);
    std::snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s", kUpdateDir);
    if (chdir(kUpdateDir) != 0) return false;
    std::ofstream script(kScript);
    for (int i = 0; i < kMSysPartitionCount; ++i) {
        const uint32_t bytes = kImageUnits[i] * kMSysUnitSize - 7;
        std::ofstream(kRows[i].szFile, std::ios::binary) << sim::PatternImage(kRows[i].szPart, bytes);
        gImageBytes += bytes;
        gCommands.push_back("/bin/dd if=\"" + std::string(kUpdateDir) + "/" + kRows[i].szFile + "\" of=\"/dev/mtd" +
                            std::to_string(i) + "\" bs=16384");
        script << gCommands.back() << " || exit 1\n";
    }
    return static_cast<bool>(script.flush());
}

void BM_UpdaterMSysDoPatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!Prepare()) state.SkipWithError("cannot prepare the flash");
        int formatted = 0;
        state.ResumeTiming();
        if (UPDTMSysDoPatch(gRecords.data(), kMSysPartitionCount, &formatted) != 0 || formatted != 1) {
            state.SkipWithError("UPDTMSysDoPatch");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gImageBytes));
}
BENCHMARK(BM_UpdaterMSysDoPatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The same layout as the updater's re-format makes, untimed.
bool PrepareFormatted() {
    std::array<uint32_t, kMSysPartitionCount> units{};
    if (!Prepare() || ErrUPDTAdjustPartitionSize(gMtdPatchInfo, kMSysPartitionCount) != 0) return false;
    for (int k = 0; k < kMSysPartitionCount; ++k) units[k] = (gMtdPatchInfo[k].size + kMSysUnitSize - 1) / kMSysUnitSize;
    return UPDTMSysFormat(units.data(), kMSysPartitionCount) == 0;
}

void BM_ShellScriptDd(benchmark::State& state) {
    char shell[] = "/bin/sh";
    char script[sizeof(kScript)];
    std::snprintf(script, sizeof(script), "%s", kScript);
    char* const argv[] = {shell, script, nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        if (!PrepareFormatted()) state.SkipWithError("cannot prepare the flash");
        state.ResumeTiming();
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            status != 0) {
            state.SkipWithError("the dd script");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gImageBytes));
}
BENCHMARK(BM_ShellScriptDd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_ShellPerCommandDd(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!PrepareFormatted()) state.SkipWithError("cannot prepare the flash");
        state.ResumeTiming();
        for (const std::string& command : gCommands) {
            if (std::system(command.c_str()) != 0) state.SkipWithError("dd");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gImageBytes));
}
BENCHMARK(BM_ShellPerCommandDd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fputs("flash_msys_bench: run it inside sim/sandbox (bench/msys_vs_dd.sh)\n", stderr);
        return 2;
    }
    if (!Setup()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
