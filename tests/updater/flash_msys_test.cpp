// The eight-partition flash: its layout as records, the plan against 967
// units, writes with and without a re-format, the donors of a re-format,
// refusals before the flash is touched, and the rollback.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "flash/msys_internal.h"
#include "flash_fixture.h"
#include "msys_fixture.h"

namespace msys_test {
namespace {

using sim::faults::Op;

// Large enough that no run reaches this call number, so a FailFrom rule given it never fails a
// call but still counts each call it watches.
constexpr unsigned kNever = 1000000000;

// Rules that only count the layout requests on mtd0, never reached: format
// (rule 0) and setparts (rule 1).
void CountLayoutRequests() {
    // Rule order matters: later checks read WatchedCalls(0, 0) as the number of format requests
    // the run made.
    ASSERT_TRUE(sim::faults::SetFaults({sim::faults::FailFrom(0, Op::kFormat, kNever, EIO),
                                        sim::faults::FailFrom(0, Op::kSetParts, kNever, EIO)}));
}

// One value per 5 points from `from` up to `to`; ProgressRun(65, 100) gives 65, 70, ..., 100,
// eight values, one per partition of the eight-partition flash.
std::vector<int> ProgressRun(int from, int to) {
    std::vector<int> values;
    for (int v = from; v <= to; v += 5) values.push_back(v);
    return values;
}

// Records must be contiguous: each offset is the sum of the sizes before it, and each size is the
// planned unit count times kUnit.
TEST_F(MSysFlash, LayoutBecomesEightRecordsNamedAfterThePlan) {
    uint32_t offset = 0;
    for (int i = 0; i < kMSysPartitionCount; ++i) {
        SCOPED_TRACE(kRows[i].szPart);
        EXPECT_STREQ(records_[i].szName, kRows[i].szPart);
        EXPECT_EQ(records_[i].flashOffset, offset);
        EXPECT_EQ(records_[i].size, kSmallLayout.units[i] * kUnit);
        EXPECT_EQ(records_[i].dataLength, kSmallLayout.data[i]);
        EXPECT_EQ(records_[i].loadAddress, 0u);
        offset += records_[i].size;
    }

    // Offsets are summed in 64 bits: a layout ending beyond 32 bits is refused.
    struct Case {
        uint32_t first, second;
        bool fits;
    };
    // 0xFFFF8000 + 0x4000 = 0xFFFFC000 still fits 32 bits; 0xFFFFC000 + 0x4000 = 0x100000000 does
    // not, so the second layout is refused.
    for (const Case c : {Case{0xFFFF8000, 0x4000, true}, Case{0xFFFFC000, 0x4000, false}}) {
        updater_flash::MSysLayout layout{};
        layout[0] = c.first;
        layout[2] = c.second;
        // A fresh copy per case, so a refused conversion can be checked to leave record 2's old
        // offset in place.
        std::array<MTD_FIS_ENTRY, kMSysPartitionCount> records = records_;
        EXPECT_EQ(updater_flash::RecordsFromLayout(layout, records.data()), c.fits) << std::hex << c.first;
        EXPECT_EQ(records[2].flashOffset, c.fits ? c.first + c.second : records_[2].flashOffset);
    }

    // The variant on a six-partition flash.
    zelm::test::BuildTestFlash(sim::ApplianceFlash());
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(UPDTMSysGetPartitionInfo(records_.data()), -1);
    EXPECT_EQ(Lines("UPDTMSysGetPartitionInfo\\([0-9]+\\): fail to get partition information, errno = 25").size(), 1u);
}

// kUnit is 16384 bytes, as the log line's erase block size shows; 16 fixed units plus 951 for
// "spare" is exactly 967, and one byte more needs 952, a total of 968.
TEST_F(MSysFlash, EveryRowCountsTowardTheCapacityOf967Units) {
    // The rows without an image need 2 + 5 + 4 + 1 + 1 + 1 + 2 = 16 units.
    for (const uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        zelm::test::ClearCapturedSyslog();
        PutImage(kSpare, Image("new spare", 951 * kUnit + extra));
        EXPECT_EQ(Plan(), extra == 0 ? 0 : -1);
        EXPECT_EQ(gEraseBlockSize, kUnit);
        EXPECT_EQ(Lines("Available flash units = 967 blocks, eraseblock = 16384 bytes").size(), 1u);
        EXPECT_EQ(Lines("UPDTMSysInitPatchInfo\\([0-9]+\\): the binary size exceeds flash size limit\\(total = 968 "
                        "blocks\\)")
                      .size(),
                  extra);
    }
    // These checks see the second pass (extra = 1): the refused plan still keeps its rows, so
    // datalen 0xEDC001 is 951 * 16384 + 1 and balance is 4 - 952 = -948.
    EXPECT_EQ(Row(kSpare).fneedupdate, 1);
    EXPECT_EQ(Row(kSpare).datalen, static_cast<int32_t>(951 * kUnit + 1));
    EXPECT_EQ(Row(kSpare).balance, 4 - 952);
    // A row without an image is not updated and keeps the record's data length and offset; 3 *
    // kUnit + 5 bytes need 4 units, leaving a balance of 2.
    EXPECT_EQ(Row(kRdGz).fneedupdate, 0);
    EXPECT_EQ(Row(kRdGz).datalen, static_cast<int32_t>(3 * kUnit + 5));
    EXPECT_EQ(Row(kRdGz).balance, 2);
    EXPECT_EQ(Row(kRdGz).start, records_[kRdGz].flashOffset);
    EXPECT_EQ(Lines("PATCHINFO: partition\\[spare\\] file\\[spare.img\\] start = \\[0x0006C000\\] size\\[0x65536\\] "
                    "datalen=\\[0x00EDC001\\] nblock\\[952\\] balance\\[-948\\] fneedupdate\\[1\\]")
                  .size(),
              1u);
    EXPECT_EQ(Lines("UPDTMSysInitPatchInfo\\([0-9]+\\): file \\[rd.bin\\] not included in the patch package ").size(), 1u);
}

TEST_F(MSysFlash, WithoutANegativeBalanceOnlyPresentImagesAreWritten) {
    const std::string kernel = Image("new kernel", 6 * kUnit);
    const std::string sysconf = Image("new sysconf", kUnit + 3);
    PutImage(kZImage, kernel);
    PutImage(kSysconf, sysconf);
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Backup(), 0);
    // Installed after Backup so only the write's layout requests are counted.
    CountLayoutRequests();
    flash_test::ProgressRecorder progress;

