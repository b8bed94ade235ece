// The simulated BIOS device: its three requests, the record of every
// request, the hardware clock, the schedule switch and the fault rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/devices/bios_control.h"
#include "sim/devices/clock_control.h"
#include "sim/devices/control.h"
#include "support/sim.h"

namespace {

using sim::faults::FailOnce;
using sim::faults::kBiosDevice;
using sim::faults::Op;

// Each test installs the simulated BIOS driver and opens its node for reading and writing.
// TearDown closes the descriptor, clears every fault rule and stops the simulated clock, so no
// rule or clock state carries into the next test.
class BiosDevice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::bios::Install());
        fd_ = open(SIM_BIOS_NODE, O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd_, 0) << std::strerror(errno);
    }
    void TearDown() override {
        close(fd_);
        sim::faults::ClearFaults();
        sim::clock::Stop();
    }
    int fd_ = -1;
};

TEST_F(BiosDevice, RequestsAreTakenAndRecordedInOrder) {
    // The buffers take the driver's exact request sizes, with a few non-zero bytes so the recorded
    // copies can be told apart.
    std::vector<uint8_t> sched(SIM_BIOS_POWER_SCHED_SIZE, 0), event(SIM_BIOS_EVENT_SIZE, 0);
    sched[0] = 1;
    sched[8] = 30;
    event[0] = 0x01;
    event[1] = 0x57;
    // A duplicated descriptor shares the original open, so a request made through it must be taken
    // and recorded just like one made through fd_.
    const int dup = ::dup(fd_);
    EXPECT_EQ(ioctl(fd_, SIM_BIOS_POWER_SCHED, sched.data()), 0);
    EXPECT_EQ(ioctl(dup, SIM_BIOS_EVENT, event.data()), 0) << "a duplicate is the same open";
    errno = 0;
    // An unknown request code fails with ENOTTY and a null argument fails with EFAULT. Both
    // failures are still recorded, which brings the record to four entries.
    EXPECT_EQ(ioctl(fd_, 0xC0044B02ul, event.data()), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(ioctl(fd_, SIM_BIOS_EVENT, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    close(dup);

    const auto requests = sim::bios::Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Each record names the program that made the request, here the test binary itself.
    EXPECT_EQ(requests[0].program, "sim_tests");
    EXPECT_EQ(requests[0].request, SIM_BIOS_POWER_SCHED);
    EXPECT_EQ(requests[0].bytes, sched);
    EXPECT_EQ(requests[1].request, SIM_BIOS_EVENT);
    EXPECT_EQ(requests[1].bytes, event);
    EXPECT_EQ(requests[2].error, ENOTTY);
    EXPECT_EQ(requests[3].error, EFAULT);
    // Without SwitchSchedulesOn, the driver must not write into the caller's schedule buffer, so
    // byte 4 stays 0.
    EXPECT_EQ(sched[4], 0) << "the driver left the schedule as given";
}

TEST_F(BiosDevice, DriverMaySwitchTheScheduleOn) {
    // With the switch on, the driver sets byte 4 of the caller's buffer to 1. The record still
    // keeps the bytes exactly as the caller passed them.
    sim::bios::SwitchSchedulesOn(true);
    std::vector<uint8_t> sched(SIM_BIOS_POWER_SCHED_SIZE, 0);
    ASSERT_EQ(ioctl(fd_, SIM_BIOS_POWER_SCHED, sched.data()), 0);
    EXPECT_EQ(sched[4], 1);
    EXPECT_EQ(sim::bios::Requests()[0].bytes[4], 0) << "recorded as the caller passed it";
}

TEST_F(BiosDevice, ClockReadsItsFileOrTheSandboxTime) {
    std::array<uint8_t, SIM_BIOS_CLOCK_SIZE> clock{};
    // These values are out of range for seconds (61), minutes (60) and hours (24), yet they come
    // back unchanged. Of the seven clock bytes, the two not set come back as zero.
    sim::bios::SetClock({61, 60, 24, 1, 2});
    ASSERT_EQ(ioctl(fd_, SIM_BIOS_CLOCK_GET, clock.data()), 0);
    EXPECT_EQ(clock, (std::array<uint8_t, 7>{61, 60, 24, 1, 2, 0, 0}));

    // Once the clock file is removed, the driver reads the sandbox's wall clock. 1773532710 mod
    // 86400 = 86310 seconds into the day, which is 23:58:30, so byte 1 (minutes) is 58 and byte 2
    // (hours) is 23.
    std::remove(SIM_BIOS_CLOCK);
    ASSERT_TRUE(sim::clock::SetWallClock(1773532710));  // 23:58:30 UTC
    ASSERT_EQ(ioctl(fd_, SIM_BIOS_CLOCK_GET, clock.data()), 0);
    EXPECT_EQ(clock[1], 58);
    EXPECT_EQ(clock[2], 23);
}

// For each BIOS operation, a rule failing the second call with EIO gives the outcomes success,
// EIO, success across three calls. Counter 0 records all three calls made to the BIOS device.
TEST_F(BiosDevice, FaultRulesFailTheChosenCall) {
    struct Case {
        Op op;
        unsigned long request;
        unsigned size;
    } cases[] = {
        {Op::kSched, SIM_BIOS_POWER_SCHED, SIM_BIOS_POWER_SCHED_SIZE},
        {Op::kEvent, SIM_BIOS_EVENT, SIM_BIOS_EVENT_SIZE},
        {Op::kClock, SIM_BIOS_CLOCK_GET, SIM_BIOS_CLOCK_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        // An MTD rule for every device leaves the BIOS device alone: it
        // never fires.
        const std::vector<sim::faults::Rule> rules = {FailOnce(kBiosDevice, c.op, 2, EIO),
                                                      FailOnce(sim::faults::kEveryDevice, Op::kIoctl, 1, EPERM)};
        // SetFaults replaces the previous case's rules, so each case starts counting from zero.
        ASSERT_TRUE(sim::faults::SetFaults(rules));
        std::vector<uint8_t> arg(c.size, 0);
        std::vector<int> outcomes;
        for (int i = 0; i < 3; ++i) outcomes.push_back(ioctl(fd_, c.request, arg.data()) == 0 ? 0 : errno);
        EXPECT_EQ(outcomes, (std::vector<int>{0, EIO, 0}));
        EXPECT_EQ(sim::faults::WatchedCalls(0, kBiosDevice), 3u);
        EXPECT_TRUE(sim::faults::RuleFired(0, rules[0]));
        EXPECT_FALSE(sim::faults::RuleFired(1, rules[1]));
    }
    // A rule on kOpen with count 1 makes the very first open of the node fail with ENODEV.
    const auto openRule = FailOnce(kBiosDevice, Op::kOpen, 1, ENODEV);
    ASSERT_TRUE(sim::faults::SetFaults({openRule}));
    errno = 0;
    EXPECT_EQ(open(SIM_BIOS_NODE, O_RDWR), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_TRUE(sim::faults::RuleFired(0, openRule));
}

// Removing the driver file leaves the node in place, so open fails with whatever errno the kernel
// gives. Only after RemoveNode is the error known to be ENOENT.
TEST_F(BiosDevice, WithoutTheDriverTheNodeIsTheKernelsToRefuse) {
    std::remove(SIM_BIOS_DEVICE);
    EXPECT_EQ(open(SIM_BIOS_NODE, O_RDWR), -1);
    EXPECT_NE(errno, 0);
    sim::bios::RemoveNode();
    EXPECT_EQ(open(SIM_BIOS_NODE, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
