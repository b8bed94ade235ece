// The update checksum list: lists written by the package maker's rule
// (sim/appliance, not the verifier's own code) verify; every malformed or
// disagreeing line fails with its code; the sample rule's offsets; the
// scratch file of the output match; the patch-file list.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cksum.h"
#include "platform/errors.h"
#include "sim/appliance/cksum_list.h"
#include "sim/appliance/disk.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/tools.h"
#include "sim/devices/control.h"
#include "support/plant.h"
#include "support/sim.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::ReadTextFile;
using zelm::test::WriteTextFile;

// Package directory holding the files listed and checksum.zelm, the list under test.
constexpr char kDir[] = "/tmp/pkg";

class CksumList : public testing::Test {
protected:
    void SetUp() override {
        // An empty result from InstallTools is the success asserted here.
        ASSERT_EQ(sim::InstallTools(), "");
        fs::create_directories(kDir);
        // Files of 5000, 100, 2 and 0 bytes, a FIFO, and a link whose 10-character target need not
        // exist; the hand-written "0 10 link" lines rely on that size of 10.
        WriteTextFile(std::string(kDir) + "/zImage", sim::PatternImage("kernel", 5000));
        WriteTextFile(std::string(kDir) + "/hundred", sim::PatternImage("hundred", 100));
        WriteTextFile(std::string(kDir) + "/two", "ab");
        WriteTextFile(std::string(kDir) + "/empty", "");
        ASSERT_EQ(mkfifo((std::string(kDir) + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("0123456789", (std::string(kDir) + "/link").c_str()), 0);
    }

    // Builds a data line by the package maker's rule; offset forces the OFFSET field, and listedAs
    // lets the PATH written differ from the file sampled.
    static std::string Line(const std::string& file, std::optional<int> offset = std::nullopt,
                            const std::string& listedAs = "") {
        auto line = sim::CksumListLine(kDir, {file, listedAs}, offset);
        EXPECT_TRUE(line.has_value()) << file;
        return line.value_or("");
    }

    static void WriteList(const std::string& text) { WriteTextFile(std::string(kDir) + "/checksum.zelm", text); }

    // Replaces field `index` (from 0) of a data line.
    static std::string WithField(const std::string& line, size_t index, const std::string& value) {
        std::vector<std::string> fields;
        size_t at = 0;
        while (at < line.size() && line[at] != '\n') {
            const size_t end = line.find_first_of(" \n", at);
            fields.push_back(line.substr(at, end - at));
            at = end + (line[end] == ' ' ? 1 : 0);
        }
        // at() throws when the line has fewer fields than index + 1.
        fields.at(index) = value;
        std::string out;
        for (const auto& f : fields) out += (out.empty() ? "" : " ") + f;
        return out + "\n";
    }
};

TEST_F(CksumList, ListsOfThePackageMakerVerify) {
    std::string lines;
    for (const char* file : {"zImage", "hundred", "two", "empty", "fifo", "link"}) lines += Line(file);
    // CksumTrailer derives the "#Zelmcksum" trailer from the data lines it is given.
    WriteList(lines + sim::CksumTrailer(lines));
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), 0);
    EXPECT_EQ(ZELMCksumVerify(kDir), 0);

    // Without its trailer the list still verifies, except in strict mode.
    WriteList(lines);
    EXPECT_EQ(ZELMCksumVerify(kDir), 0);
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), ERR_CKSUM_MISMATCH);
    // Also when its last line has no newline.
    lines.pop_back();
    WriteList(lines);
    EXPECT_EQ(ZELMCksumVerify(kDir), 0);
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), ERR_CKSUM_MISMATCH);
}

