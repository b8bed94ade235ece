// The boot lock (a real System V semaphore in the sandbox's own IPC
// namespace) and the boot partitions on disks of the simulated appliance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "mount_helpers.h"
#include "platform/boot.h"
#include "sim/appliance/disk.h"
#include "support/plant.h"
#include "support/sim.h"

namespace {

using namespace zelm::test;
namespace fs = std::filesystem;

// semget with no flags only opens an existing set, so this is negative while no boot lock set
// exists at the key; the tests use that as "no set".
int SemId() {
    return semget(kBootSemKey, 1, 0);
}

// Value of the single semaphore: 1 while the lock is free and 0 while some process holds it, as
// the tests below assert.
int SemValue() {
    return semctl(SemId(), 0, GETVAL);
}

// GETNCNT counts processes blocked waiting for the value to rise, that is, processes waiting to
// take the boot lock.
int Waiters() {
    return semctl(SemId(), 0, GETNCNT);
}

// Waits until `count` processes wait for the lock.
void AwaitWaiters(int count) {
    // A deadline turns a child that never reaches its wait into a test failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Waiters() != count) {
        // ASSERT in a void helper returns only from this helper; the calling test records the
        // failure and carries on.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no process came to wait";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// "source type" of the topmost mount at `target`, or "".
std::string MountAt(const std::string& target) {
    // /proc/mounts lists mounts in the order they were made, so keeping the last matching line
    // gives the topmost mount at the target.
    std::ifstream in("/proc/mounts");
    std::string found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string source, point, type;
        fields >> source >> point >> type;
        if (point == target) found = source + " " + type;
    }
    return found;
}

// A child running `body`, whose result becomes its exit status (as 0..255).
pid_t Spawn(const std::function<int()>& body) {
    // Flushing stdio before fork keeps buffered output from being written twice, once by the
    // parent and once by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // _exit skips exit handlers and test teardown in the child; masking to 8 bits matches what an
    // exit status can carry, so -1 becomes 255.
    if (pid == 0) _exit(body() & 0xFF);
    return pid;
}

int ExitOf(pid_t pid) {
    int status = 0;
    // A failed wait gives -1000, and a child killed by a signal gives -1000 minus its number
    // (SIGKILL, 9, gives -1009), so neither can be mistaken for an exit status of 0..255.
    if (waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

constexpr int kFailed = 0xFF;  // -1 as an exit status

class BootLock : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a fresh ext2 image of 2 << 20 = 2097152 bytes at the boot
        // partition's node; an empty result from BuildDisk is the success asserted here.
        ASSERT_EQ(sim::BuildDisk({.node = kBootPartitionDevice, .sizeBytes = 2 << 20, .fs = sim::DiskFs::kExt2}), "");
        // Clearing the captured syslog lets later SyslogContains checks see only this test's
        // lines.
        ClearCapturedSyslog();
    }
};

TEST_F(BootLock, FirstUseCreatesTheSetAtOneLaterUsesOpenIt) {
    ASSERT_LT(SemId(), 0) << "no set at start";
    int id = -1;
    // The first get creates the set with one unit, returns 1 and stores the id.
    ASSERT_EQ(ZELMBootSemGet(&id), 1);
    EXPECT_EQ(id, SemId());
    EXPECT_EQ(SemValue(), 1);
    // A null id pointer is refused with 0.
    EXPECT_EQ(ZELMBootSemGet(nullptr), 0);

    // Acquire takes the one unit, so the value drops from 1 to 0.
    ASSERT_EQ(ZELMBootSemAcquire(), 1);
    EXPECT_EQ(SemValue(), 0);
    // Another process opens the same set without resetting it.
    EXPECT_EQ(ExitOf(Spawn([] {
                  int other = -1;
                  // The child must find the value still 0: opening an existing set must not reset
                  // it to one.
                  return ZELMBootSemGet(&other) == 1 && other == SemId() && SemValue() == 0 ? 0 : 1;
              })),
              0);
    EXPECT_EQ(ZELMBootSemSignal(), 1);
    EXPECT_EQ(SemValue(), 1);
}

// Unlock takes the lock and then mounts, leaving the value at 0 while mounted; Lock unmounts and
// then gives the unit back.
TEST_F(BootLock, UnlockMountsAndHoldsLockPutsAwayAndGivesBack) {
    ASSERT_EQ(ZELMBootPartitionUnlock(), 0);
    EXPECT_EQ(MountAt(kBootPartitionMountPoint), std::string(kBootPartitionDevice) + " ext2");
    EXPECT_EQ(SemValue(), 0);
    ASSERT_EQ(ZELMBootPartitionLock(), 0);
    EXPECT_EQ(MountAt(kBootPartitionMountPoint), "");
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, SecondProcessWaitsForTheHoldersLockCall) {
    ASSERT_EQ(ZELMBootPartitionUnlock(), 0);
    const pid_t second = Spawn([] {
        const int unlocked = ZELMBootPartitionUnlock();
        const int locked = ZELMBootPartitionLock();
        return unlocked == 0 && locked == 0 ? 0 : 1;
    });
    // Waiting until the child is blocked ensures the parent's Lock call is what wakes it, rather
    // than the child arriving after the lock is already free.
    AwaitWaiters(1);
    ASSERT_EQ(ZELMBootPartitionLock(), 0);
    EXPECT_EQ(ExitOf(second), 0) << "mounted and put away once the holder was done";
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(MountAt(kBootPartitionMountPoint), "");
}

TEST_F(BootLock, HolderKilledGivesTheLockBackButLeavesThePartitionMounted) {
    int ready[2];
    // The pipe lets the parent wait until the holder has mounted and holds the lock before
    // starting the second process.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = Spawn([&] {
        const int r = ZELMBootPartitionUnlock();
        (void)!write(ready[1], "x", 1);
        // pause keeps the holder alive, holding the lock, until the SIGKILL below.
        pause();
        return r;
    });
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const pid_t second = Spawn([] { return ZELMBootPartitionUnlock(); });
    AwaitWaiters(1);
    // The test expects the killed holder's unit to come back, so the waiting second process gets
    // the lock but finds the partition still mounted.
    kill(holder, SIGKILL);
    EXPECT_EQ(ExitOf(holder), -1000 - SIGKILL);
    // kFailed is the -1 from Unlock: the mount fails with EBUSY because the dead holder's mount is
    // still in place.
    EXPECT_EQ(ExitOf(second), kFailed) << "still mounted: EBUSY";
    EXPECT_EQ(SemValue(), 1) << "the second process gave its take back";
    EXPECT_EQ(MountAt(kBootPartitionMountPoint), std::string(kBootPartitionDevice) + " ext2");
    EXPECT_FALSE(SyslogContains("failed to mount")) << "a busy mount is reported by the result only";
}

