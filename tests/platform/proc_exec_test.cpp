/*
 * Exercises the process-launching library: the exit codes, recorded errors and pipe statuses of
 * KWORCProcExecl, KWORCProcExecv, KWORCProcPopen and KWORCProcPclose for several kinds of program,
 * the argument limit of KWORCExec, the child set-up chosen by KWORCProcForkEx flags, and the
 * pid-file and liveness helpers. Tests that change process-wide state run their work under InChild
 * and compare the string it returns, so the test process itself stays unchanged; this covers
 * SIGCHLD handling, the working directory, the environment and the user id. The error state is
 * reset with KWORCErrSet(0, nullptr, 0) before each call whose recorded error is checked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/proc.h"
#include "process_helpers.h"
#include "support/sim.h"

namespace {

using zelm::test::InChild;
using zelm::test::ReadAll;
using zelm::test::ReadTextFile;
using zelm::test::WriteTextFile;

// Up to three arguments after the program; unused ones are NULL, which also
// ends the variable argument lists early.
using Argv = std::array<const char*, 5>;

// One program, and what each launching call is expected to give for it.
struct ProgramCase {
    const char* name;
    Argv argv;
    int execl;        // KWORCProcExecl with stdio on /dev/null
    int execlError;   // error code recorded when execl is -1
    int execv;        // KWORCProcExecv, waiting
    int pcloseStatus; // raw status from KWORCProcPclose of an "r" pipe
    const char* output;
};

// Raw pclose statuses use wait encoding: exit 3 gives 3 << 8 = 768, and a TERM kill gives the
// signal number alone. A missing program gives 255 from Execl, -1 from Execv and 127 << 8 from the
// pipe. In the stderr case only standard output reaches the pipe.
const ProgramCase kPrograms[] = {
    {"exit 3", {"/bin/sh", "-c", "exit 3"}, 3, 0, 3, 3 << 8, ""},
    {"killed", {"/bin/sh", "-c", "kill -TERM $$"}, -1, ERR_CHILD_FAILED, -1, SIGTERM, ""},
    {"missing", {"/no/such/program"}, 255, 0, -1, 127 << 8, ""},
    {"stderr", {"/bin/sh", "-c", "echo out; echo err >&2; exit 0"}, 0, 0, 0, 0, "out\n"},
    {"success", {"/bin/true"}, 0, 0, 0, 0, ""},
};

TEST(ProcRun, ResultsOfEachFunctionForEachKindOfProgram) {
    for (const ProgramCase& c : kPrograms) {
        SCOPED_TRACE(c.name);
        const Argv& a = c.argv;
        // Cleared so that a recorded error can only come from this case's Execl.
        KWORCErrSet(0, nullptr, 0);
        // Unused argv slots are NULL, so the variable list ends at the first of them; the trailing
        // nullptr ends it when all three slots are set.
        EXPECT_EQ(KWORCProcExecl(a[0], PROC_FORK_NULL_STDIO, a[1], a[2], a[3], nullptr), c.execl);
        if (c.execl == -1) {
            EXPECT_EQ(KWORCErrGet(), c.execlError);
            EXPECT_STREQ(KWORCErrFileGet(), "proc_execl");
        }
        // The last argument, 1, makes Execv wait for the program and return its result.
        EXPECT_EQ(KWORCProcExecv(a[0], a.data(), 1), c.execv);

        FILE* pipe = KWORCProcPopen(a[0], "r", a[1], a[2], a[3], nullptr);
        ASSERT_NE(pipe, nullptr);
        EXPECT_EQ(ReadAll(pipe), c.output);
        EXPECT_EQ(KWORCProcPclose(pipe), c.pcloseStatus);
    }
}

// Every way the library waits for a child must report the real exit status
// even when the caller asked the kernel to throw statuses away.
TEST(ProcRun, ExitStatusSurvivesIgnoredOrNoWaitSigchld) {
    struct Action {
        const char* name;
        void (*handler)(int);
        int flags;
    } actions[] = {{"SIG_IGN", SIG_IGN, 0}, {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT}};
    for (const Action& action : actions) {
        // Run in a child so the altered SIGCHLD disposition never reaches the test process.
        const std::string report = InChild([&] {
            struct sigaction sa {};
            sa.sa_handler = action.handler;
            sa.sa_flags = action.flags;
            sigaction(SIGCHLD, &sa, nullptr);
            std::string out;
            out += std::to_string(KWORCProcExecl("/bin/sh", 0, "-c", "exit 3", nullptr)) + " ";
            const char* argv[] = {"/bin/sh", "-c", "exit 4", nullptr};
            out += std::to_string(KWORCProcExecv(argv[0], argv, 1)) + " ";
            // The child still runs when the pipe is closed: it exits on end of input.
            FILE* pipe = KWORCProcPopen("/bin/sh", "w", "-c", "read line; exit 5", nullptr);
            out += std::to_string(KWORCProcPclose(pipe)) + " ";
            struct sigaction after {};
            sigaction(SIGCHLD, nullptr, &after);
            // The caller's handler and its SA_NOCLDWAIT flag must both be restored once the
            // library has finished waiting.
            out += after.sa_handler == action.handler && (after.sa_flags & SA_NOCLDWAIT) == action.flags ? "kept"
                                                                                                      : "changed";
            return out;
        });
        // Exit 5 seen through pclose is the raw status 5 << 8 = 1280, while Execl and Execv return
        // plain exit codes.
        EXPECT_EQ(report, "3 4 1280 kept") << action.name;
    }
}

TEST(ProcRun, ExecPassesAtMostFourArgumentsAndRefusesMore) {
    mkdir("/tmp/exec", 0755);
    WriteTextFile("/tmp/exec/victim/file", "x");
    // With two arguments the command runs, and the removed directory shows it.
    EXPECT_EQ(KWORCExec("/bin/rm", "-rf", "/tmp/exec/victim", nullptr), 0);
    EXPECT_NE(access("/tmp/exec/victim", F_OK), 0);

    // Four arguments are the most that are passed through, and all four files must exist.
    EXPECT_EQ(KWORCExec("/bin/touch", "/tmp/exec/1", "/tmp/exec/2", "/tmp/exec/3", "/tmp/exec/4", nullptr), 0);
    for (const char* path : {"/tmp/exec/1", "/tmp/exec/2", "/tmp/exec/3", "/tmp/exec/4"}) {
        EXPECT_EQ(access(path, F_OK), 0) << path;
    }

    KWORCErrSet(0, nullptr, 0);
    // Five arguments are refused with ERR_BAD_PARAMETER before anything runs, rather than running
    // a list cut down to four.
    EXPECT_EQ(KWORCExec("/bin/touch", "/tmp/exec/a", "/tmp/exec/b", "/tmp/exec/c", "/tmp/exec/d", "/tmp/exec/e",
                        nullptr),
              -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_NE(access("/tmp/exec/a", F_OK), 0) << "a cut-short command ran";
}

TEST(ProcRun, RelativeProgramPathFollowsTheFlagWord) {
    const std::string report = InChild([] {
        // Run in a child because chdir changes the working directory of the whole process.
        if (chdir("/tmp") != 0) return std::string("no /tmp");
        // 0xBB changes to "/" before the exec, 0xAB does not.
        return std::to_string(KWORCExec("bin/true", nullptr)) + " " +
               std::to_string(KWORCProcExecl("bin/true", 0xAB, nullptr));
    });
    // KWORCExec must succeed, while Execl with 0xAB fails with 255, the same result kPrograms
    // expects for a missing program.
    EXPECT_EQ(report, "0 255");
}

TEST(ProcRun, ExecvDetachedRunsTheProgramAndReturnsAtOnce) {
    unlink("/tmp/detached");
    const char* argv[] = {"/bin/touch", "/tmp/detached", nullptr};
    // Flag 0 detaches: the call returns 0 without waiting, so the file is polled for up to 10 s in
    // 5 ms steps.
    EXPECT_EQ(KWORCProcExecv(argv[0], argv, 0), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access("/tmp/detached", F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(access("/tmp/detached", F_OK), 0);
    const char* missing[] = {"/no/such/program", nullptr};
    EXPECT_EQ(KWORCProcExecv(missing[0], missing, 0), 0);  // started; its failure is its own
}

// What a child prepared by KWORCProcForkEx sees, written by the child itself.
std::string ForkExView(int flags) {
    // Set before the fork so the child's view shows which of them the flags reset: priority 7,
    // PATH, an extra variable, cwd /tmp, and stdout and descriptor 9 on /dev/zero.
    return InChild([flags] {
        setpriority(PRIO_PROCESS, 0, 7);
        setenv("PATH", "/kept/path", 1);
        setenv("ZELM_EXTRA", "1", 1);
        if (chdir("/tmp") != 0) return std::string("no /tmp");
        // Both inheritable on purpose: stdout on a known file, and one extra descriptor.
        const int zero = open("/dev/zero", O_RDWR);
        if (dup2(zero, STDOUT_FILENO) < 0 || dup2(zero, 9) < 0) return std::string("no descriptors");
        unlink("/tmp/forkex.view");
        const int child = KWORCProcForkEx(flags);
        if (child == 0) {
            char cwd[256] = {};
            char stdoutTarget[256] = {};
            if (getcwd(cwd, sizeof(cwd)) == nullptr ||
                readlink("/proc/self/fd/1", stdoutTarget, sizeof(stdoutTarget) - 1) < 0) {
                _exit(1);
            }
            std::string view = "nice=" + std::to_string(getpriority(PRIO_PROCESS, 0));
            view += std::string(" path=") + (getenv("PATH") ? getenv("PATH") : "-");
            view += std::string(" extra=") + (getenv("ZELM_EXTRA") ? "set" : "-");
            view += std::string(" cwd=") + cwd;
            view += std::string(" stdout=") + (stdoutTarget + 5);  // past "/dev/"
            view += std::string(" fd9=") + (fcntl(9, F_GETFD) >= 0 ? "open" : "closed");
            // A child that started its own session has a session id equal to its pid.
            view += std::string(" leader=") + (getsid(0) == getpid() ? "yes" : "no");
            // Renamed into place, so the reader never sees half of it.
            FILE* out = fopen("/tmp/forkex.part", "w");
            if (out == nullptr) _exit(1);
            fputs(view.c_str(), out);
            fclose(out);
            rename("/tmp/forkex.part", "/tmp/forkex.view");
            _exit(0);
        }
        // A daemon child is not waited for; its view file is awaited by the polling below instead.
        if ((flags & PROC_FORK_DAEMON) == 0) {
            int status = 0;
            waitpid(child, &status, 0);
        }
        // Polls for up to 2000 × 5 ms = 10 s until the renamed file appears.
        for (int i = 0; i < 2000 && access("/tmp/forkex.view", F_OK) != 0; ++i) usleep(5000);
        // Any pid above 1 is shown as "pid" so the expected strings do not depend on the number;
        // the daemon case expects a plain 1.
        const std::string result = child > 1 ? "pid" : std::to_string(child);
        return "result=" + result + " " + ReadTextFile("/tmp/forkex.view");
    });
}

TEST(ProcForkEx, ChildIsPreparedAsTheFlagsSay) {
    // Flag 0 keeps everything. 0xBB resets the priority, drops ZELM_EXTRA but keeps PATH, moves to
    // /, puts stdout on /dev/null and starts a session. PROC_FORK_CLOSE_FDS closes descriptor 9
    // only. The daemon flags make the call return 1.
    struct Case {
        int flags;
        const char* view;
    } cases[] = {
        {0, "result=pid nice=7 path=/kept/path extra=set cwd=/tmp stdout=zero fd9=open leader=no"},
        {0xBB, "result=pid nice=0 path=/kept/path extra=- cwd=/ stdout=null fd9=open leader=yes"},
        {PROC_FORK_CLOSE_FDS, "result=pid nice=7 path=/kept/path extra=set cwd=/tmp stdout=zero fd9=closed leader=no"},
        {PROC_FORK_DAEMON | PROC_FORK_NULL_STDIO,
         "result=1 nice=7 path=/kept/path extra=set cwd=/tmp stdout=null fd9=open leader=no"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ForkExView(c.flags), c.view) << std::hex << c.flags;
    }
}

TEST(ProcForkEx, ClearedEnvironmentWithoutPathStaysEmpty) {
    const std::string report = InChild([] {
        // The environment holds only ONLY and no PATH; with PROC_FORK_CLEAR_ENV the child must see
        // no variables at all, not even an added PATH.
        clearenv();
        setenv("ONLY", "x", 1);
        const int child = KWORCProcForkEx(PROC_FORK_CLEAR_ENV);
        if (child == 0) _exit(environ == nullptr || environ[0] == nullptr ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        return std::to_string(WEXITSTATUS(status));
    });
    EXPECT_EQ(report, "0");
}

TEST(ProcFork, ChildHasStdioOnDevNull) {
    // The child checks its own descriptors 0 to 2 and reports through its exit status; the parent
    // only reaps it.
    const int child = KWORCProcFork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char target[64] = {};
        bool ok = true;
        for (int fd = 0; fd <= 2; ++fd) {
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            // ok stays false once any descriptor cannot be read or links anywhere but /dev/null.
            ok = ok && readlink(link.c_str(), target, sizeof(target) - 1) > 0 && std::string(target) == "/dev/null";
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcPidFile, ReadSignalAndAlive) {
    mkdir("/tmp/pid", 0755);
    const std::string self = std::to_string(getpid());
    // A pid that surely names no process: a child that is gone and reaped.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);

    // read is the pid the file yields: -1 without a file, and 0 for content that is not a positive
    // pid that fits. signal0 and error are the result and recorded error of sending signal 0, and
    // -2 marks a value that cannot be predicted.
    struct Case {
        const char* name;
        const char* content;  // NULL: no file
        int read;
        int signal0;
        int error;
        int alive;
    } cases[] = {
        {"self", nullptr, getpid(), 0, 0, 1},
        {"number", "1234\n", 1234, -1, -2, -2},
        {"empty", "", 0, -1, ERR_OPEN_FAILED, 0},
        {"missing", nullptr, -1, -1, ERR_OPEN_FAILED, 0},
        {"zero", "0\n", 0, -1, ERR_OPEN_FAILED, 0},
        {"text", "abc\n", 0, -1, ERR_OPEN_FAILED, 0},
        {"negative", "-5\n", 0, -1, ERR_OPEN_FAILED, 0},
        {"too big", "99999999999\n", 0, -1, ERR_OPEN_FAILED, 0},
        {"gone", nullptr, gone, -1, ERR_SYSCALL_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/tmp/pid/") + c.name;
        unlink(path.c_str());
        // The self and gone files get their contents at run time, since those pids are only known
        // now.
        if (std::string(c.name) == "self") WriteTextFile(path, self + "\n");
        if (std::string(c.name) == "gone") WriteTextFile(path, std::to_string(gone) + "\n");
        if (c.content != nullptr) WriteTextFile(path, c.content);
        EXPECT_EQ(KWORCProcPidFileRead(path.c_str()), c.read);
        if (c.signal0 == -2 || c.error == -2) continue;  // 1234 may or may not exist
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCProcSignalByPidFile(path.c_str(), 0), c.signal0);
        EXPECT_EQ(KWORCErrGet(), c.error);
        // Only self is alive; a bad file, a missing file or a reaped pid all give 0.
        EXPECT_EQ(KWORCProcAliveByPidFile(path.c_str()), c.alive);
    }
    EXPECT_EQ(KWORCProcPidFileRead(nullptr), -1);
    EXPECT_EQ(KWORCProcSignalByPidFile(nullptr, 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // A negative signal number is refused as a bad parameter, with the function's name recorded as
    // the error file.
    EXPECT_EQ(KWORCProcSignalByPidFile("/tmp/pid/self", -1), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(KWORCErrFileGet(), "proc_signal_by_pid_file");

    EXPECT_EQ(KWORCProcAlive(getpid()), 1);
    EXPECT_EQ(KWORCProcAlive(gone), 0);
    // Pid 0 and -1 are never reported alive, though kill would accept them as group addresses.
    EXPECT_EQ(KWORCProcAlive(0), 0);
    EXPECT_EQ(KWORCProcAlive(-1), 0);
}

TEST(ProcPidFile, AnotherUsersProcessIsAliveButCannotBeSignalled) {
    // Written before privileges are dropped, this file names process 1.
    WriteTextFile("/tmp/pid/init", "1\n");
    const std::string report = InChild([] {
        if (setresuid(65534, 65534, 65534) != 0) return std::string("setresuid failed");
        return std::to_string(KWORCProcAlive(1)) + " " + std::to_string(KWORCProcAliveByPidFile("/tmp/pid/init"));
    });
    // Without privileges, KWORCProcAlive still finds process 1 alive, while the pid-file check,
    // which signals, reports 0.
    EXPECT_EQ(report, "1 0");
}

}  // namespace
