// Fault injection of the simulated MTD driver: the chosen call of the
// chosen device fails with the chosen errno, once or from then on, in every
// process of the sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "sim/devices/mtd_store.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using sim::faults::FailFrom;
using sim::faults::FailOnce;
using sim::faults::Op;
using sim::faults::RuleFired;
using zelm::test::BuildTestFlash;
using zelm::test::RunCommand;

// Every test here uses 64 KiB erase blocks.
constexpr uint32_t kBlock = 64 * 1024;

// Outcome (0 or errno) of each of `calls` one-byte writes at offset 0 of a device.
std::vector<int> WriteOutcomes(const char* device, int calls) {
    std::vector<int> outcomes;
    int fd = open(device, O_WRONLY);
    // Writing 0xFF clears no bits, so these writes leave the flash as it was; only their count
    // matters.
    for (int i = 0; i < calls; ++i) outcomes.push_back(pwrite(fd, "\xFF", 1, 0) == 1 ? 0 : errno);
    close(fd);
    return outcomes;
}

std::vector<int> EraseOutcomes(const char* device, int calls) {
    std::vector<int> outcomes;
    int fd = open(device, O_RDWR);
    for (int i = 0; i < calls; ++i) {
        // Each call erases the first block, so each one is a separate erase request that erase
        // rules count.
        erase_info_user range{0, kBlock};
        outcomes.push_back(ioctl(fd, MEMERASE, &range) == 0 ? 0 : errno);
    }
    close(fd);
    return outcomes;
}

class MtdFaults : public testing::Test {
protected:
    // Each test gets a fresh flash, and TearDown removes the rules so they cannot fail calls in
    // later tests.
    void SetUp() override { BuildTestFlash(sim::ApplianceFlash(kBlock)); }
    void TearDown() override { sim::faults::ClearFaults(); }
};

