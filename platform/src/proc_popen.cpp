/*
 * Starts a program joined to the caller by one pipe and tracks it in a spin-locked singly linked
 * list, so that KWORCProcPclose can find the child's pid from its stream. KWORCProcPopenV parses
 * the mode, makes the pipe and forks while holding the list lock. The child rewires its stdio,
 * closes the other tracked pipes and execs, while the parent wraps its end in a FILE and pushes
 * the entry. KWORCProcPclose unlinks and closes the stream under the lock, then waits for the
 * child outside it.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/cred.h"
#include "platform/errors.h"
#include "platform/proc.h"
#include "proc_child.h"
#include "platform/unique_fd.h"

using platform_detail::UniqueFd;

namespace {

constexpr char kSourceName[] = "proc_popen";
// Exit code of a child whose credential switch or exec fails.
constexpr int kCannotRun = 127;
// Attempts on the lock word before the CPU is yielded once and the attempts start again.
constexpr int kSpinsBeforeYield = 0x10000;

// A child started with a pipe and not yet closed.
struct PopenEntry {
    FILE* stream = nullptr;
    pid_t pid = -1;
    PopenEntry* next = nullptr;
};

// KWOR_POPEN_LIST: owned entries, released into the list by KWORCProcPopenV and
// taken back by KWORCProcPclose. Constant-initialised, so usable at any time.
constinit PopenEntry* gpPopenList = nullptr;
// 0 while the list is free and 1 while it is held; only the lock functions touch it.
constinit std::atomic<int> gPopenLockWord{0};

class PopenListLock {
public:
    PopenListLock() { KWORIProcPopenLock(); }
    ~PopenListLock() { KWORIProcPopenUnlock(); }
    PopenListLock(const PopenListLock&) = delete;
    PopenListLock& operator=(const PopenListLock&) = delete;
};

struct PopenMode {
    bool read = false;
    bool write = false;
    bool stderrToPipe = false;
    bool stdoutToNull = false;
    bool keepCloexec = false;
    bool asOwner = false;
};

struct ModeLetter {
    char letter;
    void (*apply)(PopenMode&);
};

// Each mode character is looked up here; any character not in this table rejects the whole mode.
constexpr ModeLetter kModeLetters[] = {
    {'r', [](PopenMode& m) { m.read = true; }},
    {'w', [](PopenMode& m) { m.write = true; }},
    // B and E both send stderr into the pipe; the later one decides about stdout.
    {'B',
     [](PopenMode& m) {
         m.stderrToPipe = true;
         m.stdoutToNull = false;
     }},
    {'E',
     [](PopenMode& m) {
         m.stderrToPipe = true;
         m.stdoutToNull = true;
     }},
    {'e', [](PopenMode& m) { m.keepCloexec = true; }},
    {'p', [](PopenMode& m) { m.asOwner = true; }},
};

std::optional<PopenMode> ParseMode(const char* szMode) {
    PopenMode mode;
    for (const char* c = szMode; *c != '\0'; ++c) {
        const ModeLetter* known = nullptr;
        for (const ModeLetter& entry : kModeLetters) {
            if (entry.letter == *c) known = &entry;
        }
        if (known == nullptr) return std::nullopt;
        known->apply(mode);
    }
    // Exactly one of r and w must appear, so "rw" and "e" alone are both refused; repeats such as
    // "rr" are accepted.
    if (mode.read == mode.write) return std::nullopt;
    // A write pipe feeds the child's stdin, so the stderr options are dropped and the child's
    // stdout and stderr go to /dev/null. Example: "rE" reads only the child's stderr, while "rEB"
    // reads both, since B comes last.
    if (mode.write) mode.stderrToPipe = mode.stdoutToNull = false;
    return mode;
}

// Puts fd at number target in the child; a descriptor already there only
// has to survive the exec.
void MoveOnto(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
    } else if (fcntl(fd, F_SETFD, 0) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fcntl failed, %m");
    }
}

// In read mode childEnd becomes stdout unless stdoutToNull is set, and also stderr with
// stderrToPipe; every standard descriptor not on the pipe then gets /dev/null. When /dev/null
// cannot be opened, those descriptors keep what the parent had.
void ConnectChildStdio(const PopenMode& mode, int childEnd) {
    if (mode.write) {
        MoveOnto(childEnd, STDIN_FILENO);
    } else {
        if (!mode.stdoutToNull) MoveOnto(childEnd, STDOUT_FILENO);
        if (mode.stderrToPipe) MoveOnto(childEnd, STDERR_FILENO);
    }
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    if (mode.write) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    } else {
        dup2(null, STDIN_FILENO);
        if (mode.stdoutToNull) dup2(null, STDOUT_FILENO);
        if (!mode.stderrToPipe) dup2(null, STDERR_FILENO);
    }
    // A /dev/null descriptor numbered 0 to 2 is not closed, since it may itself be one of the
    // standard descriptors.
    if (null > STDERR_FILENO) close(null);
}

// The list is the copy taken at fork, consistent because the parent forked
// holding its lock.
void CloseOtherPipes() {
    for (const PopenEntry* entry = gpPopenList; entry != nullptr; entry = entry->next) {
        const int fd = fileno(entry->stream);
        // Descriptors 0 to 2 are skipped because they may now be this child's own redirected
        // stdio.
        if (fd > STDERR_FILENO) close(fd);
    }
}

[[noreturn]] void ExecInChild(const PopenMode& mode, int childEnd, const char* szPath, const char* const argv[]) {
    ConnectChildStdio(mode, childEnd);
    CloseOtherPipes();
    // With 'p', the exec happens only when the credential switch returns 1; any other result exits
    // with kCannotRun.
    if (!mode.asOwner || SwitchCredentialsByExecutable(szPath, true) == 1) {
        execv(szPath, const_cast<char* const*>(argv));
    }
    _exit(kCannotRun);
}

// The caller gets no stream for this child, so it must not outlive the call.
void EndUnwantedChild(pid_t pid) {
    // The kill is followed by a wait so that the child is reaped and no zombie remains.
    kill(pid, SIGKILL);
    int status = 0;
    platform_detail::WaitForChild(pid, &status);
}

}  // namespace

void KWORIProcPopenLock() {
    for (;;) {
        for (int spin = 0; spin < kSpinsBeforeYield; ++spin) {
            // exchange returns the previous value, so a 0 means this thread has just moved the
            // word from free to held.
            if (gPopenLockWord.exchange(1, std::memory_order_seq_cst) == 0) return;
        }
        sched_yield();
    }
}

void KWORIProcPopenUnlock() {
    // The full fence before the relaxed store keeps the list changes made under the lock ordered
    // before the word is released.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    gPopenLockWord.store(0, std::memory_order_relaxed);
}

// A child forked while another thread held the list lock must not inherit it.
[[gnu::constructor]] void KWORIProcPopenAtfork() {
    // The handler runs in the child of every fork in the process, including the one
    // KWORCProcPopenV makes while holding the lock.
    pthread_atfork(nullptr, nullptr, KWORIProcPopenUnlock);
}

FILE* KWORCProcPopenV(const char* szPath, const char* szMode, const char* const argv[]) {
    const std::optional<PopenMode> mode =
        szPath != nullptr && szMode != nullptr && argv != nullptr ? ParseMode(szMode) : std::nullopt;
    if (!mode) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    int ends[2];
    // Both ends start close-on-exec, so neither leaks into programs that other threads exec
    // meanwhile; MoveOnto or the fcntl below clears the flag where an end must stay open.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        KWOR_ERR_SET(ERR_SYSCALL_FAILED);
        return nullptr;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    // For a read pipe the caller reads readEnd and the child writes writeEnd; for a write pipe the
    // roles swap.
    UniqueFd& callerEnd = mode->read ? readEnd : writeEnd;
    UniqueFd& childEnd = mode->read ? writeEnd : readEnd;

    std::unique_ptr<PopenEntry> entry;
    try {
        // The entry is allocated before the fork, so running out of memory returns before any
        // child exists.
        entry = std::make_unique<PopenEntry>();
    } catch (const std::bad_alloc&) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }

    {
        // Forking under the list lock gives the child a consistent copy of the list for
        // CloseOtherPipes; the child never leaves this block because ExecInChild does not return.
        const PopenListLock lock;
        entry->pid = fork();
        if (entry->pid == 0) ExecInChild(*mode, childEnd.get(), szPath, argv);
    }
    // The parent closes its copy of the child's end at once; for a read pipe this lets the caller
    // see end of file when the child exits.
    childEnd.reset();
    if (entry->pid < 0) {
        KWOR_ERR_SET(ERR_FORK_FAILED);
        return nullptr;
    }
    // Without 'e' the caller's end loses close-on-exec and is inherited by programs this process
    // runs later; with 'e' it keeps the flag.
    if (!mode->keepCloexec && fcntl(callerEnd.get(), F_SETFD, 0) != 0) KWOR_SYSLOG(LOG_ERR, "fcntl failed, %m");
    entry->stream = fdopen(callerEnd.get(), mode->read ? "r" : "w");
    if (entry->stream == nullptr) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        callerEnd.reset();
        // The descriptor is closed first, then the child is killed and reaped, so no entry, stream
        // or child is left over.
        EndUnwantedChild(entry->pid);
        return nullptr;
    }
    // release() stops the UniqueFd from closing the descriptor; fclose in KWORCProcPclose closes
    // it instead.
    callerEnd.release();  // the stream owns it now

    FILE* stream = entry->stream;
    const PopenListLock lock;
    entry->next = gpPopenList;
    // Entries go in at the head, and the list owns each one until KWORCProcPclose takes it back.
    gpPopenList = entry.release();
    return stream;
}

FILE* KWORCProcPopen(const char* szPath, const char* szMode, ...) {
    if (szPath == nullptr || szMode == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    std::vector<const char*> argv;
    va_list args;
    va_start(args, szMode);
    const auto built = platform_detail::BuildArgv(argv, szPath, args);
    va_end(args);
    // No limit is passed, so kTooMany cannot occur and every failure is reported as out of memory.
    if (built != platform_detail::ArgvBuilt::kOk) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return KWORCProcPopenV(szPath, szMode, argv.data());
}

int KWORCProcPclose(FILE* stream) {
    if (stream == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // From before the close: a child that sees end of input may exit at once.
    const platform_detail::ChildStatusKept statusKept;
    std::unique_ptr<PopenEntry> entry;
    {
        const PopenListLock lock;
        for (PopenEntry** link = &gpPopenList; *link != nullptr; link = &(*link)->next) {
            if ((*link)->stream != stream) continue;
            // The entry is unlinked and its stream closed while the lock is still held, so no
            // other thread can find the stream half-closed.
            entry.reset(*link);
            *link = entry->next;
            std::fclose(stream);
            break;
        }
    }
    // A stream not in the list, including one already passed here, is refused and not closed.
    if (!entry) {
        KWOR_ERR_SET(ERR_PCLOSE_FAILED);
        return -1;
    }
    int status = 0;
    const int err = platform_detail::WaitForChild(entry->pid, &status);
    // ECHILD is reported as 0, as if the child had exited normally.
    if (err == ECHILD) return 0;
    if (err != 0) {
        KWOR_ERR_SET(ERR_PCLOSE_FAILED);
        return -1;
    }
    // The raw waitpid status is returned, not an exit code; on Linux an exit code of 1 reads as
    // 256.
    return status;
}