TEST_F(CksumList, EveryBadLineFailsWithItsCode) {
    const std::string good = Line("zImage");
    const std::string hundred = Line("hundred", 97);
    const std::string trailer = sim::CksumTrailer(good);
    // The tampered file starts as a copy of zImage, so its line, built with OFFSET 4000, is right
    // before its first byte is flipped.
    WriteTextFile(std::string(kDir) + "/tampered", ReadTextFile(std::string(kDir) + "/zImage"));
    const std::string tamperedLine = Line("tampered", 4000);
    {
        std::string bytes = ReadTextFile(std::string(kDir) + "/zImage");
        bytes[0] ^= 1;  // far from any sample: only the checksum program can tell
        WriteTextFile(std::string(kDir) + "/tampered", bytes);
    }
    // 256 characters is one more than the 255 a PATH may have.
    const std::string longPath(256, 'p');
    struct Case {
        const char* what;
        std::string list;
        int normal;
        int strict;
    };
    // Fields are CRC, SIZE, PATH, OFFSET and SAMPLE. 4294972296 is 2^32 + 5000, so keeping only 32
    // bits would yield the correct 5000, and it must still be refused; -2147483649 is one below
    // the smallest 32-bit value. An OFFSET field below the file's size is a bad offset, and the
    // link cases show the same against its size of 10. The two moduses differ only where strict
    // mode checks what normal mode lets pass.
    const Case cases[] = {
        {"empty list", "", ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"only a trailer", "#Zelmcksum 0 0 0\n", ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"blank line", good + "\n" + hundred, ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"line of blanks", good + " \t \n" + hundred, ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"a comment", "# built today\n" + good, ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"trailer, blanks before the tag", good + "# \t" + trailer.substr(1), 0, 0},
        {"lines after a trailer unread", good + trailer + "garbage\n\n", 0, 0},
        {"trailer with a wrong total", good + WithField(trailer.substr(1), 3, "1").insert(0, "#"), ERR_CKSUM_MISMATCH,
         ERR_CKSUM_MISMATCH},
        {"trailer missing a total", good + "#Zelmcksum 1 2\n", ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"another tag", good + "#Zelmsum" + trailer.substr(10), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"leading-zero SIZE", WithField(good, 1, "05000"), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        // The sixteenth digit becomes SIZE and every later field shifts: PATH "5000".
        {"16-digit CRC", WithField(good, 0, "1234567890123456"), ERR_STAT_FAILED, ERR_STAT_FAILED},
        {"a field missing", good.substr(0, good.rfind(' ')) + "\n", ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"PATH of 256 characters", WithField(good, 2, longPath), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"PATH going up", WithField(good, 2, "../pkg/zImage"), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"OFFSET beyond 32 bits", WithField(good, 3, "4294972296"), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"SAMPLE beyond 32 bits", WithField(good, 4, "-2147483649"), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"wrong SAMPLE", WithField(good, 4, "1021"), ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"OFFSET below the size", WithField(good, 3, "4999"), ERR_CKSUM_BAD_OFFSET, ERR_CKSUM_BAD_OFFSET},
        {"negative OFFSET: no random sample", WithField(good, 3, "-1"), ERR_CKSUM_BAD_OFFSET, ERR_CKSUM_BAD_OFFSET},
        {"content changed", tamperedLine, ERR_CKSUM_MISMATCH, ERR_CKSUM_MISMATCH},
        {"file missing", WithField(good, 2, "gone"), ERR_STAT_FAILED, ERR_STAT_FAILED},
        {"FIFO, any OFFSET", WithField(Line("fifo"), 3, "-77"), 0, ERR_CKSUM_MISMATCH},
        {"link, OFFSET 14", "0 10 link 14 4\n", 0, ERR_CKSUM_MISMATCH},
        {"link, OFFSET 9", "0 10 link 9 -1\n", ERR_CKSUM_BAD_OFFSET, ERR_CKSUM_BAD_OFFSET},
        {"link, negative OFFSET", "0 10 link -1 -1\n", ERR_CKSUM_BAD_OFFSET, ERR_CKSUM_BAD_OFFSET},
        {"100 bytes at 197", WithField(hundred, 3, "197"), 0, ERR_CKSUM_MISMATCH},
    };
    // Each list is checked in normal mode (0) and in strict mode (1).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteList(c.list);
        EXPECT_EQ(ZELMCksumFileVerify(kDir, 0), c.normal) << c.list;
        EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), c.strict) << c.list;
    }
}

