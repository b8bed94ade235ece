// The flash plan: lookups in the tables, the checksum reader, which rows
// the plan writes and how erase blocks move between partitions.
#include "flash_fixture.h"
#include "support/plant.h"

namespace flash_test {
namespace {

using zelm::test::SyslogContains;

TEST_F(FlashUpdate, LookupsGoThroughTheTablesIgnoringCase) {
    EXPECT_STREQ(SzUPDTGetDeviceByName("zimage"), "/dev/mtd1");
    EXPECT_STREQ(SzUPDTGetDeviceByName("FIS DIRECTORY"), "/dev/mtd5");
    EXPECT_EQ(SzUPDTGetDeviceByName("zImage2"), nullptr);
    // The unknown name is echoed between brackets in the log line, exactly as it was passed.
    EXPECT_EQ(Lines(R"(SzUPDTGetDeviceByName\(\d+\): unknown partition name \[zImage2\])").size(), 1u);
    EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
    EXPECT_EQ(Lines(R"(SzUPDTGetDeviceByName\(\d+\): parameter error)").size(), 1u);

    const int count = static_cast<int>(records_.size());
    // GetIdxByName searches the records it is given, ignoring case, and returns the index of the
    // match: here 2, because "RD.GZ" matches the record named rd.gz.
    EXPECT_EQ(GetIdxByName("RD.GZ", records_.data(), count), 2);
    EXPECT_EQ(GetIdxByName("rd.gz", records_.data(), 2), -1) << "only the first count records are searched";
    // A count of zero searches nothing, so even a name that is present misses.
    EXPECT_EQ(GetIdxByName("rd.gz", records_.data(), 0), -1);
    // Only the two misses above log a line; the successful lookup at index 2 adds none.
    EXPECT_EQ(Lines(R"(GetIdxByName\(\d+\): unknown partition name \[rd\.gz\])").size(), 2u);
    EXPECT_EQ(GetIdxByName(nullptr, records_.data(), count), -1);
    EXPECT_EQ(GetIdxByName("rd.gz", nullptr, count), -1);
    // A null name and a null record array are each refused with one parameter-error line.
    EXPECT_EQ(Lines(R"(GetIdxByName\(\d+\): parameter error)").size(), 2u);
    // A record name that fills all 16 bytes without a terminator is read as 16 characters.
    std::memcpy(records_[3].szName, "vendorvendorvend", 16);
    EXPECT_EQ(GetIdxByName("vendorvendorvend", records_.data(), count), 3);

    // Expected answers of UPDTIsFixedPartition. vendor, RedBoot Config and FIS Directory are fixed
    // in any case; the boot loader, the kernel and the ramdisk are not. "vendor " with a trailing
    // space does not match, so the whole name is compared. A null name gives 0.
    const struct {
        const char* name;
        int fixed;
    } parts[] = {{"vendor", 1}, {"REDBOOT CONFIG", 1}, {"fis directory", 1}, {"RedBoot", 0}, {"zImage", 0},
                 {"rd.gz", 0},  {"vendor ", 0},        {nullptr, 0}};
    // The trace prints "NULL" in place of a null name, because streaming a null char pointer is
    // undefined.
    for (const auto& p : parts) EXPECT_EQ(UPDTIsFixedPartition(p.name), p.fixed) << (p.name ? p.name : "NULL");
}

// UPDTGetCksum runs the cksum tool on a path and copies two words of its output as decimal text:
// the first, the CRC, into crc, and the second, the byte count, into size.
TEST_F(FlashUpdate, ChecksumReadsTheFirstTwoWordsOfCksum) {
    PutImage("img", "123456789");
    // Both buffers start as "old", so a word that is not copied shows as unchanged.
    char crc[16] = "old";
    char size[16] = "old";
    ASSERT_EQ(UPDTGetCksum("/tmp/upd/img", crc, size), 0);
    EXPECT_STREQ(crc, "930766865");  // the POSIX cksum CRC of "123456789"
    EXPECT_STREQ(size, "9");
    // The flash device is read through the driver like a file.
    ASSERT_EQ(UPDTGetCksum("/dev/mtd0", crc, size), 0);
    // 262144 bytes is 256 KiB, the size of the boot-loader partition on /dev/mtd0 in this fixture.
    EXPECT_STREQ(size, "262144");

    // Words that cannot be read (or would not fit) leave the buffers alone;
    // no call failed, so no earlier errno may show in the lines.
    zelm::test::InstallScriptedTool("/usr/bin/cksum", "12345678901234567890 7\n");
    // The scripted CRC word has 20 digits, more than the 16-byte buffer holds with its terminator.
    // So crc keeps "old" while the count 7 is copied into size.
    std::strcpy(crc, "old");
    std::strcpy(size, "old");
    errno = ENOENT;
    ASSERT_EQ(UPDTGetCksum("/tmp/upd/img", crc, size), 0);
    EXPECT_STREQ(crc, "old");
    EXPECT_STREQ(size, "7");
    // Empty output has neither word, so both buffers keep what the previous call left: size stays
    // "7".
    zelm::test::InstallScriptedTool("/usr/bin/cksum", "");
    errno = ENOENT;
    ASSERT_EQ(UPDTGetCksum("/tmp/upd/img", crc, size), 0);
    EXPECT_STREQ(size, "7");
    // The checksum line appears twice, once for the oversized word and once for the empty output.
    // The size line appears only for the empty output. Each line reports Success although ENOENT
    // was set before the call.
    EXPECT_EQ(Lines(R"(updater:\d+ Fail to get checksum, err=Success)").size(), 2u);
    EXPECT_EQ(Lines(R"(updater:\d+ Fail to get file size, err=Success)").size(), 1u);

    // A path that makes the command too long is never run cut short.
    const std::string longPath = "/tmp/" + std::string(300, 'x');
    // 300 characters of path push the command past its buffer. The call returns -1 and logs the
    // failure with the full path.
    EXPECT_EQ(UPDTGetCksum(longPath.c_str(), crc, size), -1);
    EXPECT_TRUE(SyslogContains("Fail to get checksum of " + longPath));
}

// Planning with zImage and rd.bin present but no RedBoot.msys. The boot loader and the three fixed
// rows are kept, while the kernel and the ramdisk are marked for writing.
TEST_F(FlashUpdate, PackageWithoutBootLoaderWritesEveryOtherPresentImage) {
    const std::string zImage = sim::PatternImage("new zImage", 400 * kKiB + 1);
    PutImage("zImage", zImage);
    PutImage("rd.bin", spec_.partitions[kRdGz].image);  // identical to the flash: written all the same
    ASSERT_EQ(Plan(), 0);
    // Plan takes the erase-block size from the flash: 64 KiB here, which the log prints as
    // 0x00010000.
    EXPECT_EQ(gEraseBlockSize, kBlock);

    // Each balance is the partition's blocks minus the blocks its data needs, rounded up. zImage
    // has 576 KiB (9 blocks), and 400 KiB plus one byte needs 7 blocks (6.25 rounded up), so its
    // balance is 2. rd.gz needs all 10 of its blocks for 600 KiB (9.375 rounded up). The directory
    // holds no data, so its one block is spare.
    const struct {
        uint32_t start, size;
        int32_t datalen, balance, fneedupdate;
    } expected[] = {
        {0, 256 * kKiB, 160 * kKiB, 4 - 3, 0},
        {256 * kKiB, 576 * kKiB, 400 * kKiB + 1, 9 - 7, 1},
        {832 * kKiB, 640 * kKiB, 600 * kKiB, 10 - 10, 1},
        {1472 * kKiB, kBlock, 4 * kKiB, 0, 0},
        {1536 * kKiB, kBlock, 4 * kKiB, 0, 0},
        {1600 * kKiB, kBlock, 0, 1, 0},
    };
    for (int i = 0; i < kMtdPartitionCount; ++i) {
        SCOPED_TRACE(Row(i).szPart);
        EXPECT_EQ(Row(i).start, expected[i].start);
        EXPECT_EQ(Row(i).size, expected[i].size);
        EXPECT_EQ(Row(i).datalen, expected[i].datalen);
        EXPECT_EQ(Row(i).balance, expected[i].balance);
        EXPECT_EQ(Row(i).extra, 0);
        EXPECT_EQ(Row(i).fneedupdate, expected[i].fneedupdate);
        EXPECT_EQ(Row(i).fRequired, 1);
    }
    // The plan table has more rows than there are partitions; Plan fills only the first
    // kMtdPartitionCount.
    EXPECT_EQ(Row(kMtdPartitionCount).szPart, nullptr) << "the row after the plan stays zero";
    // The missing boot-loader file is logged once, and the row keeps the flash's own data length
    // of 160 KiB.
    EXPECT_EQ(Lines(R"(UPDTInitPatchInfo\(\d+\): file \[RedBoot\.msys\] not included in the patch package )").size(), 1u);
    // 0x001A0000 is 1664 KiB, or 26 blocks of 64 KiB: the directory partition starts at 1600 KiB
    // and adds its one block.
    EXPECT_TRUE(SyslogContains("flashsize = 0x001A0000, eraseblock = 0x00010000"));
    // These lines show the planned rows with the nblock, balance and fneedupdate values checked
    // above. The size field carries 589824, which is the 576 KiB partition in bytes.
    EXPECT_TRUE(SyslogContains("PATCHINFO: part[zImage] file[zImage] start = [0x00040000] size[0x589824] "
                               "datalen=[0x00064001] nblock[7] balance[2] fneedupdate[1]"));
    EXPECT_TRUE(SyslogContains("PATCHINFO: part[RedBoot] file[RedBoot.msys] start = [0x00000000] size[0x262144] "
                               "datalen=[0x00028000] nblock[0] balance[1] fneedupdate[0]"));
}

// The boot-loader row is compared as a whole. Only when RedBoot.msys differs from the flashed
// contents is it marked and given the image's length as datalen; otherwise it keeps 160 KiB and
// logs the skip.
TEST_F(FlashUpdate, BootLoaderIsWrittenOnlyWhenItsPaddedImageDiffers) {
    const std::string& flashed = spec_.partitions[kRedBoot].image;
    const struct {
        std::string image;
        int fneedupdate;
    } cases[] = {
        {flashed, 0},
        {flashed + '\x01', 1},                           // one byte more
        {flashed.substr(0, flashed.size() - 1) + '\x00', 1},  // last byte differs
        {flashed + std::string(kBlock, '\xFF'), 0},      // the erased bytes the flash holds anyway
    };
    // Each case clears the captured log and reloads the tables, so the skip line and the row
    // reflect this case alone rather than rows a previous Plan filled in.
    for (const auto& c : cases) {
        zelm::test::ClearCapturedSyslog();
        PutImage("RedBoot.msys", c.image);
        UPDTLoadMtdTables();
        ASSERT_EQ(Plan(), 0);
        EXPECT_EQ(Row(kRedBoot).fneedupdate, c.fneedupdate) << c.image.size();
        EXPECT_EQ(Row(kRedBoot).datalen, c.fneedupdate ? static_cast<int32_t>(c.image.size()) : 160 * 1024);
        EXPECT_EQ(Lines("updater:\\d+ Skipping RedBoot\\.msys due to the checksum matches the given MTD or one of "
                        "white list checksums")
                      .size(),
                  c.fneedupdate ? 0u : 1u);
        // No scratch copy may remain after the comparison, whichever way it went.
        EXPECT_FALSE(ScratchCopyLeft());
    }
}

// When the partition's checksum or size cannot be had, the plan keeps the boot loader rather than
// write it.
TEST_F(FlashUpdate, BootLoaderComparisonThatCannotCompareKeepsTheBootLoader) {
    PutImage("RedBoot.msys", "a new boot loader");
    // No checksum of the partition, or no readable size word in it.
    for (const char* output : {"", "4011121 12x /dev/mtd0\n"}) {
        SCOPED_TRACE(output);
        zelm::test::ClearCapturedSyslog();
        // The scripted tool answers every cksum call, so no call yields a usable size word: "12x"
        // is not a number.
        zelm::test::InstallScriptedTool("/usr/bin/cksum", output);
        UPDTLoadMtdTables();
        ASSERT_EQ(Plan(), 0);
        EXPECT_EQ(Row(kRedBoot).fneedupdate, 0);
        EXPECT_TRUE(SyslogContains("Skipping RedBoot.msys due to"));
        EXPECT_FALSE(ScratchCopyLeft());
    }
}

// The old fixed scratch name is anyone's: whatever a local user puts there
// (the flashed image itself, so that a changed boot loader would look
// unchanged) decides nothing, is not written through, and stays as it was.
TEST_F(FlashUpdate, PlantedScratchFileDecidesNothing) {
    // A copy of the fixture's image, which is what the planted file is made to match.
    const std::string flashed = spec_.partitions[kRedBoot].image;
    // One extra byte makes the package boot loader differ from the flash, so a correct plan writes
    // it.
    PutImage("RedBoot.msys", flashed + '\x01');
    // Each kind of plant is tried in turn, each on a scratch path cleared first and with fresh
    // targets.
    for (const zelm::test::Plant plant : zelm::test::kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        std::filesystem::remove_all(kScratchFile);
        zelm::test::PlantTargets();
        const auto planted = zelm::test::PlantAt(kScratchFile, plant, flashed);
        // Loading and planning run through InChildWithin with a limit of 20; the assertions on the
        // plan are made inside that run.
        zelm::test::InChildWithin(20, [this] {
            UPDTLoadMtdTables();
            ASSERT_EQ(Plan(), 0);
            EXPECT_EQ(Row(kRedBoot).fneedupdate, 1) << "the changed boot loader is written";
        });
        // Whatever the plant points at must stay as PlantTargets left it.
        EXPECT_TRUE(zelm::test::PlantTargetsUntouched());
        EXPECT_FALSE(ScratchCopyLeft());
        // A plain user file at the scratch path is neither removed nor rewritten.
        if (plant == zelm::test::Plant::kUserFile) {
            EXPECT_TRUE(zelm::test::ReadTextFile(kScratchFile) == flashed) << "left as it was";
        }
    }
}

// Partition names in the directory and the tables match ignoring case. The boot-loader comparison,
// however, applies only to the file named exactly RedBoot.msys.
TEST_F(FlashUpdate, NamesMatchIgnoringCaseButTheBootLoaderFileDoesNot) {
    // Directory records in other cases are found.
    spec_.partitions[kZImage].name = "ZIMAGE";
    spec_.partitions[kDirectory].name = "fis directory";
    // The directory partition's image holds the records, so it is regenerated after the names
    // change and before Build writes the flash.
    spec_.partitions[kDirectory].image = sim::FisRecords(spec_);
    Build();
    // A boot-loader file named in another case is an ordinary image.
    PutImage("redboot.msys", spec_.partitions[kRedBoot].image);
    // The boot-loader row is pointed at the lower-case file. Its contents equal the flash, yet it
    // is written and no skip is logged.
    gMtdPatchInfo[kRedBoot].szFile = "redboot.msys";
    PutImage("zImage", "k");
    ASSERT_EQ(Plan(), 0);
    EXPECT_EQ(Row(kRedBoot).fneedupdate, 1);
    EXPECT_FALSE(SyslogContains("Skipping"));
    EXPECT_EQ(Row(kZImage).fneedupdate, 1);
    // The renamed partitions keep their places: zImage at 256 KiB and the directory at 1600 KiB,
    // as in the default plan.
    EXPECT_EQ(Row(kZImage).start, 256 * kKiB);
    EXPECT_EQ(Row(kDirectory).start, 1600 * kKiB);
}

// UPDTInitPatchInfo returns -1 for each malformed directory and logs one line that identifies the
// case.
TEST_F(FlashUpdate, PlanIsRefusedForBadDirectories) {
    // Removing a record shifts the later ones down, which is why the cases built this way pass a
    // count of 5.
    auto without = [&](int index) {
        auto records = records_;
        records.erase(records.begin() + index);
        return records;
    };
    auto changed = [&](auto change) {
        auto records = records_;
        change(records);
        return records;
    };
    // The log lines show how the flash size is taken: the directory record's offset plus its size,
    // minus the boot loader's offset, so 0x190000 + 0x10000 − 0 = 0x1A0000. A missing directory,
    // or a boot loader at the directory's offset, gives 0. A zero directory size is reported with
    // its parts.
    const struct {
        std::vector<MTD_FIS_ENTRY> records;
        int count;
        std::string line;
    } cases[] = {
        {{}, 0, R"(UPDTInitPatchInfo\(\d+\): parameter error )"},
        {records_, 0, R"(UPDTInitPatchInfo\(\d+\): parameter error )"},
        {without(kVendor), 5, R"(UPDTInitPatchInfo\(\d+\): get idx of partition 3 \[vendor\] fail)"},
        {without(kDirectory), 5, R"(UPDTInitPatchInfo\(\d+\): flashsize == 0)"},
        {changed([](auto& r) { r[kDirectory].size = 0; }), 6,
         R"(UPDTInitPatchInfo\(\d+\): ulAddrMtd7 = 190000, ulAddrMtd0 = 0, ulSizeMtd7 = 0)"},
        {changed([](auto& r) { r[kRedBoot].flashOffset = r[kDirectory].flashOffset; }), 6,
         R"(UPDTInitPatchInfo\(\d+\): flashsize == 0)"},
    };
    for (const auto& c : cases) {
        zelm::test::ClearCapturedSyslog();
        UPDTLoadMtdTables();
        // An empty record vector is passed as a null pointer.
        EXPECT_EQ(UPDTInitPatchInfo(c.records.empty() ? nullptr : c.records.data(), c.count), -1) << c.line;
        EXPECT_EQ(Lines(c.line).size(), 1u) << c.line;
    }
}

// Only the rows written count toward the flash: 26 blocks here.
TEST_F(FlashUpdate, WrittenImagesMustFitTheFlash) {
    // Only zImage counts here. An image of exactly 26 blocks of bytes passes; one byte more needs
    // 27 blocks and fails, with that total in the log.
    const struct {
        uint32_t zImageBytes;
        int result;
    } cases[] = {{26 * kBlock, 0}, {26 * kBlock + 1, -1}};
    for (const auto& c : cases) {
        zelm::test::ClearCapturedSyslog();
        PutImage("zImage", std::string(c.zImageBytes, 'z'));
        // The tables are reloaded so the previous case's rows do not carry over into this plan.
        UPDTLoadMtdTables();
        EXPECT_EQ(Plan(), c.result) << c.zImageBytes;
        EXPECT_EQ(Lines(R"(UPDTInitPatchInfo\(\d+\): the binary size exceeds flash size limit\(total = 27\))").size(),
                  c.result == 0 ? 0u : 1u);
    }
}

// Rebalancing on a plan table of its own; rows: name, start, size, balance.
class Rebalance : public testing::Test {
protected:
    // Lays out six rows back to back with 4, 9, 10, 1, 1 and 1 blocks, starting at blocks 0, 4,
    // 13, 23, 24 and 25. This matches the flash plan above.
    void SetUp() override {
        gEraseBlockSize = kBlock;
        // The copy brings the real table's names and other fields; only start, size and later
        // balance are set here.
        std::copy(std::begin(UPDT_MTD_PATCH_TABLE), std::end(UPDT_MTD_PATCH_TABLE), table_);
        const uint32_t sizes[] = {4, 9, 10, 1, 1, 1};
        uint32_t start = 0;
        for (int i = 0; i < kMtdPartitionCount; ++i) {
            table_[i].start = start * kBlock;
            table_[i].size = sizes[i] * kBlock;
            start += sizes[i];
        }
    }