TEST_F(BootLock, CaughtSignalWhileWaitingKeepsWaiting) {
    ASSERT_EQ(ZELMBootSemAcquire(), 1);
    const pid_t waiter = Spawn([] {
        struct sigaction action {};
        // The empty handler exists only so that SIGUSR1 interrupts the wait instead of killing the
        // child.
        action.sa_handler = [](int) {};
        sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART: semop sees EINTR
        const int unlocked = ZELMBootPartitionUnlock();
        const int locked = ZELMBootPartitionLock();
        return unlocked == 0 && locked == 0 ? 0 : 1;
    });
    AwaitWaiters(1);
    // Each round interrupts the waiter, waits 20 ms for it to handle the signal, then requires it
    // to be back among the waiters, so EINTR neither ends the wait nor counts as a take.
    for (int i = 0; i < 3; ++i) {
        kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        AwaitWaiters(1);
    }
    EXPECT_EQ(MountAt(kBootPartitionMountPoint), "") << "no mount without the lock";
    ASSERT_EQ(ZELMBootSemSignal(), 1);
    EXPECT_EQ(ExitOf(waiter), 0);
    // A value of exactly 1 shows the interrupted waits gave nothing back beyond the one real take.
    EXPECT_EQ(SemValue(), 1) << "never above one";
    EXPECT_FALSE(SyslogContains("Wait fail"));
}

TEST_F(BootLock, StrayGiveBacksAreRefused) {
    int id = -1;
    ASSERT_EQ(ZELMBootSemGet(&id), 1);
    // Signal without holding the lock is refused with 0 and logged, leaving the value at 1.
    EXPECT_EQ(ZELMBootSemSignal(), 0);
    EXPECT_EQ(ZELMBootSemRelease(), 1);
    EXPECT_EQ(ZELMBootPartitionLock(), 0) << "nothing mounted, nothing held: nothing to do";
    // With no EFI mount point, EfiAccess(0) has nothing to unmount and still returns 0.
    EXPECT_EQ(ZELMBootEfiAccess(0), 0) << "no mount point at all";
    EXPECT_EQ(SemValue(), 1);
    EXPECT_TRUE(SyslogContains("Signal fail"));
    EXPECT_TRUE(SyslogContains("boot lock not held by this process"));

    // A child inherits no take of its parent's.
    ASSERT_EQ(ZELMBootSemAcquire(), 1);
    // The forked child holds nothing, so its Signal is refused (exit 0) and the parent's take
    // stays in force.
    EXPECT_EQ(ExitOf(Spawn([] { return ZELMBootSemSignal(); })), 0);
    EXPECT_EQ(SemValue(), 0) << "the parent still holds the lock";
    EXPECT_EQ(ZELMBootSemSignal(), 1);
    EXPECT_EQ(SemValue(), 1);
}