TEST_F(CksumList, FifoOffsetsEnterTheWrappingTotal) {
    // Any OFFSET passes for a FIFO, and still counts: two near the top wrap
    // the 32-bit offset total.
    const std::string fifo = WithField(Line("fifo"), 3, "2147483647");
    // Two FIFO lines with OFFSET 2147483647 total 4294967294, which wraps to -2 in 32 bits; 3648
    // is twice the FIFO's sample sum of 1824.
    WriteList(fifo + fifo + "#Zelmcksum 0 -2 3648\n");
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), 0);
    // The unwrapped total is refused, as it is no 32-bit number.
    WriteList(fifo + fifo + "#Zelmcksum 0 4294967294 3648\n");  // not a 32-bit number
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), ERR_CKSUM_MISMATCH);
    // The offset total sums the OFFSET fields as written, so 51, the sample position SampleGet
    // reports for a FIFO, does not match the field 2147483647.
    WriteList(fifo + "#Zelmcksum 0 51 1824\n");
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 1), ERR_CKSUM_MISMATCH);
}

TEST_F(CksumList, SampleOffsets) {
    const std::string hundred = ReadTextFile(std::string(kDir) + "/hundred");
    struct Case {
        const char* file;
        int offsetField;
        int offset;
        int size;
        int sum;
    };
    // Sums four bytes from position at, each read as unsigned so bytes above 127 add positively.
    const auto sumAt = [&](int at) {
        int sum = 0;
        for (int i = 0; i < 4; ++i) sum += static_cast<unsigned char>(hundred[at + i]);
        return sum;
    };
    // The OFFSET field is the file's size plus the sample position: 150 on the 100-byte file gives
    // position 50, and 197 gives 97, which is moved back to 93 so the four bytes fit.
    const Case cases[] = {
        {"hundred", 197, 93, 100, sumAt(93)},  // 97 would pass the end: back by four
        {"hundred", 150, 50, 100, sumAt(50)},
        {"hundred", 100, 0, 100, sumAt(0)},
        {"two", 2, 0, 2, 'a' + 'b'},
        {"two", 3, 0, 2, 'a' + 'b'},
        {"link", 14, 4, 10, 4},
        {"empty", -5, 0, 0, 2767},
        {"fifo", 3, 51, 0, 1824},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offsetField));
        int offset = c.offsetField, sum = -1, size = -1;
        // offset goes in as the OFFSET field and comes back as the sample position, with size and
        // sum filled alongside.
        ASSERT_EQ(ZELMCksumSampleGet((std::string(kDir) + "/" + c.file).c_str(), &offset, &sum, &size), 0);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(sum, c.sum);
    }
    int offset = 0, sum = 0, size = 0;
    EXPECT_EQ(ZELMCksumSampleGet("/tmp/pkg/gone", &offset, &sum, &size), ERR_STAT_FAILED);
    EXPECT_EQ(ZELMCksumSampleGet(nullptr, &offset, &sum, &size), ERR_BAD_PARAMETER);
    EXPECT_EQ(ZELMCksumSampleGet("/tmp/pkg/two", &offset, nullptr, &size), ERR_BAD_PARAMETER);
}

