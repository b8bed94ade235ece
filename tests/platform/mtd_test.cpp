// Flash partition access on the simulated MTD driver: the directory read,
// geometry, erasing, locking and the two driver extensions, with the one log
// line each failure writes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/mtd.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using sim::faults::FailFrom;
using sim::faults::Op;
using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;

// Sizes are in bytes; kBlock is the erase block the simulated chip is built with, and
// DeviceInfoFillsAndZeroesTheArea expects the driver to report it back as erasesize.
constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;
constexpr uint32_t kBlock = 64 * kKiB;
// Partition 1 of the simulated flash, which SetUp sizes to 1 MiB; sim::ReadPartition(1) reads the
// same bytes.
constexpr char kZImage[] = "/dev/mtd1";
// Partition 5 holds the directory: 256-byte records, one per partition, which
// ZELMMTDGetPartitionInfo reads back.
constexpr char kDirectory[] = "/dev/mtd5";
// What an earlier call may have left in errno; no injected fault uses it.
constexpr int kStaleErrno = ENOENT;

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor opendir itself
// holds; only two counts are ever compared, so these constant extras cancel.
int OpenDescriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    return n;
}

// The call's only log line: at error level and matching `pattern` whole.
void ExpectOneLine(const std::string& pattern) {
    // Counts every line captured since the last ClearCapturedSyslog, so callers clear first. A
    // failed ASSERT returns from this helper only, skipping the level and text checks.
    // std::regex_match needs the whole message to match, so patterns escape parentheses and accept
    // any decimal number inside them with \d+.
    const auto lines = CapturedSyslog();
    ASSERT_EQ(lines.size(), 1u) << "expected one line like: " << pattern;
    EXPECT_EQ(lines[0].level(), LOG_ERR);
    EXPECT_TRUE(std::regex_match(lines[0].message, std::regex(pattern))) << lines[0].message << "\n  vs " << pattern;
}

// Each test gets a freshly built flash; TearDown drops the injected fault rules so that none can
// fire in a later test.
class FlashAccess : public testing::Test {
protected:
    void SetUp() override {
        spec_ = sim::ApplianceFlash(kBlock);
        // Partition 1 is 1 MiB holding a 700 KiB pattern image, so erased ranges can be told apart
        // from the image's own bytes.
        spec_.partitions[1].size = 1 * kMiB;
        spec_.partitions[1].image = sim::PatternImage("zImage", 700 * kKiB);
        Build();
    }
    void TearDown() override { sim::faults::ClearFaults(); }

    // Rebuilds the chip from spec_ and discards the log lines written while building; tests that
    // edit spec_ call it again before using the device.
    void Build() {
        zelm::test::BuildTestFlash(spec_);
        ClearCapturedSyslog();
    }

    sim::FlashSpec spec_;
};

TEST_F(FlashAccess, DirectoryIsCountedThenCopied) {
    int length = -1;
    // With no buffer and size 0 the call only counts: six records, reported as 6 * 256 = 1536
    // bytes.
    ASSERT_EQ(ZELMMTDGetPartitionInfo(kDirectory, nullptr, 0, &length), 6);
    EXPECT_EQ(length, 6 * 256);

    // Room for seven records, filled with 0xA5 so that any byte the call did not write stays
    // recognisable.
    std::vector<MTD_FIS_ENTRY> records(7);
    std::memset(records.data(), 0xA5, records.size() * sizeof(MTD_FIS_ENTRY));
    length = -1;
    // A 7 * 256 = 1792-byte buffer holds all six records; the return value and length still say
    // six, and only 1536 bytes may be written.
    ASSERT_EQ(ZELMMTDGetPartitionInfo(kDirectory, records.data(), 7 * 256, &length), 6);
    EXPECT_EQ(length, 6 * 256);
    EXPECT_EQ(std::memcmp(records.data(), sim::ReadPartition(5).data(), 6 * 256), 0);
    EXPECT_EQ(static_cast<unsigned char>(records[6].szName[0]), 0xA5) << "wrote past the records";
    // Partitions lie back to back, so record i's offset is the sum of the sizes before it; for
    // example, record 1 starts at partitions[0].size.
    uint32_t offset = 0;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(records[i].szName, spec_.partitions[i].name.c_str());
        EXPECT_EQ(records[i].flashOffset, offset);
        EXPECT_EQ(records[i].size, spec_.partitions[i].size);
        // Every record except the directory's own (index 5) stores its image length; the
        // directory's record is expected to hold 0.
        EXPECT_EQ(records[i].dataLength, i == 5 ? 0 : spec_.partitions[i].image.size());
        offset += spec_.partitions[i].size;
    }
    EXPECT_TRUE(CapturedSyslog().empty());
}

