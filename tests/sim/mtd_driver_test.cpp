// The simulated MTD driver (sim/devices) as programs see it through the
// ordinary system calls: geometry, NOR programming, erase and lock rules,
// the two driver extensions, descriptors across dup, fork and exec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "sim/devices/mtd_store.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using zelm::test::BuildTestFlash;
using zelm::test::ReadTextFile;
using zelm::test::RunCommand;

// Every test here uses 64 KiB erase blocks, which /proc/mtd shows as 00010000.
constexpr uint32_t kBlock = 64 * 1024;

// Owns one descriptor and closes it on destruction; copying is deleted so the descriptor is closed
// only once. errno is captured right after open, before anything can change it, so openErrno tells
// why get() is -1 and means nothing when the open succeeded.
class Fd {
public:
    explicit Fd(const char* path, int flags = O_RDWR) : fd_(open(path, flags)), errno_(errno) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int openErrno() const { return errno_; }

private:
    int fd_;
    int errno_;
};

// 0, or the errno of the failed request.
int Request(int fd, unsigned long request, uint32_t start, uint32_t length) {
    // The same start/length pair serves MEMERASE, MEMLOCK, MEMUNLOCK and MEMISLOCKED. A
    // MEMISLOCKED result of 1 is not 0, so Request would report a stale errno; the locked case is
    // therefore checked with ioctl directly.
    erase_info_user range{start, length};
    return ioctl(fd, request, &range) == 0 ? 0 : errno;
}

int MovePartition(int fd, uint32_t offset, uint32_t size) {
    // The driver extension takes two 32-bit words: the partition's new chip offset and its size.
    uint32_t window[2] = {offset, size};
    return ioctl(fd, SIM_MEMMODIFYPARTSIZE, window) == 0 ? 0 : errno;
}

struct FisUpdate {
    char name[16];
    uint32_t offset, size, dataLength;
};

int RewriteRecord(int fd, const char* name, uint32_t offset, uint32_t size, uint32_t dataLength) {
    // Zeroing the record and copying at most 15 characters keeps the name terminated; longer names
    // are cut.
    FisUpdate u{};
    std::strncpy(u.name, name, sizeof(u.name) - 1);
    u.offset = offset;
    u.size = size;
    u.dataLength = dataLength;
    return ioctl(fd, SIM_MEMMODIFYFISENTRY, &u) == 0 ? 0 : errno;
}

