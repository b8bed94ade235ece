// Writing the plan to the flash: dumps, erase steps, copy and verify,
// directory records, progress, and the rollback from the dumps.
#include "flash/flash_internal.h"
#include "flash/flash_progress.h"
#include "flash_fixture.h"

namespace flash_test {
namespace {

using sim::faults::FailFrom;
using sim::faults::Op;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;

constexpr unsigned kNever = 1000000000;  // an NTH no run reaches: the rule only counts

// A rule on every MTD device that fails nothing and counts the calls of `op`.
sim::faults::Rule Count(Op op) {
    // FailFrom(device, op, n, errno) fails op from the n-th call on. With kNever nothing fails,
    // while WatchedCalls still reports the calls per rule index and device.
    return FailFrom(sim::faults::kEveryDevice, op, kNever, EIO);
}

// Plan, then Patch, with a 100 KiB kernel and a ramdisk 3 bytes over 100 KiB. Both fit, so no row
// moves, and only their two partitions and their two directory records change.
TEST_F(FlashUpdate, PlannedImagesAreWrittenVerifiedAndRecorded) {
    const std::string zImage = sim::PatternImage("new zImage", 100 * kKiB);
    const std::string rd = sim::PatternImage("new rd", 100 * kKiB + 3);
    PutImage("zImage", zImage);
    PutImage("rd.bin", rd);
    ASSERT_EQ(Plan(), 0);
    // Snapshot taken after planning but before writing, for checking the untouched partitions.
    const FlashState before = CaptureFlash(spec_);
    ProgressRecorder progress;
    zelm::test::ClearCapturedSyslog();

    ASSERT_EQ(Patch(), 0);

    // AsFlashed gives the image as it should read back from a partition of the given size after
    // erase and copy.
    EXPECT_EQ(sim::ReadPartition(kZImage), AsFlashed(zImage, 576 * kKiB));
    EXPECT_EQ(sim::ReadPartition(kRdGz), AsFlashed(rd, 640 * kKiB));
    for (int untouched : {kRedBoot, kVendor, kConfig}) EXPECT_EQ(sim::ReadPartition(untouched), before.partitions[untouched]);
    const auto records = ReadDirectory();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[kZImage].dataLength, zImage.size());
    EXPECT_EQ(records[kRdGz].dataLength, rd.size());
    // The ramdisk's record keeps its offset, because no rebalancing happened.
    EXPECT_EQ(records[kRdGz].flashOffset, records_[kRdGz].flashOffset);
    // Only the two rewritten records changed, and only in their data length.
    for (int i : {kRedBoot, kVendor, kConfig, kDirectory}) EXPECT_EQ(std::memcmp(&records[i], &records_[i], 256), 0);

    // One value when each attempt starts, then one per erase step (2 and 3),
    // 16 KiB copy chunk (7 each) and 8 KiB verify chunk (13 each).
    const std::vector<int> values = progress.TakeValues();
    // Erasing goes in 512 KiB steps, then 64 KiB block steps. 576 KiB is 512 + 64, so two steps;
    // 640 KiB is 512 + 2 × 64, so three. For both images, 100 KiB in 16 KiB chunks is 7 (6.25
    // rounded up), and in 8 KiB chunks is 13 (12.5 rounded up).
    ASSERT_EQ(values.size(), (1u + 2 + 7 + 13) + (1 + 3 + 7 + 13));
    // Each write attempt starts the progress at 60.
    EXPECT_EQ(values.front(), 60);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 100) << "erasing counts whole partitions: more than the total, capped";

    // Each row that is not written logs one skip line.
    for (const char* part : {"RedBoot", "vendor", "RedBoot Config", "FIS Directory"}) {
        EXPECT_EQ(Lines(std::string("UPDTDoPatch: skip updating \\[") + part + "\\]").size(), 1u) << part;
    }
    EXPECT_EQ(Lines(R"(UPDTDoPatch: Finish updating \[(zImage|rd\.gz)\])").size(), 2u);
    // The bracket shows the attempt number out of three. Only attempt 0 appears, so the first
    // attempt succeeded for each device.
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTDoPatch\) Try to Erase MTD Partition\(/dev/mtd1\), \[0/3\]\.\.\.)").size(), 1u);
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTDoPatch\) Try to Verify MTD Partition\(/dev/mtd2\), \[0/3\]\.\.\.)").size(), 1u);
    // No balance was negative, so no resize line appears.
    EXPECT_FALSE(SyslogContains("NEED RESIZE"));
}