TEST_F(FlashAccess, DirectoryStartingErasedHasNoRecords) {
    // A directory whose first byte is 0xFF, as erased flash reads, ends before any record.
    spec_.partitions[5].image = "\xFF";
    Build();
    int length = -1;
    EXPECT_EQ(ZELMMTDGetPartitionInfo(kDirectory, nullptr, 0, &length), 0);
    EXPECT_EQ(length, 0);
    MTD_FIS_ENTRY record;
    // A buffer given with size 0 is a parameter error, unlike the counting call with a null
    // buffer.
    EXPECT_EQ(ZELMMTDGetPartitionInfo(kDirectory, &record, 0, &length), -1);
    ExpectOneLine(R"(ZELMMTDGetPartitionInfo\(\d+\): parameter error)");
}

TEST_F(FlashAccess, DirectoryWithoutEndRecordFailsAtTheDeviceEnd) {
    std::string full;
    while (full.size() < spec_.partitions[5].size) full += sim::FisRecord("zImage", 0, kBlock, 0, 0, 0, 0);
    spec_.partitions[5].image = full;
    Build();
    int length = -1;
    errno = kStaleErrno;
    EXPECT_EQ(ZELMMTDGetPartitionInfo(kDirectory, nullptr, 0, &length), -1);
    // The short read set no errno: an earlier call's must not show through.
    ExpectOneLine(R"(ZELMMTDGetPartitionInfo\(\d+\): failed to read from /dev/mtd5\(errno = 0\))");
    // A failed count leaves length at the caller's -1.
    EXPECT_EQ(length, -1);
}

TEST_F(FlashAccess, ShortBufferGetsTheRecordsThatFit) {
    std::vector<MTD_FIS_ENTRY> records(4);
    std::memset(records.data(), 0xA5, records.size() * sizeof(MTD_FIS_ENTRY));
    int length = -1;
    // 3 * 256 + 100 = 868 bytes hold three whole records (768 bytes) but not a fourth; those three
    // are copied, and then the call fails with not enough memory.
    EXPECT_EQ(ZELMMTDGetPartitionInfo(kDirectory, records.data(), 3 * 256 + 100, &length), -1);
    ExpectOneLine(R"(ZELMMTDGetPartitionInfo\(\d+\): not enough memory)");
    EXPECT_EQ(std::memcmp(records.data(), sim::ReadPartition(5).data(), 3 * 256), 0);
    // The fourth slot keeps its 0xA5 fill, so no partial record is written into the spare 100
    // bytes.
    EXPECT_EQ(static_cast<unsigned char>(records[3].szName[0]), 0xA5);
}

TEST_F(FlashAccess, DirectoryParametersAreChecked) {
    MTD_FIS_ENTRY record;
    int length = 0;
    struct Case {
        const char* device;
        MTD_FIS_ENTRY* buffer;
        int size;
        int* length;
    };
    // In order, the cases are: no device, no length pointer, a size without a buffer, a buffer
    // with size 0, and a negative size.
    const Case cases[] = {
        {nullptr, nullptr, 0, &length}, {kDirectory, nullptr, 0, nullptr}, {kDirectory, nullptr, 256, &length},
        {kDirectory, &record, 0, &length}, {kDirectory, &record, -256, &length},
    };
    for (const auto& c : cases) {
        // Cleared for each case because ExpectOneLine counts every captured line.
        ClearCapturedSyslog();
        EXPECT_EQ(ZELMMTDGetPartitionInfo(c.device, c.buffer, c.size, c.length), -1);
        ExpectOneLine(R"(ZELMMTDGetPartitionInfo\(\d+\): parameter error)");
    }
}