TEST_F(CksumList, LargeFiles) {
    // Sparse: no room taken. A new sample's OFFSET field never passes 2^31 - 1.
    const std::string big = std::string(kDir) + "/big";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // A sparse file of INT32_MAX - 1000 = 2147482647 bytes takes no room on disk.
    ASSERT_EQ(ftruncate(fd, INT32_MAX - 1000), 0);
    // Positions are random, so 200 draws are taken and every one is checked.
    for (int i = 0; i < 200; ++i) {
        int offset = -1, sum = 0, size = 0;
        ASSERT_EQ(ZELMCksumSampleGet(big.c_str(), &offset, &sum, &size), 0);
        ASSERT_GE(offset, 0);
        // The field written is size plus position; widening to 64 bits keeps the check itself from
        // overflowing.
        ASSERT_LE(int64_t{size} + offset, int64_t{INT32_MAX});
    }
    // 2^31 bytes cannot be described.
    ASSERT_EQ(ftruncate(fd, int64_t{INT32_MAX} + 1), 0);
    close(fd);
    int offset = -1, sum = 0, size = 0;
    EXPECT_EQ(ZELMCksumSampleGet(big.c_str(), &offset, &sum, &size), ERR_STAT_FAILED);
}

TEST_F(CksumList, PathsThatDoNotFitAreRefused) {
    // The list's own path: "<dir>/checksum.zelm" over 255 characters.
    std::string dir = "/tmp/" + std::string(237, 'd');
    fs::create_directories(dir);
    WriteTextFile(dir + "/checksum.zelm", "");
    EXPECT_EQ(ZELMCksumVerify(dir.c_str()), ERR_OPEN_FAILED);
    // A data line whose "<dir>/<PATH>" passes 255 characters, though PATH alone fits.
    dir = "/tmp/" + std::string(200, 'e');
    const std::string file(60, 'f');
    WriteTextFile(dir + "/" + file, "contents");
    WriteTextFile(dir + "/checksum.zelm", "1 8 " + file + " 8 100\n");
    EXPECT_EQ(ZELMCksumVerify(dir.c_str()), ERR_CKSUM_MISMATCH);

    EXPECT_EQ(ZELMCksumVerify(nullptr), ERR_CKSUM_NO_DIR);
    EXPECT_EQ(ZELMCksumVerify(""), ERR_CKSUM_NO_DIR);
    EXPECT_EQ(ZELMCksumFileVerify(nullptr, 0), ERR_CKSUM_NO_DIR);
    EXPECT_EQ(ZELMCksumVerify("/tmp/none"), ERR_OPEN_FAILED);
}

TEST_F(CksumList, ReadErrorIsNoEnd) {
    // Lines that verify, then a read of the list fails: never its end.
    std::string list;
    const std::string fifo = Line("fifo");
    // Each line is padded with spaces to 500 bytes, so the list spans several reads and the fault
    // lands after lines that verify.
    for (int i = 0; i < 10; ++i) list += fifo.substr(0, fifo.size() - 1) + std::string(500 - fifo.size(), ' ') + "\n";
    WriteList(list);
    ASSERT_EQ(ZELMCksumVerify(kDir), 0);
    const auto rule = sim::faults::FileFault("/tmp/pkg/checksum.zelm", sim::faults::Op::kRead, 2, EIO);
    ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
    EXPECT_EQ(ZELMCksumVerify(kDir), ERR_READ_FAILED);
    EXPECT_TRUE(sim::faults::FileRuleFired(0, rule));
    sim::faults::ClearFaults();
    // A directory where the list should be opens, then fails to read.
    fs::remove(std::string(kDir) + "/checksum.zelm");
    // A directory at the list's name opens, but reading it fails.
    fs::create_directories(std::string(kDir) + "/checksum.zelm");
    EXPECT_EQ(ZELMCksumVerify(kDir), ERR_READ_FAILED);
}

