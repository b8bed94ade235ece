/*
 * Runs real shell commands through KWORCProcPopen, KWORCProcPopenV and KWORCProcPclose, then
 * checks what the child sees and what the caller gets back. The mode string decides three things:
 * which of the child's descriptors 1 and 2 feed the returned stream, whether the caller instead
 * writes to the child's stdin, and whether the caller's end is close-on-exec. OpenDescriptors
 * snapshots the open descriptors before and after a sequence of calls. KWORCProcPclose returns the
 * child's wait status, so an exit code n shows up as n << 8.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/errors.h"
#include "platform/proc.h"
#include "process_helpers.h"
#include "support/sim.h"

namespace {

using zelm::test::ReadAll;
using zelm::test::ReadTextFile;

// Names of this process's open descriptors, read from /proc/self/fd. Without /proc the result is
// an empty set, so a before-and-after comparison then sees two empty sets.
std::set<std::string> OpenDescriptors() {
    std::set<std::string> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
        // Skips . and .. and the descriptor opendir itself holds, which exists only while listing.
        if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != dirfd(dir)) fds.insert(entry->d_name);
    }
    closedir(dir);
    return fds;
}

// The child reports where its descriptors 0, 1 and 2 lead, on stdout and on stderr.
constexpr char kStdioReport[] =
    "v=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done"
    " | sed -e 's/^pipe:.*/pipe/' -e 's|^/dev/||' | paste -sd' ' -);"
    "echo \"out $v\"; echo \"err $v\" >&2";

// The words after out or err say where fds 0, 1 and 2 lead, with pipe meaning the caller's stream.
// For example, "rB" puts 1 and 2 on the pipe, while "rE" sends fd 1 to null, so only the err line
// arrives. Whichever of B and E comes last wins, as "rBE" against "rEB" shows; a repeated r or an
// e leaves the routing alone.
TEST(ProcPopen, ReadModesRouteStdoutAndStderr) {
    struct Case {
        const char* mode;
        const char* output;
    } cases[] = {
        {"r", "out null pipe null\n"},
        {"rr", "out null pipe null\n"},
        {"rB", "out null pipe pipe\nerr null pipe pipe\n"},
        {"Br", "out null pipe pipe\nerr null pipe pipe\n"},
        {"rE", "err null null pipe\n"},
        {"rBE", "err null null pipe\n"},
        {"rEB", "out null pipe pipe\nerr null pipe pipe\n"},
        {"re", "out null pipe null\n"},
        {"erBpBE", "err null null pipe\n"},
    };
    for (const Case& c : cases) {
        FILE* pipe = KWORCProcPopen("/bin/sh", c.mode, "-c", kStdioReport, nullptr);
        ASSERT_NE(pipe, nullptr) << c.mode;
        EXPECT_EQ(ReadAll(pipe), c.output) << c.mode;
        EXPECT_EQ(KWORCProcPclose(pipe), 0) << c.mode;
    }
}

// In write modes the stream feeds the child's stdin, and fds 1 and 2 lead to /dev/null whatever B
// or E says. The child therefore reports through files.
TEST(ProcPopen, WriteModesFeedStdinAndSilenceTheRest) {
    for (const char* mode : {"w", "wB", "wE", "we"}) {
        // Removes leftovers so a file from an earlier mode cannot satisfy the checks below.
        unlink("/tmp/fed");
        unlink("/tmp/stdio");
        FILE* pipe = KWORCProcPopen("/bin/sh", mode, "-c",
                                    "cat > /tmp/fed; s=$(readlink /proc/$$/fd/1 /proc/$$/fd/2);"
                                    "echo \"$s\" > /tmp/stdio; exit 6",
                                    nullptr);
        ASSERT_NE(pipe, nullptr) << mode;
        EXPECT_GE(std::fputs("fed\nlines\n", pipe), 0) << mode;
        // Pclose flushes the buffered text and waits. Exit 6 arrives as 6 << 8 = 1536, and the
        // files are complete only after this returns.
        EXPECT_EQ(KWORCProcPclose(pipe), 6 << 8) << mode;
        EXPECT_EQ(ReadTextFile("/tmp/fed"), "fed\nlines\n") << mode;
        EXPECT_EQ(ReadTextFile("/tmp/stdio"), "/dev/null\n/dev/null\n") << mode;
    }
}

// Only the caller's end is inspected: it is close-on-exec exactly when the mode contains e.
TEST(ProcPopen, CloseOnExecOfTheCallersEndFollowsTheELetter) {
    for (const char* mode : {"r", "re", "w", "we"}) {
        FILE* pipe = KWORCProcPopen("/bin/cat", mode, nullptr);
        ASSERT_NE(pipe, nullptr);
        const bool cloexec = (fcntl(fileno(pipe), F_GETFD) & FD_CLOEXEC) != 0;
        EXPECT_EQ(cloexec, std::string(mode).find('e') != std::string::npos) << mode;
        KWORCProcPclose(pipe);
    }
}

