// File-system queries against their floors: FSInfoGetAll for 256 tmpfs
// mount points (in table order and reversed) against one getmntent_r walk
// plus one statfs per path, and ZELMFSMkdirP of a 32-level path against one
// mkdir(2) (new path) or one stat (existing path) per level. Needs the
// sandbox: it mounts (bench/fs_bench.sh starts it there).
#include <benchmark/benchmark.h>
#include <mntent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/szlist.h"

namespace {

namespace fs = std::filesystem;

// Each mount point gets its own 64k tmpfs, so the mount table holds 256 extra entries to search.
constexpr int kMountPoints = 256;
// Counted below kTreeDir: the number directory and l1 to l31.
constexpr int kLevels = 32;
constexpr char kMountDir[] = "/tmp/fsbench/m";
constexpr char kTreeDir[] = "/tmp/fsbench/t";
// New trees are cleared away, untimed, after this many.
constexpr int kTreesPerClear = 64;

// Mounts everything on the first call and returns the same static vector afterwards. Any failed
// mount exits the process, because every FSInfoGetAll benchmark expects all 256 points.
const std::vector<std::string>& MountPoints() {
    static const std::vector<std::string> points = [] {
        std::vector<std::string> made;
        for (int i = 0; i < kMountPoints; ++i) {
            made.push_back(std::string(kMountDir) + "/" + std::to_string(i));
            fs::create_directories(made.back());
            if (mount("fsbench", made.back().c_str(), "tmpfs", 0, "size=64k") != 0) {
                std::perror(("mount " + made.back()).c_str());
                std::exit(1);
            }
        }
        return made;
    }();
    return points;
}

// Built once per benchmark, before the timed loop, so only FSInfoGetAll is measured.
platform::SzListPtr ListOf(const std::vector<std::string>& paths) {
    platform::SzListPtr list(KWORCSzListAlloc(16384));
    for (const auto& path : paths) KWORCSzListAppend(list.Address(), path.c_str());
    return list;
}

void InfoGetAll(benchmark::State& state, bool reversed) {
    // A copy, so reversing it leaves the shared static vector in table order.
    std::vector<std::string> paths = MountPoints();
    if (reversed) std::reverse(paths.begin(), paths.end());
    platform::SzListPtr list = ListOf(paths);
    for (auto _ : state) {
        FS_INFO** slots = nullptr;
        // On success, slots is an array that FSInfoGetAll allocates. Each entry is freed with
        // FSInfoFree and the array itself with std::free.
        const int count = FSInfoGetAll(list.Get(), &slots);
        if (count != kMountPoints) state.SkipWithError("not every mount point was found");
        for (int i = 0; i < kMountPoints; ++i) FSInfoFree(slots[i]);
        std::free(slots);
    }
}

void BM_FSInfoGetAll256TableOrder(benchmark::State& state) {
    InfoGetAll(state, false);
}

void BM_FSInfoGetAll256Reversed(benchmark::State& state) {
    InfoGetAll(state, true);
}

// The floor: the table read once, every path asked once.
void BM_GetmntentWalkPlusStatfs256(benchmark::State& state) {
    const std::vector<std::string>& paths = MountPoints();
    for (auto _ : state) {
        // The "e" in the mode sets close-on-exec on the stream.
        FILE* table = setmntent("/proc/mounts", "re");
        mntent entry{};
        char buffer[4096];
        int entries = 0;
        while (getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) ++entries;
        endmntent(table);
        // statfs results go unchecked. Summing f_blocks and passing the sum to DoNotOptimize keeps
        // the compiler from dropping the calls.
        uint64_t total = 0;
        for (const auto& path : paths) {
            struct statfs st {};
            statfs(path.c_str(), &st);
            total += st.f_blocks;
        }
        benchmark::DoNotOptimize(entries);
        benchmark::DoNotOptimize(total);
    }
}

// "/tmp/fsbench/t/<n>/l1/.../l31": 32 levels below kTreeDir.
std::string TreePath(long n) {
    // For example, TreePath(3) is "/tmp/fsbench/t/3/l1/l2/.../l31".
    std::string path = std::string(kTreeDir) + "/" + std::to_string(n);
    for (int level = 1; level < kLevels; ++level) path += "/l" + std::to_string(level);
    return path;
}

void ClearTrees(benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(kTreeDir);
    fs::create_directories(kTreeDir);
    state.ResumeTiming();
}

template <typename MakeTree>
void NewTrees(benchmark::State& state, MakeTree make) {
    // Every iteration uses a new n, so all 32 levels are new each time. After trees 0 to 63, n
    // reaches 64 and the trees are cleared untimed. The last remove_all leaves no trees behind.
    fs::remove_all(kTreeDir);
    fs::create_directories(kTreeDir);
    long n = 0;
    for (auto _ : state) {
        if (make(TreePath(n)) != 0) state.SkipWithError("a tree was not made");
        if (++n % kTreesPerClear == 0) ClearTrees(state);
    }
    fs::remove_all(kTreeDir);
}

void BM_MkdirPNew32(benchmark::State& state) {
    NewTrees(state, [](const std::string& path) { return ZELMFSMkdirP(path.c_str(), nullptr, 0, -1, -1, -1); });
}

// The floor: one mkdir per level, nothing else.
void BM_MkdirPerLevelNew32(benchmark::State& state) {
    NewTrees(state, [](std::string path) {
        // Skips kTreeDir itself, which already exists. With path "/tmp/fsbench/t/5/l1/...", first
        // is 15, pointing at "5". The first slash found ends "/tmp/fsbench/t/5", which is created
        // first.
        const size_t first = std::string(kTreeDir).size() + 1;
        for (size_t at = path.find('/', first); at != std::string::npos; at = path.find('/', at + 1)) {
            path[at] = '\0';
            // The lambda takes the path by value, so writing NULs into it leaves the caller's
            // string alone. It makes 31 mkdir calls here and the last one for l31, and any
            // existing level fails it.
            if (mkdir(path.c_str(), 0777) != 0) return -1;
            path[at] = '/';
        }
        return mkdir(path.c_str(), 0777);
    });
}

void BM_MkdirPExisting32(benchmark::State& state) {
    const std::string path = TreePath(0);
    // Created once, so every iteration finds all 32 levels already present.
    fs::create_directories(path);
    for (auto _ : state) {
        if (ZELMFSMkdirP(path.c_str(), nullptr, 0, -1, -1, -1) != 0) state.SkipWithError("failed");
    }
}

// The floor: one stat per level.
void BM_StatPerLevelExisting32(benchmark::State& state) {
    std::string path = TreePath(0);
    fs::create_directories(path);
    for (auto _ : state) {
        struct stat st {};
        // The search starts at index 1, which skips the root slash. It stats /tmp, /tmp/fsbench
        // and /tmp/fsbench/t, then 31 levels, and the last stat adds l31: 35 calls in all. Each
        // slash is restored, so path is intact for the next iteration.
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
            path[at] = '\0';
            stat(path.c_str(), &st);
            path[at] = '/';
        }
        stat(path.c_str(), &st);
        benchmark::DoNotOptimize(st.st_mode);
    }
}

}  // namespace

// Registered with the library's default time unit and minimum time.
BENCHMARK(BM_FSInfoGetAll256TableOrder);
BENCHMARK(BM_FSInfoGetAll256Reversed);
BENCHMARK(BM_GetmntentWalkPlusStatfs256);
BENCHMARK(BM_MkdirPNew32);
BENCHMARK(BM_MkdirPerLevelNew32);
BENCHMARK(BM_MkdirPExisting32);
BENCHMARK(BM_StatPerLevelExisting32);

int main(int argc, char** argv) {
    // Mounting and the fixed /tmp/fsbench paths are allowed only when the sandbox marker exists.
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fprintf(stderr, "fs_bench mounts file systems: run it through sim/sandbox (bench/fs_bench.sh)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
