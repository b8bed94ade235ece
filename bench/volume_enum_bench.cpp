// Enumerating every volume, ZELMVolumeMountVolAllEnum(0, 15, 0), over 64
// mounted volumes of all four locations on a host that is no cluster storage
// node, against the floor the work implies: one read of the volume table
// plus, per volume, one walk of "/proc/mounts" with getmntent_r and one
// statfs.
//
// Needs the simulated appliance's mounts: run it through
// bench/volume_enum.sh, which starts it inside sim/sandbox.
#include <benchmark/benchmark.h>
#include <mntent.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/volume.h"
#include "sim/appliance/identity.h"
#include "sim/appliance/volumes.h"

namespace {

// 40 + 8 + 8 + 8 = 64 volumes.
constexpr int kInternal = 40, kExpansion = 8, kUsb = 8, kEsata = 8;  // 64 volumes
constexpr int kAllLocations = VOLUME_LOC_INTERNAL | VOLUME_LOC_EUNIT | VOLUME_LOC_USB | VOLUME_LOC_ESATA;

sim::VolumeSpec Volume(const std::string& mountPoint, const char* location) {
    sim::VolumeSpec volume;
    volume.mountPoint = mountPoint;
    volume.location = location;
    // Each volume is 1 MiB.
    volume.sizeBytes = 1024 * 1024;
    return volume;
}

// Table order is not number order, so the sort has work to do.
std::string LayOut() {
    sim::VolumeLayout layout;
    // Internal volumes go in from /volume40 down to /volume1.
    for (int i = kInternal; i >= 1; --i) layout.volumes.push_back(Volume("/volume" + std::to_string(i), "loc-internal"));
    for (int i = 1; i <= kExpansion; ++i) layout.volumes.push_back(Volume("/volumeX" + std::to_string(i), "loc-eunit"));
    // USB and eSATA mount points are folders below the volume name, such as /volumeUSB1/usbshare.
    for (int i = 1; i <= kUsb; ++i) layout.volumes.push_back(Volume("/volumeUSB" + std::to_string(i) + "/usbshare", "loc-usb"));
    for (int i = 1; i <= kEsata; ++i) {
        layout.volumes.push_back(Volume("/volumeSATA" + std::to_string(i) + "/satashare", "loc-esata"));
    }
    std::string result = sim::LayOutVolumes(layout);
    // The cluster storage layout is written only when the volumes were laid out; its error, if
    // any, becomes the result.
    if (result.empty()) result = sim::LayOutClusterStorage({"no", true, "cluster-7", "1"});
    return result;
}

void BM_VolumeMountVolAllEnum(benchmark::State& state) {
    size_t volumes = 0;
    for (auto _ : state) {
        // The result is a list linked through pNext; it is counted by walking it and freed within
        // the same iteration.
        VOLUME_INFO* list = ZELMVolumeMountVolAllEnum(0, kAllLocations, 0);
        volumes = 0;
        for (const VOLUME_INFO* v = list; v != nullptr; v = v->pNext) ++volumes;
        ZELMVolumeInfoListFree(list);
    }
    // Only the last iteration's count is checked, after timing ends.
    if (volumes != kInternal + kExpansion + kUsb + kEsata) state.SkipWithError("not every volume came back");
    state.counters["volumes"] = static_cast<double>(volumes);
}
BENCHMARK(BM_VolumeMountVolAllEnum)->Unit(benchmark::kMicrosecond);

// The mount points of the table, read once.
std::vector<std::string> ReadTableMountPoints() {
    std::vector<std::string> mountPoints;
    // With no table the vector stays empty, the floor then finds no volume and reports the run as
    // failed.
    FILE* table = std::fopen(sim::kVolumeTablePath, "r");
    if (table == nullptr) return mountPoints;
    char* line = nullptr;
    size_t capacity = 0;
    char dev[128], mountPoint[128];
    while (getline(&line, &capacity, table) >= 0) {
        // Widths of 127 fit the 128-byte buffers with the terminator; lines with fewer than two
        // fields are skipped.
        if (std::sscanf(line, "%127s %127s", dev, mountPoint) == 2) mountPoints.emplace_back(mountPoint);
    }
    std::free(line);
    std::fclose(table);
    return mountPoints;
}

void BM_Floor(benchmark::State& state) {
    uint64_t bytes = 0;
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        // The table is read again each iteration, so its cost is part of the floor.
        for (const std::string& mountPoint : ReadTableMountPoints()) {
            FILE* mounts = setmntent("/proc/mounts", "r");
            mntent entry;
            char buffer[4096];
            bool mounted = false;
            // The whole of /proc/mounts is walked for each volume with no early stop, so 64
            // volumes mean 64 full walks per iteration.
            while (getmntent_r(mounts, &entry, buffer, sizeof buffer) != nullptr) {
                if (std::strcmp(entry.mnt_dir, mountPoint.c_str()) == 0) mounted = true;
            }
            endmntent(mounts);
            struct statfs st {};
            if (mounted && statfs(mountPoint.c_str(), &st) == 0) {
                // Free space available to unprivileged users, summed and kept alive through
                // DoNotOptimize.
                bytes += static_cast<uint64_t>(st.f_bavail) * st.f_bsize;
                ++found;
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    if (found != kInternal + kExpansion + kUsb + kEsata) state.SkipWithError("not every volume was found");
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fprintf(stderr, "volume_enum_bench mounts volumes: run it through bench/volume_enum.sh\n");
        return 1;
    }
    if (const std::string error = LayOut(); !error.empty()) {
        std::fprintf(stderr, "cannot lay out the volumes: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