// The length is planned from a 200 KiB image; the file is then replaced by one 20000 bytes longer
// before the write.
TEST_F(FlashUpdate, ImageOfAnotherLengthThanPlannedIsWrittenWhole) {
    PutImage("zImage", std::string(200 * kKiB, 'a'));
    ASSERT_EQ(Plan(), 0);
    const std::string longer = sim::PatternImage("longer", 200 * kKiB + 20000);
    PutImage("zImage", longer);
    zelm::test::ClearCapturedSyslog();
    ASSERT_EQ(Patch(), 0);
    // The whole longer file is copied, not just the planned 200 KiB.
    EXPECT_EQ(sim::ReadPartition(kZImage), AsFlashed(longer, 576 * kKiB));
    EXPECT_EQ(ReadDirectory()[kZImage].dataLength, 200 * kKiB) << "the record keeps the planned length";
    // Copy and verify each log the length mismatch: 200 KiB is 204800 bytes, and adding 20000
    // gives the 224800 actually read.
    EXPECT_EQ(Lines(R"(updater:\d+\((UPDTCopyFile|UPDTVerifyFile)\) read file \[/tmp/upd/zImage\] only 224800 bytes, )"
                    R"(204800 bytes needed: \(0\) .*\.)")
                  .size(),
              2u);
}

// The kernel needs 11 blocks for 11 × 64 KiB − 10 bytes but has 9. It borrows 2 blocks from the
// ramdisk, whose 7-block image leaves 3 spare.
TEST_F(FlashUpdate, RebalancedWriteMovesTheNeighbourAndRollbackPutsItBack) {
    const std::string zImage = sim::PatternImage("big zImage", 11 * kBlock - 10);  // 2 blocks more than it has
    const std::string rd = sim::PatternImage("small rd", 7 * kBlock);
    PutImage("zImage", zImage);
    PutImage("rd.bin", rd);
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Row(kZImage).balance, -2);
    // Dumps are taken before the write, so RollBack has something to restore from.
    ASSERT_EQ(Backup(), 0);
    const FlashState before = CaptureFlash(spec_);
    zelm::test::ClearCapturedSyslog();

    ASSERT_EQ(Patch(), 0);
    EXPECT_EQ(Lines(R"(UPDTDoPatch\(\d+\): NEED RESIZE THE PARTITION)").size(), 1u);
    EXPECT_EQ(sim::ReadPartition(kZImage), AsFlashed(zImage, 11 * kBlock));
    EXPECT_EQ(sim::ReadPartition(kRdGz), AsFlashed(rd, 8 * kBlock));
    EXPECT_EQ(sim::ReadPartition(kRedBoot), before.partitions[kRedBoot]);
    auto records = ReadDirectory();
    // The directory now records the moved layout: zImage keeps its offset at block 4 with 11
    // blocks, and the ramdisk starts at block 15 with 8.
    EXPECT_EQ(records[kZImage].flashOffset, 4 * kBlock);
    EXPECT_EQ(records[kZImage].size, 11 * kBlock);
    EXPECT_EQ(records[kRdGz].flashOffset, 15 * kBlock);
    EXPECT_EQ(records[kRdGz].size, 8 * kBlock);
    EXPECT_EQ(records[kRdGz].dataLength, rd.size());

    ASSERT_EQ(RollBack(), 0);
    // Rollback restores every partition to the snapshot, the directory included.
    EXPECT_EQ(CaptureFlash(spec_), before);
    EXPECT_EQ(Lines(R"(UPDTRollBack: skip recoverying \[(RedBoot|vendor|RedBoot Config|FIS Directory)\])").size(), 4u);
    // The ramdisk is restored from its dump with dd, and each piece of the path is quoted
    // separately.
    EXPECT_EQ(Lines(R"(UPDTRollBack\(\d+\): command=\[/bin/dd if='/tmp/upd'/'b@ckup'/mtd_'rd\.gz' of='/dev/mtd2' )"
                    R"(bs=131072\])")
                  .size(),
              1u);
}