std::string ReadAt(int fd, size_t n, off_t at) {
    std::string bytes(n, '\0');
    ssize_t got = pread(fd, bytes.data(), n, at);
    // Keeps only the bytes pread returned, so a read past the end gives a shorter string and an
    // error gives an empty one.
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

class MtdDriver : public testing::Test {
protected:
    // Every test starts from a freshly built appliance flash; spec_ keeps the sizes and images
    // that the checks compare against.
    void SetUp() override {
        spec_ = sim::ApplianceFlash(kBlock);
        BuildTestFlash(spec_);
    }

    sim::FlashSpec spec_;
};

TEST_F(MtdDriver, AnswersGeometryAsANorChipWithoutRegions) {
    Fd mtd("/dev/mtd1", O_RDONLY);
    ASSERT_GE(mtd.get(), 0);
    mtd_info_user info{};
    ASSERT_EQ(ioctl(mtd.get(), MEMGETINFO, &info), 0);
    // The driver reports a NOR chip that is writable byte by byte and has no erase regions; an
    // unknown request is refused with ENOTTY.
    EXPECT_EQ(info.type, MTD_NORFLASH);
    EXPECT_EQ(info.flags, static_cast<uint32_t>(MTD_CAP_NORFLASH));
    EXPECT_EQ(info.size, spec_.partitions[1].size);
    EXPECT_EQ(info.erasesize, kBlock);
    EXPECT_EQ(info.writesize, 1u);
    int regions = -1;
    ASSERT_EQ(ioctl(mtd.get(), MEMGETREGIONCOUNT, &regions), 0);
    EXPECT_EQ(regions, 0);
    EXPECT_EQ(ioctl(mtd.get(), 0x4D7F, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);

    struct stat st{};
    ASSERT_EQ(fstat(mtd.get(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(90, 2));
    // Mapping the device is refused with ENODEV.
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, mtd.get(), 0), MAP_FAILED);
    EXPECT_EQ(errno, ENODEV);

    EXPECT_EQ(ReadTextFile("/proc/mtd"),
              "dev:    size   erasesize  name\n"
              "mtd0: 00040000 00010000 \"RedBoot\"\n"
              "mtd1: 00200000 00010000 \"zImage\"\n"
              "mtd2: 00400000 00010000 \"rd.gz\"\n"
              "mtd3: 00010000 00010000 \"vendor\"\n"
              "mtd4: 00010000 00010000 \"RedBoot Config\"\n"
              "mtd5: 00010000 00010000 \"FIS Directory\"\n");
}

TEST_F(MtdDriver, ReadsShowThePartitionAndStopAtItsEnd) {
    Fd mtd("/dev/mtd2", O_RDONLY);
    const uint32_t size = spec_.partitions[2].size;
    EXPECT_EQ(ReadAt(mtd.get(), 4096, 0), spec_.partitions[2].image.substr(0, 4096));
    // A read that runs past the partition end returns only the 100 bytes left, and a read at the
    // end returns 0.
    EXPECT_EQ(ReadAt(mtd.get(), 8192, size - 100).size(), 100u);
    EXPECT_EQ(ReadAt(mtd.get(), 10, size).size(), 0u);
    EXPECT_EQ(lseek(mtd.get(), 0, SEEK_END), static_cast<off_t>(size));
    // Seeking beyond the end is refused. Offsets inside the partition move normally, and each read
    // advances the offset by the bytes it read.
    EXPECT_EQ(lseek(mtd.get(), 1, SEEK_END), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lseek(mtd.get(), 10, SEEK_SET), 10);
    char byte = 0;
    ASSERT_EQ(read(mtd.get(), &byte, 1), 1);
    EXPECT_EQ(byte, spec_.partitions[2].image[10]);
    EXPECT_EQ(lseek(mtd.get(), 0, SEEK_CUR), 11);
}

TEST_F(MtdDriver, WritesOnlyClearBitsAndStopAtThePartitionEnd) {
    Fd mtd("/dev/mtd3");
    const uint32_t size = spec_.partitions[3].size;
    ASSERT_EQ(Request(mtd.get(), MEMERASE, 0, size), 0);
    // Writing can only clear bits: F0 then 3C leaves 30, 0F then FF leaves 0F, and the untouched
    // third byte stays erased at FF.
    ASSERT_EQ(pwrite(mtd.get(), "\xF0\x0F", 2, 0), 2);
    ASSERT_EQ(pwrite(mtd.get(), "\x3C\xFF", 2, 0), 2);
    EXPECT_EQ(ReadAt(mtd.get(), 3, 0), std::string("\x30\x0F\xFF", 3));

    ASSERT_EQ(lseek(mtd.get(), size - 2, SEEK_SET), static_cast<off_t>(size - 2));
    // Two bytes before the end, a four-byte write stores only two bytes, and the next write, now
    // at the end, fails with ENOSPC.
    EXPECT_EQ(write(mtd.get(), "\x00\x00\x00\x00", 4), 2);
    EXPECT_EQ(write(mtd.get(), "\x00", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(sim::ReadPartition(3).substr(size - 3), std::string("\xFF\x00\x00", 3));
}

TEST_F(MtdDriver, EraseChecksRangeAndAlignmentLikeTheKernel) {
    Fd mtd("/dev/mtd1");
    const uint32_t size = spec_.partitions[1].size;
    struct Case {
        uint32_t start, length;
        int error;
    };
    // Start and length must both be block multiples and stay inside the partition. A zero length
    // is accepted at 0 but not at the end, where the start itself is out of range.
    const Case cases[] = {
        {0, kBlock, 0},           {size - kBlock, kBlock, 0}, {0, 0, 0},
        {4096, kBlock, EINVAL},   {0, 4096, EINVAL},          {size, kBlock, EINVAL},
        {size - kBlock, 2 * kBlock, EINVAL}, {size, 0, EINVAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Request(mtd.get(), MEMERASE, c.start, c.length), c.error) << c.start << "+" << c.length;
    }
    erase_info_user64 wide{kBlock, kBlock};
    // MEMERASE64 erases the second block using the 64-bit request.
    EXPECT_EQ(ioctl(mtd.get(), MEMERASE64, &wide), 0);

    // Blocks 0 and 1 and the last block are now erased; the rest still reads as the image padded
    // with 0xFF.
    std::string expected = spec_.partitions[1].image;
    expected.resize(size, '\xFF');
    std::memset(expected.data(), 0xFF, 2 * kBlock);
    std::memset(expected.data() + size - kBlock, 0xFF, kBlock);
    EXPECT_EQ(sim::ReadPartition(1), expected);
    // The neighbours' windows are untouched.
    EXPECT_EQ(sim::ReadPartition(0).substr(0, spec_.partitions[0].image.size()), spec_.partitions[0].image);
    EXPECT_EQ(sim::ReadPartition(2).substr(0, spec_.partitions[2].image.size()), spec_.partitions[2].image);
}

TEST_F(MtdDriver, LockedBlocksRefuseEraseAndWriteUntilUnlocked) {
    const std::string before = sim::ReadPartition(1);
    {
        Fd mtd("/dev/mtd1");
        // A lock range must be whole blocks too.
        EXPECT_EQ(Request(mtd.get(), MEMLOCK, kBlock, 4096), EINVAL);
        EXPECT_EQ(Request(mtd.get(), MEMLOCK, kBlock, kBlock), 0);
    }
    // The lock lives on the chip, not in the open.
    Fd mtd("/dev/mtd1");
    EXPECT_EQ(Request(mtd.get(), MEMISLOCKED, 0, kBlock), 0);
    // A range counts as locked if any of its blocks is: 0..kBlock is free, while 0..2*kBlock takes
    // in the locked block.
    EXPECT_EQ(ioctl(mtd.get(), MEMISLOCKED, std::array<uint32_t, 2>{0, 2 * kBlock}.data()), 1);
    // An erase that touches the locked block is refused as a whole, so block 0 keeps its bytes.
    EXPECT_EQ(Request(mtd.get(), MEMERASE, 0, 3 * kBlock), EROFS);
    EXPECT_EQ(pwrite(mtd.get(), "\x00", 1, kBlock + 5), -1);
    EXPECT_EQ(errno, EROFS);
    // The last byte of block 0 lies outside the lock and can still be written.
    EXPECT_EQ(pwrite(mtd.get(), "\x00", 1, kBlock - 1 + 0), 1);
    std::string expected = before;
    expected[kBlock - 1] = '\0';
    EXPECT_EQ(sim::ReadPartition(1), expected);

    // Unlocking the whole partition frees the block, and the same erase now succeeds.
    EXPECT_EQ(Request(mtd.get(), MEMUNLOCK, 0, spec_.partitions[1].size), 0);
    EXPECT_EQ(Request(mtd.get(), MEMERASE, 0, 3 * kBlock), 0);
}

TEST_F(MtdDriver, ChangingTheFlashNeedsWriteAccess) {
    Fd readOnly("/dev/mtd1", O_RDONLY);
    // Erase and unlock need a descriptor opened for writing and fail with EPERM otherwise; plain
    // reads and writes follow the open mode and fail with EBADF.
    EXPECT_EQ(Request(readOnly.get(), MEMERASE, 0, kBlock), EPERM);
    EXPECT_EQ(Request(readOnly.get(), MEMUNLOCK, 0, kBlock), EPERM);
    EXPECT_EQ(write(readOnly.get(), "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    Fd writeOnly("/dev/mtd1", O_WRONLY);
    char byte;
    EXPECT_EQ(read(writeOnly.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);

    // The "ro" node refuses a read-write open with EACCES but reads the same partition.
    Fd roNode("/dev/mtd1ro", O_RDWR);
    EXPECT_EQ(roNode.get(), -1);
    EXPECT_EQ(roNode.openErrno(), EACCES);
    Fd roNodeRead("/dev/mtd1ro", O_RDONLY);
    EXPECT_EQ(ReadAt(roNodeRead.get(), 16, 0), spec_.partitions[1].image.substr(0, 16));

    // A node for a partition the chip does not have.
    ASSERT_EQ(mknod("/dev/mtd9", S_IFCHR | 0600, makedev(90, 18)), 0);
    Fd missing("/dev/mtd9", O_RDONLY);
    // Minor 18 stands for partition 9 under the two-minors-per-partition scheme; the chip has six
    // partitions, so the open fails with ENODEV.
    EXPECT_EQ(missing.openErrno(), ENODEV);
    unlink("/dev/mtd9");
}

TEST_F(MtdDriver, ModifyPartSizeMovesTheWindowNotTheBytes) {
    const std::string chip = sim::ReadChip(0, 0xFFFFFFFF);
    // Two blocks past the end of RedBoot, inside zImage's old window.
    const uint32_t newOffset = spec_.partitions[0].size + 2 * kBlock;
    {
        Fd mtd("/dev/mtd1");
        // Offset and size must be block multiples, the size must be non-zero, and the window must
        // fit on the chip; a window as large as the whole chip, starting past offset 0, does not
        // fit.
        EXPECT_EQ(MovePartition(mtd.get(), newOffset + 1, kBlock), EINVAL);
        EXPECT_EQ(MovePartition(mtd.get(), newOffset, 100), EINVAL);
        EXPECT_EQ(MovePartition(mtd.get(), newOffset, 0), EINVAL);
        EXPECT_EQ(MovePartition(mtd.get(), newOffset, static_cast<uint32_t>(chip.size())), EINVAL);
        ASSERT_EQ(MovePartition(mtd.get(), newOffset, 3 * kBlock), 0);
        // Seen at once, on the same descriptor.
        mtd_info_user info{};
        ASSERT_EQ(ioctl(mtd.get(), MEMGETINFO, &info), 0);
        EXPECT_EQ(info.size, 3 * kBlock);
    }
    Fd mtd("/dev/mtd1", O_RDONLY);
    mtd_info_user info{};
    ASSERT_EQ(ioctl(mtd.get(), MEMGETINFO, &info), 0);
    EXPECT_EQ(info.size, 3 * kBlock);
    // Asking for 3 blocks plus 10 bytes returns only the 3-block window, read from the chip at the
    // new offset. The chip's bytes stay as they were, since only the window moved.
    EXPECT_EQ(ReadAt(mtd.get(), 3 * kBlock + 10, 0), chip.substr(newOffset, 3 * kBlock));
    EXPECT_EQ(sim::ReadChip(0, 0xFFFFFFFF), chip);
    // /proc/mtd shows the new size as well.
    EXPECT_NE(ReadTextFile("/proc/mtd").find("mtd1: 00030000 00010000 \"zImage\""), std::string::npos);
}

TEST_F(MtdDriver, ModifyFisEntryRewritesOnlyThatRecord) {
    const std::string before = sim::ReadPartition(5);
    Fd dir("/dev/mtd5");
    // The values are stored little-endian in rd.gz's record, the third one. For example,
    // 0x11223344 becomes 44 33 22 11 at byte 16; the size at 24 and the data length at 32 are
    // stored the same way.
    ASSERT_EQ(RewriteRecord(dir.get(), "rd.gz", 0x11223344, 0x00500000, 0x00012345), 0);
    std::string expected = before;
    const size_t record = 2 * sim::kFisRecordSize;
    std::memcpy(&expected[record + 16], "\x44\x33\x22\x11", 4);
    std::memcpy(&expected[record + 24], "\x00\x00\x50\x00", 4);
    std::memcpy(&expected[record + 32], "\x45\x23\x01\x00", 4);
    EXPECT_EQ(sim::ReadPartition(5), expected);

    // A name with no record gives ENOENT.
    EXPECT_EQ(RewriteRecord(dir.get(), "nothing", 0, 0, 0), ENOENT);
    // The record is looked up in the partition the request is sent to.
    Fd other("/dev/mtd4");
    EXPECT_EQ(RewriteRecord(other.get(), "rd.gz", 0, 0, 0), ENOENT);
    // Locking the directory's block makes the rewrite fail with EROFS and leaves the record as it
    // was.
    ASSERT_EQ(Request(dir.get(), MEMLOCK, 0, kBlock), 0);
    EXPECT_EQ(RewriteRecord(dir.get(), "rd.gz", 0, 0, 0), EROFS);
    EXPECT_EQ(sim::ReadPartition(5), expected);
}

TEST_F(MtdDriver, DescriptorsFollowDupForkAndExec) {
    Fd mtd("/dev/mtd2", O_RDONLY);
    int copy = dup(mtd.get());
    ASSERT_GE(copy, 0);
    int high = fcntl(mtd.get(), F_DUPFD_CLOEXEC, 100);
    ASSERT_GE(high, 100);
    // dup and F_DUPFD_CLOEXEC share one file offset: seeking on copy to 4096 makes the read
    // through high get byte 4096 and leaves the original descriptor at 4097.
    ASSERT_EQ(lseek(copy, 4096, SEEK_SET), 4096);
    char byte = 0;
    ASSERT_EQ(read(high, &byte, 1), 1);
    EXPECT_EQ(byte, spec_.partitions[2].image[4096]);
    EXPECT_EQ(lseek(mtd.get(), 0, SEEK_CUR), 4097);
    close(copy);
    close(high);

    pid_t child = fork();
    // The child shares the offset too and reads byte 4097, so the parent then sees 4098.
    if (child == 0) _exit(read(mtd.get(), &byte, 1) == 1 && byte == spec_.partitions[2].image[4097] ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lseek(mtd.get(), 0, SEEK_CUR), 4098);

    // A shell redirection hands the descriptor to programs through exec.
    auto r = RunCommand("flash_erase -q /dev/mtd3 0 0 && printf 'abc' > /dev/mtd3 && head -c 4 < /dev/mtd3 | od -An -c");
    EXPECT_EQ(r.status, 0) << r.output;
    // od prints the three written bytes and then 377, the octal form of the erased 0xFF after
    // them.
    EXPECT_NE(r.output.find("a   b   c 377"), std::string::npos) << r.output;

    // Streams over the devices.
    FILE* stream = fopen("/dev/mtd2", "r");
    ASSERT_NE(stream, nullptr);
    char head[8] = {};
    // Buffered stdio reads through the device work like plain reads.
    ASSERT_EQ(fread(head, 1, sizeof(head), stream), sizeof(head));
    EXPECT_EQ(std::string(head, 8), spec_.partitions[2].image.substr(0, 8));
    fclose(stream);
}

TEST_F(MtdDriver, WithoutASimulatedFlashNothingIsIntercepted) {
    // Removing the layout file turns the simulation off: opening a node fails with ENXIO and
    // /proc/mtd is gone.
    ASSERT_EQ(unlink(SIM_MTD_LAYOUT), 0);
    Fd mtd("/dev/mtd1", O_RDONLY);
    EXPECT_EQ(mtd.get(), -1);
    EXPECT_EQ(mtd.openErrno(), ENXIO);
    EXPECT_EQ(access("/proc/mtd", R_OK), -1);
}

}  // namespace
