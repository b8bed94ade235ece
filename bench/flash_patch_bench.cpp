// Writing one 8 MiB flash partition on the simulated appliance: the
// updater's erase + write + verify of one planned row (UPDTDoPatch) against
// flashcp (mtd-utils) of the same image onto the same partition, which also
// erases, writes and verifies. Also the cost of one progress write, and how
// many of them one row makes.
//
// Needs the simulated flash: run it through bench/flash_vs_flashcp.sh, which
// starts it inside sim/sandbox with the device stand-in preloaded.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/appliance/flash.h"
#include "updater/flash.h"
#include "updater/progress.h"
#include "updater/settings.h"

namespace {

constexpr uint32_t kPartitionBytes = 8 * 1024 * 1024;
constexpr char kUpdateDir[] = "/tmp/bench-upd";
constexpr char kImage[] = "/tmp/bench-upd/zImage";

sim::FlashSpec Flash() {
    sim::FlashSpec spec = sim::ApplianceFlash();
    spec.partitions[1].size = kPartitionBytes;
    spec.partitions[1].image = sim::PatternImage("old kernel", kPartitionBytes);
    return spec;
}

std::vector<MTD_FIS_ENTRY> Directory() {
    int length = 0;
    const int count = ZELMMTDGetPartitionInfo(kMtdDirectoryDevice, nullptr, 0, &length);
    std::vector<MTD_FIS_ENTRY> records(count > 0 ? static_cast<size_t>(count) : 0);
    if (count <= 0 || ZELMMTDGetPartitionInfo(kMtdDirectoryDevice, records.data(), length, &length) != count) return {};
    return records;
}

// A fresh flash holding the old kernel and the plan that writes the new one.
bool Prepare(std::vector<MTD_FIS_ENTRY>& records) {
    static const sim::FlashSpec spec = Flash();
    if (!sim::BuildFlash(spec).empty()) return false;
    records = Directory();
    UPDTLoadMtdTables();
    return !records.empty() && UPDTInitPatchInfo(records.data(), static_cast<int>(records.size())) == 0 &&
           gMtdPatchInfo[1].fneedupdate == 1;
}

bool Setup() {
    std::filesystem::create_directories(kUpdateDir);
    std::ofstream(kImage, std::ios::binary) << sim::PatternImage("new kernel", kPartitionBytes);
    std::snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s", kUpdateDir);
    return chdir(kUpdateDir) == 0;
}

void BM_UpdaterDoPatch8MiB(benchmark::State& state) {
    std::vector<MTD_FIS_ENTRY> records;
    for (auto _ : state) {
        state.PauseTiming();
        if (!Prepare(records)) state.SkipWithError("cannot prepare the flash");
        state.ResumeTiming();
        if (UPDTDoPatch(records.data(), static_cast<int>(records.size())) != 0) state.SkipWithError("UPDTDoPatch");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPartitionBytes);
}
BENCHMARK(BM_UpdaterDoPatch8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_Flashcp8MiB(benchmark::State& state) {
    std::vector<MTD_FIS_ENTRY> records;
    char program[] = "/usr/sbin/flashcp";
    char image[sizeof(kImage)];
    std::memcpy(image, kImage, sizeof(kImage));
    char device[] = "/dev/mtd1";
    char* const argv[] = {program, image, device, nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        if (!Prepare(records)) state.SkipWithError("cannot prepare the flash");
        state.ResumeTiming();
        pid_t pid = 0;
        int status = -1;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            status != 0) {
            state.SkipWithError("flashcp");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPartitionBytes);
}
BENCHMARK(BM_Flashcp8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_ProgressWrite(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) UPDTSetProgress('P', 60 + (value++ % 40));
}
BENCHMARK(BM_ProgressWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One untimed run with the progress file turned into a pipe that counts
// the texts written to it.
long CountProgressWrites() {
    std::vector<MTD_FIS_ENTRY> records;
    if (!Prepare(records)) return -1;
    unlink(kProgressFile);
    if (mkfifo(kProgressFile, 0600) != 0) return -1;
    const int fd = open(kProgressFile, O_RDWR | O_CLOEXEC);
    long writes = 0;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;) {
            for (ssize_t i = 0; i < n; ++i) writes += buf[i] == 'P';
            if (std::memchr(buf, 'X', static_cast<size_t>(n)) != nullptr) break;
        }
    });
    const int result = UPDTDoPatch(records.data(), static_cast<int>(records.size()));
    UPDTSetProgress('X', 0);  // tells the reader that the run is over
    reader.join();
    close(fd);
    unlink(kProgressFile);
    return result == 0 ? writes : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fputs("flash_patch_bench: run it inside sim/sandbox (bench/flash_vs_flashcp.sh)\n", stderr);
        return 2;
    }
    if (!Setup()) return 1;
    std::printf("progress writes per 8 MiB row: %ld\n", CountProgressWrites());
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