    // Balances go to rows in order; rows past the end of the list keep what they had.
    void SetBalances(std::initializer_list<int32_t> balances) {
        int i = 0;
        for (int32_t b : balances) table_[i++].balance = b;
    }

    // Zero-initialised, so extra and fneedupdate start at 0 in every row.
    UPDT_PATCH_INFO table_[kPatchTableRows] = {};
};

// zImage's −2 is covered by rd.gz with 3 spare. rd.gz gets extra −2, shrinks from 10 to 8 blocks
// and moves its start from 13 to 15; zImage grows from 9 to 11 blocks. Both rows are marked, and
// the three fixed rows with 5 spare each lend nothing.
TEST_F(Rebalance, BlocksComeFromTheRowWithMostToSpare) {
    // zImage needs 2 blocks; the boot loader has 1 spare, rd.gz 3.
    SetBalances({1, -2, 3, 5, 5, 5});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(table_, kMtdPartitionCount), 0);
    const struct {
        uint32_t start, size;
        int32_t balance, extra, fneedupdate;
    } expected[] = {
        {0, 4 * kBlock, 1, 0, 0},         {4 * kBlock, 11 * kBlock, 0, 2, 1}, {15 * kBlock, 8 * kBlock, 1, -2, 1},
        {23 * kBlock, kBlock, 5, 0, 0},   {24 * kBlock, kBlock, 5, 0, 0},     {25 * kBlock, kBlock, 5, 0, 0},
    };
    for (int i = 0; i < kMtdPartitionCount; ++i) {
        SCOPED_TRACE(table_[i].szPart);
        EXPECT_EQ(table_[i].start, expected[i].start);
        EXPECT_EQ(table_[i].size, expected[i].size);
        EXPECT_EQ(table_[i].balance, expected[i].balance);
        EXPECT_EQ(table_[i].extra, expected[i].extra);
        EXPECT_EQ(table_[i].fneedupdate, expected[i].fneedupdate);
    }
}

// With 5 spare the boot loader has the most, yet rd.gz lends the 2 blocks and the boot-loader row
// is left unchanged.
TEST_F(Rebalance, BootLoaderNeverLendsEvenWithTheMostToSpare) {
    SetBalances({5, -2, 3, 0, 0, 0});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(table_, kMtdPartitionCount), 0);
    EXPECT_EQ(table_[kRedBoot].balance, 5);
    EXPECT_EQ(table_[kRedBoot].extra, 0);
    EXPECT_EQ(table_[kRedBoot].start, 0u);
    EXPECT_EQ(table_[kRedBoot].size, 4 * kBlock);
    EXPECT_EQ(table_[kRedBoot].fneedupdate, 0);
    EXPECT_EQ(table_[kRdGz].extra, -2);

