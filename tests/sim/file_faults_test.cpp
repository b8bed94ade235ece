// Fault rules for regular files and program starts: the chosen call on a
// path (or below a prefix) fails with the chosen errno, once or from then
// on, for every program or one, also through inherited descriptors and the
// copy calls; clean runs report how many calls each rule watched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/flash.h"
#include "support/sim.h"

namespace {

using sim::faults::FileFault;
using sim::faults::FileRule;
using sim::faults::kPersistent;
using sim::faults::Op;
using zelm::test::ReadTextFile;
using zelm::test::RunCommand;
using zelm::test::WriteTextFile;

constexpr unsigned kNever = 1000000000;

class FileFaults : public testing::Test {
protected:
    void SetUp() override {
        WriteTextFile("/tmp/w/a", "alpha\n");
        WriteTextFile("/tmp/other", "other\n");
    }
    void TearDown() override { sim::faults::ClearFaults(); }
};

int OpenOutcome(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

int WriteOutcome(const char* path) {
    const int fd = open(path, O_WRONLY | O_APPEND);
    const int result = write(fd, "x", 1) == 1 ? 0 : errno;
    close(fd);
    return result;
}

TEST_F(FileFaults, OwnCallsFailByPathOperationAndCount) {
    struct Case {
        const char* what;
        FileRule rule;
        int (*call)(const char*);
        const char* path;
        std::vector<int> outcomes;
    };
    const Case cases[] = {
        {"exact path, once", FileFault("/tmp/w/a", Op::kOpen, 2, EACCES), OpenOutcome, "/tmp/w/a", {0, EACCES, 0}},
        {"prefix, from then on", FileFault("/tmp/w/", Op::kWrite, 2, ENOSPC, kPersistent), WriteOutcome, "/tmp/w/a",
         {0, ENOSPC, ENOSPC}},
        {"count", FileFault("/tmp/w/", Op::kOpen, 1, EIO, 2), OpenOutcome, "/tmp/w/a", {EIO, EIO, 0}},
        {"another path", FileFault("/tmp/w/", Op::kOpen, 1, EIO, kPersistent), OpenOutcome, "/tmp/other", {0, 0, 0}},
        {"a prefix is no path", FileFault("/tmp/w", Op::kOpen, 1, EIO, kPersistent), OpenOutcome, "/tmp/w/a", {0, 0, 0}},
        {"another program", FileFault("/tmp/w/", Op::kOpen, 1, EIO, kPersistent, "cp"), OpenOutcome, "/tmp/w/a", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sim::faults::SetFileFaults({c.rule}));
        std::vector<int> outcomes;
        for (size_t i = 0; i < c.outcomes.size(); ++i) outcomes.push_back(c.call(c.path));
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

TEST_F(FileFaults, RelativePathsFsyncUnlinkAndRename) {
    ASSERT_EQ(chdir("/tmp/w"), 0);
    ASSERT_TRUE(sim::faults::SetFileFaults({FileFault("/tmp/w/", Op::kOpen, 1, EIO, kPersistent),
                                            FileFault("/tmp/w/a", Op::kFsync, 1, EIO),
                                            FileFault("/tmp/w/b", Op::kRename, 1, EXDEV, kPersistent),
                                            FileFault("/tmp/w/a", Op::kUnlink, 1, EPERM)}));
    EXPECT_EQ(OpenOutcome("a"), EIO);
    EXPECT_EQ(OpenOutcome("../other"), 0);
    sim::faults::SetFileFaults({FileFault("/tmp/w/a", Op::kFsync, 1, EIO), FileFault("/tmp/w/b", Op::kRename, 1, EXDEV, kPersistent),
                                FileFault("/tmp/w/a", Op::kUnlink, 1, EPERM)});
    const int a = open("a", O_RDWR);
    ASSERT_GE(a, 0);
    EXPECT_EQ(fsync(a), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(fdatasync(a), 0);
    close(a);
    EXPECT_EQ(std::rename("/tmp/w/a", "b"), -1);  // the second name is watched
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(unlink("/tmp/w/a"), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(std::remove("/tmp/w/a"), 0);
    EXPECT_EQ(sim::faults::WatchedFileCalls(2), 2u);  // unlink and remove
}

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
        EXPECT_GT(sim::faults::WatchedFileCalls(0), 0u);
    }
    EXPECT_EQ(ReadTextFile("/tmp/w/a"), "alpha\n");
}

TEST_F(FileFaults, CleanRunCountsEveryWatchedCall) {
    ASSERT_TRUE(sim::faults::SetFaults({sim::faults::FailOnce(0, Op::kWrite, kNever, EIO)},
                                       {FileFault("/tmp/w/", Op::kOpen, kNever, EIO), FileFault("/tmp/w/", Op::kWrite, kNever, EIO)}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteOutcome("/tmp/w/a"), 0);
    EXPECT_EQ(sim::faults::WatchedFileCalls(0), 3u);
    EXPECT_EQ(sim::faults::WatchedFileCalls(1), 3u);
    EXPECT_EQ(sim::faults::WatchedCalls(0, 0), 0u);
    sim::faults::ClearFaults();
    EXPECT_EQ(sim::faults::WatchedFileCalls(0), 0u);
}

}  // namespace