// A take that failed (the set removed under a waiter) is never given back:
// the give-back would make a fresh set with two units.
TEST_F(BootLock, FailedTakeIsNotGivenBack) {
    ASSERT_EQ(ZELMBootSemAcquire(), 1);
    const pid_t waiter = Spawn([] {
        const int unlocked = ZELMBootPartitionUnlock();  // mounts without the lock
        const int locked = ZELMBootPartitionLock();
        return unlocked == 0 && locked == 0 ? 0 : 1;
    });
    AwaitWaiters(1);
    // Removing the set makes the child's pending wait fail; per the comment above, the child
    // mounts anyway, and its Lock must not give a unit back.
    ASSERT_EQ(semctl(SemId(), 0, IPC_RMID), 0);
    EXPECT_EQ(ExitOf(waiter), 0);
    EXPECT_TRUE(SyslogContains("Wait fail"));
    // A negative id proves no give-back recreated the set at the key.
    EXPECT_LT(SemId(), 0) << "no set was made to give back a unit never taken";
}

TEST_F(BootLock, BusyPartitionCannotBePutAwayButTheLockGoesBack) {
    ASSERT_EQ(ZELMBootPartitionUnlock(), 0);
    // An open file under the mount point keeps the unmount failing with EBUSY, errno 16 in the
    // expected message.
    const int open = ::open((std::string(kBootPartitionMountPoint) + "/inuse").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(open, 0);
    // Lock reports the failed unmount with -1 but still returns the unit, as the value of 1 on the
    // next line shows.
    EXPECT_EQ(ZELMBootPartitionLock(), -1);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_TRUE(SyslogContains("boot_lock.cpp("));
    EXPECT_TRUE(SyslogContains("failed to unmount boot device at /tmp/bootmnt (errno:16)"));
    close(open);
}

// "/tmp/bootmnt" is whatever a local user put there first: the partition is
// mounted on a real directory of root's in its place, never through a link,
// and putting it away never unmounts what a link points at.
TEST_F(BootLock, PlantedMountPointIsReplacedNeverFollowed) {
    // Each kind of planted object is tried at the mount point; remove_all clears the previous
    // round and PlantTargets resets what the links point at.
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(NameOf(plant));
        fs::remove_all(kBootPartitionMountPoint);
        PlantTargets();
        const Planted planted = PlantAt(kBootPartitionMountPoint, plant);
        InChildWithin(20, [] { EXPECT_EQ(ZELMBootPartitionUnlock(), 0); });
        EXPECT_EQ(MountAt(kBootPartitionMountPoint), std::string(kBootPartitionDevice) + " ext2");
        // kRootDirectory is where the planted link leads; nothing may be mounted there.
        EXPECT_EQ(MountAt(kRootDirectory), "") << "mounted where the link points";
        struct stat st {};
        // lstat does not follow links, so this checks that the path itself is now a real
        // directory.
        ASSERT_EQ(lstat(kBootPartitionMountPoint, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The partition is unmounted directly so the next kind of plant starts with nothing
        // mounted.
        ASSERT_EQ(umount(kBootPartitionMountPoint), 0);
        EXPECT_TRUE(PlantTargetsUntouched());
    }

    // A link to another mount: left mounted, and the lock still goes back.
    fs::remove_all(kBootPartitionMountPoint);
    PlantTargets();
    // A separate tmpfs sits at the link's target so the check below can see that Lock did not
    // unmount it through the link.
    MountMemoryFs("other", kRootDirectory);
    const Planted planted = PlantAt(kBootPartitionMountPoint, Plant::kLinkToRootDirectory);
    ASSERT_EQ(ZELMBootSemAcquire(), 1);
    EXPECT_EQ(ZELMBootPartitionLock(), 0);
    EXPECT_EQ(MountAt(kRootDirectory), "other tmpfs");
    EXPECT_EQ(SemValue(), 1);
    UnmountBelow(kRootDirectory);
}

// Mounting: ext2 first, then vfat; busy targets and devices without a line.
class BootMount : public BootLock {};

TEST_F(BootMount, Ext2ThenFat) {
    // The mount point's missing parent directories are created, and the ext2 image mounts as ext2.
    ASSERT_EQ(ZELMBootDeviceMount(kBootPartitionDevice, "/tmp/new/deep/point"), 0);
    EXPECT_EQ(MountAt("/tmp/new/deep/point"), std::string(kBootPartitionDevice) + " ext2");

    // EfiAccess(1) mounts the FAT image and holds the lock (value 0); EfiAccess(0) unmounts and
    // gives it back.
    ASSERT_EQ(sim::BuildDisk({.node = kBootEfiDevice, .sizeBytes = 2 << 20, .fs = sim::DiskFs::kFat}), "");
    ASSERT_EQ(ZELMBootEfiAccess(1), 0);
    // Only the device and the following space are compared, leaving the reported FAT type
    // unpinned.
    EXPECT_EQ(MountAt(kBootEfiMountPoint).substr(0, std::strlen(kBootEfiDevice) + 1),
              std::string(kBootEfiDevice) + " ");
    EXPECT_EQ(SemValue(), 0);
    ASSERT_EQ(ZELMBootEfiAccess(0), 0);
    EXPECT_EQ(MountAt(kBootEfiMountPoint), "");
    EXPECT_EQ(SemValue(), 1);
    // No "failed to" line shows the ext2 attempt that precedes the FAT mount is not logged.
    EXPECT_FALSE(SyslogContains("failed to"));
}

TEST_F(BootMount, NeitherFileSystemOrNoDevice) {
    // A 1 MiB image with no file system, so both ext2 and vfat mounts are refused.
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/blank", .sizeBytes = 1 << 20, .fs = sim::DiskFs::kBlank}), "");
    struct Case {
        const char* device;
        int error;
    } cases[] = {{"/dev/blank", EINVAL}, {"/dev/nothing", ENOENT}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZELMBootPartitionAccess(c.device, 1), -1) << c.device;
        EXPECT_EQ(SemValue(), 1) << c.device << ": the lock goes back";
        // The logged errno is EINVAL for the blank device and ENOENT for the node that does not
        // exist.
        const std::string message = std::string("failed to mount boot device ") + c.device + " /tmp/bootmnt (errno:" +
                                    std::to_string(c.error) + ")";
        EXPECT_TRUE(SyslogContains(message)) << message;
    }
    EXPECT_TRUE(SyslogContains("boot_lock.cpp("));
    EXPECT_EQ(MountAt(kBootPartitionMountPoint), "");
}

TEST_F(BootMount, BusyMountPointOrDeviceFailsWithoutALine) {
    ASSERT_EQ(sim::BuildDisk({.node = kBootEfiDevice, .sizeBytes = 2 << 20, .fs = sim::DiskFs::kFat}), "");
    ASSERT_EQ(ZELMBootDeviceMount(kBootPartitionDevice, "/tmp/a"), 0);
    ASSERT_EQ(ZELMBootDeviceMount(kBootEfiDevice, "/tmp/b"), 0);
    // Mounting the same device again at the same point fails with -1 and, as checked at the end,
    // no log line.
    EXPECT_EQ(ZELMBootDeviceMount(kBootPartitionDevice, "/tmp/a"), -1);
    EXPECT_EQ(ZELMBootDeviceMount(kBootEfiDevice, "/tmp/b"), -1);
    UnmountBelow("/tmp/a");
    UnmountBelow("/tmp/b");
    // Held open exclusively by another program.
    for (const char* device : {kBootPartitionDevice, kBootEfiDevice}) {
        // An exclusive open of a block device makes the kernel refuse to mount it, so the mount
        // fails while the descriptor is held.
        const int held = open(device, O_RDONLY | O_EXCL);
        ASSERT_GE(held, 0) << device;
        EXPECT_EQ(ZELMBootDeviceMount(device, "/tmp/c"), -1) << device;
        close(held);
    }
    EXPECT_FALSE(SyslogContains("failed to mount"));
}

TEST_F(BootMount, MountPointThatCannotBeMade) {
    WriteTextFile("/tmp/file", "");
    // /tmp/file is a regular file, so no directory can be made beneath it and the mount fails
    // before mounting.
    EXPECT_EQ(ZELMBootDeviceMount(kBootPartitionDevice, "/tmp/file/point"), -1);
    EXPECT_TRUE(SyslogContains("boot_lock.cpp("));
    EXPECT_TRUE(SyslogContains("): failed to mkdir."));
}

}  // namespace