// A row that only rebalancing marked is written from its image; without
// one the write stops before any partition is touched.
TEST_F(FlashUpdate, MissingImageOfAMarkedRowFailsBeforeAnythingIsErased) {
    // A 5-block ramdisk image leaves that partition 5 blocks spare, from which an 11-block kernel
    // borrows 2; the package holds no rd.bin.
    spec_.partitions[kRdGz].image.resize(5 * kBlock);
    Build();
    PutImage("zImage", std::string(11 * kBlock, 'z'));
    ASSERT_EQ(Plan(), 0);
    // Plan does not mark the donor; the rebalancing inside Patch does, as the next assertion
    // shows.
    ASSERT_EQ(Row(kRdGz).fneedupdate, 0);
    const FlashState before = CaptureFlash(spec_);
    // Rule 0 counts ioctl calls and rule 1 counts write calls, on every device.
    ASSERT_TRUE(sim::faults::SetFaults({Count(Op::kIoctl), Count(Op::kWrite)}));
    zelm::test::ClearCapturedSyslog();

    // The marked row's image is opened before any device call, so the missing rd.bin fails the
    // write with no ioctl and no write.
    EXPECT_EQ(Patch(), -1);
    EXPECT_EQ(Row(kRdGz).fneedupdate, 1);
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTDoPatch\) open \[/tmp/upd/rd\.bin\] error: \(2\) No such file or directory\.)")
                  .size(),
              1u);
    EXPECT_EQ(CaptureFlash(spec_), before);
    for (int device = 0; device < kMtdPartitionCount; ++device) {
        EXPECT_EQ(sim::faults::WatchedCalls(0, device), 0u) << device;
        EXPECT_EQ(sim::faults::WatchedCalls(1, device), 0u) << device;
    }
    // No progress file is created, because the write stopped before reaching that point.
    EXPECT_FALSE(std::filesystem::exists(kProgressFile));
}

// With no images in the package, the write and the rollback skip every row. That gives twelve log
// lines in all, and no device is opened.
TEST_F(FlashUpdate, PlanWithNothingToWriteTouchesNothing) {
    ASSERT_EQ(Plan(), 0);
    const FlashState before = CaptureFlash(spec_);
    ASSERT_TRUE(sim::faults::SetFaults({Count(Op::kOpen)}));
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(Patch(), 0);
    EXPECT_EQ(Lines(R"(UPDTDoPatch: skip updating \[.*\])").size(), 6u);
    EXPECT_EQ(RollBack(), 0);
    EXPECT_EQ(Lines(R"(UPDTRollBack: skip recoverying \[.*\])").size(), 6u);
    EXPECT_EQ(zelm::test::CapturedSyslog().size(), 12u);
    for (int device = 0; device < kMtdPartitionCount; ++device) EXPECT_EQ(sim::faults::WatchedCalls(0, device), 0u);
    EXPECT_EQ(CaptureFlash(spec_), before);
    EXPECT_FALSE(std::filesystem::exists(kProgressFile));
}