    ASSERT_EQ(Patch(), 0);
    EXPECT_EQ(formatted_, 0);
    EXPECT_EQ(sim::faults::WatchedCalls(0, 0), 0u) << "formatted";
    // One progress value per written image: zImage, then sysconf.
    EXPECT_EQ(progress.TakeValues(), (std::vector<int>{70, 95}));
    EXPECT_EQ(sim::ReadPartition(kZImage), flash_test::AsFlashed(kernel, 8 * kUnit));
    // No erase step: the bytes after a shorter image stay as they were.
    EXPECT_EQ(sim::ReadPartition(kSysconf), sysconf + OldPartition(kSysconf).substr(sysconf.size()));
    for (int i : {kRedBoot, kRdGz, kVendor, kConfig, kDirectory, kSpare}) {
        EXPECT_EQ(sim::ReadPartition(i), OldPartition(i)) << kRows[i].szPart;
    }
    // The six rows without images are skipped; dd writes zImage with the unit as block size and no
    // count.
    EXPECT_EQ(Lines("UPDTMSysDoPatch: skip updating \\[.*\\]").size(), 6u);
    EXPECT_EQ(Lines("UPDTMSysDoPatch: Finish updating \\[(zImage|sysconf)\\]").size(), 2u);
    EXPECT_EQ(Lines("szCmd=\\[/bin/dd if='/tmp/upd/zImage' of='/dev/mtd1' bs=16384\\]").size(), 1u);
}

TEST_F(MSysFlash, ReformatTakesBlocksFromTheBestEligibleDonorAndRewritesEveryPartition) {
    // The boot loader and "vendor" have the most to spare but never lend;
    // of the others "sysconf" (4 spare) gives two blocks, then "spare" (3) one.
    Build({{20, 8, 6, 12, 1, 1, 6, 4}, {kUnit + 100, 5 * kUnit, 3 * kUnit + 5, 1000, 2000, 512, 2 * kUnit, kUnit}});
    // The new boot image fits its 20 units; the kernel's 10 * kUnit + 1 bytes need 11 units
    // against 8, a shortfall of 3.
    const std::string boot = Image("new boot", 3 * kUnit);
    const std::string kernel = Image("new kernel", 10 * kUnit + 1);
    PutImage(kRedBoot, boot);
    PutImage(kZImage, kernel);
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Backup(), 0);
    flash_test::ProgressRecorder progress;