TEST_F(FlashAccess, DeviceInfoFillsAndZeroesTheArea) {
    unsigned char area[40];
    std::memset(area, 0xA5, sizeof(area));
    // The 40-byte area is larger than the info record; the fields are read from its start.
    ASSERT_EQ(ZELMMTDGetDeviceInfo(kZImage, area, sizeof(area)), 0);
    mtd_info_user info;
    std::memcpy(&info, area, sizeof(info));
    EXPECT_EQ(info.type, MTD_NORFLASH);
    EXPECT_EQ(info.size, 1 * kMiB);
    EXPECT_EQ(info.erasesize, kBlock);
    // Bytes 32 to 39 must read as zero rather than the 0xA5 fill, so the call clears the tail of
    // the area instead of leaving it as it was.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area) + 32, 8), std::string(8, '\0'));

    // Refused before the device is opened: an open would fail and log.
    const auto anyOpen = FailFrom(sim::faults::kEveryDevice, Op::kOpen, 1, EBUSY);
    ASSERT_TRUE(sim::faults::SetFaults({anyOpen}));
    std::memset(area, 0xA5, sizeof(area));
    // A 31-byte area is refused with a parameter error, and not one byte of it is written.
    EXPECT_EQ(ZELMMTDGetDeviceInfo(kZImage, area, 31), -1);
    ExpectOneLine(R"(ZELMMTDGetDeviceInfo\(\d+\): parameter error)");
    EXPECT_EQ(area[0], 0xA5);
    EXPECT_FALSE(sim::faults::RuleFired(0, anyOpen)) << "the device was opened";
}

TEST_F(FlashAccess, EraseRangeAcceptsOnlyRangesInsideThePartition) {
    struct Case {
        uint32_t start, length;
        bool accepted;
    };
    // Partition 1 spans [0, 1 MiB). These cases are refused: a start at the end, a zero length,
    // 960 KiB + 128 KiB = 1088 KiB running past the end, and a length one block too long. The last
    // block, [960 KiB, 1 MiB), fits exactly.
    const Case cases[] = {
        {0, 1 * kMiB, true},          {512 * kKiB, 512 * kKiB, true}, {1 * kMiB, 64 * kKiB, false},
        {0, 0, false},                {960 * kKiB, 128 * kKiB, false}, {0, 1 * kMiB + kBlock, false},
        {1 * kMiB - kBlock, kBlock, true},
    };
    for (const auto& c : cases) {
        // Rebuilt for each case, so each starts from the intact image and an earlier erase cannot
        // hide a wrong one.
        Build();
        std::string expected = sim::ReadPartition(1);
        EXPECT_EQ(ZELMMTDErasePartitionRange(kZImage, c.start, c.length), c.accepted ? 0 : -1) << c.start;
        if (c.accepted) {
            // An accepted range reads back as 0xFF, and every byte outside it must be unchanged.
            std::memset(expected.data() + c.start, 0xFF, c.length);
            EXPECT_TRUE(CapturedSyslog().empty());
        } else {
            ExpectOneLine(R"(ZELMMTDErasePartitionRange\(\d+\): parameter error)");
        }
        EXPECT_EQ(sim::ReadPartition(1), expected) << c.start << "+" << c.length;
    }
    // Alignment is the driver's to judge.
    ClearCapturedSyslog();
    // Offset 4096 lies inside the partition, so the range check passes; the driver then refuses
    // the unaligned start, and the logged line carries its errno with no function prefix.
    EXPECT_EQ(ZELMMTDErasePartitionRange(kZImage, 4096, kBlock), -1);
    ExpectOneLine("Could not erase MTD device: /dev/mtd1, errno = 22");
}

TEST_F(FlashAccess, ErasePartitionErasesItAllAndNothingElse) {
    // Partition 2 follows partition 1 on the chip and must survive the erasing of its neighbour.
    const std::string rdgz = sim::ReadPartition(2);
    ASSERT_EQ(ZELMMTDErasePartition(kZImage), 0);
    EXPECT_EQ(sim::ReadPartition(1), std::string(1 * kMiB, '\xFF'));
    EXPECT_EQ(sim::ReadPartition(2), rdgz);
}

