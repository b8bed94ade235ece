// The eight-partition chip of the simulated MTD driver: its three layout
// requests on mtd0, bytes that writes replace, and its builder options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "sim/devices/control.h"
#include "sim/devices/mtd_store.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using zelm::test::BuildTestFlash;
using zelm::test::ReadTextFile;
using zelm::test::RunCommand;

// SIM_UNIT_SIZE is both the erase size that MEMGETINFO reports and the unit that the layout
// requests count in; the /proc/mtd line below shows it as 0x4000 (16384) bytes. Pairs holds a size
// and a data length for each of the eight partitions, and Units holds one unit count per
// partition.
constexpr uint32_t kUnit = SIM_UNIT_SIZE;
using Pairs = std::array<uint32_t, 16>;
using Units = std::array<uint32_t, 8>;

// 0 or the errno of the request.
int GetPartitions(const char* node, Pairs& pairs, int flags = O_RDWR) {
    // The request number is only accepted on /dev/mtd0, so the other nodes serve to check that it
    // is refused there.
    const int fd = open(node, flags);
    if (fd < 0) return errno;
    // Zeroing first means a request that fails leaves an all-zero array, never the values of an
    // earlier call.
    pairs.fill(0);
    const int r = ioctl(fd, SIM_MEMGETPARTITIONS, pairs.data()) == 0 ? 0 : errno;
    close(fd);
    return r;
}

// The unit count goes to the driver as the ioctl argument itself, not through a pointer.
int Format(unsigned long units, int flags = O_RDWR) {
    const int fd = open("/dev/mtd0", flags);
    if (fd < 0) return errno;
    const int r = ioctl(fd, SIM_MEMFORMATUNITS, units) == 0 ? 0 : errno;
    close(fd);
    return r;
}

// The array is passed by value, so the caller can write the eight unit counts as a brace list.
int SetPartitions(Units units, const char* node = "/dev/mtd0") {
    const int fd = open(node, O_RDWR);
    if (fd < 0) return errno;
    const int r = ioctl(fd, SIM_MEMSETPARTITIONS, units.data()) == 0 ? 0 : errno;
    close(fd);
    return r;
}

class UnitChip : public testing::Test {
protected:
    void SetUp() override {
        // Partition 1 gets data with trailing 0xFF bytes and partition 2 gets no data, so the
        // tests can check both how data length is counted and what an empty partition reports.
        spec_ = sim::EightPartitionFlash();
        // Data that ends in 0xFF bytes: they do not count as data.
        spec_.partitions[1].image = std::string("kernel\xFF\x01\xFF\xFF", 10);
        spec_.partitions[2].image.clear();
        BuildTestFlash(spec_);
    }
    sim::FlashSpec spec_;
};

TEST_F(UnitChip, ReportsEightPartitionsWithTheirDataLengths) {
    Pairs pairs;
    ASSERT_EQ(GetPartitions("/dev/mtd0", pairs, O_RDONLY), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pairs[2 * i], spec_.partitions[i].size) << i;
        // Partition 1's image is 10 bytes: "kernel" (6), 0xFF (7), 0x01 (8), then two 0xFF. Only
        // the trailing 0xFF run is dropped, so its data length is 8, while the inner 0xFF still
        // counts.
        const uint32_t expected = i == 1 ? 8 : static_cast<uint32_t>(spec_.partitions[i].image.size());
        EXPECT_EQ(pairs[2 * i + 1], expected) << i;
    }
    const int fd = open("/dev/mtd3", O_RDONLY);
    mtd_info_user info{};
    ASSERT_EQ(ioctl(fd, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.erasesize, kUnit);
    EXPECT_EQ(info.size, spec_.partitions[3].size);
    close(fd);
    // 00200000 is spare's size and 00004000 is the erase unit, both in hex.
    EXPECT_NE(ReadTextFile("/proc/mtd").find("mtd7: 00200000 00004000 \"spare\"\n"), std::string::npos);
}

