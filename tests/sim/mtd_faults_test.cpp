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
using zelm::test::BuildTestFlash;
using zelm::test::RunCommand;

constexpr uint32_t kBlock = 64 * 1024;

// Outcome (0 or errno) of each of `calls` one-byte writes at offset 0 of a device.
std::vector<int> WriteOutcomes(const char* device, int calls) {
    std::vector<int> outcomes;
    int fd = open(device, O_WRONLY);
    for (int i = 0; i < calls; ++i) outcomes.push_back(pwrite(fd, "\xFF", 1, 0) == 1 ? 0 : errno);
    close(fd);
    return outcomes;
}

std::vector<int> EraseOutcomes(const char* device, int calls) {
    std::vector<int> outcomes;
    int fd = open(device, O_RDWR);
    for (int i = 0; i < calls; ++i) {
        erase_info_user range{0, kBlock};
        outcomes.push_back(ioctl(fd, MEMERASE, &range) == 0 ? 0 : errno);
    }
    close(fd);
    return outcomes;
}

class MtdFaults : public testing::Test {
protected:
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
    const Case cases[] = {
        {"once", {FailOnce(1, Op::kWrite, 3, EIO)}, {0, 0, EIO, 0, 0}, {0, 0, 0, 0, 0}},
        {"persistent", {FailFrom(1, Op::kWrite, 2, ENOSPC)}, {0, ENOSPC, ENOSPC, ENOSPC, ENOSPC}, {0, 0, 0, 0, 0}},
        {"count", {{1, Op::kWrite, 2, EBUSY, 2, ""}}, {0, EBUSY, EBUSY, 0, 0}, {0, 0, 0, 0, 0}},
        {"every device", {FailOnce(sim::faults::kEveryDevice, Op::kWrite, 1, 123)}, {123, 0, 0, 0, 0}, {123, 0, 0, 0, 0}},
        {"two rules", {FailOnce(1, Op::kWrite, 1, EIO), FailOnce(1, Op::kWrite, 2, EIO)}, {EIO, EIO, 0, 0, 0}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sim::faults::SetFaults(c.rules));
        EXPECT_EQ(WriteOutcomes("/dev/mtd1", 5), c.mtd1Writes) << c.what;
        EXPECT_EQ(WriteOutcomes("/dev/mtd2", 5), c.mtd2Writes) << c.what;
    }
}

TEST_F(MtdFaults, RequestsFailByTheirOwnCountOrAsAnyIoctl) {
    ASSERT_TRUE(sim::faults::SetFaults({FailFrom(2, Op::kErase, 2, EIO)}));
    EXPECT_EQ(EraseOutcomes("/dev/mtd2", 4), (std::vector<int>{0, EIO, EIO, EIO}));

    ASSERT_TRUE(sim::faults::SetFaults({FailOnce(2, Op::kIoctl, 2, ETIMEDOUT)}));
    int fd = open("/dev/mtd2", O_RDWR);
    mtd_info_user info{};
    EXPECT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
    erase_info_user range{0, kBlock};
    EXPECT_EQ(ioctl(fd, MEMUNLOCK, &range), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
    close(fd);

    ASSERT_TRUE(sim::faults::SetFaults({FailOnce(4, Op::kOpen, 1, EBUSY)}));
    EXPECT_EQ(open("/dev/mtd4", O_RDONLY), -1);
    EXPECT_EQ(errno, EBUSY);
    fd = open("/dev/mtd4", O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(MtdFaults, AFailedCallChangesNothing) {
    const std::string before = sim::ReadPartition(1);
    ASSERT_TRUE(sim::faults::SetFaults({FailFrom(1, Op::kWrite, 1, EIO), FailFrom(1, Op::kErase, 1, EIO)}));
    EXPECT_EQ(WriteOutcomes("/dev/mtd1", 1), std::vector<int>{EIO});
    EXPECT_EQ(EraseOutcomes("/dev/mtd1", 1), std::vector<int>{EIO});
    EXPECT_EQ(sim::ReadPartition(1), before);
}

TEST_F(MtdFaults, CountsAreSharedByProgramsStartedWithoutEnvironment) {
    // The updater reads partitions with dd from a cleared environment.
    ASSERT_TRUE(sim::faults::SetFaults({FailOnce(0, Op::kRead, 2, EIO)}));
    auto first = RunCommand("env -i /bin/dd if=/dev/mtd0 of=/tmp/dump bs=16384");
    EXPECT_NE(first.status, 0);
    EXPECT_NE(first.output.find("Input/output error"), std::string::npos) << first.output;
    auto second = RunCommand("env -i /bin/dd if=/dev/mtd0 of=/tmp/dump bs=16384");
    EXPECT_EQ(second.status, 0) << second.output;

    // Rewriting the control file starts the counts again.
    ASSERT_TRUE(sim::faults::SetFaults({FailOnce(0, Op::kRead, 1, EIO)}));
    EXPECT_NE(RunCommand("env -i /bin/dd if=/dev/mtd0 of=/tmp/dump bs=16384").status, 0);
}

TEST_F(MtdFaults, RulesForOneProgramCountOnlyItsCalls) {
    // dd's reads neither count nor fail; the test's own second read does.
    ASSERT_TRUE(sim::faults::SetFaults({FailOnce(1, Op::kRead, 2, EIO, "sim_tests")}));
    EXPECT_EQ(RunCommand("/bin/dd if=/dev/mtd1 of=/dev/null bs=16384").status, 0);
    int fd = open("/dev/mtd1", O_RDONLY);
    char buf[8192];
    EXPECT_EQ(read(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
    EXPECT_EQ(read(fd, buf, sizeof(buf)), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read(fd, buf, sizeof(buf)), static_cast<ssize_t>(sizeof(buf)));
    close(fd);
}

TEST_F(MtdFaults, ControlFileIsReadAsWrittenByHand) {
    zelm::test::WriteTextFile(SIM_FAULTS,
                              "# scenario\n"
                              "\n"
                              "bios event 1 EIO\n"
                              "/dev/mtd3ro   MEMERASE 1 EROFS once\n"
                              "mtd3 fisentry 1 7 persistent\n");
    EXPECT_EQ(EraseOutcomes("/dev/mtd3", 2), (std::vector<int>{EROFS, 0}));

    zelm::test::WriteTextFile(SIM_FAULTS, "mtd3 write first EIO\n");
    auto r = RunCommand("printf x > /dev/mtd3");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("/run/sim/faults:1: cannot read this fault rule"), std::string::npos) << r.output;
}

}  // namespace