TEST_F(FlashAccess, LockedPartitionRefusesEraseUntilUnlocked) {
    // A lock value of 1 locks the partition, and the erase then fails inside the driver.
    ASSERT_EQ(ZELMMTDILock(kZImage, 1), 0);
    EXPECT_EQ(ZELMMTDErasePartition(kZImage), -1);
    ExpectOneLine("Could not erase MTD device: /dev/mtd1, errno = 30");
    ASSERT_EQ(ZELMMTDILock(kZImage, 2), 0);  // any value but 1 unlocks
    EXPECT_EQ(ZELMMTDErasePartitionRange(kZImage, 0, kBlock), 0);

    // The partition is locked again and then cleared through ZELMMTDUnlock, which must have the
    // same effect as an unlocking value.
    ASSERT_EQ(ZELMMTDILock(kZImage, 1), 0);
    ASSERT_EQ(ZELMMTDUnlock(kZImage), 0);
    EXPECT_EQ(ZELMMTDErasePartition(kZImage), 0);
}

TEST_F(FlashAccess, ModifiedPartitionSizeIsSeenByTheNextQuery) {
    // The new window for mtd2 starts 2 MiB past the end of partition 0 and spans 3 MiB.
    const uint32_t offset = spec_.partitions[0].size + 2 * kMiB;
    ASSERT_EQ(ZELMMTDModifyPartitionSize("/dev/mtd2", offset, 3 * kMiB), 0);
    mtd_info_user info;
    ASSERT_EQ(ZELMMTDGetDeviceInfo("/dev/mtd2", &info, sizeof(info)), 0);
    EXPECT_EQ(info.size, 3 * kMiB);
    // The whole new window can be erased; its bytes are the chip's at the new offset.
    ASSERT_EQ(ZELMMTDErasePartition("/dev/mtd2"), 0);
    // ReadChip reads the raw chip, so this checks that the erase landed at the new offset.
    EXPECT_EQ(sim::ReadChip(offset, 3 * kMiB), std::string(3 * kMiB, '\xFF'));

    // An offset one byte off alignment is refused by the driver through the ioctl, whose errno
    // appears in the line.
    EXPECT_EQ(ZELMMTDModifyPartitionSize("/dev/mtd2", offset + 1, kMiB), -1);
    ExpectOneLine("Failed to set the mtd info of /dev/mtd2 by ioctl, errno = 22");
}

TEST_F(FlashAccess, ModifyFisEntryRewritesExactlyTheNamedRecord) {
    // A snapshot of the whole directory, so any byte changed outside the three fields fails the
    // comparison below.
    const std::string before = sim::ReadPartition(5);
    UPDT_FIS_ENTRY entry{};
    std::strncpy(entry.szName, "zImage", sizeof(entry.szName) - 1);
    entry.flashOffset = 0x00050000;
    entry.size = 0x00130000;
    entry.dataLength = 0x000ABCDE;
    ASSERT_EQ(ZELMMTDModifyFISEntry(kDirectory, &entry), 0);

    std::string expected = before;
    // Record 1 (zImage) starts at byte 256; its flashOffset, size and dataLength are 4 bytes each,
    // at offsets 16, 24 and 32 within the record.
    std::memcpy(&expected[256 + 16], &entry.flashOffset, 4);
    std::memcpy(&expected[256 + 24], &entry.size, 4);
    std::memcpy(&expected[256 + 32], &entry.dataLength, 4);
    EXPECT_EQ(sim::ReadPartition(5), expected);
    std::vector<MTD_FIS_ENTRY> records(6);
    int length = 0;
    // The directory call sees the new values at once.
    ASSERT_EQ(ZELMMTDGetPartitionInfo(kDirectory, records.data(), 6 * 256, &length), 6);
    EXPECT_EQ(records[1].flashOffset, 0x00050000u);
    EXPECT_EQ(records[1].size, 0x00130000u);
    EXPECT_EQ(records[1].dataLength, 0x000ABCDEu);

    // No record is named kernel, so the driver fails; this line, unlike the parameter error, has
    // no number in parentheses.
    std::strncpy(entry.szName, "kernel", sizeof(entry.szName) - 1);
    EXPECT_EQ(ZELMMTDModifyFISEntry(kDirectory, &entry), -1);
    ExpectOneLine("ZELMMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd5 by ioctl, errno = 2");
    ClearCapturedSyslog();
    EXPECT_EQ(ZELMMTDModifyFISEntry(kDirectory, nullptr), -1);
    ExpectOneLine(R"(ZELMMTDModifyFISEntry\(\d+\): parameter error)");
}