// Rejected rows are r and w together, unknown or uppercase letters, an empty mode, B without a
// direction, and a null path, mode or argv. Each records ERR_BAD_PARAMETER with proc_popen as the
// file, and leaves no descriptor behind.
TEST(ProcPopen, BadArgumentsAreRefused) {
    const char* argv[] = {"/bin/true", nullptr};
    struct Case {
        const char* path;
        const char* mode;
        const char* const* argv;
    } cases[] = {
        {"/bin/true", "rw", argv}, {"/bin/true", "wr", argv}, {"/bin/true", "x", argv},
        {"/bin/true", "", argv},   {"/bin/true", "Be", argv}, {"/bin/true", "R", argv},
        {"/bin/true", "r", nullptr}, {"/bin/true", nullptr, argv}, {nullptr, "r", argv},
    };
    const auto before = OpenDescriptors();
    for (const Case& c : cases) {
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCProcPopenV(c.path, c.mode, c.argv), nullptr) << (c.mode ? c.mode : "(null)");
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER) << (c.mode ? c.mode : "(null)");
        EXPECT_STREQ(KWORCErrFileGet(), "proc_popen");
    }
    EXPECT_EQ(KWORCProcPopen(nullptr, "r", nullptr), nullptr);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(KWORCProcPopen("/bin/true", nullptr, nullptr), nullptr);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(OpenDescriptors(), before);
}

// A program that cannot run still opens. It reads empty and closes with 127 << 8 = 32512.
TEST(ProcPopen, RoundTripsLeakNoDescriptor) {
    const auto before = OpenDescriptors();
    for (const char* mode : {"r", "re", "w", "rB"}) {
        FILE* pipe = KWORCProcPopen("/bin/echo", mode, "x", nullptr);
        ASSERT_NE(pipe, nullptr);
        if (mode[0] == 'r') ReadAll(pipe);
        EXPECT_EQ(KWORCProcPclose(pipe), 0);
    }
    FILE* missing = KWORCProcPopen("/no/such/program", "r", nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(ReadAll(missing), "");
    EXPECT_EQ(KWORCProcPclose(missing), 127 << 8);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(ProcPopen, OtherPipesDoNotLeakIntoTheChild) {
    // The first pipe's end is inheritable (no "e"), yet the second child must not get it.
    FILE* first = KWORCProcPopen("/bin/cat", "w", nullptr);
    ASSERT_NE(first, nullptr);
    const std::string firstFd = std::to_string(fileno(first));
    // ls lists its own process's table, so the first stream's number must not appear as a line.
    FILE* second = KWORCProcPopen("/bin/ls", "r", "/proc/self/fd", nullptr);
    ASSERT_NE(second, nullptr);
    const std::string listing = ReadAll(second);
    EXPECT_EQ(KWORCProcPclose(second), 0);
    // The leading newline makes the search match whole lines only, so fd 5 is not found inside 15.
    EXPECT_EQ(("\n" + listing).find("\n" + firstFd + "\n"), std::string::npos) << listing;
    EXPECT_EQ(KWORCProcPclose(first), 0);
}

// A stream KWORCProcPopen did not open is refused with -1 and ERR_PCLOSE_FAILED. Its descriptor
// stays valid, so fclose still works.
TEST(ProcPopen, PcloseOfAForeignStreamFailsAndLeavesItOpen) {
    FILE* foreign = std::fopen("/dev/null", "r");
    ASSERT_NE(foreign, nullptr);
    KWORCErrSet(0, nullptr, 0);
    EXPECT_EQ(KWORCProcPclose(foreign), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_PCLOSE_FAILED);
    EXPECT_NE(fcntl(fileno(foreign), F_GETFD), -1);
    EXPECT_EQ(std::fclose(foreign), 0);
    EXPECT_EQ(KWORCProcPclose(nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
}

// Eight children are reaped in scrambled order; pipes[3] must read "3\n" and close with 3 << 8 =
// 768.
TEST(ProcPopen, ManyPipesOpenAtOnceCloseInAnyOrder) {
    FILE* pipes[8];
    for (int i = 0; i < 8; ++i) {
        const std::string script = "echo " + std::to_string(i) + "; exit " + std::to_string(i);
        pipes[i] = KWORCProcPopen("/bin/sh", "r", "-c", script.c_str(), nullptr);
        ASSERT_NE(pipes[i], nullptr);
    }
    for (int i : {3, 0, 7, 1, 6, 2, 5, 4}) {
        EXPECT_EQ(ReadAll(pipes[i]), std::to_string(i) + "\n");
        EXPECT_EQ(KWORCProcPclose(pipes[i]), i << 8);
    }
}

}  // namespace