TEST_F(CksumList, SharedScratchFileIsNeverFollowed) {
    // The verifier keeps the program's output to itself: a link planted at
    // the old scratch name is left alone, its target untouched.
    WriteTextFile("/tmp/victim", "keep me\n");
    // The link sits at the scratch file's name before verification runs, so writing through it
    // would change /tmp/victim.
    ASSERT_EQ(symlink("/tmp/victim", kCksumScratchFile), 0);
    WriteList(Line("zImage"));
    EXPECT_EQ(ZELMCksumVerify(kDir), 0);
    EXPECT_EQ(ReadTextFile("/tmp/victim"), "keep me\n");

    // The match believes only a scratch file of ours: whatever a local user
    // planted there, with the very line that would match, is no output.
    ASSERT_EQ(unlink(kCksumScratchFile), 0);
    zelm::test::PlantTargets();
    for (const zelm::test::Plant plant : zelm::test::kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        fs::remove_all(kCksumScratchFile);
        // The planted content is the very line that matches the same CRC and size in OutputMatch,
        // so a pass would mean the planted file was read.
        const auto planted = zelm::test::PlantAt(kCksumScratchFile, plant, "3632233996 5000 zImage\n");
        zelm::test::InChildWithin(20, [] { EXPECT_EQ(ZELMCksumOutputMatch("3632233996", "5000"), ERR_OPEN_FAILED); });
    }
    EXPECT_TRUE(zelm::test::PlantTargetsUntouched());
    fs::remove_all(kCksumScratchFile);
    // With no scratch file present, the match cannot open one and fails.
    EXPECT_EQ(ZELMCksumOutputMatch("1", "2"), ERR_OPEN_FAILED);
}

TEST_F(CksumList, OutputMatch) {
    struct Case {
        const char* output;
        const char* crc;
        const char* size;
        int result;
    };
    // Blanks and tabs before the CRC are skipped and only the first line counts. The CRC is cut at
    // 15 characters, so with "1234567890123456 5" the leftover "6" is read as the size and must
    // equal the size given. The size is compared as written, so "05000" does not match 5000.
    const Case cases[] = {
        {"3632233996 5000 /tmp/pkg/zImage\n", "3632233996", "5000", 0},
        {" \t3632233996\t5000\n", "3632233996", "5000", 0},
        {"3632233996 5000 x\nother line\n", "3632233996", "05000", ERR_CKSUM_MISMATCH},
        {"3632233996 5000\n", "3632233997", "5000", ERR_CKSUM_MISMATCH},
        {"1234567890123456 5\n", "123456789012345", "5", ERR_CKSUM_MISMATCH},
        {"1234567890123456 5\n", "123456789012345", "6", 0},  // the 15-character cut
        {"\n3632233996 5000\n", "3632233996", "5000", ERR_CKSUM_MISMATCH},
        {"", "0", "0", ERR_CKSUM_MISMATCH},
        {"3632233996\n", "3632233996", "", ERR_CKSUM_MISMATCH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        WriteTextFile(kCksumScratchFile, c.output);
        EXPECT_EQ(ZELMCksumOutputMatch(c.crc, c.size), c.result);
    }
    EXPECT_EQ(ZELMCksumOutputMatch(nullptr, "1"), ERR_BAD_PARAMETER);
}

class PatchFiles : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories("/tmp/upd/sub");
        // hda1.tgz and checksum.zelm are excluded by name and sub is no regular file, so zImage
        // alone is expected.
        for (const char* name : {"hda1.tgz", "checksum.zelm", "zImage"}) WriteTextFile(std::string("/tmp/upd/") + name, "x");
    }
    char slots_[4][kPatchFileSlotSize] = {};
    // Starts at -1 so a count of 0 is visible as written.
    int count_ = -1;
};

TEST_F(PatchFiles, ListsOnlyRegularFilesNotExcluded) {
    ASSERT_EQ(symlink("zImage", "/tmp/upd/link"), 0);
    ASSERT_EQ(ZELMSystemPatchFileGet("/tmp/upd", slots_, sizeof slots_, &count_), 0);
    ASSERT_EQ(count_, 1);
    EXPECT_STREQ(slots_[0], "zImage");
}

