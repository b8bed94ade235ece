#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/atomic_file.h"
#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"
#include "platform/keyvalue.h"
#include "platform/proc.h"
#include "platform/unique_fd.h"
#include "staging_internal.h"
#include "updater/progress.h"
#include "updater/settings.h"
#include "wait_child.h"

namespace updater_staging {
namespace {
constexpr char kSourceName[] = "updater";

using platform_detail::UniqueFd;

constexpr int64_t kVolumeHeadroomKB = 10240;
constexpr int kProgressTickMs = 900;  // under a second, whatever the write costs
constexpr int kProgressCeiling = 70;  // the moves after the archive take "C" from here
constexpr size_t kPathPartSize = 256;
constexpr size_t kListLineSize = 256;
constexpr char kCksumOption[] = "-o";
constexpr char kCksumIsoCrc[] = "3";

// a + b, or nothing when it overflows.
bool AddKB(int64_t a, int64_t b, int64_t* sum) {
    return !__builtin_add_overflow(a, b, sum);
}

// Decompress (true) or move: -x, else room for everything the archive and
// the packages unpack to, with headroom.
bool ChooseDecompress(const UPDT_PATCH_VERSION& patch, bool fAlwaysDecompress) {
    if (fAlwaysDecompress) return true;
    int64_t need = 0;
    const bool fits = AddKB(patch.extractsize, patch.packageextractsize, &need) &&
                      AddKB(need, patch.indexdbextractsize, &need) && AddKB(need, patch.zelmhdpackimgextractsize, &need);
    if (!fits || need <= 0) {
        KWOR_SYSLOG(LOG_ERR, "Bad parameters %lld", static_cast<long long>(fits ? need : -1));
        return false;
    }
    struct statfs st {};
    if (statfs(gszVolumePath, &st) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to statfs %s [%m]", gszVolumePath);
        return false;
    }
    const unsigned __int128 freeKB =
        static_cast<unsigned __int128>(st.f_bsize) * static_cast<unsigned __int128>(st.f_bavail) / 1024;
    int64_t wanted = 0;
    if (!AddKB(need, kVolumeHeadroomKB, &wanted)) {
        KWOR_SYSLOG(LOG_ERR, "Bad parameters %lld", static_cast<long long>(need));
        return false;
    }
    if (static_cast<unsigned __int128>(wanted) <= freeKB) return true;
    KWOR_SYSLOG(LOG_ERR, "Require %llu KB > free space %llu KB", static_cast<unsigned long long>(wanted),
                static_cast<unsigned long long>(std::min<unsigned __int128>(freeKB, std::numeric_limits<uint64_t>::max())));
    return false;
}

bool MoveArchive(StagingRun& run, std::string* pArchive) {
    KWOR_SYSLOG(LOG_ERR, "Move hda1.tgz to %s", kStagedNames[kTarGzRow].szStaged);
    char szCmd[kCommandSize];
    if (KWORCShellFormat(szCmd, sizeof szCmd, "/bin/mv -f %s/hda1.tgz %s/ZelmUpgrade.tar.gz", gszUpdaterDir,
                         gszVolumePath) < 0 ||
        UPDTExecute(szCmd) != 0) {
        KWOR_SYSLOG(LOG_ERR, "UPDTExecute(%s) fail.", szCmd);
        return false;
    }
    run.moved[kTarGzRow] = true;
    *pArchive = OnVolume(kStagedNames[kTarGzRow].szStaged);
    return true;
}

// "C" from the archive's size so far against what it unpacks to, up to 70;
// an unknown or broken size never divides.
int DecompressProgress(const std::string& archive, int64_t extractKB, off_t* pLastSize) {
    struct stat st {};
    if (stat(archive.c_str(), &st) == 0) {
        *pLastSize = st.st_size;
    } else if (errno != ENOENT) {
        KWOR_SYSLOG(LOG_ERR, "failed to stat %s, err=%m", archive.c_str());
    }
    if (extractKB <= 0) return 0;
    const __int128 percent = static_cast<__int128>(*pLastSize / 1024) * 100 / extractKB;
    const __int128 value = percent * 7 / 10;
    return static_cast<int>(std::clamp<__int128>(value, 0, kProgressCeiling));
}

// While it lives, a member of the decompressor's group whose parent dies
// becomes a child of this process rather than of init, so that this
// process can wait for every member of the group.
class OrphanAdopter {
public:
    OrphanAdopter() {
        prctl(PR_GET_CHILD_SUBREAPER, &was_);
        prctl(PR_SET_CHILD_SUBREAPER, 1UL);
    }
    OrphanAdopter(const OrphanAdopter&) = delete;
    OrphanAdopter& operator=(const OrphanAdopter&) = delete;
    ~OrphanAdopter() { prctl(PR_SET_CHILD_SUBREAPER, static_cast<unsigned long>(was_)); }

private:
    int was_ = 0;
};

// Kills the decompressor's whole group and waits until none of it is
// left: the shell and xz (whatever became of the child that started them)
// would otherwise go on writing into an archive that is about to be removed
// and fill the volume a retry needs. Every member is a child of this
// process by now, or becomes one as its parent dies.
void EndGroup(pid_t pgid) {
    kill(-pgid, SIGKILL);
    while (waitpid(-pgid, nullptr, 0) > 0 || errno == EINTR) {
    }
}

[[noreturn]] void RunDecompressor(const std::string& archive) {
    setpgid(0, 0);
    char szCmd[kCommandSize];
    if (KWORCShellFormat(szCmd, sizeof szCmd, "/usr/bin/xz -cd %s > %s", InUpdaterDir("hda1.tgz"), archive) >= 0 &&
        UPDTExecute(szCmd) == 0) {
        _exit(0);
    }
    KWOR_SYSLOG(LOG_ERR, "UPDTExecute(%s) fail.", szCmd);
    _exit(1);
}

// Waits for the decompressor, writing progress at least once a second and
// ending as soon as it does. True when it exited with 0; otherwise its
// group is gone on return.
bool WaitDecompressor(pid_t pid, const std::string& archive, int64_t extractKB) {
    off_t lastSize = 0;
    const int status = updater_detail::WaitChildTicking(
        pid, [&] { UPDTSetProgress('C', DecompressProgress(archive, extractKB, &lastSize)); });
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (status == -1) {
        KWOR_SYSLOG(LOG_ERR, "failed to wait for the decompressor [%m]");
    } else {
        KWOR_SYSLOG(LOG_ERR, "decompression of hda1.tgz ended with status 0x%x", status);
    }
    EndGroup(pid);
    return false;
}

bool DecompressArchive(const UPDT_PATCH_VERSION& patch, StagingRun& run, std::string* pArchive) {
    KWOR_SYSLOG(LOG_ERR, "Decompress hda1.tgz to ZelmUpgrade.tar");
    const std::string archive = OnVolume(kStagedNames[kTarRow].szStaged);
    // The wait needs the child's status: an ignored SIGCHLD would reap it unseen.
    struct sigaction dfl {}, old {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &old);
    const OrphanAdopter adopter;
    const int pid = KWORCProcFork();
    if (pid < 0) {
        KWOR_SYSLOG(LOG_ERR, "KWORCProcFork fail[0x%04X %s:%d]", KWORCErrGet(),
                    KWORCErrFileGet() != nullptr ? KWORCErrFileGet() : "", KWORCErrLineGet());
        sigaction(SIGCHLD, &old, nullptr);
        return false;
    }
    if (pid == 0) RunDecompressor(archive);
    setpgid(pid, pid);
    run.produced[kTarRow] = true;  // whatever it wrote is this run's
    const bool done = WaitDecompressor(pid, archive, patch.extractsize);
    sigaction(SIGCHLD, &old, nullptr);
    if (done) *pArchive = archive;
    return done;
}

// Back to the directory kept at construction on every way out.
class ReturnToDir {
public:
    ReturnToDir() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ReturnToDir(const ReturnToDir&) = delete;
    ReturnToDir& operator=(const ReturnToDir&) = delete;
    ~ReturnToDir() {
        if (!returned_ && fd_) (void)!fchdir(fd_.get());
    }
    bool Kept() const { return static_cast<bool>(fd_); }
    bool Return() {
        returned_ = true;
        return fchdir(fd_.get()) == 0;
    }

private:
    UniqueFd fd_;
    bool returned_ = false;
};

// The checksum of a large archive takes seconds: the progress is written
// again at least once a second meanwhile, so readers see the run alive.
void WaitForOutput(FILE* out) {
    pollfd ready{fileno(out), POLLIN, 0};
    while (poll(&ready, 1, kProgressTickMs) == 0 || (ready.revents == 0 && errno == EINTR)) {
        UPDTSetProgress('C', kProgressCeiling);
    }
}

// The last line cksum printed, or false when it failed or printed none.
bool ChecksumLine(const char* szBase, std::string* pLine) {
    FILE* out = KWORCProcPopen(kCksumProgram, "r", kCksumOption, kCksumIsoCrc, szBase, nullptr);
    if (out == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "cksum popen failed!");
        return false;
    }
    WaitForOutput(out);
    char line[kListLineSize];
    bool any = false;
    while (KWORCProcFgets(line, sizeof line, out) != nullptr) {
        *pLine = line;
        any = true;
    }
    const int status = KWORCProcPclose(out);
    if (!pLine->empty() && pLine->back() == '\n') pLine->pop_back();
    if (!any || pLine->empty() || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        KWOR_SYSLOG(LOG_ERR, "cksum of %s failed, status 0x%x", szBase, status);
        return false;
    }
    return true;
}

// The archive's one-line list "checksum.zelm" beside it, replaced whole.
bool WriteArchiveList(const std::string& archive, StagingRun& run) {
    ReturnToDir back;
    if (!back.Kept()) {
        KWOR_SYSLOG(LOG_ERR, "Failed to getcwd [%m]");
        return false;
    }
    const size_t slash = archive.rfind('/');
    const std::string dir = slash == 0 ? "/" : archive.substr(0, slash);
    const std::string base = archive.substr(slash + 1);
    if (dir.size() >= kPathPartSize || base.size() >= kPathPartSize) {
        KWOR_SYSLOG(LOG_ERR, "Failed to strdup [%s]", archive.c_str());
        return false;
    }
    if (chdir(dir.c_str()) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to chdir [%m]");
        return false;
    }
    if (!KWORCFileExist(base.c_str())) {
        KWOR_SYSLOG(LOG_ERR, "%s not exists!", base.c_str());
        return false;
    }
    std::string cksum;
    if (!ChecksumLine(base.c_str(), &cksum)) return false;
    int offset = -1, sum = 0, size = 0;
    if (ZELMCksumSampleGet(archive.c_str(), &offset, &sum, &size) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to calculate checksum of %s", archive.c_str());
        return false;
    }
    char line[kListLineSize];
    const int n = std::snprintf(line, sizeof line, "%s %ld %ld\n", cksum.c_str(), static_cast<long>(size) + offset,
                                static_cast<long>(sum));
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
        KWOR_SYSLOG(LOG_ERR, "writing unequal bytes to file");
        return false;
    }
    const std::string list = dir + "/" + kCksumListName;
    const auto status = platform::RewriteFile(list.c_str(), std::nullopt, [&](FILE* out) {
        if (std::fwrite(line, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n)) return true;
        KWOR_SYSLOG(LOG_ERR, "writing unequal bytes to file");
        return false;
    });
    if (status != platform::RewriteStatus::kDone) {
        KWOR_SYSLOG(LOG_ERR, "Failed to open file %s", list.c_str());
        return false;
    }
    run.produced[kListRow] = true;
    if (!back.Return()) {
        KWOR_SYSLOG(LOG_ERR, "Failed to chdir back to %s [%m]", gszUpdaterDir);
        return false;
    }
    KWOR_SYSLOG(LOG_ERR, "checksum of %s is written", archive.c_str());
    return true;
}

}  // namespace

bool StageArchive(const UPDT_PATCH_VERSION& patch, bool fAlwaysDecompress, StagingRun& run) {
    if (!KWORCFileExist(InUpdaterDir("hda1.tgz").c_str())) return true;
    std::string archive;
    const bool staged = ChooseDecompress(patch, fAlwaysDecompress) ? DecompressArchive(patch, run, &archive)
                                                                   : MoveArchive(run, &archive);
    if (staged && WriteArchiveList(archive, run)) return true;
    if (staged) KWOR_SYSLOG(LOG_ERR, "Failed to write checksum of %s under %s", archive.c_str(), gszVolumePath);
    return false;
}

}  // namespace updater_staging
