// The post-action of a full update on the simulated appliance against the
// plainest script of the same work, one package on one ext4 volume:
//   - with -x: the system-migration copy (about 20 MiB of package files with
//     their checksum lines), "hda1.tgz" unpacking to 256 MiB with xz, the
//     archive's one-line list, and the moves; the script runs the same cp,
//     grep, xz -cd, cksum -o 3 and mv;
//   - the move path (no room to decompress): the same with mv of the archive.
// The counter progress_writes_per_s is the progress file's rewrites per
// second while the archive unpacks.
//
// Run it through bench/staging_vs_script.sh, which starts it inside sim/sandbox.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/appliance/disk.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/package.h"
#include "sim/appliance/tools.h"
#include "updater/modes.h"
#include "updater/progress.h"
#include "updater/settings.h"
#include "updater/staging.h"
#include "updater/version.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr char kVolume[] = "/volume1";
constexpr char kUpdateDir[] = "/volume1/mev@lo";

int Shell(const std::string& script) {
    const int status = std::system(script.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

UPDT_PATCH_VERSION gPatch{};

bool SetUp() {
    static const bool ready = [] {
        if (!sim::InstallTools().empty()) return false;
        if (!sim::BuildDisk({.node = "/dev/sda1", .sizeBytes = 128 * kMiB, .fs = sim::DiskFs::kExt4}).empty()) return false;
        if (!sim::BuildDisk({.node = "/dev/md2", .sizeBytes = 1536 * kMiB, .fs = sim::DiskFs::kExt4, .mountPoint = kVolume})
                 .empty()) {
            return false;
        }
        sim::PackageSpec spec;
        spec.dir = kUpdateDir;
        spec.systemBytes = 256 * kMiB;
        spec.packagesBytes = 8 * kMiB;
        // About 20 MiB of files for the system-migration copy, with the images.
        for (int i = 0; i < 4; ++i) {
            spec.extraFiles.push_back({"firmware" + std::to_string(i), sim::PatternImage("fw" + std::to_string(i), 4608 * 1024)});
        }
        if (!sim::MakePackage(spec).empty()) return false;
        std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", kVolume);
        std::snprintf(gszUpdaterDir, sizeof gszUpdaterDir, "%s", kUpdateDir);
        int err = 0;
        if (UPDTGetPatchVersion(kUpdateDir, &gPatch, &err) != 0) return false;
        // The package's own writes must not slow the first measured run.
        Shell("sync");
        return chdir(kUpdateDir) == 0;
    }();
    return ready;
}

// The package as it was before a run: what was moved comes back, the staged names go.
void Restore() {
    Shell("cd /volume1 && rm -rf ZelmUpgrade.tar checksum.zelm sas_fw_upgrade_tool.old && "
          "for n in ZelmUpgrade.tar.gz:hda1.tgz ZelmUpgradePackages:packages ZelmUpgradeIndexdb.txz:indexdb.txz "
          "ZelmUpgradeZelmhdpackImg.txz:zelmhdpack_img.txz sas_fw_upgrade_tool:sas_fw_upgrade_tool; do "
          "[ -e \"${n%%:*}\" ] && mv -f \"${n%%:*}\" \"mev@lo/${n#*:}\"; done; sync");
}

// Rewrites of the progress file per second while `running`.
class ProgressCounter {
public:
    void Start() {
        done_ = false;
        writes_ = 0;
        start_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this] {
            timespec last{};
            while (!done_) {
                struct stat st {};
                if (stat(kProgressFile, &st) == 0 &&
                    (st.st_mtim.tv_sec != last.tv_sec || st.st_mtim.tv_nsec != last.tv_nsec)) {
                    last = st.st_mtim;
                    ++writes_;
                }
                usleep(5000);
            }
        });
    }
    double Stop() {
        done_ = true;
        thread_.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        return writes_ / seconds;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> writes_{0};
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
};

void RunPostAction(benchmark::State& state, bool decompress) {
    if (!SetUp()) {
        state.SkipWithError("cannot build the appliance");
        return;
    }
    UPDT_PATCH_VERSION patch = gPatch;
    // No room to decompress: the need is past any volume.
    if (!decompress) patch.packageextractsize = int64_t{1} << 50;
    UpdateOptions opts;
    opts.fAlwaysDecompress = decompress;
    double rate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Restore();
        ProgressCounter counter;
        state.ResumeTiming();
        if (decompress) counter.Start();
        const int result = UPDTPostAction(opts, &patch);
        Shell("sync");
        state.PauseTiming();
        if (decompress) rate = counter.Stop();
        if (result != 0) state.SkipWithError("the post-action failed");
        UPDTMigrationCopyDrop();
        state.ResumeTiming();
    }
    // Every benchmark carries the column (the CSV report needs it in each row).
    state.counters["progress_writes_per_s"] = rate;
}

// The same commands, as plainly as a script runs them.
void RunScript(benchmark::State& state, bool decompress) {
    if (!SetUp()) {
        state.SkipWithError("cannot build the appliance");
        return;
    }
    const std::string copy =
        "cd /volume1/mev@lo && mkdir -p /tmpRoot && mount /dev/sda1 /tmpRoot && rm -rf /tmpRoot/.zelm/patch && "
        "mkdir -p -m 0755 /tmpRoot/.zelm/patch && rm -f /tmp/checksum.zelm.recover && "
        "for f in VERSION zImage rd.bin vendor sas_fw_upgrade_tool firmware0 firmware1 firmware2 firmware3; do "
        "cp -f -- \"$f\" /tmpRoot/.zelm/patch && grep -i -e \"$f\" checksum.zelm >> /tmp/checksum.zelm.recover "
        "|| exit 1; done && cp -af /tmp/checksum.zelm.recover /tmpRoot/.zelm/patch/checksum.zelm && umount /tmpRoot";
    const std::string archive = decompress ? "xz -cd hda1.tgz > /volume1/ZelmUpgrade.tar && cd /volume1 && "
                                             "cksum -o 3 ZelmUpgrade.tar > checksum.zelm && cd /volume1/mev@lo"
                                           : "mv -f hda1.tgz /volume1/ZelmUpgrade.tar.gz && cd /volume1 && "
                                             "cksum -o 3 ZelmUpgrade.tar.gz > checksum.zelm && cd /volume1/mev@lo";
    const std::string moves =
        "mv -f packages /volume1/ZelmUpgradePackages && mv -f indexdb.txz /volume1/ZelmUpgradeIndexdb.txz && "
        "mv -f zelmhdpack_img.txz /volume1/ZelmUpgradeZelmhdpackImg.txz && "
        "mv -f sas_fw_upgrade_tool /volume1/sas_fw_upgrade_tool && sync";
    for (auto _ : state) {
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        if (Shell(copy + " && " + archive + " && " + moves) != 0) state.SkipWithError("the script failed");
    }
    state.counters["progress_writes_per_s"] = 0;  // no progress file: the column for the CSV report
}

void BM_PostActionDecompress(benchmark::State& state) { RunPostAction(state, true); }
void BM_ScriptDecompress(benchmark::State& state) { RunScript(state, true); }
void BM_PostActionMove(benchmark::State& state) { RunPostAction(state, false); }
void BM_ScriptMove(benchmark::State& state) { RunScript(state, false); }

// Each pair in the same conditions: the script first, then the post-action.
BENCHMARK(BM_ScriptDecompress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PostActionDecompress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ScriptMove)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PostActionMove)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