    ASSERT_EQ(Patch(), 0);
    EXPECT_EQ(formatted_, 1);
    // Donors shrink from 6 to 4 and 4 to 3 units; every other row keeps its size.
    EXPECT_EQ(CurrentUnits(), (std::array<uint32_t, 8>{20, 11, 6, 12, 1, 1, 4, 3}));
    // Eight progress values: after a re-format every partition is rewritten, those without images
    // from their dumps.
    EXPECT_EQ(progress.TakeValues(), ProgressRun(65, 100));
    EXPECT_EQ(Lines("UPDTMSysDoPatch\\([0-9]+\\): NEED RE-PARTITION!!").size(), 1u);
    EXPECT_EQ(sim::ReadPartition(kRedBoot), flash_test::AsFlashed(boot, 20 * kUnit));
    EXPECT_EQ(sim::ReadPartition(kZImage), flash_test::AsFlashed(kernel, 11 * kUnit));
    for (int i : {kRdGz, kVendor, kConfig, kDirectory}) {
        EXPECT_EQ(sim::ReadPartition(i), OldPartition(i)) << kRows[i].szPart;
    }
    // The shrunken donors keep their data: only their new length of the dump is written.
    EXPECT_EQ(sim::ReadPartition(kSysconf), OldPartition(kSysconf).substr(0, 4 * kUnit));
    EXPECT_EQ(sim::ReadPartition(kSpare), OldPartition(kSpare).substr(0, 3 * kUnit));
    // The donor's dump is copied with count set to its new unit count, 4, so only what fits is
    // written back.
    EXPECT_EQ(Lines("szCmd=\\[/bin/dd if='/tmp/upd/b@ckup/mtd_sysconf' of='/dev/mtd6' bs=16384 count='4'\\]").size(),
              1u);
    // 58 units are laid out; everything after them on the chip must read as erased flash.
    const uint32_t used = (20 + 11 + 6 + 12 + 1 + 1 + 4 + 3) * kUnit;
    EXPECT_EQ(sim::ReadChip(used, kMSysFlashUnits * kUnit - used), std::string(kMSysFlashUnits * kUnit - used, '\xFF'));
}

// Each case must fail before any layout request, dd command or chip change.
TEST_F(MSysFlash, RefusalsBeforeTheFormatLeaveTheFlashUntouched) {
    struct Case {
        const char* what;
        int row;          // image that outgrows its partition
        uint32_t length;
        bool group;
        bool backup;
        const char* line;
    };
    const Case cases[] = {
        {"a fixed row lent blocks keeps its size", kVendor, 2 * kUnit, false, true,
         "UPDTMSysDoPatch\\([0-9]+\\): \\[vendor\\] does not fit partition \\[vendor\\]"},
        {"a group update lacks an image", kZImage, 9 * kUnit, true, false,
         "UPDTMSysDoPatch\\([0-9]+\\): failed to update. \\[/tmp/upd/RedBoot.msys\\] does not exist"},
        {"no dumps were taken", kZImage, 9 * kUnit, false, false,
         "UPDTMSysDoPatch\\([0-9]+\\): failed to update. \\[/tmp/upd/b@ckup/mtd_RedBoot\\] does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding the flash and the update directory per case keeps an earlier case's images
        // and dumps from reaching the next one.
        Build(kSmallLayout);
        std::filesystem::remove_all(kUpdateDir);
        std::filesystem::create_directories(kUpdateDir);
        ASSERT_EQ(chdir(kUpdateDir), 0);
        PutImage(c.row, Image("too long", c.length));
        ASSERT_EQ(Plan(), 0);
        if (c.backup) {
            ASSERT_EQ(Backup(), 0);
        }
        // A global, so every case sets it instead of inheriting the previous case's value.
        gfGroupUpdate = c.group ? 1 : 0;
        const ChipState before = CaptureChip();
        CountLayoutRequests();
        formatted_ = 0;
        zelm::test::ClearCapturedSyslog();

        EXPECT_EQ(Patch(), -1);
        EXPECT_EQ(formatted_, 0);
        EXPECT_EQ(sim::faults::WatchedCalls(0, 0), 0u) << "formatted";
        EXPECT_TRUE(CaptureChip() == before);
        EXPECT_EQ(Lines(c.line).size(), 1u);
        // Only the fixed "vendor" row fails in resizing; the other two are refused while checking
        // files.
        EXPECT_EQ(Lines("UPDTMSysDoPatch\\([0-9]+\\): fail to resize").size(), c.row == kVendor ? 1u : 0u);
        EXPECT_TRUE(Lines("szCmd=\\[/bin/dd.*").empty());
    }
}

TEST_F(MSysFlash, SetPartitionsFailingAfterTheFormatIsRolledBack) {
    PutImage(kZImage, Image("new kernel", 9 * kUnit));
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Backup(), 0);
    const ChipState before = CaptureChip();
    // Fails the first partition request, after the format has already succeeded.
    const auto setParts = sim::faults::FailOnce(0, Op::kSetParts, 1, EIO);
    ASSERT_TRUE(sim::faults::SetFaults({setParts}));

    EXPECT_EQ(Patch(), -1);
    EXPECT_TRUE(sim::faults::RuleFired(0, setParts));
    EXPECT_EQ(formatted_, 1) << "the format has wiped the flash";
    EXPECT_EQ(Lines("UPDTMSysFormat\\([0-9]+\\): failed to partition, errno = 5").size(), 1u);
    // After the format, with the partition request failed, every partition has zero units.
    EXPECT_EQ(CurrentUnits(), (std::array<uint32_t, 8>{}));
    // Cleared before the rollback so its own layout requests are not failed too.
    sim::faults::ClearFaults();

    flash_test::ProgressRecorder progress;
    ASSERT_EQ(RollBack(), 0);
    EXPECT_TRUE(CaptureChip() == before);
    // The rollback rewrites all eight partitions, with the same progress run as a re-formatting
    // write.
    EXPECT_EQ(progress.TakeValues(), ProgressRun(65, 100));
    EXPECT_EQ(Lines("UPDTMSysRollBack: Finish updating \\[.*\\]").size(), 8u);
}