// The cases are evaluated while the array is built, so each call logs its parameter-error line
// before the checks below.
TEST_F(FlashUpdate, ParametersAreChecked) {
    const struct {
        int result;
        const char* line;
    } cases[] = {
        {UPDTDoPatch(nullptr, 6), R"(UPDTDoPatch\(\d+\): parameter error )"},
        {UPDTDoPatch(records_.data(), 0), R"(UPDTDoPatch\(\d+\): parameter error )"},
        {UPDTBackupOldPartition(records_.data(), -1), R"(UPDTBackupOldPartition\(\d+\): parameter error )"},
        {UPDTRollBack(nullptr, 6), R"(UPDTRollBack\(\d+\): parameter error )"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, -1) << c.line;
    for (const auto& c : cases) EXPECT_FALSE(Lines(c.line).empty()) << c.line;
    // Copy and verify refuse silently.
    zelm::test::ClearCapturedSyslog();
    PutImage("img", "x");
    // Copy and verify take a source, a device, a length and a chunk size. A null path, or a zero
    // length or chunk size, returns -1 without a log line.
    for (auto* op : {UPDTCopyFile, UPDTVerifyFile}) {
        EXPECT_EQ(op(nullptr, "/dev/mtd1", 1, 16), -1);
        EXPECT_EQ(op("/tmp/upd/img", nullptr, 1, 16), -1);
        EXPECT_EQ(op("/tmp/upd/img", "/dev/mtd1", 0, 16), -1);
        EXPECT_EQ(op("/tmp/upd/img", "/dev/mtd1", 1, 0), -1);
    }
    EXPECT_TRUE(zelm::test::CapturedSyslog().empty());
}

// Erase steps of one row: 512 KiB steps, then erase-block steps for the rest.
TEST_F(FlashUpdate, PartitionIsErasedIn512KiBStepsThenBlockSteps) {
    using updater_flash::EraseOutcome;
    // Each case sets the erase-block size and the number of bytes to erase from the start of
    // /dev/mtd1. It then checks the outcome, the erase calls made and the bytes left.
    const struct {
        uint32_t eraseSize, size;
        EraseOutcome outcome;
        unsigned steps;
        const char* line;
    } cases[] = {
        {64 * kKiB, 1 * kMiB, EraseOutcome::kErased, 2, nullptr},
        {64 * kKiB, 1 * kMiB + 64 * kKiB, EraseOutcome::kErased, 3, nullptr},
        {128 * kKiB, 1 * kMiB + 64 * kKiB, EraseOutcome::kRetry, 0,
         R"(UPDTDoPatch: ZELMMTDErasePartition\(\) fail, Erase MTD rest of size fail !!)"},
        {1 * kMiB, 1 * kMiB, EraseOutcome::kRowFailed, 0,
         R"(updater:\d+\(UPDTDoPatch\) ERROR!! Erase Size Per Cycle Smaller Than Flash Minimal Erase Size!!)"},
    };
    // 1 MiB with 64 KiB blocks takes two 512 KiB steps, and the extra 64 KiB adds one block step.
    // With 128 KiB blocks the 64 KiB rest cannot be erased, so the result is a retry. With 1 MiB
    // blocks a 512 KiB step is too small, so the row fails. Neither of these failing cases erases
    // anything.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.eraseSize) + " / " + std::to_string(c.size));
        // SmallFlash builds a layout with the given erase size. The kernel partition is enlarged
        // to 2 MiB and filled with a pattern, so erased bytes and kept bytes can be told apart.
        spec_ = SmallFlash(c.eraseSize);
        spec_.partitions[kZImage].size = 2 * kMiB;
        spec_.partitions[kZImage].image = sim::PatternImage("old", 2 * kMiB);
        Build();
        ASSERT_TRUE(sim::faults::SetFaults({Count(Op::kErase)}));
        // Resets the progress counters for one attempt before the erase counts into them.
        updater_flash::StartFlashProgress(1);
        EXPECT_EQ(updater_flash::EraseInSteps("UPDTDoPatch", "/dev/mtd1", c.size), c.outcome);
        EXPECT_EQ(sim::faults::WatchedCalls(0, kZImage), c.steps);
        const std::string bytes = sim::ReadPartition(kZImage);
        if (c.outcome == EraseOutcome::kErased) {
            EXPECT_EQ(bytes.substr(0, c.size), std::string(c.size, '\xFF'));
            EXPECT_EQ(bytes.substr(c.size), spec_.partitions[kZImage].image.substr(c.size));
            // Erase units grow by 5 per erased byte, so 1 MiB gives 5 × 1048576, and all of them
            // are counted as done.
            EXPECT_EQ(updater_flash::gFlashProgress.eraseUnits, 5ull * c.size);
            EXPECT_EQ(updater_flash::gFlashProgress.unitsDone, 5ull * c.size);
        } else {
            // A refused erase leaves every byte as it was.
            EXPECT_EQ(bytes, spec_.partitions[kZImage].image);
            EXPECT_EQ(Lines(c.line).size(), 1u);
        }
    }
}

