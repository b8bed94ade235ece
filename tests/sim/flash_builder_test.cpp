// The simulated appliance's flash builder (sim/appliance/flash.h, make_flash).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sim/devices/mtd_store.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using zelm::test::BuildTestFlash;
using zelm::test::ReadTextFile;
using zelm::test::RunCommand;

// Reads four bytes at `at` as a little-endian 32-bit value, shifting in the highest byte first;
// the bytes 44 33 22 11 give 0x11223344. At least four bytes must follow `at`.
uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Each directory record starts with the partition name and a NUL, then holds the flash offset at
// byte 16, the size at 24 and the data length at 32. Offsets are the running sum of the earlier
// sizes, so each partition starts where the one before it ends.
TEST(FlashBuilder, LaysOutTheSixPartitionsWithTheirDirectory) {
    const sim::FlashSpec spec = sim::ApplianceFlash(128 * 1024);
    BuildTestFlash(spec);
    ASSERT_EQ(spec.partitions.size(), 6u);
    const char* names[] = {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"};
    const std::string directory = sim::ReadPartition(5);
    uint32_t offset = 0;
    for (int i = 0; i < 6; ++i) {
        const auto& p = spec.partitions[i];
        EXPECT_EQ(p.name, names[i]);
        // Every partition covers whole 128 KiB erase blocks.
        EXPECT_EQ(p.size % (128 * 1024), 0u);
        struct stat st{};
        const std::string node = "/dev/mtd" + std::to_string(i);
        ASSERT_EQ(stat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        // Read-write nodes take the even minor 2*i under major 90, and each "ro" twin takes the
        // next odd minor.
        EXPECT_EQ(st.st_rdev, makedev(90, 2 * i));
        ASSERT_EQ(stat((node + "ro").c_str(), &st), 0);
        EXPECT_EQ(st.st_rdev, makedev(90, 2 * i + 1));

        const std::string record = directory.substr(i * sim::kFisRecordSize, sim::kFisRecordSize);
        EXPECT_STREQ(record.c_str(), names[i]);
        EXPECT_EQ(Le32(record, 16), offset);
        EXPECT_EQ(Le32(record, 24), p.size);
        // The directory's own record gives a data length of 0; every other record gives the length
        // of its image.
        EXPECT_EQ(Le32(record, 32), i == 5 ? 0u : p.image.size());
        if (i != 5) {
            std::string expected = p.image;
            // A partition reads as its image followed by erased 0xFF bytes up to its size.
            expected.resize(p.size, '\xFF');
            EXPECT_EQ(sim::ReadPartition(i), expected) << p.name;
        }
        offset += p.size;
    }
    // After the six records, the rest of the directory partition is erased to 0xFF.
    EXPECT_EQ(static_cast<unsigned char>(directory[6 * sim::kFisRecordSize]), 0xFF);
    EXPECT_EQ(directory.substr(6 * sim::kFisRecordSize), std::string(directory.size() - 6 * 256, '\xFF'));
}

// Each case changes one field of a fresh appliance spec, and BuildFlash must refuse it by
// returning a non-empty message.
TEST(FlashBuilder, RefusesWhatNoFlashCouldHold) {
    struct Case {
        const char* what;
        void (*change)(sim::FlashSpec&);
    };
    const Case cases[] = {
        {"erase size not a power of two", [](sim::FlashSpec& s) { s.eraseSize = 96 * 1024; }},
        {"partial erase block", [](sim::FlashSpec& s) { s.partitions[1].size += 4096; }},
        {"image larger than partition", [](sim::FlashSpec& s) { s.partitions[3].image.resize(s.partitions[3].size + 1); }},
        {"name of 16 characters", [](sim::FlashSpec& s) { s.partitions[0].name = "0123456789abcdef"; }},
        {"chip smaller than partitions", [](sim::FlashSpec& s) { s.chipSize = 1024 * 1024; }},
        {"no partitions", [](sim::FlashSpec& s) { s.partitions.clear(); }},
    };
    for (const auto& c : cases) {
        sim::FlashSpec spec = sim::ApplianceFlash();
        c.change(spec);
        EXPECT_NE(sim::BuildFlash(spec), "") << c.what;
    }
}

TEST(FlashBuilder, CommandLineChoosesGeometryImagesAndLocks) {
    zelm::test::WriteTextFile("/tmp/vendor.img", "vendor image");
    // A 512 KiB RedBoot moves zImage to offset 0x00080000, as the layout line checks. "rd.gz="
    // gives an empty image, so that partition reads as 4 MiB of 0xFF. --data-length sets only the
    // vendor record's length field, to 0x20. --locked leaves the erase blocks locked.
    auto r = RunCommand(std::string(ZELM_MAKE_FLASH) +
                        " --erase-size 128K --size RedBoot=512K --image vendor=/tmp/vendor.img"
                        " --data-length vendor=0x20 --image rd.gz= --chip-size 8M --locked");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(ReadTextFile(SIM_MTD_LAYOUT).find("chip_size 8388608\nerase_size 131072\n"), std::string::npos);
    EXPECT_NE(ReadTextFile(SIM_MTD_LAYOUT).find("mtd1 0x00080000 0x00200000 zImage\n"), std::string::npos);
    EXPECT_EQ(sim::ReadPartition(3).substr(0, 13), std::string("vendor image\xFF", 13));
    EXPECT_EQ(sim::ReadPartition(2), std::string(4 * 1024 * 1024, '\xFF'));
    const std::string directory = sim::ReadPartition(5);
    EXPECT_EQ(Le32(directory, 3 * 256 + 32), 0x20u);

    int fd = open("/dev/mtd2", O_RDWR);
    erase_info_user range{0, 128 * 1024};
    // MEMISLOCKED answers 1 for a locked range, and erasing that range fails with EROFS.
    EXPECT_EQ(ioctl(fd, MEMISLOCKED, &range), 1);
    EXPECT_EQ(ioctl(fd, MEMERASE, &range), -1);
    EXPECT_EQ(errno, EROFS);
    close(fd);

    // An unknown partition name and an unknown size suffix both make the tool exit with a non-zero
    // status.
    EXPECT_NE(RunCommand(std::string(ZELM_MAKE_FLASH) + " --size nothing=1M").status, 0);
    EXPECT_NE(RunCommand(std::string(ZELM_MAKE_FLASH) + " --erase-size 12Q").status, 0);
}

}  // namespace