TEST_F(MtdFaults, FailTheChosenCallsOfTheChosenDevice) {
    struct Case {
        const char* what;
        std::vector<sim::faults::Rule> rules;
        std::vector<int> mtd1Writes;
        std::vector<int> mtd2Writes;
    };
    // Calls are counted per device and per kind from the moment the rules are set. FailOnce fails
    // only the numbered call, FailFrom fails every call from it on, and a count field of 2 fails
    // two calls in a row. The every-device rule fails the first write of both devices, so the
    // counts are kept per device; two rules on one device fire independently.
    const Case cases[] = {
        {"once", {FailOnce(1, Op::kWrite, 3, EIO)}, {0, 0, EIO, 0, 0}, {0, 0, 0, 0, 0}},
        {"persistent", {FailFrom(1, Op::kWrite, 2, ENOSPC)}, {0, ENOSPC, ENOSPC, ENOSPC, ENOSPC}, {0, 0, 0, 0, 0}},
        {"count", {{1, Op::kWrite, 2, EBUSY, 2, ""}}, {0, EBUSY, EBUSY, 0, 0}, {0, 0, 0, 0, 0}},
        {"every device", {FailOnce(sim::faults::kEveryDevice, Op::kWrite, 1, 123)}, {123, 0, 0, 0, 0}, {123, 0, 0, 0, 0}},
        {"two rules", {FailOnce(1, Op::kWrite, 1, EIO), FailOnce(1, Op::kWrite, 2, EIO)}, {EIO, EIO, 0, 0, 0}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Setting the rules anew restarts the counts, so each case counts from its own first
        // write.
        ASSERT_TRUE(sim::faults::SetFaults(c.rules));
        EXPECT_EQ(WriteOutcomes("/dev/mtd1", 5), c.mtd1Writes) << c.what;
        EXPECT_EQ(WriteOutcomes("/dev/mtd2", 5), c.mtd2Writes) << c.what;
        EXPECT_TRUE(sim::faults::EveryRuleFired(c.rules)) << c.what;
    }
}

TEST_F(MtdFaults, RequestsFailByTheirOwnCountOrAsAnyIoctl) {
    const auto erase = FailFrom(2, Op::kErase, 2, EIO);
    ASSERT_TRUE(sim::faults::SetFaults({erase}));
    // Erase requests are counted apart from writes: from the second erase on, every one fails.
    EXPECT_EQ(EraseOutcomes("/dev/mtd2", 4), (std::vector<int>{0, EIO, EIO, EIO}));
    EXPECT_TRUE(RuleFired(0, erase));

    const auto ioctlRule = FailOnce(2, Op::kIoctl, 2, ETIMEDOUT);
    ASSERT_TRUE(sim::faults::SetFaults({ioctlRule}));
    int fd = open("/dev/mtd2", O_RDWR);
    mtd_info_user info{};
    // An ioctl rule counts every request. MEMGETINFO is the first, MEMUNLOCK is the second and
    // fails, and the next MEMGETINFO succeeds because the rule fires only once.
    EXPECT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
    erase_info_user range{0, kBlock};
    EXPECT_EQ(ioctl(fd, MEMUNLOCK, &range), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
    close(fd);
    EXPECT_TRUE(RuleFired(0, ioctlRule));

    const auto openRule = FailOnce(4, Op::kOpen, 1, EBUSY);
    ASSERT_TRUE(sim::faults::SetFaults({openRule}));
    // Opens are counted too, and only the first open fails.
    EXPECT_EQ(open("/dev/mtd4", O_RDONLY), -1);
    EXPECT_EQ(errno, EBUSY);
    fd = open("/dev/mtd4", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(RuleFired(0, openRule));
}

TEST_F(MtdFaults, AFailedCallChangesNothing) {
    const std::string before = sim::ReadPartition(1);
    const std::vector<sim::faults::Rule> rules = {FailFrom(1, Op::kWrite, 1, EIO), FailFrom(1, Op::kErase, 1, EIO)};
    ASSERT_TRUE(sim::faults::SetFaults(rules));
    EXPECT_EQ(WriteOutcomes("/dev/mtd1", 1), std::vector<int>{EIO});
    EXPECT_EQ(EraseOutcomes("/dev/mtd1", 1), std::vector<int>{EIO});
    EXPECT_TRUE(sim::faults::EveryRuleFired(rules));
    // Neither failed call changed the partition.
    EXPECT_EQ(sim::ReadPartition(1), before);
}

TEST_F(MtdFaults, CountsAreSharedByProgramsStartedWithoutEnvironment) {
    // The updater reads partitions with dd from a cleared environment.
    const auto second = FailOnce(0, Op::kRead, 2, EIO);
    ASSERT_TRUE(sim::faults::SetFaults({second}));
    // dd reads in 16 KiB blocks; its second read fails, and dd exits non-zero with the errno's
    // message. The second run succeeds because the count, shared across processes, has already
    // passed 2.
    auto failed = RunCommand("env -i /bin/dd if=/dev/mtd0 of=/tmp/dump bs=16384");
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.output.find("Input/output error"), std::string::npos) << failed.output;
    auto again = RunCommand("env -i /bin/dd if=/dev/mtd0 of=/tmp/dump bs=16384");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(RuleFired(0, second));

    // Rewriting the control file starts the counts again.
    const auto first = FailOnce(0, Op::kRead, 1, EIO);
    ASSERT_TRUE(sim::faults::SetFaults({first}));
    // With the counts restarted, the very first read of the next dd fails.
    EXPECT_NE(RunCommand("env -i /bin/dd if=/dev/mtd0 of=/tmp/dump bs=16384").status, 0);
    EXPECT_TRUE(RuleFired(0, first));
}

TEST_F(MtdFaults, RulesForOneProgramCountOnlyItsCalls) {
    // dd's reads neither count nor fail; the test's own second read does.
    const auto rule = FailOnce(1, Op::kRead, 2, EIO, "sim_tests");
    ASSERT_TRUE(sim::faults::SetFaults({rule}));
    EXPECT_EQ(RunCommand("/bin/dd if=/dev/mtd1 of=/dev/null bs=16384").status, 0);
    EXPECT_FALSE(RuleFired(0, rule)) << "dd's reads are not counted";
    int fd = open("/dev/mtd1", O_RDONLY);
    char buf[8192];
    // The first 8 KiB read is this program's first counted call; the second fails and the third
    // succeeds again.
    EXPECT_EQ(read(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
    EXPECT_EQ(read(fd, buf, sizeof(buf)), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
    close(fd);
    EXPECT_TRUE(RuleFired(0, rule));
}

TEST_F(MtdFaults, ControlFileIsReadAsWrittenByHand) {
    // Comment lines and blank lines are skipped. The erase line names its device by the ro node's
    // path and its request by the ioctl name, yet it still matches erases on device 3.
    zelm::test::WriteTextFile(SIM_FAULTS,
                              "# scenario\n"
                              "\n"
                              "bios event 1 EIO\n"
                              "/dev/mtd3ro   MEMERASE 1 EROFS once\n"
                              "mtd3 fisentry 1 7 persistent\n");
    // Only the first erase fails, because the rule says once.
    EXPECT_EQ(EraseOutcomes("/dev/mtd3", 2), (std::vector<int>{EROFS, 0}));
    // The erase rule is the second of the list (the BIOS rule is the first);
    // the BIOS and directory rules are only read, never reached.
    EXPECT_TRUE(RuleFired(1, FailOnce(3, Op::kErase, 1, EROFS)));

    zelm::test::WriteTextFile(SIM_FAULTS, "mtd3 write first EIO\n");
    // A rule whose count is "first" cannot be read: the message names the file and line, and the
    // write itself still succeeds.
    auto r = RunCommand("printf x > /dev/mtd3");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("/run/sim/faults:1: cannot read this fault rule"), std::string::npos) << r.output;
}

}  // namespace