// With a 1 MiB erase block every erase step is too small. The row fails on its first attempt
// without a retry, which the log shows as "0 counts failed".
TEST_F(FlashUpdate, EraseBlocksLargerThanAStepEndTheWriteAtOnce) {
    spec_ = SmallFlash(1 * kMiB);
    Build();
    PutImage("zImage", "kernel");
    ASSERT_EQ(Plan(), 0);
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(Patch(), -1);
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTDoPatch\) Try to Erase MTD Partition\(/dev/mtd1\), .*)").size(), 1u);
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTDoPatch\) Try to Update \[/dev/mtd1\] 0 counts failed \.\.\.)").size(), 1u);
}

// Unlocking the kernel device fails on every call. Each of the three attempts logs the unlock
// failure and restarts the progress at 60, and the write fails.
TEST_F(FlashUpdate, ThreeFailedAttemptsEndTheWriteAndProgressStartsAt60) {
    PutImage("zImage", "kernel");
    ASSERT_EQ(Plan(), 0);
    const auto unlock = FailFrom(kZImage, Op::kUnlock, 1, EIO);
    ASSERT_TRUE(sim::faults::SetFaults({unlock}));
    ProgressRecorder progress;
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(Patch(), -1);
    EXPECT_TRUE(sim::faults::RuleFired(0, unlock));
    EXPECT_EQ(progress.TakeValues(), (std::vector<int>{60, 60, 60}));
    EXPECT_EQ(Lines(R"(UPDTDoPatch: unlock \[/dev/mtd1\] fail)").size(), 3u);
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTDoPatch\) Try to Update \[/dev/mtd1\] 3 counts failed \.\.\.)").size(), 1u);
}

// Nothing to write in bytes: the progress has no total to divide by. (An
// empty image is refused by the copy, so the write fails.)
TEST_F(FlashUpdate, EmptyImageGivesNoProgressTotalToDivideBy) {
    // An empty zImage is still marked, with datalen 0. With no bytes to divide by, every progress
    // value is 100.
    PutImage("zImage", "");
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Row(kZImage).fneedupdate, 1);
    ASSERT_EQ(Row(kZImage).datalen, 0);
    ProgressRecorder progress;
    EXPECT_EQ(Patch(), -1);
    const std::vector<int> values = progress.TakeValues();
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](int v) { return v == 100; }));
}

// A copy that fails twice succeeds on the third attempt; each attempt
// erases again and counts its erase units again.
TEST_F(FlashUpdate, RetriedAttemptErasesAgain) {
    const std::string zImage = sim::PatternImage("retried", 100 * kKiB);
    PutImage("zImage", zImage);
    ASSERT_EQ(Plan(), 0);
    // The rule fails two write calls on the kernel device made by this process. The erase rule at
    // index 1 counts the erase calls.
    const sim::faults::Rule twoWrites = {kZImage, Op::kWrite, 1, EIO, 2, ProcessName()};
    ASSERT_TRUE(sim::faults::SetFaults({twoWrites, Count(Op::kErase)}));
    ASSERT_EQ(Patch(), 0);
    EXPECT_TRUE(sim::faults::RuleFired(0, twoWrites));
    EXPECT_EQ(sim::ReadPartition(kZImage), AsFlashed(zImage, 576 * kKiB));
    // Each of the three attempts erases 576 KiB in two steps, 512 KiB and 64 KiB, for six erase
    // calls.
    EXPECT_EQ(sim::faults::WatchedCalls(1, kZImage), 3u * 2);
    // Each attempt counts its 5 units per byte of the 576 KiB partition again.
    EXPECT_EQ(updater_flash::gFlashProgress.eraseUnits, 3ull * 5 * 576 * kKiB);
}