    // With nothing to spare elsewhere the plan fails rather than take the boot loader's blocks.
    SetUp();
    // Now only the boot loader and the fixed rows have spare blocks, so zImage's −1 cannot be
    // covered.
    SetBalances({5, -1, 0, 9, 9, 9});
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(table_, kMtdPartitionCount), -1);
    EXPECT_TRUE(zelm::test::SyslogContains("negative balance"));
    // The failed rebalance leaves the boot loader's balance as it was set.
    EXPECT_EQ(table_[kRedBoot].balance, 5);
}

// The boot loader at −1 grows from 4 to 5 blocks by taking a block from zImage. zImage keeps 8 of
// its 9 blocks and starts one block later, at 5. rd.gz keeps its start at 13, so it is not marked.
TEST_F(Rebalance, GrownBootLoaderPushesOnlyItsNeighbour) {
    // The boot loader needs a block; the kernel and the ramdisk tie, the earlier wins.
    SetBalances({-1, 2, 2, 0, 0, 0});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(table_, kMtdPartitionCount), 0);
    EXPECT_EQ(table_[kRedBoot].start, 0u);
    EXPECT_EQ(table_[kRedBoot].size, 5 * kBlock);
    EXPECT_EQ(table_[kRedBoot].fneedupdate, 1);
    EXPECT_EQ(table_[kZImage].start, 5 * kBlock);
    EXPECT_EQ(table_[kZImage].size, 8 * kBlock);
    EXPECT_EQ(table_[kZImage].fneedupdate, 1);
    EXPECT_EQ(table_[kRdGz].start, 13 * kBlock);
    EXPECT_EQ(table_[kRdGz].fneedupdate, 0) << "shift 0 after the kernel: the ramdisk stays";
}

// zImage's −1 cannot be covered when rd.gz is at 0 and only fixed rows have spare. The call fails
// with exactly one log line, which names the function.
TEST_F(Rebalance, NoDonorMeansNegativeBalance) {
    SetBalances({0, -1, 0, 4, 4, 4});
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(table_, kMtdPartitionCount), -1);
    EXPECT_EQ(zelm::test::CapturedSyslog().size(), 1u);
    EXPECT_TRUE(zelm::test::SyslogContains("ErrUPDTAdjustPartitionSize("));
    EXPECT_TRUE(zelm::test::SyslogContains("): negative balance"));
    // A plan that fits is left as it is.
    SetUp();
    // No balance is negative, so no row moves and none is marked.
    SetBalances({0, 0, 1, 0, 0, 0});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(table_, kMtdPartitionCount), 0);
    for (int i = 0; i < kMtdPartitionCount; ++i) EXPECT_EQ(table_[i].fneedupdate, 0);
}

}  // namespace
}  // namespace flash_test
