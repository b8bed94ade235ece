// Unmodified third-party MTD tools (mtd-utils) against the simulated driver:
// they must see the same device a real NOR partition would give them.
#include <gtest/gtest.h>

#include <string>

#include "support/flash.h"
#include "support/sim.h"

namespace {

using zelm::test::BuildTestFlash;
using zelm::test::RunCommand;

// The appliance chip is built with 64 KiB erase blocks; mtd_debug reports this as erasesize 65536.
constexpr uint32_t kBlock = 64 * 1024;

class MtdUtils : public testing::Test {
protected:
    void SetUp() override {
        spec_ = sim::ApplianceFlash(kBlock);
        BuildTestFlash(spec_);
    }

    sim::FlashSpec spec_;
};

// The whole text mtd_debug prints is compared, so any change in type, flags, size (2 MiB for mtd1)
// or geometry shows up.
TEST_F(MtdUtils, MtdDebugInfoReportsTheNorGeometry) {
    auto r = RunCommand("mtd_debug info /dev/mtd1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "mtd.type = MTD_NORFLASH\n"
              "mtd.flags = MTD_CAP_NORFLASH\n"
              "mtd.size = 2097152 (2M)\n"
              "mtd.erasesize = 65536 (64K)\n"
              "mtd.writesize = 1 \n"
              "mtd.oobsize = 0 \n"
              "regions = 0\n\n");
}

TEST_F(MtdUtils, EraseCopyVerifyAndReadBack) {
    const uint32_t size = spec_.partitions[1].size;
    // A start of 0 and a block count of 0 make flash_erase erase the whole partition.
    auto erased = RunCommand("flash_erase -q /dev/mtd1 0 0");
    ASSERT_EQ(erased.status, 0) << erased.output;
    EXPECT_EQ(sim::ReadPartition(1), std::string(size, '\xFF'));

    // The 300000-byte image fills only part of the 2 MiB partition; everything after it must stay
    // 0xFF after erase and copy.
    const std::string image = sim::PatternImage("flashcp", 300000);
    zelm::test::WriteTextFile("/tmp/image", image);
    auto copied = RunCommand("flashcp -v /tmp/image /dev/mtd1");
    ASSERT_EQ(copied.status, 0) << copied.output;
    std::string expected = image;
    expected.resize(size, '\xFF');
    EXPECT_EQ(sim::ReadPartition(1), expected);

    // Reading back exactly the image's length lets the file be compared with the image, without
    // the erased tail.
    auto read = RunCommand("mtd_debug read /dev/mtd1 0 300000 /tmp/readback");
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(zelm::test::ReadTextFile("/tmp/readback"), image);
    // The neighbours are untouched.
    EXPECT_EQ(sim::ReadPartition(2).substr(0, spec_.partitions[2].image.size()), spec_.partitions[2].image);
}

// The updater's backup and rollback: dumps with dd, restores with dd after erasing.
TEST_F(MtdUtils, DdDumpsAndRestoresAPartition) {
    const std::string before = sim::ReadPartition(2);
    // A 16 KiB block size that is not the 64 KiB erase size still reads the whole partition
    // unchanged. env -i runs dd with no environment.
    auto dump = RunCommand("env -i /bin/dd if=/dev/mtd2 of=/tmp/mtd_rd.gz bs=16384");
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_EQ(zelm::test::ReadTextFile("/tmp/mtd_rd.gz"), before);

    ASSERT_EQ(RunCommand("flash_erase -q /dev/mtd2 0 0").status, 0);
    // A 128 KiB block size writes two erase blocks per call.
    auto restore = RunCommand("env -i /bin/dd if=/tmp/mtd_rd.gz of=/dev/mtd2 bs=131072");
    ASSERT_EQ(restore.status, 0) << restore.output;
    EXPECT_EQ(sim::ReadPartition(2), before);
    // One byte more than the partition holds: dd reports the device full.
    zelm::test::WriteTextFile("/tmp/too_long", before + "x");
    // The file is one byte longer than the partition, so the final write gets ENOSPC, which dd
    // prints as "No space left on device".
    auto full = RunCommand("env -i /bin/dd if=/tmp/too_long of=/dev/mtd2 bs=131072");
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;
}

TEST_F(MtdUtils, UnalignedEraseFailsAsOnTheRealDriver) {
    const std::string before = sim::ReadPartition(1);
    // Offset 4096 is not a multiple of the 65536-byte erase size, so MEMERASE returns EINVAL and
    // nothing is erased.
    auto r = RunCommand("mtd_debug erase /dev/mtd1 4096 65536");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("MEMERASE: Invalid argument"), std::string::npos) << r.output;
    EXPECT_EQ(sim::ReadPartition(1), before);
}

TEST_F(MtdUtils, LockedPartitionCannotBeErased) {
    const std::string before = sim::ReadPartition(2);
    // The flash is rebuilt from the same spec with only locked set; BuildFlash returns an empty
    // string on success.
    ASSERT_EQ(sim::BuildFlash([&] {
                  auto spec = spec_;
                  spec.locked = true;
                  return spec;
              }()),
              "");
    // flash_erase reports the failed block and goes on.
    auto r = RunCommand("flash_erase -q /dev/mtd2 0 1");
    EXPECT_NE(r.output.find("MTD Erase failure"), std::string::npos) << r.output;
    // "Read-only file system" is EROFS, the error each erase of the locked partition gets.
    EXPECT_NE(r.output.find("Read-only file system"), std::string::npos) << r.output;
    EXPECT_EQ(sim::ReadPartition(2), before);
}

}  // namespace