// A good copy verifies. Then a byte changed in one of three places must be reported at the start
// of the 8 KiB chunk that holds it.
TEST_F(FlashUpdate, VerifyNamesTheOffsetOfTheDifferingChunk) {
    const std::string image = sim::PatternImage("verify", 20000);
    PutImage("good", image);
    // Unlock and erase first, so the copy writes onto erased flash.
    ASSERT_EQ(ZELMMTDUnlock("/dev/mtd1"), 0);
    ASSERT_EQ(ZELMMTDErasePartition("/dev/mtd1"), 0);
    ASSERT_EQ(UPDTCopyFile("/tmp/upd/good", "/dev/mtd1", 20000, 16384), 0);
    EXPECT_EQ(UPDTVerifyFile("/tmp/upd/good", "/dev/mtd1", 20000, 8192), 0);

    const struct {
        size_t at;
        const char* offset;
    } cases[] = {{9000, "0x8192"}, {0, "0x0"}, {19999, "0x16384"}};
    // Byte 9000 lies in the chunk starting at 8192, byte 0 in the first chunk, and byte 19999 in
    // the third chunk from 16384; the log writes each start after "0x".
    for (const auto& c : cases) {
        std::string bad = image;
        // Inverting every bit guarantees the byte differs from the original.
        bad[c.at] = static_cast<char>(~bad[c.at]);
        PutImage("bad", bad);
        zelm::test::ClearCapturedSyslog();
        EXPECT_EQ(UPDTVerifyFile("/tmp/upd/bad", "/dev/mtd1", 20000, 8192), -1);
        EXPECT_EQ(Lines(std::string(R"(updater:\d+\(UPDTVerifyFile\) compare file \[/tmp/upd/bad\] vs \[/dev/mtd1\] )") +
                        "error at offset " + c.offset)
                      .size(),
                  1u)
            << c.at;
    }
}

// Copy and verify must work with descriptor 0 free, and must not leave one of their own
// descriptors there.
TEST_F(FlashUpdate, CopyAndVerifyWorkWithStandardInputClosed) {
    const std::string image = sim::PatternImage("stdin", 30000);
    PutImage("img", image);
    ASSERT_EQ(ZELMMTDUnlock("/dev/mtd1"), 0);
    ASSERT_EQ(ZELMMTDErasePartition("/dev/mtd1"), 0);
    // Closing standard input makes 0 the lowest free descriptor, which is the one the next open
    // would get.
    const int savedStdin = dup(0);
    close(0);
    const int copied = UPDTCopyFile("/tmp/upd/img", "/dev/mtd1", 30000, 16384);
    const int verified = UPDTVerifyFile("/tmp/upd/img", "/dev/mtd1", 30000, 8192);
    // F_GETFD returns -1 when descriptor 0 is not open.
    const int stillFree = fcntl(0, F_GETFD);
    // Standard input is restored before any assertion, so a failure does not leave the process
    // without it.
    dup2(savedStdin, 0);
    close(savedStdin);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(verified, 0);
    EXPECT_EQ(stillFree, -1) << "descriptor 0 was left open";
    EXPECT_EQ(sim::ReadPartition(kZImage).substr(0, 30000), image);
}