TEST_F(UnitChip, LayoutRequestsOnlyOnMtd0OfThisChipAndWithWriteAccess) {
    Pairs pairs;
    EXPECT_EQ(GetPartitions("/dev/mtd1", pairs), ENOTTY);
    EXPECT_EQ(SetPartitions({1, 1, 1, 1, 1, 1, 1, 1}, "/dev/mtd2"), ENOTTY);
    // 967 is an accepted count, so EPERM here comes only from the read-only open.
    EXPECT_EQ(Format(967, O_RDONLY), EPERM);
    const int fd = open("/dev/mtd1", O_RDWR);
    uint32_t window[2] = {0, kUnit};
    EXPECT_EQ(ioctl(fd, SIM_MEMMODIFYPARTSIZE, window), -1) << "the NOR chip's extensions are not this driver's";
    EXPECT_EQ(errno, ENOTTY);
    close(fd);

    // The appliance chip is another chip, and its mtd0 refuses the requests just as the other
    // nodes of this chip do.
    BuildTestFlash(sim::ApplianceFlash());
    EXPECT_EQ(GetPartitions("/dev/mtd0", pairs), ENOTTY);
    EXPECT_EQ(Format(967), ENOTTY);
}

TEST_F(UnitChip, FormatEmptiesTheChipAndSetPartitionsLaysOutBackToBack) {
    const std::string layout = ReadTextFile(SIM_MTD_LAYOUT);
    // 968 is one more than the chip's formatted units and 0 is no units; the driver rejects both.
    EXPECT_EQ(Format(968), EINVAL);
    EXPECT_EQ(Format(0), EINVAL);
    // The rejected formats must leave the layout file byte for byte as it was.
    EXPECT_EQ(ReadTextFile(SIM_MTD_LAYOUT), layout);

    ASSERT_EQ(Format(500), 0);
    // Formatting to 500 units still erases all 967, not only the first 500.
    EXPECT_EQ(sim::ReadChip(0, 967 * kUnit), std::string(967 * kUnit, '\xFF'));
    Pairs pairs;
    ASSERT_EQ(GetPartitions("/dev/mtd0", pairs), 0);
    // After a format there are no partitions, so every size and every data length is zero.
    EXPECT_EQ(pairs, Pairs{});
    // 5 × 100 + 1 = 501 units, one more than the 500 just formatted.
    EXPECT_EQ(SetPartitions({100, 100, 100, 100, 100, 0, 0, 1}), EINVAL) << "more than the formatted units";

    // 2+0+3+1+1+1+1+491 = 500, exactly the formatted count, and a zero-unit partition is allowed.
    ASSERT_EQ(SetPartitions({2, 0, 3, 1, 1, 1, 1, 491}), 0);
    ASSERT_EQ(GetPartitions("/dev/mtd0", pairs), 0);
    EXPECT_EQ(pairs[0], 2 * kUnit);
    EXPECT_EQ(pairs[2], 0u);
    EXPECT_EQ(pairs[14], 491 * kUnit);
    // Partitions lie back to back: mtd0 takes units 0–1 and mtd1 takes none, so mtd2 starts at 2 ×
    // 0x4000 = 0x8000 and spans 3 × 0x4000 = 0xc000.
    EXPECT_NE(ReadTextFile(SIM_MTD_LAYOUT).find("mtd2 0x00008000 0x0000c000 rd.gz\n"), std::string::npos);

    // Writes replace bytes and stop at the partition's end.
    const int fd = open("/dev/mtd2", O_RDWR);
    ASSERT_EQ(pwrite(fd, "\x0F\xF0", 2, 0), 2);
    ASSERT_EQ(pwrite(fd, "\xF0\x0F", 2, 0), 2);
    // The second write's bytes replace the first's exactly, with no NOR-style AND of old and new.
    // The third byte is still 0xFF from the format.
    EXPECT_EQ(sim::ReadPartition(2).substr(0, 3), std::string("\xF0\x0F\xFF", 3));
    // mtd2 is 3 units long, so a 3-byte write starting on its last byte stores one byte and
    // reports 1.
    EXPECT_EQ(pwrite(fd, "xyz", 3, 3 * kUnit - 1), 1);
    EXPECT_EQ(pwrite(fd, "z", 1, 3 * kUnit), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
    // mtd1 was given 0 units, so even its first byte lies past the end.
    const int empty = open("/dev/mtd1", O_WRONLY);
    EXPECT_EQ(write(empty, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(empty);
}

TEST_F(UnitChip, LayoutRequestsFailByTheirOwnRulesAndChangeNothing) {
    const std::string chip = sim::ReadChip(0, 967 * kUnit);
    const std::string layout = ReadTextFile(SIM_MTD_LAYOUT);
    using sim::faults::Op;
    // Each rule is device, operation, which matching call fails (1st or 2nd), and errno. The
    // get-partitions rule lets the first call through.
    const std::vector<sim::faults::Rule> rules = {sim::faults::FailOnce(0, Op::kFormat, 1, EIO),
                                                  sim::faults::FailOnce(0, Op::kSetParts, 1, EIO),
                                                  sim::faults::FailOnce(0, Op::kGetParts, 2, EIO)};
    ASSERT_TRUE(sim::faults::SetFaults(rules));
    EXPECT_EQ(Format(967), EIO);
    EXPECT_EQ(SetPartitions({1, 1, 1, 1, 1, 1, 1, 1}), EIO);
    // The failed format and set must leave both the chip contents and the layout file unchanged.
    EXPECT_EQ(sim::ReadChip(0, 967 * kUnit), chip);
    EXPECT_EQ(ReadTextFile(SIM_MTD_LAYOUT), layout);
    Pairs pairs;
    EXPECT_EQ(GetPartitions("/dev/mtd0", pairs), 0);
    EXPECT_EQ(GetPartitions("/dev/mtd0", pairs), EIO);
    // Rule index 2 (the get-partitions rule) on device 0 saw both calls, the one that passed and
    // the one that failed.
    EXPECT_EQ(sim::faults::WatchedCalls(2, 0), 2u);
    EXPECT_TRUE(sim::faults::EveryRuleFired(rules));
}

// The builder takes the layout from its options. Partition 1 (zImage) gets 0 units and an empty
// image, spare is renamed userdata with 80 units, and RedBoot (mtd0) is filled from a file.
TEST(UnitChipBuilder, CommandLineLaysOutNamesUnitsAndImages) {
    zelm::test::WriteTextFile("/tmp/boot.img", "boot image");
    auto r = RunCommand(std::string(ZELM_MAKE_FLASH) +
                        " --eight-partitions --rename spare=userdata --units userdata=80 --units zImage=0 --image zImage="
                        " --image RedBoot=/tmp/boot.img");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string layout = ReadTextFile(SIM_MTD_LAYOUT);
    EXPECT_NE(layout.find("erase_size 16384\nwrite_size 1\nformatted_units 967\n"), std::string::npos) << layout;
    // A zero-unit partition still gets an offset, 0x40000, where the next partition starts as
    // well.
    EXPECT_NE(layout.find("mtd1 0x00040000 0x00000000 zImage\n"), std::string::npos) << layout;
    // 80 × 0x4000 = 0x140000 bytes.
    EXPECT_NE(layout.find(" 0x00140000 userdata\n"), std::string::npos) << layout;
    // The 10-byte image is followed by erased 0xFF bytes.
    EXPECT_EQ(sim::ReadPartition(0).substr(0, 11), std::string("boot image\xFF", 11));

    // The builder must refuse a unit count it cannot lay out, and an erase size other than the
    // chip's.
    EXPECT_NE(RunCommand(std::string(ZELM_MAKE_FLASH) + " --eight-partitions --units rd.gz=900").status, 0);
    EXPECT_NE(RunCommand(std::string(ZELM_MAKE_FLASH) + " --eight-partitions --erase-size 64K").status, 0);
}

}  // namespace