TEST_F(PatchFiles, EntriesOfUnknownTypeAreAsked) {
    // ext2 without the file-type feature records no type in its entries.
    fs::create_directories("/tmp/stage/sub");
    WriteTextFile("/tmp/stage/zImage", "x");
    WriteTextFile("/tmp/stage/hda1.tgz", "x");
    ASSERT_EQ(symlink("zImage", "/tmp/stage/link"), 0);
    // Turning off ext2's filetype feature makes readdir report DT_UNKNOWN, so the function must
    // look up each entry's type itself to drop the link and the directory.
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/sdb1", .sizeBytes = 1024 * 1024, .fs = sim::DiskFs::kExt2,
                              .mkfsOptions = {"-O", "^filetype"}, .populateFrom = "/tmp/stage",
                              .mountPoint = "/tmp/notype"}),
              "");
    DIR* dir = opendir("/tmp/notype");
    ASSERT_NE(dir, nullptr);
    bool unknown = true;
    while (const dirent* entry = readdir(dir)) unknown = unknown && entry->d_type == DT_UNKNOWN;
    closedir(dir);
    ASSERT_TRUE(unknown) << "the file system reports entry types";
    ASSERT_EQ(ZELMSystemPatchFileGet("/tmp/notype", slots_, sizeof slots_, &count_), 0);
    ASSERT_EQ(count_, 1);
    EXPECT_STREQ(slots_[0], "zImage");
}

TEST_F(PatchFiles, NoSlotLeft) {
    // VERSION makes a second file to list, so a buffer with room for only one slot runs out of
    // space.
    WriteTextFile("/tmp/upd/VERSION", "x");
    for (int bytes : {64, 100}) {  // 100: the second slot would pass the array's end
        SCOPED_TRACE(bytes);
        zelm::test::ClearCapturedSyslog();
        // Both sizes leave room for just one slot: the first name is stored and counted, the
        // second slot stays empty and the call fails with -7.
        EXPECT_EQ(ZELMSystemPatchFileGet("/tmp/upd", slots_, bytes, &count_), -7);
        EXPECT_EQ(count_, 1);
        EXPECT_TRUE(zelm::test::SyslogContains("system_patch_file_get:"));
        EXPECT_TRUE(zelm::test::SyslogContains("not enough space for rgszPathInfo[][]"));
        EXPECT_EQ(slots_[1][0], '\0');
    }
}

TEST_F(PatchFiles, NamesOfSixtyFourBytesAreReportedNotCut) {
    fs::remove("/tmp/upd/zImage");
    // 63 characters plus the terminating zero fit a slot.
    WriteTextFile("/tmp/upd/" + std::string(63, 'a'), "x");
    ASSERT_EQ(ZELMSystemPatchFileGet("/tmp/upd", slots_, sizeof slots_, &count_), 0);
    EXPECT_EQ(count_, 1);
    // 64 characters leave no room for the terminator, so the name is refused and logged in full
    // rather than cut.
    WriteTextFile("/tmp/upd/" + std::string(64, 'b'), "x");
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(ZELMSystemPatchFileGet("/tmp/upd", slots_, sizeof slots_, &count_), -7);
    // readdir order decides whether the 63-character name was stored before the refusal, so the
    // count is 0 or 1.
    EXPECT_LE(count_, 1);
    EXPECT_TRUE(zelm::test::SyslogContains(std::string(64, 'b')));
}

TEST_F(PatchFiles, BadArguments) {
    struct Case {
        const char* dir;
        bool slots;
        int bytes;
        bool count;
        int result;
    };
    // Null or zero arguments give -1, and a directory that cannot be opened gives -5.
    const Case cases[] = {
        {nullptr, true, 256, true, -1}, {"/tmp/upd", false, 256, true, -1}, {"/tmp/upd", true, 0, true, -1},
        {"/tmp/upd", true, 256, false, -1}, {"/tmp/none", true, 256, true, -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZELMSystemPatchFileGet(c.dir, c.slots ? slots_ : nullptr, c.bytes, c.count ? &count_ : nullptr),
                  c.result);
    }
    EXPECT_TRUE(zelm::test::SyslogContains("parameter cannot be NULL"));
    EXPECT_TRUE(zelm::test::SyslogContains("failed to open /tmp/none directory"));
}

}  // namespace