// Backup removes and recreates the dump directory, then dumps each partition to a file named mtd_
// followed by the partition's name.
TEST_F(FlashUpdate, BackupDumpsEveryPartitionIntoTheDumpDirectory) {
    zelm::test::WriteTextFile("/tmp/upd/b@ckup/stale", "old");
    ProgressRecorder progress;
    ASSERT_EQ(Backup(), 0);
    for (int i = 0; i < kMtdPartitionCount; ++i) {
        EXPECT_EQ(ReadTextFile("/tmp/upd/b@ckup/mtd_" + spec_.partitions[i].name), sim::ReadPartition(i)) << i;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/upd/b@ckup/stale"));
    // Progress rises by 5 from 30, one value per partition.
    EXPECT_EQ(progress.TakeValues(), (std::vector<int>{30, 35, 40, 45, 50, 55}));
    // The pieces of the directory path are quoted separately in the shell command.
    EXPECT_EQ(Lines(R"(szCmd=\[/bin/rm -rf '/tmp/upd'/'b@ckup'; /bin/mkdir -p '/tmp/upd'/'b@ckup'\])").size(), 1u);
    EXPECT_EQ(Lines(R"(UPDTBackupOldPartition\(\d+\): command=\[/bin/dd if='/dev/mtd4' )"
                    R"(of='/tmp/upd'/'b@ckup'/mtd_'RedBoot Config' bs=16384\])")
                  .size(),
              1u);
}

// A directory name with a quote, spaces and a semicolon stays a single argument. The dumps land
// inside it, and the text after the semicolon is not run as a command.
TEST_F(FlashUpdate, UpdateDirectoryOfAnyNameIsQuotedAndTooLongARefused) {
    const std::string odd = "/tmp/it's a dir; touch /tmp/pwned";
    std::filesystem::create_directories(odd);
    std::snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s", odd.c_str());
    ASSERT_EQ(Backup(), 0);
    EXPECT_EQ(ReadTextFile(odd + "/b@ckup/mtd_zImage"), sim::ReadPartition(kZImage));
    EXPECT_FALSE(std::filesystem::exists("/tmp/pwned"));

    // A 240-character directory makes the command too long. Backup refuses it before running
    // anything, so no dump directory appears.
    const std::string longDir = "/tmp/" + std::string(240, 'd');
    std::filesystem::create_directories(longDir);
    std::snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s", longDir.c_str());
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(Backup(), -1);
    EXPECT_FALSE(std::filesystem::exists(longDir + "/b@ckup"));
    EXPECT_EQ(Lines(R"(UPDTBackupOldPartition\(\d+\): command refused: .*)").size(), 1u);
}

// The write fails on the first row it writes; the rollback also restores
// the row after it, whose first blocks the grown first row had erased.
TEST_F(FlashUpdate, RollbackRestoresRowsAfterTheFailingOne) {
    // An 11-block kernel borrows 2 blocks from a 5-block ramdisk, so the kernel's erase reaches
    // the ramdisk's first blocks.
    PutImage("zImage", sim::PatternImage("grown", 11 * kBlock));
    PutImage("rd.bin", sim::PatternImage("rd", 5 * kBlock));
    ASSERT_EQ(Plan(), 0);
    ASSERT_EQ(Backup(), 0);
    const FlashState before = CaptureFlash(spec_);
    // Every write to the kernel device by this process fails from the first one on, in all three
    // attempts.
    const auto writes = FailFrom(kZImage, Op::kWrite, 1, EIO, ProcessName());
    ASSERT_TRUE(sim::faults::SetFaults({writes}));
    zelm::test::ClearCapturedSyslog();
    ASSERT_EQ(Patch(), -1);
    EXPECT_TRUE(sim::faults::RuleFired(0, writes));
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTCopyFile\) write file \[/dev/mtd1\] error: \(5\) .*)").size(), 3u);
    EXPECT_NE(sim::ReadPartition(kRdGz), before.partitions[kRdGz]) << "the grown kernel's erase reached the ramdisk";

    // Faults are cleared so the rollback's own writes succeed.
    sim::faults::ClearFaults();
    ASSERT_EQ(RollBack(), 0);
    EXPECT_EQ(CaptureFlash(spec_), before);
    EXPECT_EQ(ReadDirectory().size(), 6u);
    // The directory is restored to the original records byte for byte.
    EXPECT_EQ(std::memcmp(ReadDirectory().data(), records_.data(), 6 * sizeof(MTD_FIS_ENTRY)), 0);
    // Rollback erases and restores /dev/mtd2 although its row was never written.
    EXPECT_EQ(Lines(R"(updater:\d+\(UPDTRollBack\) ZELMMTDErasePartition\(/dev/mtd2\)\.\.\.)").size(), 1u);
}

}  // namespace
}  // namespace flash_test