// Every failure: -1, one line, the error state untouched, no descriptor left
// open. A line that carries an errno carries the injected one, which the rule
// (when there is one) must have given.
TEST_F(FlashAccess, FailuresLogOneLineAndLeaveTheErrorStateAlone) {
    UPDT_FIS_ENTRY entry{};
    std::strncpy(entry.szName, "zImage", sizeof(entry.szName) - 1);
    mtd_info_user info;
    int length = 0;
    struct Case {
        std::optional<sim::faults::Rule> fault;
        std::function<int()> call;
        std::string line;
    };
    // Each case pairs an injected fault (none for the null-argument cases) with a call and its one
    // expected line. A FailFrom third argument of 2 targets the second read and 1 the first, and
    // both must log the same read error. ZELMMTDUnlock's failures log under the ZELMMTDILock name.
    const Case cases[] = {
        {FailFrom(5, Op::kOpen, 1, EBUSY), [&] { return ZELMMTDGetPartitionInfo(kDirectory, nullptr, 0, &length); },
         R"(ZELMMTDGetPartitionInfo\(\d+\): fail to open mtd device, errno = 16)"},
        {FailFrom(5, Op::kRead, 2, EIO), [&] { return ZELMMTDGetPartitionInfo(kDirectory, nullptr, 0, &length); },
         R"(ZELMMTDGetPartitionInfo\(\d+\): failed to read from /dev/mtd5\(errno = 5\))"},
        {FailFrom(5, Op::kRead, 1, EIO), [&] { return ZELMMTDGetPartitionInfo(kDirectory, nullptr, 0, &length); },
         R"(ZELMMTDGetPartitionInfo\(\d+\): failed to read from /dev/mtd5\(errno = 5\))"},
        {FailFrom(1, Op::kOpen, 1, EBUSY), [&] { return ZELMMTDGetDeviceInfo(kZImage, &info, sizeof(info)); },
         R"(ZELMMTDGetDeviceInfo\(\d+\): fail to open mtd device, errno = 16)"},
        {FailFrom(1, Op::kGetInfo, 1, EIO), [&] { return ZELMMTDGetDeviceInfo(kZImage, &info, sizeof(info)); },
         R"(ZELMMTDGetDeviceInfo\(\d+\): fail to get mtd size, errno = 5)"},
        {FailFrom(1, Op::kOpen, 1, EBUSY), [] { return ZELMMTDErasePartition(kZImage); },
         R"(ZELMMTDErasePartition\(\d+\): fail to open mtd device /dev/mtd1, errno = 16)"},
        {FailFrom(1, Op::kGetInfo, 1, EIO), [] { return ZELMMTDErasePartition(kZImage); },
         R"(ZELMMTDErasePartition\(\d+\): Could not get MTD device info for /dev/mtd1, errno = 5)"},
        {FailFrom(1, Op::kErase, 1, EIO), [] { return ZELMMTDErasePartition(kZImage); },
         "Could not erase MTD device: /dev/mtd1, errno = 5"},
        {FailFrom(1, Op::kOpen, 1, EBUSY), [] { return ZELMMTDErasePartitionRange(kZImage, 0, kBlock); },
         R"(ZELMMTDErasePartitionRange\(\d+\): fail to open mtd device /dev/mtd1, errno = 16)"},
        {FailFrom(1, Op::kGetInfo, 1, EIO), [] { return ZELMMTDErasePartitionRange(kZImage, 0, kBlock); },
         R"(ZELMMTDErasePartitionRange\(\d+\): Could not get MTD device info for /dev/mtd1, errno = 5)"},
        {FailFrom(1, Op::kErase, 1, EIO), [] { return ZELMMTDErasePartitionRange(kZImage, 0, kBlock); },
         "Could not erase MTD device: /dev/mtd1, errno = 5"},
        {FailFrom(1, Op::kOpen, 1, EBUSY), [] { return ZELMMTDUnlock(kZImage); },
         R"(ZELMMTDILock\(\d+\): fail to open mtd device /dev/mtd1, errno = 16)"},
        {FailFrom(1, Op::kGetInfo, 1, EIO), [] { return ZELMMTDILock(kZImage, 1); },
         R"(ZELMMTDILock\(\d+\): Could not get MTD device info for /dev/mtd1, errno = 5)"},
        {FailFrom(1, Op::kLock, 1, EIO), [] { return ZELMMTDILock(kZImage, 1); },
         "Could not lock/unlock MTD device: /dev/mtd1, errno = 5"},
        {FailFrom(1, Op::kUnlock, 1, EIO), [] { return ZELMMTDUnlock(kZImage); },
         "Could not lock/unlock MTD device: /dev/mtd1, errno = 5"},
        {FailFrom(1, Op::kOpen, 1, EBUSY), [] { return ZELMMTDModifyPartitionSize(kZImage, 0, kBlock); },
         R"(ZELMMTDModifyPartitionSize\(\d+\): fail to open mtd device /dev/mtd1, errno = 16)"},
        {FailFrom(1, Op::kPartSize, 1, EIO), [] { return ZELMMTDModifyPartitionSize(kZImage, 0, kBlock); },
         "Failed to set the mtd info of /dev/mtd1 by ioctl, errno = 5"},
        {FailFrom(5, Op::kOpen, 1, EBUSY), [&] { return ZELMMTDModifyFISEntry(kDirectory, &entry); },
         R"(ZELMMTDModifyFISEntry\(\d+\): fail to open mtd device /dev/mtd5, errno = 16)"},
        {FailFrom(5, Op::kFisEntry, 1, EIO), [&] { return ZELMMTDModifyFISEntry(kDirectory, &entry); },
         "ZELMMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd5 by ioctl, errno = 5"},
        {std::nullopt, [] { return ZELMMTDErasePartition(nullptr); },
         R"(ZELMMTDErasePartition\(\d+\): parameter error)"},
        {std::nullopt, [] { return ZELMMTDErasePartitionRange(nullptr, 0, kBlock); },
         R"(ZELMMTDErasePartitionRange\(\d+\): parameter error)"},
        {std::nullopt, [] { return ZELMMTDILock(nullptr, 1); },
         R"(ZELMMTDILock\(\d+\): parameter error)"},
        {std::nullopt, [] { return ZELMMTDModifyPartitionSize(nullptr, 0, kBlock); },
         R"(ZELMMTDModifyPartitionSize\(\d+\): parameter error)"},
        {std::nullopt, [&] { return ZELMMTDGetDeviceInfo(nullptr, &info, sizeof(info)); },
         R"(ZELMMTDGetDeviceInfo\(\d+\): parameter error)"},
    };
    // A marker error state that must still be in place after every failing call, which shows that
    // the library's failures do not overwrite it.
    KWORCErrSet(ERR_LOCK_FAILED, "marker", 7);
    // Logging once opens the syslog socket before the descriptor baseline is taken, so its first
    // use inside a case is not counted as a leak.
    syslog(LOG_DEBUG, "the log socket stays open from here on");
    const int descriptors = OpenDescriptors();
    for (const auto& c : cases) {
        // A case without a fault installs an empty rule list, which removes the previous case's
        // rule.
        ASSERT_TRUE(sim::faults::SetFaults(c.fault ? std::vector{*c.fault} : std::vector<sim::faults::Rule>{}));
        ClearCapturedSyslog();
        // An errno that no rule injects, so a line that reported it instead of the injected value
        // would fail its pattern.
        errno = kStaleErrno;
        EXPECT_EQ(c.call(), -1) << c.line;
        ExpectOneLine(c.line);
        if (c.fault) {
            // Rule index 0 must have fired, so the errno in the line came from the injection.
            EXPECT_TRUE(sim::faults::RuleFired(0, *c.fault)) << c.line;
        }
        // Every descriptor a failing call opened must be closed again.
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.line;
    }
    EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
    EXPECT_STREQ(KWORCErrFileGet(), "marker");
    EXPECT_EQ(KWORCErrLineGet(), 7);
}

}  // namespace
