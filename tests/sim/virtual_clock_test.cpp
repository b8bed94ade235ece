// The virtual clock: pauses of every process advance one shared offset and
// return at once; the clocks read it; the test sets the wall clock.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "sim/devices/clock_control.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using zelm::test::RunCommand;

int64_t Ns(const timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The host's own clock, past the preloaded library.
int64_t HostNs(clockid_t id) {
    timespec ts{};
    syscall(SYS_clock_gettime, id, &ts);
    return Ns(ts);
}

// Goes through the library's clock_gettime, so it reads the virtual clock, unlike HostNs.
int64_t ClockNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return Ns(ts);
}

class VirtualClock : public testing::Test {
protected:
    // Each test starts from a running virtual clock and stops it afterwards.
    void SetUp() override { ASSERT_TRUE(sim::clock::Start()); }
    void TearDown() override { sim::clock::Stop(); }
};

TEST_F(VirtualClock, PausesOfEveryProcessAddUpAndReturnAtOnce) {
    const int64_t hostBefore = HostNs(CLOCK_MONOTONIC);
    const int64_t wallBefore = ClockNs(CLOCK_REALTIME), monoBefore = ClockNs(CLOCK_MONOTONIC);

    // Another program, started with a cleared environment, shares the offset.
    ASSERT_EQ(RunCommand("env -i /bin/sleep 100").status, 0);
    EXPECT_EQ(usleep(250000), 0);
    const timespec two{2, 0};
    EXPECT_EQ(nanosleep(&two, nullptr), 0);
    EXPECT_EQ(sleep(3), 0u);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    // An absolute deadline 5 s after the virtual now: the pause lasts until that moment, which is
    // slightly less than 5 s after the pauses that came before.
    until.tv_sec += 5;
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr), 0);

    // 100 + 0.25 + 2 + 3 = 105.25 s, so the bound holds as long as the absolute pause lasts at
    // least 4.75 s.
    const int64_t slept = 110000000000;  // 100 + 0.25 + 2 + 3 + nearly 5 seconds
    EXPECT_GE(ClockNs(CLOCK_REALTIME) - wallBefore, slept);
    EXPECT_GE(ClockNs(CLOCK_MONOTONIC) - monoBefore, slept);
    // Boot time is checked against the host's boot clock, not against a value read earlier: the
    // virtual clock stays ahead of the host by at least the whole offset.
    EXPECT_GE(ClockNs(CLOCK_BOOTTIME) - HostNs(CLOCK_BOOTTIME), slept);
    // Over 110 virtual seconds, real monotonic time must move by under a minute, so no pause
    // actually waited.
    EXPECT_LT(HostNs(CLOCK_MONOTONIC) - hostBefore, 60 * 1000000000LL) << "a pause was waited out";

    const auto pauses = sim::clock::Pauses();
    // Pauses() with no argument lists the pauses of every process in order. The first is the other
    // program's sleep; the remaining four are this process's.
    ASSERT_EQ(pauses.size(), 5u);
    EXPECT_EQ(pauses[0].program, "sleep");
    EXPECT_EQ(pauses[0].ns, 100000000000);
    std::vector<std::string> calls;
    for (const auto& p : sim::clock::Pauses(getpid())) calls.push_back(p.call);
    EXPECT_EQ(calls, (std::vector<std::string>{"usleep", "nanosleep", "sleep", "clock_nanosleep"}));
    // The last entry is taken from the record itself, since an absolute pause has no fixed length.
    EXPECT_EQ(sim::clock::PauseMilliseconds(getpid()), (std::vector<int64_t>{250, 2000, 3000, pauses[4].ns / 1000000}));
    EXPECT_NEAR(pauses[4].ns, 5000000000, 1000000000) << "an absolute pause lasts until its moment";
}

TEST_F(VirtualClock, WallClockIsSetToTheChosenMoment) {
    const time_t moment = 1773532710;  // a Saturday, 23:58:30 UTC
    const int64_t monoBefore = ClockNs(CLOCK_MONOTONIC);
    ASSERT_TRUE(sim::clock::SetWallClock(moment));
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(moment), 1.0);
    timeval tv{};
    ASSERT_EQ(gettimeofday(&tv, nullptr), 0);
    EXPECT_NEAR(static_cast<double>(tv.tv_sec), static_cast<double>(moment), 1.0);
    EXPECT_NEAR(static_cast<double>(ClockNs(CLOCK_REALTIME) / 1000000000), static_cast<double>(moment), 1.0);
    // Setting the wall clock must not move CLOCK_MONOTONIC.
    EXPECT_LT(ClockNs(CLOCK_MONOTONIC) - monoBefore, 10 * 1000000000LL) << "only the wall clock moves";
    // Pauses go on from the moment; the shell's date sees the same.
    sleep(90);
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(moment + 90), 1.0);
    // 23:58:30 plus 90 s is 00:00:00, and the shell's date, running in another process, must show
    // that.
    EXPECT_EQ(RunCommand("TZ=UTC date +%H:%M").output, "00:00\n");

    sim::clock::Stop();
    // Once stopped, time() reads the host's wall clock again.
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(HostNs(CLOCK_REALTIME) / 1000000000), 1.0);
}

// errno is set beforehand to a value no call here produces; any successful intercepted call that
// overwrote it would change it.
TEST_F(VirtualClock, ErrnoIsKeptAndBadArgumentsStillFail) {
    timeval tv{};
    timespec ts{};
    errno = EBADMSG;
    time(nullptr);
    gettimeofday(&tv, nullptr);
    clock_gettime(CLOCK_REALTIME, &ts);
    sleep(1);
    usleep(1);
    EXPECT_EQ(errno, EBADMSG);
    // tv_nsec of 2000000000 is past the 999999999 limit. nanosleep reports this as -1 with errno,
    // while clock_nanosleep returns the error number directly.
    const timespec bad{0, 2000000000};
    EXPECT_EQ(nanosleep(&bad, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &bad, nullptr), EINVAL);
    // Only sleep(1) and usleep(1) are recorded; the two rejected requests add no pause.
    EXPECT_EQ(sim::clock::Pauses().size(), 2u);
}

}  // namespace
