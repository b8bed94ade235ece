// The checksum list and the eMMC boot-image update on the simulated
// appliance, each against the plainest way to do the same work:
//   - ZELMCksumVerify over an 8, a 16 and a 1 MiB image and 200 small files,
//     against a shell loop that runs the checksum program once per file (the
//     floor: the verifier runs it once per file too);
//   - backup, install and verify of those images (ZELMBootBackupPatch,
//     ZELMBootInstallPatch, ZELMBootVerifyPatch) against a plain script of
//     the same cp, grep and cksum commands.
//
// Run it through bench/emmc_vs_script.sh, which starts it inside sim/sandbox.
#include <benchmark/benchmark.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cksum.h"
#include "sim/appliance/cksum_list.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/tools.h"
#include "updater/emmc.h"
#include "updater/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;
constexpr int kSmallFiles = 200;
constexpr char kListDir[] = "/tmp/bench-list";
constexpr char kUpdateDir[] = "/tmp/bench-upd";
constexpr char kVolume[] = "/tmp/bench-volume";

// Writes the bytes in binary mode and truncates any earlier content. The temporary stream closes
// at the end of the statement, so the file is complete before the next call. A failure to open the
// file is not reported.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns the script's exit code when the shell exited normally. It returns -1 whenever the status
// shows no normal exit, for example death by a signal.
int Shell(const std::string& script) {
    const int status = std::system(script.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The three images, as the package brings them.
void PutImages(const std::string& dir, const std::string& seed, bool packageNames) {
    Put(dir + "/zImage", sim::PatternImage(seed + " kernel", 8 * kMiB));
    // The package calls the ramdisk rd.bin, while the partition and the list fixture call it
    // rd.gz. The seed gives the "old", "new" and "list" images different contents.
    Put(dir + (packageNames ? "/rd.bin" : "/rd.gz"), sim::PatternImage(seed + " ramdisk", 16 * kMiB));
    Put(dir + "/vendor", sim::PatternImage(seed + " vendor", 1 * kMiB));
}

// Both checksum benchmarks use this order: the three images under the partition's names, then
// small0 to small199, 203 names in all.
std::vector<std::string> ListedFiles() {
    std::vector<std::string> files = {"zImage", "rd.gz", "vendor"};
    for (int i = 0; i < kSmallFiles; ++i) files.push_back("small" + std::to_string(i));
    return files;
}

bool SetUpList() {
    // The function-local static builds the fixture once per process. Later calls from either
    // checksum benchmark return the first result without rewriting anything, so a failed setup
    // stays failed.
    static const bool ready = [] {
        fs::create_directories(kListDir);
        PutImages(kListDir, "list", false);
        std::vector<sim::CksumEntry> entries;
        for (const auto& file : ListedFiles()) {
            // Only the small files, 4096 bytes each, are written here; the three images came from
            // PutImages just above.
            if (file.starts_with("small")) Put(std::string(kListDir) + "/" + file, sim::PatternImage(file, 4096));
            entries.push_back({file, ""});
        }
        return sim::WriteCksumList(kListDir, entries, true).empty();
    }();
    return ready;
}

void BM_CksumVerify(benchmark::State& state) {
    // Calling SkipWithError before the loop means the loop body runs no iterations.
    if (!SetUpList()) state.SkipWithError("cannot write the list");
    for (auto _ : state) {
        // Any nonzero result ends the run as an error once the current iteration finishes.
        if (ZELMCksumVerify(kListDir) != 0) state.SkipWithError("the list does not verify");
    }
}
BENCHMARK(BM_CksumVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_CksumShellLoop(benchmark::State& state) {
    if (!SetUpList()) state.SkipWithError("cannot write the list");
    // The script is built once, outside the timed loop. It names the same 203 files in one
    // for-loop, and "|| exit 1" stops at the first file cksum rejects.
    std::string script = std::string("cd ") + kListDir + " && for f in";
    for (const auto& file : ListedFiles()) script += " " + file;
    script += "; do /usr/bin/cksum -o 3 \"$f\" || exit 1; done > /dev/null";
    for (auto _ : state) {
        if (Shell(script) != 0) state.SkipWithError("the loop failed");
    }
}
BENCHMARK(BM_CksumShellLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The boot partition with the old images, the package with the new ones.
bool SetUpBoot() {
    // Built once, like SetUpList. If the mount fails, the static stays false and both boot
    // benchmarks skip.
    static const bool ready = [] {
        fs::create_directories(kBootMountPoint);
        // A 96 MiB tmpfs stands as the boot partition; the three images take 25 MiB of it.
        if (mount("bench-boot", kBootMountPoint, "tmpfs", 0, "size=96m") != 0) return false;
        fs::create_directories(kUpdateDir);
        fs::create_directories(kVolume);
        PutImages(kUpdateDir, "new", true);
        Put(std::string(kUpdateDir) + "/VERSION",
            "unique=\"zelm_armada_z9\"\nmajorversion=\"7\"\nminorversion=\"0\"\nbuildphase=\"1\"\n"
            "productversion=\"7.0\"\nbuildnumber=\"41890\"\nextractsize=5000\npackageextractsize=\"3000\"\n"
            "indexdbextractsize=\"12\"\nzelmhdpackimgextractsize=\"900\"\n");
        fs::create_directories("/etc.defaults");
        Put("/etc.defaults/VERSION",
            "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"2\"\nproductversion=\"6.2.3\"\nbuildnumber=\"25556\"\n");
        Put("/etc.defaults/zelminfo.conf", "unique=\"zelm_armada_z9\"\nsupport_emmc_boot=\"yes\"\n");
        // These updater globals point at the package directory and the volume. snprintf truncates
        // to the buffers' size.
        std::snprintf(gszUpdaterDir, sizeof gszUpdaterDir, "%s", kUpdateDir);
        std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", kVolume);
        // The working directory matters because BM_BootScript uses relative names (zImage, rd.bin,
        // checksum.zelm) from the package directory. The list maps the package's rd.bin to the
        // partition's rd.gz.
        return chdir(kUpdateDir) == 0 &&
               sim::WriteCksumList(kUpdateDir, {{"zImage", ""}, {"rd.bin", "rd.gz"}, {"vendor", ""}}, true).empty();
    }();
    return ready;
}

// The old images back on the partition, no backup and no scratch list.
void ResetBoot() {
    // Puts the old images back under the partition's names and removes the backup directory and
    // kBootScratchList, so every iteration starts from the same state. Both boot benchmarks call
    // it untimed.
    PutImages(kBootMountPoint, "old", false);
    fs::remove_all(std::string(kVolume) + "/zelmb@ckup");
    fs::remove(kBootScratchList);
}

void BM_BootUpdate(benchmark::State& state) {
    if (!SetUpBoot()) state.SkipWithError("cannot set up the boot partition");
    for (auto _ : state) {
        state.PauseTiming();
        ResetBoot();
        // Each iteration gets a fresh copy of UPDT_BOOT_PATCH_TABLE, because the patch calls take
        // the rows non-const. Whatever they write into the rows does not carry over to the next
        // iteration.
        UPDT_PATCH_INFO table[kBootPatchRows];
        std::copy(std::begin(UPDT_BOOT_PATCH_TABLE), std::end(UPDT_BOOT_PATCH_TABLE), table);
        if (ZELMBootInitPatch(table, kBootPatchRows) != 0) state.SkipWithError("init");
        state.ResumeTiming();
        // The three steps run in this order and short-circuit: a failed backup skips install and
        // verify.
        if (ZELMBootBackupPatch(table, kBootPatchRows) != 0 || ZELMBootInstallPatch(table, kBootPatchRows, 0) != 0 ||
            ZELMBootVerifyPatch(kBootMountPoint) != 0) {
            state.SkipWithError("the update failed");
        }
    }
}
BENCHMARK(BM_BootUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_BootScript(benchmark::State& state) {
    if (!SetUpBoot()) state.SkipWithError("cannot set up the boot partition");
    const std::string boot = kBootMountPoint;
    const std::string backup = std::string(kVolume) + "/zelmb@ckup";
    // With set -e, the script stops at its first failing command. It copies the old images to the
    // backup, clears and then refills the scratch list (">>" appends, so the rm keeps lines from
    // piling up), and copies rd.bin onto rd.gz. It then puts the list on the partition, syncs and
    // checksums.
    const std::string script =
        "set -e; /bin/mkdir -p " + backup +
        "; for f in zImage rd.gz vendor; do cp -f " + boot + "/$f " + backup + "; done"
        "; /bin/rm -f /tmp/checksum.zelm.tmp"
        "; for p in zImage rd.gz vendor; do /bin/grep -i -e $p checksum.zelm >> /tmp/checksum.zelm.tmp; done"
        "; /bin/cp -f zImage " + boot + "/zImage; /bin/cp -f rd.bin " + boot + "/rd.gz; /bin/cp -f vendor " + boot +
        "/vendor; /bin/cp -f /tmp/checksum.zelm.tmp " + boot + "/checksum.zelm; /bin/sync"
        "; for f in zImage rd.gz vendor; do /usr/bin/cksum -o 3 " + boot + "/$f; done > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        // Only ResetBoot is untimed; the script builds its own backup and scratch list in the
        // timed part.
        ResetBoot();
        state.ResumeTiming();
        if (Shell(script) != 0) state.SkipWithError("the script failed");
    }
}
BENCHMARK(BM_BootScript)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
    // The fixed /tmp paths, the /etc.defaults files and the mount are touched only when the
    // sandbox marker exists.
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fprintf(stderr, "emmc_bench writes fixed paths: run it through bench/emmc_vs_script.sh\n");
        return 1;
    }
    // InstallTools reports an error as a non-empty string, and the benchmarks do not start.
    if (const std::string error = sim::InstallTools(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
