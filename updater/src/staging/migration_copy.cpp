#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "../command_status.h"
#include "platform/boot.h"
#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/proc.h"
#include "platform/unique_fd.h"
#include "scratch_list.h"
#include "staging_internal.h"
#include "updater/staging.h"
#include "updater/system_partition.h"

namespace updater_staging {
namespace {
constexpr char kSourceName[] = "updater";

using platform_detail::UniqueFd;
using updater_detail::CommandStatus;

constexpr int kPatchFileSlots = 32;
constexpr size_t kDevPathSize = 32;
constexpr char kScratchList[] = "/tmp/checksum.zelm.recover";
// Beside the copy on the system partition: the new one while it is built,
// and the one it replaced until the run ends.
constexpr char kBuildSuffix[] = ".new";
constexpr char kAsideSuffix[] = ".prev";
// cp as the copy runs it: stdio on /dev/null, no lock files, a cleared
// environment, its own session, nice 0; the update directory stays its
// working directory, since the names are relative.
constexpr int kCopyFlags = PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_LOCKS | PROC_FORK_CLEAR_ENV | PROC_FORK_SETSID |
                           PROC_FORK_RESET_NICE;

std::string CopyDir(const char* szSuffix = "") {
    return std::string(kTmpRoot) + kMigrationCopyDir + szSuffix;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool MountSystemPartition() {
    char szDev[kDevPathSize] = {};
    if (ZELMDiskSysDevicePathGet(szDev, sizeof szDev) != 0 || UPDTMountRoot(szDev) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to mount root partition at %s", kTmpRoot);
        return false;
    }
    return true;
}

// Only reported: the copy goes on either way.
bool ReportRoom(const char (*names)[kPatchFileSlotSize], int count) {
    struct statfs st {};
    if (statfs(kTmpRoot, &st) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to statfs %s", kTmpRoot);
        KWOR_SYSLOG(LOG_ERR, "not enough space for backup zelm image.");
        return false;
    }
    int64_t room = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
    for (int i = 0; i < count; ++i) {
        struct stat file {};
        if (stat(names[i], &file) != 0) {
            KWOR_SYSLOG(LOG_ERR, "can't stat file %s", names[i]);
            break;
        }
        room -= static_cast<int64_t>(file.st_blocks) * 512;
    }
    if (room < 0) KWOR_SYSLOG(LOG_ERR, "not enough space.");
    return true;
}

// The directory the new copy is built in, empty.
bool PrepareBuildDir(const std::string& build, char* szCmd) {
    int status = CommandStatus(KWORCShellRun(szCmd, kCommandSize, "/bin/rm -rf %s", build));
    if (status != 0) KWOR_SYSLOG(LOG_ERR, "fail to clear zelm boot folder (%s). WEXITSTATUS()=%d", build.c_str(), status);
    errno = 0;
    status = CommandStatus(KWORCShellRun(szCmd, kCommandSize, "/bin/mkdir -p -m 0755 %s", build));
    if (status != 0 && errno != EEXIST) {
        KWOR_SYSLOG(LOG_ERR, "fail to create zelm boot folder (%s). WEXITSTATUS()=%d", build.c_str(), status);
        KWOR_SYSLOG(LOG_ERR, "fail to make zelm boot folder (%s).", build.c_str());
        return false;
    }
    return true;
}

// Each listed file and its lines of the package's list.
bool CopyFiles(const char (*names)[kPatchFileSlotSize], int count, const std::string& build, char* szCmd) {
    const UniqueFd scratch = updater_detail::CreateScratchList(kScratchList);
    if (!scratch) return false;
    const std::string fd = std::to_string(scratch.get());
    for (int i = 0; i < count; ++i) {
        // After "--": a package file named like an option is still a file.
        if (KWORCProcExecl("/bin/cp", kCopyFlags, "-f", "--", names[i], build.c_str(), nullptr) != 0) {
            KWOR_SYSLOG(LOG_ERR, "fail to backup image files. file(%s), to path(%s)", names[i], build.c_str());
            return false;
        }
        const int status =
            CommandStatus(KWORCShellRun(szCmd, kCommandSize, "/bin/grep -i -e %s %s >&%s", names[i], kCksumListName, fd));
        if (status != 0) {
            KWOR_SYSLOG(LOG_ERR, "failed to get checksum, file(%s), Error[%d]", names[i], status);
            return false;
        }
    }
    const std::string list = build + "/" + kCksumListName;
    if (KWORCProcExecl("/bin/cp", kCopyFlags, "-af", kScratchList, list.c_str(), nullptr) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to update recover patch checksum");
        return false;
    }
    return true;
}

// The complete new copy takes the place of the old one in one step; the
// old one waits beside it until the run ends.
bool InstallCopy(const std::string& build, StagingRun& run) {
    const std::string target = CopyDir();
    const std::string aside = CopyDir(kAsideSuffix);
    if (const UniqueFd dir(open(build.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); !dir || syncfs(dir.get()) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to sync %s [%m]", build.c_str());
        return false;
    }
    if (!Exists(target)) {
        if (rename(build.c_str(), target.c_str()) == 0) return true;
        KWOR_SYSLOG(LOG_ERR, "failed to rename %s to %s [%m]", build.c_str(), target.c_str());
        return false;
    }
    if (renameat2(AT_FDCWD, build.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to exchange %s and %s [%m]", build.c_str(), target.c_str());
        return false;
    }
    if (rename(build.c_str(), aside.c_str()) != 0) {
        // The new copy is in place; the old one stays under the build name.
        KWOR_SYSLOG(LOG_ERR, "failed to rename %s to %s [%m]", build.c_str(), aside.c_str());
        return true;
    }
    run.copyKeptAside = true;
    return true;
}

bool CopyOnMountedPartition(StagingRun& run) {
    char names[kPatchFileSlots][kPatchFileSlotSize] = {};
    int count = 0;
    if (ZELMSystemPatchFileGet(".", names, sizeof names, &count) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to get system patch file names");
        return false;
    }
    if (!MountSystemPartition()) return false;
    ReportRoom(names, count);
    char szCmd[kCommandSize];
    const std::string build = CopyDir(kBuildSuffix);
    // A copy still set aside, by a run or an earlier call that was never
    // ended, is older than the one in place.
    if (Exists(CopyDir(kAsideSuffix))) RemoveTree(CopyDir(kAsideSuffix));
    if (!PrepareBuildDir(build, szCmd)) return false;
    if (!CopyFiles(names, count, build, szCmd) || !InstallCopy(build, run)) {
        KWOR_SYSLOG(LOG_ERR, "fail to back up image to %s", CopyDir().c_str());
        RemoveTree(build);
        return false;
    }
    KWOR_SYSLOG(LOG_ERR, "successfully backup image for System Migration in path (%s).", CopyDir().c_str());
    return true;
}

// Ends the latest post-action; when it set a copy aside, mounts the system
// partition for fn and unmounts it afterwards.
int EndWithKeptCopy(bool (*fn)()) {
    std::optional<StagingRun>& unended = UnendedRun();
    const bool kept = unended && unended->copyKeptAside;
    unended.reset();
    if (!kept) return 0;
    const bool done = MountSystemPartition() && fn();
    UPDTUmount(kTmpRoot);
    return done ? 0 : -1;
}

}  // namespace

bool MakeMigrationCopy(StagingRun& run) {
    const bool done = CopyOnMountedPartition(run);
    UPDTUmount(kTmpRoot);
    return done;
}

}  // namespace updater_staging

using namespace updater_staging;

int UPDTMigrationCopyPutBack() {
    return EndWithKeptCopy([] {
        const std::string target = CopyDir();
        const std::string aside = CopyDir(kAsideSuffix);
        if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            KWOR_SYSLOG(LOG_ERR, "failed to put %s back [%m]", aside.c_str());
            return false;
        }
        RemoveTree(aside);  // now the copy of the failed run
        return true;
    });
}

int UPDTMigrationCopyDrop() {
    return EndWithKeptCopy([] {
        if (RemoveTree(CopyDir(kAsideSuffix)) == 0) return true;
        KWOR_SYSLOG(LOG_ERR, "remove %s fail", CopyDir(kAsideSuffix).c_str());
        return false;
    });
}
