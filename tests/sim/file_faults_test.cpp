// Fault rules for regular files and program starts: the chosen call on a
// path (or below a prefix) fails with the chosen errno, once or from then
// on, for every program or one, also through inherited descriptors, the
// copy calls and stdio streams; clean runs report how many calls each rule
// watched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/flash.h"
#include "support/sim.h"

namespace {

using sim::faults::FileFault;
using sim::faults::FileRuleFired;
using sim::faults::FileRule;
using sim::faults::kPersistent;
using sim::faults::Op;
using zelm::test::ReadTextFile;
using zelm::test::RunCommand;
using zelm::test::WriteTextFile;

// A call number no test run reaches, so rules built with it only count the calls they watch.
constexpr unsigned kNever = 1000000000;

// SetUp writes both files fresh for every test. TearDown clears all rules so none outlives its
// test.
class FileFaults : public testing::Test {
protected:
    void SetUp() override {
        WriteTextFile("/tmp/w/a", "alpha\n");
        WriteTextFile("/tmp/other", "other\n");
    }
    void TearDown() override { sim::faults::ClearFaults(); }
};

// Returns 0 when open succeeds (the descriptor is closed again), otherwise open's errno.
int OpenOutcome(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// Opens for appending and writes one byte. Returns 0 when that byte is written, otherwise the
// errno left by the failed write.
int WriteOutcome(const char* path) {
    const int fd = open(path, O_WRONLY | O_APPEND);
    const int result = write(fd, "x", 1) == 1 ? 0 : errno;
    close(fd);
    return result;
}

// Each case installs one rule and makes as many calls as it lists outcomes. FileFault takes a path
// or prefix, an operation, the call number it first fails, an errno, then optionally a count or
// kPersistent and a program name. In the "count" case, failing from call 1 for 2 calls gives EIO,
// EIO, 0.
TEST_F(FileFaults, OwnCallsFailByPathOperationAndCount) {
    struct Case {
        const char* what;
        FileRule rule;
        int (*call)(const char*);
        const char* path;
        std::vector<int> outcomes;
        bool fires = true;  // false: the rule must not watch these calls at all
    };
    const Case cases[] = {
        {"exact path, once", FileFault("/tmp/w/a", Op::kOpen, 2, EACCES), OpenOutcome, "/tmp/w/a", {0, EACCES, 0}},
        {"prefix, from then on", FileFault("/tmp/w/", Op::kWrite, 2, ENOSPC, kPersistent), WriteOutcome, "/tmp/w/a",
         {0, ENOSPC, ENOSPC}},
        {"count", FileFault("/tmp/w/", Op::kOpen, 1, EIO, 2), OpenOutcome, "/tmp/w/a", {EIO, EIO, 0}},
        {"another path", FileFault("/tmp/w/", Op::kOpen, 1, EIO, kPersistent), OpenOutcome, "/tmp/other", {0, 0, 0},
         false},
        {"a prefix is no path", FileFault("/tmp/w", Op::kOpen, 1, EIO, kPersistent), OpenOutcome, "/tmp/w/a", {0, 0, 0},
         false},
        {"another program", FileFault("/tmp/w/", Op::kOpen, 1, EIO, kPersistent, "cp"), OpenOutcome, "/tmp/w/a",
         {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim::faults::SetFileFaults({c.rule}));
        std::vector<int> outcomes;
        for (size_t i = 0; i < c.outcomes.size(); ++i) outcomes.push_back(c.call(c.path));
        EXPECT_EQ(outcomes, c.outcomes);
        // Only a rule that saw calls on its path from this program counts as fired. A prefix
        // without its trailing slash does not match the files below it.
        EXPECT_EQ(FileRuleFired(0, c.rule), c.fires);
    }
}

TEST_F(FileFaults, RelativePathsFsyncUnlinkAndRename) {
    // Relative paths are resolved against /tmp/w: "a" is /tmp/w/a and falls under the prefix rule,
    // while "../other" is /tmp/other and does not.
    ASSERT_EQ(chdir("/tmp/w"), 0);
    const FileRule openBelow = FileFault("/tmp/w/", Op::kOpen, 1, EIO, kPersistent);
    ASSERT_TRUE(sim::faults::SetFileFaults({openBelow}));
    EXPECT_EQ(OpenOutcome("a"), EIO);
    EXPECT_EQ(OpenOutcome("../other"), 0);
    EXPECT_TRUE(FileRuleFired(0, openBelow));
    const std::vector<FileRule> rules = {FileFault("/tmp/w/a", Op::kFsync, 1, EIO),
                                         FileFault("/tmp/w/b", Op::kRename, 1, EXDEV, kPersistent),
                                         FileFault("/tmp/w/a", Op::kUnlink, 1, EPERM)};
    ASSERT_TRUE(sim::faults::SetFileFaults(rules));
    const int a = open("a", O_RDWR);
    ASSERT_GE(a, 0);
    // The fsync rule fails the first fsync with EIO. The fdatasync right after it succeeds.
    EXPECT_EQ(fsync(a), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(fdatasync(a), 0);
    close(a);
    // rename's destination "b" resolves to /tmp/w/b, which the kRename rule watches.
    EXPECT_EQ(std::rename("/tmp/w/a", "b"), -1);  // the second name is watched
    EXPECT_EQ(errno, EXDEV);
    // The unlink rule fails only the first call. std::remove then succeeds, and the rule has
    // watched two calls.
    EXPECT_EQ(unlink("/tmp/w/a"), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(std::remove("/tmp/w/a"), 0);
    EXPECT_EQ(sim::faults::WatchedFileCalls(2), 2u);  // unlink and remove
    // An empty first list with all three rules must report that every rule fired.
    EXPECT_TRUE(sim::faults::EveryRuleFired({}, rules));
}

// The rules also reach programs started through the shell: cp's copy, the shell's own redirection,
// and cat reading a descriptor it inherited. The program-name argument limits a rule to that
// program.
TEST_F(FileFaults, OtherProgramsInheritedDescriptorsAndCopies) {
    struct Case {
        const char* what;
        FileRule rule;
        const char* command;
        bool fails;
    };
    const Case cases[] = {
        // cp copies with copy_file_range: a read of its source, a write of its destination.
        {"cp's write", FileFault("/tmp/w/", Op::kWrite, 1, ENOSPC, kPersistent, "cp"), "cp /tmp/other /tmp/w/b", true},
        {"cp's read", FileFault("/tmp/w/a", Op::kRead, 1, EIO, kPersistent, "cp"), "cp /tmp/w/a /tmp/b", true},
        {"a shell's redirection", FileFault("/tmp/w/a", Op::kWrite, 1, ENOSPC, kPersistent), "echo more >> /tmp/w/a", true},
        {"an inherited descriptor", FileFault("/tmp/w/a", Op::kRead, 1, EIO, kPersistent, "cat"), "cat < /tmp/w/a", true},
        // (a shell goes on searching PATH after a failed start: every start fails)
        {"a program's start, other name", FileFault("/bin/cp", Op::kExec, 1, EACCES, kPersistent),
         "cp /tmp/other /tmp/c", true},
        {"a program's start by path", FileFault("/usr/bin/cp", Op::kExec, 1, EIO), "/bin/cp /tmp/other /tmp/c", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim::faults::SetFileFaults({c.rule}));
        const auto result = RunCommand(c.command);
        EXPECT_EQ(result.status != 0, c.fails) << result.output;
        EXPECT_TRUE(FileRuleFired(0, c.rule));
    }
    // The failed redirection appended nothing, so the file keeps its original content.
    EXPECT_EQ(ReadTextFile("/tmp/w/a"), "alpha\n");
}

// What a stream call gave: its result as the C library reports it, the
// stream's error flag after it (false once the stream is closed), and errno.
struct StreamOutcome {
    long result = 0;
    bool error = false;
    int errnum = 0;
    // The defaulted equality compares all three fields, so an expected outcome must match result,
    // error flag and errno together.
    bool operator==(const StreamOutcome&) const = default;
};

// Lets gtest print an outcome in failure messages, with errno as its text.
void PrintTo(const StreamOutcome& o, std::ostream* out) {
    *out << "{" << o.result << ", " << (o.error ? "error" : "no error") << ", " << std::strerror(o.errnum) << "}";
}

// The error flag is read only from a stream that is still open. errno is taken at this point, so
// callers set it to 0 just before the call they measure.
StreamOutcome Outcome(long result, FILE* stream) {
    return {result, stream != nullptr && std::ferror(stream) != 0, errno};
}

// Each opens its own stream and gives the outcome of its last call.
StreamOutcome ReadLine(const char* path) {
    // The "e" in the mode opens the stream close-on-exec (a glibc extension). The result is 1 when
    // fgets returned a line and 0 otherwise.
    FILE* stream = std::fopen(path, "re");
    if (stream == nullptr) return {0, false, errno};
    char line[64];
    errno = 0;
    const StreamOutcome outcome = Outcome(std::fgets(line, sizeof line, stream) != nullptr, stream);
    std::fclose(stream);
    return outcome;
}

StreamOutcome ReadBlock(const char* path) {
    FILE* stream = std::fopen(path, "re");
    if (stream == nullptr) return {0, false, errno};
    // The buffer of 4 × BUFSIZ bytes asks for more than one stream buffer in a single fread.
    std::vector<char> block(4 * BUFSIZ);
    errno = 0;
    const StreamOutcome outcome = Outcome(static_cast<long>(std::fread(block.data(), 1, block.size(), stream)), stream);
    std::fclose(stream);
    return outcome;
}

StreamOutcome FlushLine(const char* path) {
    FILE* stream = std::fopen(path, "ae");
    if (stream == nullptr) return {0, false, errno};
    // fputs only fills the stream's buffer. The write, and any fault on it, happens in fflush.
    std::fputs("more\n", stream);
    errno = 0;
    const StreamOutcome outcome = Outcome(std::fflush(stream), stream);
    std::fclose(stream);
    return outcome;
}

// Larger than the buffer: written at once, not kept for later.
StreamOutcome WriteBlock(const char* path) {
    FILE* stream = std::fopen(path, "ae");
    if (stream == nullptr) return {0, false, errno};
    // At 3 × BUFSIZ bytes the block is larger than the buffer, so fwrite itself makes the write.
    const std::string block(3 * BUFSIZ, 'x');
    errno = 0;
    const StreamOutcome outcome = Outcome(static_cast<long>(std::fwrite(block.data(), 1, block.size(), stream)), stream);
    std::fclose(stream);
    return outcome;
}

StreamOutcome CloseAfterLine(const char* path) {
    FILE* stream = std::fopen(path, "ae");
    if (stream == nullptr) return {0, false, errno};
    std::fputs("more\n", stream);
    errno = 0;
    // The stream is gone after fclose, so nullptr is passed and the error flag reads false.
    return Outcome(std::fclose(stream), nullptr);
}

StreamOutcome SyncAfterFlush(const char* path) {
    FILE* stream = std::fopen(path, "ae");
    if (stream == nullptr) return {0, false, errno};
    std::fputs("more\n", stream);
    if (std::fflush(stream) != 0) return Outcome(EOF, stream);
    errno = 0;
    // fsync acts on the descriptor under the stream after a successful flush, so the line has
    // already reached the file.
    const StreamOutcome outcome = Outcome(fsync(fileno(stream)), stream);
    std::fclose(stream);
    return outcome;
}

StreamOutcome FdopenFlushLine(const char* path) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    // fclose on the fdopen'd stream also closes fd.
    FILE* stream = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (stream == nullptr) return {0, false, errno};
    std::fputs("more\n", stream);
    errno = 0;
    const StreamOutcome outcome = Outcome(std::fflush(stream), stream);
    std::fclose(stream);
    return outcome;
}

// fdopen() refuses a mode the descriptor's access does not allow.
StreamOutcome FdopenForWritingOnReadOnly(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    errno = 0;
    // Opening for "w" on a read-only descriptor fails with EINVAL. No write is ever attempted, so
    // the write rule has nothing to watch.
    FILE* stream = fdopen(fd, "w");
    const StreamOutcome outcome = {stream != nullptr, false, errno};
    if (stream != nullptr) {
        std::fclose(stream);
    } else {
        close(fd);
    }
    return outcome;
}

// A C++ file stream opens with fopen and reads the stream's descriptor.
StreamOutcome ReadLineOfFileStream(const char* path) {
    std::ifstream in(path);
    std::string line;
    errno = 0;
    const bool read = static_cast<bool>(std::getline(in, line));
    // bad() stands in for the stream's error flag, and a successful getline gives result 1.
    return {read, in.bad(), errno};
}

TEST_F(FileFaults, StreamsOnWatchedPathsFailAsTheirCallsWould) {
    std::string big;
    // Numbered lines are added until the text reaches 3 × BUFSIZ bytes, so reading it takes more
    // than one buffer fill.
    for (int i = 0; big.size() < 3 * BUFSIZ; ++i) big += "line " + std::to_string(i) + "\n";
    WriteTextFile("/tmp/w/big", big);
    struct Case {
        const char* what;
        FileRule rule;
        StreamOutcome (*call)(const char*);
        const char* path;
        StreamOutcome outcome;
        std::string content;  // the file's afterwards
        bool fires = true;    // false: none of the calls the rule watches is made
    };
    const Case cases[] = {
        {"open", FileFault("/tmp/w/a", Op::kOpen, 1, EACCES), ReadLine, "/tmp/w/a", {0, false, EACCES}, "alpha\n"},
        {"fgets", FileFault("/tmp/w/a", Op::kRead, 1, EIO), ReadLine, "/tmp/w/a", {0, true, EIO}, "alpha\n"},
        // One buffer's worth came before the failed read.
        {"fread, the second read", FileFault("/tmp/w/", Op::kRead, 2, EIO), ReadBlock, "/tmp/w/big",
         {BUFSIZ, true, EIO}, big},
        {"fflush", FileFault("/tmp/w/a", Op::kWrite, 1, ENOSPC), FlushLine, "/tmp/w/a", {EOF, true, ENOSPC}, "alpha\n"},
        {"fwrite", FileFault("/tmp/w/a", Op::kWrite, 1, EIO), WriteBlock, "/tmp/w/a", {0, true, EIO}, "alpha\n"},
        {"fclose", FileFault("/tmp/w/a", Op::kWrite, 1, ENOSPC), CloseAfterLine, "/tmp/w/a", {EOF, false, ENOSPC},
         "alpha\n"},
        {"fsync of the stream's descriptor", FileFault("/tmp/w/a", Op::kFsync, 1, EIO), SyncAfterFlush, "/tmp/w/a",
         {-1, false, EIO}, "alpha\nmore\n"},
        {"fdopen", FileFault("/tmp/w/", Op::kWrite, 1, EDQUOT), FdopenFlushLine, "/tmp/w/a", {EOF, true, EDQUOT},
         "alpha\n"},
        {"fdopen, a mode the descriptor refuses", FileFault("/tmp/w/", Op::kWrite, 1, EIO), FdopenForWritingOnReadOnly,
         "/tmp/w/a", {0, false, EINVAL}, "alpha\n", false},
        {"a C++ file stream", FileFault("/tmp/w/a", Op::kRead, 1, EIO), ReadLineOfFileStream, "/tmp/w/a",
         {0, true, EIO}, "alpha\n"},
        {"another path", FileFault("/tmp/w/", Op::kRead, 1, EIO, kPersistent), ReadLine, "/tmp/other",
         {1, false, 0}, "other\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten before every case, because earlier cases append to it or fail partway.
        WriteTextFile("/tmp/w/a", "alpha\n");
        ASSERT_TRUE(sim::faults::SetFileFaults({c.rule}));
        EXPECT_EQ(c.call(c.path), c.outcome);
        EXPECT_EQ(FileRuleFired(0, c.rule), c.fires);
        // Rules are cleared before the content check so that reading the file back is not faulted
        // itself.
        sim::faults::ClearFaults();
        EXPECT_EQ(ReadTextFile(c.path), c.content);
    }
}

// A stream no rule watches is the C library's own, with the buffer it gives
// such a file, whatever rules watch other paths.
TEST_F(FileFaults, StreamsOnOtherPathsStayTheLibrarysOwn) {
    // Reads one character so the stream allocates its buffer, then reports that buffer's size.
    auto bufferSize = [] {
        FILE* stream = std::fopen("/tmp/other", "re");
        std::fgetc(stream);
        const size_t size = __fbufsize(stream);
        std::fclose(stream);
        return size;
    };
    const size_t own = bufferSize();
    const FileRule rule = FileFault("/tmp/w/", Op::kRead, 1, EIO, kPersistent);
    ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
    EXPECT_EQ(bufferSize(), own);
    EXPECT_EQ(ReadLine("/tmp/other"), (StreamOutcome{1, false, 0}));
    EXPECT_FALSE(FileRuleFired(0, rule)) << "reads of another path are not watched";
}

// Rules that are never reached on purpose: they count the calls of a clean run.
TEST_F(FileFaults, CleanRunCountsEveryWatchedCall) {
    // Installs a device rule for device 0's writes alongside two file rules, all set to kNever.
    // Three append-and-write rounds give 3 opens and 3 writes under /tmp/w/, while the device
    // counter stays at 0.
    ASSERT_TRUE(sim::faults::SetFaults({sim::faults::FailOnce(0, Op::kWrite, kNever, EIO)},
                                       {FileFault("/tmp/w/", Op::kOpen, kNever, EIO), FileFault("/tmp/w/", Op::kWrite, kNever, EIO)}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteOutcome("/tmp/w/a"), 0);
    EXPECT_EQ(sim::faults::WatchedFileCalls(0), 3u);
    EXPECT_EQ(sim::faults::WatchedFileCalls(1), 3u);
    EXPECT_EQ(sim::faults::WatchedCalls(0, 0), 0u);
    // ClearFaults also resets the counts, so a rule index reads 0 afterwards.
    sim::faults::ClearFaults();
    EXPECT_EQ(sim::faults::WatchedFileCalls(0), 0u);
}

}  // namespace