// Each layout request that fails logs its own errno, not one an earlier call
// left behind.
TEST_F(MSysFlash, FailedLayoutRequestsLogTheirOwnErrno) {
    using sim::faults::FailOnce;
    std::array<MTD_FIS_ENTRY, kMSysPartitionCount> records{};
    // Only one device is opened, so rule 0 on mtd0 can fail each call's own requests.
    const auto getLayout = [&] { return UPDTMSysGetPartitionInfo(records.data()); };
    const auto format = [] { return UPDTMSysFormat(kSmallLayout.units.data(), kMSysPartitionCount); };
    struct Case {
        sim::faults::Rule fault;
        std::function<int()> call;
        std::string line;
    };
    const Case cases[] = {
        {FailOnce(0, Op::kOpen, 1, EBUSY), getLayout,
         "UPDTMSysGetPartitionInfo\\([0-9]+\\): fail to open /dev/mtd0, errno = 16"},
        {FailOnce(0, Op::kGetParts, 1, EIO), getLayout,
         "UPDTMSysGetPartitionInfo\\([0-9]+\\): fail to get partition information, errno = 5"},
        {FailOnce(0, Op::kOpen, 1, EBUSY), format, "UPDTMSysFormat\\([0-9]+\\): failed to open /dev/mtd0, errno = 16"},
        {FailOnce(0, Op::kFormat, 1, EROFS), format, "UPDTMSysFormat\\([0-9]+\\): failed to format, errno = 30"},
        {FailOnce(0, Op::kSetParts, 1, ENOSPC), format, "UPDTMSysFormat\\([0-9]+\\): failed to partition, errno = 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Build(kSmallLayout);
        ASSERT_TRUE(sim::faults::SetFaults({c.fault}));
        // A stale errno left here would be logged as 2; each expected line carries the injected
        // value instead.
        errno = ENOENT;
        EXPECT_EQ(c.call(), -1);
        // Each call stops at its first failed request, so the rule has counted exactly up to its
        // nth call.
        EXPECT_EQ(sim::faults::WatchedCalls(0, 0), c.fault.nth);
        EXPECT_EQ(Lines(c.line).size(), 1u);
    }
}

TEST_F(MSysFlash, PlansThatAreNotEightDistinctNamedRowsAreRefused) {
    struct Case {
        const char* what;
        void (*change)(UPDT_PATCH_INFO* rows, int& rowCount, int& recordCount, MTD_FIS_ENTRY* records);
    };
    const Case cases[] = {
        {"seven rows", [](UPDT_PATCH_INFO*, int& rows, int&, MTD_FIS_ENTRY*) { rows = 7; }},
        {"an unnamed row", [](UPDT_PATCH_INFO* r, int&, int&, MTD_FIS_ENTRY*) { r[3].szPart = nullptr; }},
        {"an empty name", [](UPDT_PATCH_INFO* r, int&, int&, MTD_FIS_ENTRY*) { r[3].szPart = ""; }},
        {"duplicate names", [](UPDT_PATCH_INFO* r, int&, int&, MTD_FIS_ENTRY*) { r[7].szPart = "ZIMAGE"; }},
        {"a / in a name", [](UPDT_PATCH_INFO* r, int&, int&, MTD_FIS_ENTRY*) { r[2].szPart = "../x"; }},
        {"a name of 16 characters", [](UPDT_PATCH_INFO* r, int&, int&, MTD_FIS_ENTRY*) { r[1].szPart = "0123456789abcdef"; }},
        {"seven records", [](UPDT_PATCH_INFO*, int&, int& records, MTD_FIS_ENTRY*) { records = 7; }},
        {"records of another plan", [](UPDT_PATCH_INFO*, int&, int&, MTD_FIS_ENTRY* e) { std::strcpy(e[4].szName, "other"); }},
    };
    PutImage(kZImage, Image("new kernel", 9 * kUnit));
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Backup(), 0);
    const ChipState before = CaptureChip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UPDT_PATCH_INFO rows[kMSysPartitionCount];
        std::copy(std::begin(kRows), std::end(kRows), rows);
        int rowCount = kMSysPartitionCount;
        int recordCount = kMSysPartitionCount;
        std::array<MTD_FIS_ENTRY, kMSysPartitionCount> records = records_;
        c.change(rows, rowCount, recordCount, records.data());
        // Rows are compared by szPart pointer, not by text; changes to the records alone leave
        // planChanged false, so only the other three functions are expected to refuse.
        const bool planChanged = rowCount != kMSysPartitionCount || !std::equal(std::begin(rows), std::end(rows),
                                     std::begin(kRows), [](const auto& a, const auto& b) { return a.szPart == b.szPart; });

        // Reloading the good tables and re-planning each case undoes the rows forced in by the
        // previous case.
        ASSERT_EQ(UPDTLoadMSysTables(kRows.data(), kMSysPartitionCount), 0);
        ASSERT_EQ(Plan(), 0);
        if (planChanged) {
            EXPECT_EQ(UPDTLoadMSysTables(rows, rowCount), -1);
            EXPECT_STREQ(gMtdDevTable[1].szPart, "zImage") << "a refused load changes nothing";
            // The refused rows are put into the global plan directly, so the other functions meet
            // them and must refuse on their own.
            std::copy(std::begin(rows), std::end(rows), gMtdPatchInfo);
            gcMtdPatchInfo = rowCount;
        }
        zelm::test::ClearCapturedSyslog();
        formatted_ = 0;
        std::array<MTD_FIS_ENTRY, kMSysPartitionCount> read{};
        if (planChanged) {
            EXPECT_EQ(UPDTMSysGetPartitionInfo(read.data()), -1);
        }
        EXPECT_EQ(UPDTMSysInitPatchInfo(records.data(), recordCount), -1);
        EXPECT_EQ(UPDTMSysDoPatch(records.data(), recordCount, &formatted_), -1);
        EXPECT_EQ(UPDTMSysRollBack(records.data(), recordCount, 1), -1);
        // One "parameter error" line per refusal: four when the layout read was called too,
        // otherwise three.
        EXPECT_EQ(Lines("UPDTMSys[A-Za-z]+\\([0-9]+\\): parameter error ").size(), planChanged ? 4u : 3u);
        EXPECT_TRUE(CaptureChip() == before);
    }
    // A null row table is refused as well.
    EXPECT_EQ(UPDTLoadMSysTables(nullptr, kMSysPartitionCount), -1);
}

TEST_F(MSysFlash, TheDeviceTableNamesAllEightForTheDumps) {
    ASSERT_EQ(Backup(), 0);
    for (int i = 0; i < kMSysPartitionCount; ++i) {
        // Each name maps to its fixed device, and Backup leaves one dump per partition, named
        // after the row, holding its old bytes.
        EXPECT_STREQ(SzUPDTGetDeviceByName(kRows[i].szPart), updater_flash::kMSysDevices[i]);
        EXPECT_EQ(zelm::test::ReadTextFile(std::string(kUpdateDir) + "/b@ckup/mtd_" + kRows[i].szPart), OldPartition(i))
            << kRows[i].szPart;
    }
    // The table ends with a null name right after the eight rows.
    EXPECT_EQ(gMtdDevTable[kMSysPartitionCount].szPart, nullptr);
    // Reloading the six-partition tables must also end the table after six rows, with no row left
    // over from the eight-row load.
    UPDTLoadMtdTables();
    EXPECT_EQ(gMtdDevTable[kMtdPartitionCount].szPart, nullptr) << "the six-row tables end after six pairs";
}

}  // namespace
}  // namespace msys_test
