/*
 * Exercises the updater's status-file writers, its log writer and UPDTExecute, checking what each
 * leaves on disk byte for byte through ReadTextFile and what it logs through the captured syslog.
 * The fixture deletes the progress, message and log files before each test, so every test starts
 * with all three absent. Several tests fork a child that holds the lock or reads in a tight loop
 * while the parent writes, and the child's exit status carries its verdict back to the parent.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "sim/devices/control.h"
#include "support/plant.h"
#include "support/sim.h"
#include "updater/progress.h"

namespace {

using zelm::test::ReadTextFile;
using zelm::test::WriteTextFile;

class ProgressFile : public testing::Test {
protected:
    // Starting with absent files matters: the progress writer keeps old bytes past the end of a
    // shorter text, so leftovers from an earlier test would show up in these expectations.
    void SetUp() override {
        unlink(kProgressFile);
        unlink(kMessageFile);
        unlink(kUpdateLogFile);
    }
};

// Each text is the phase, the value and two colons followed by six blanks, written from offset
// zero without truncating the file. For example, "R:0:" plus six blanks covers only ten of the
// twelve bytes left by "A:-21:" plus six blanks, so the last two old blanks stay. Values above 100
// are capped, and negative values are written as they are.
TEST_F(ProgressFile, TextsAreWrittenOverTheStartWithoutTruncation) {
    struct Step {
        char phase;
        int value;
        const char* expected;
    } steps[] = {
        {'A', -21, "A:-21:      "},
        {'R', 0, "R:0:        "},        // shorter text: the old blanks stay behind it
        {'P', 150, "P:100:      "},      // capped at 100
        {'C', 99, "C:99:       "},
        {'C', -26, "C:-26:      "},
    };
    for (const auto& s : steps) {
        // ASSERT stops at the first failing write, so a later mismatch can't be caused by an
        // earlier failed step.
        ASSERT_EQ(UPDTSetProgress(s.phase, s.value), 0);
        EXPECT_EQ(ReadTextFile(kProgressFile), s.expected) << s.phase << s.value;
    }
}

TEST_F(ProgressFile, BusyLockDropsTheValueAndReturns) {
    ASSERT_EQ(UPDTSetProgress('A', 10), 0);
    // The pipe lets the child report that it holds the lock, so the parent never tests before the
    // lock is taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open(kProgressFile, O_RDONLY);
        // An exclusive flock can be taken on a descriptor opened read-only, which is all the child
        // needs to block the writers.
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        // The child waits here with the lock held until the parent kills it.
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // Both writers must give up at once with kStatusLockBusy instead of waiting for the lock, and
    // the value they were given is dropped.
    EXPECT_EQ(UPDTSetProgress('P', 50), kStatusLockBusy);
    EXPECT_EQ(UPDTWriteStatusFile(kProgressFile, "X", 0), kStatusLockBusy);
    // Killing the child closes its descriptor, which releases the lock, and waitpid reaps the
    // child before the file is checked.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(ReadTextFile(kProgressFile), "A:10:      ");
    EXPECT_EQ(UPDTSetProgress('P', 50), 0);
}

TEST_F(ProgressFile, ConcurrentReaderNeverSeesATornOrEmptyText) {
    ASSERT_EQ(UPDTSetProgress('A', 0), 0);
    pid_t reader = fork();
    if (reader == 0) {
        // A whole text is one phase letter, an optional minus, digits, a colon and at least six
        // blanks. Anything else, including an empty read, counts as torn.
        const std::regex whole("[APCRS]:-?[0-9]+: {6,}");
        for (int i = 0; i < 20000; ++i) {
            std::string text = ReadTextFile(kProgressFile);
            if (!std::regex_match(text, whole)) _exit(1);
        }
        _exit(0);
    }
    // The value (i*37)%250-120 ranges from -120 to 129, so negative values, zero and values that
    // get capped at 100 all occur while the phases cycle.
    for (int i = 0; i < 5000; ++i) UPDTSetProgress("APCR"[i % 4], (i * 37) % 250 - 120);
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader saw a torn text";
}

TEST_F(ProgressFile, AMissingFileAppearsWithItsWholeText) {
    pid_t reader = fork();
    if (reader == 0) {
        for (int i = 0; i < 50000; ++i) {
            const int fd = open(kProgressFile, O_RDONLY | O_CLOEXEC);
            // An open that fails only means the file was caught between the unlink and the next
            // write, which is allowed. Only an existing file that is empty fails the test.
            if (fd < 0) continue;
            char text[32];
            const ssize_t n = read(fd, text, sizeof text);
            close(fd);
            if (n == 0) _exit(1);
        }
        _exit(0);
    }
    for (int i = 0; i < 3000; ++i) {
        unlink(kProgressFile);
        // The last round has i = 2999, so the final text is "A:99:" plus blanks.
        ASSERT_EQ(UPDTSetProgress('A', i % 100), 0);
    }
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader found the file empty";
    EXPECT_EQ(ReadTextFile(kProgressFile), "A:99:      ");
    // No path named like an mkstemp template may be left beside the file.
    EXPECT_EQ(access((std::string(kProgressFile) + ".XXXXXX").c_str(), F_OK), -1);
}

TEST_F(ProgressFile, UnwritableDirectoryReportsOpenFailure) {
    // A missing directory gives a different code from a busy lock, so callers can tell the two
    // cases apart.
    EXPECT_EQ(UPDTWriteStatusFile("/tmp/no/such/dir/progress", "A:0:", 1), kStatusOpenFailed);
}

TEST_F(ProgressFile, MessageFileHoldsOneWholeLine) {
    ASSERT_EQ(UPDTSetMessage("extramsg", "Please upgrade to VYX 6.0-7321 first."), 0);
    // The shorter second message replaces the first whole, with no trailing newline and no tail of
    // the longer text, unlike the progress file.
    ASSERT_EQ(UPDTSetMessage("extramsg", "short"), 0);
    EXPECT_EQ(ReadTextFile(kMessageFile), "extramsg=\"short\"");
}

// Both status files lie in "/tmp", where anyone may put something first.
// Whatever stands there is replaced by a whole file of root's (0644); a
// link's target, a FIFO's writer or another user's content play no part.
TEST_F(ProgressFile, PlantedStatusFilesAreReplacedNeverWrittenThrough) {
    using zelm::test::Plant;
    // Each row pairs a writer with its path and the exact text it must leave. The extra-message
    // row maps that function's success value of 1 to 0 so that every row compares with 0.
    struct Writer {
        const char* what;
        const char* path;
        std::function<int()> write;
        const char* expected;
    } writers[] = {
        {"progress", kProgressFile, [] { return UPDTSetProgress('A', 10); }, "A:10:      "},
        {"message", kMessageFile, [] { return UPDTSetMessage("extramsg", "short"); }, "extramsg=\"short\""},
        {"extra message", kMessageFile, [] { return UPDTSetExtraMessage("Please reboot the system") == 1 ? 0 : -1; },
         "extramsg=\"Please reboot the system\"\n"},
    };
    for (const Writer& writer : writers) {
        for (const Plant plant : zelm::test::kEveryPlant) {
            SCOPED_TRACE(std::string(writer.what) + ", " + zelm::test::NameOf(plant));
            // remove_all also clears a directory planted in the previous round.
            std::filesystem::remove_all(writer.path);
            zelm::test::PlantTargets();
            // The planted content holds both a message line and a progress text, so any trace of
            // it in the result would show.
            const auto planted = zelm::test::PlantAt(writer.path, plant, "planted=\"yes\"\nR:0:      ");
            // The write runs in a child under InChildWithin's limit of 20, which keeps a write
            // that blocks on a planted node out of the test process.
            zelm::test::InChildWithin(20, [&] { EXPECT_EQ(writer.write(), 0); });
            struct stat st {};
            // lstat does not follow a link, so a link still standing at the path is seen as a link
            // rather than as its target.
            ASSERT_EQ(lstat(writer.path, &st), 0);
            // A single link count rules out a hard link shared with a planted file elsewhere.
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1);
            EXPECT_EQ(st.st_mode & 07777, 0644u) << "not the planted file's mode";
            EXPECT_EQ(ReadTextFile(writer.path), writer.expected) << "nothing of the planted content";
            EXPECT_TRUE(zelm::test::PlantTargetsUntouched());
        }
    }
}

// A file of root's is root's own programs' to keep: written in place, its
// other lines kept.
TEST_F(ProgressFile, OurOwnMessageFileKeepsItsOtherLines) {
    WriteTextFile(kMessageFile, "other=\"kept\"\n");
    // The 0640 mode must survive the write, which shows the file was written in place rather than
    // replaced by a new 0644 file.
    ASSERT_EQ(chmod(kMessageFile, 0640), 0);
    ASSERT_EQ(UPDTSetExtraMessage("text"), 1);
    // The added line ends with a newline, while UPDTSetMessage writes none.
    EXPECT_EQ(ReadTextFile(kMessageFile), "other=\"kept\"\nextramsg=\"text\"\n");
    struct stat st {};
    ASSERT_EQ(stat(kMessageFile, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProgressFile, UpdateLogLinesCarryALocalTimeStamp) {
    UPDTWriteLog("Start of the update...");
    // The text is written literally and not used as a format, so "%s %d" appears unchanged in the
    // log. The null call adds no line at all.
    UPDTWriteLog("second %s %d");
    UPDTWriteLog(nullptr);
    const std::regex lines(
        "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tStart of the update\\.\\.\\.\n"
        "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tsecond %s %d\n");
    EXPECT_TRUE(std::regex_match(ReadTextFile(kUpdateLogFile), lines)) << ReadTextFile(kUpdateLogFile);
}

TEST_F(ProgressFile, UpdateLogLineIsOneWrite) {
    // Counts the writes to the log without failing any: never reached.
    ASSERT_TRUE(sim::faults::SetFileFaults({sim::faults::FileFault(kUpdateLogFile, sim::faults::Op::kWrite, 1000000, EIO)}));
    // The 20000-byte text must still go out in a single write call, which keeps the line whole
    // even when several writers append to the log.
    const std::string longText(20000, 'x');
    UPDTWriteLog(longText.c_str());
    EXPECT_EQ(sim::faults::WatchedFileCalls(0), 1u);
    sim::faults::ClearFaults();
    // Each line has 19 bytes of "YYYY/MM/DD HH:MM:SS", a tab, the text and a newline, so the text
    // reaches the log untruncated.
    EXPECT_EQ(ReadTextFile(kUpdateLogFile).size(), 19 + 1 + longText.size() + 1);
}

// UPDTExecute returns 0 only when the shell exits with 0, and -1 otherwise. Each failure logs
// exactly one LOG_ERR line carrying the shell's status. "kill -9 $$" kills the shell itself, which
// is reported as 128 + 9 = 137; 127 is the shell's status for a command it can't find.
TEST(Execute, ExitStatusAndLogLine) {
    struct Case {
        const char* command;
        int result;
        const char* logged;  // expected "ret = N" text, or nullptr for no line
    } cases[] = {
        {"exit 0", 0, nullptr},
        {"exit 1", -1, "ret = 1"},
        {"exit 3", -1, "ret = 3"},
        {"kill -9 $$", -1, "ret = 137"},  // a killed shell is a failure, never success
        {"/no/such/program 2>/dev/null", -1, "ret = 127"},
    };
    for (const auto& c : cases) {
        zelm::test::ClearCapturedSyslog();
        EXPECT_EQ(UPDTExecute(c.command), c.result) << c.command;
        auto lines = zelm::test::CapturedSyslog();
        if (c.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.command;
            continue;
        }
        // ASSERT rather than EXPECT, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1u) << c.command;
        EXPECT_EQ(lines[0].level(), LOG_ERR);
        EXPECT_TRUE(lines[0].message.starts_with("updater:")) << lines[0].message;
        EXPECT_NE(lines[0].message.find(std::string("UPDTExecute(")), std::string::npos);
        EXPECT_NE(lines[0].message.find(std::string("failed to execute cmd=[") + c.command + "], " + c.logged),
                  std::string::npos)
            << lines[0].message;
    }
    // A null command returns -1 without running anything.
    EXPECT_EQ(UPDTExecute(nullptr), -1);
}

}  // namespace
