#include <gtest/gtest.h>

#include "platform/partition.h"
#include "support/sim.h"

namespace {

using namespace zelm::test;

constexpr char kSfdisk[] = "/sbin/sfdisk";

TEST(RCPartitionConfigs, ReadsTheFirstOutputLine) {
    struct Case {
        const char* output;
        int64_t size;
        uint64_t start;
        uint32_t id;
    } cases[] = {
        {"/dev/sda1          2048   4982527   4980480  fd  Linux raid autodetect\n", 4980480, 2048, 0xfd},
        {"/dev/sda1\t2048\t4982527\t4980480\t83\tLinux\n", 4980480, 2048, 0x83},
        // The boot flag is a column of its own, not the start sector.
        {"/dev/sda1   *      2048   4982527   4980480  83  Linux\n", 4980480, 2048, 0x83},
        // No device word to skip: the first word is the start.
        {" 2048 4982527 4980480 83 Linux\n", 4980480, 2048, 0x83},
        // Unparsable words read as 0, as the converters read them.
        {"/dev/sda3 x y z q tail\n", 0, 0, 0},
        {"/dev/sda3 12abc 9 77k 8e Linux LVM\n", 77, 12, 0x8e},
        {"/dev/sda1 2048 4982527 4980480 83 Linux\nsecond line ignored 1 2 3 4\n", 4980480, 2048, 0x83},
    };
    for (const auto& c : cases) {
        InstallScriptedTool(kSfdisk, c.output);
        uint64_t start = 1;
        uint32_t id = 1;
        EXPECT_EQ(RCPartitionConfigs(1, "/dev/sda", &start, &id), c.size) << c.output;
        EXPECT_EQ(start, c.start) << c.output;
        EXPECT_EQ(id, c.id) << c.output;
    }
}

TEST(RCPartitionConfigs, RefusesLinesThatAreNotPartitionLines) {
    const char* outputs[] = {
        "",
        "Disk /dev/sda: 7.28 TiB\n",                    // a header
        "sfdisk: cannot open /dev/sdz\n",               // an error text
        "/dev/sda1 2048",                               // ends right after the start
        "/dev/sda1 2048 4982527 4980480",               // ends right after the size
        "/dev/sda1 2048 4982527 4980480 83",            // nothing behind the id
        "/dev/sda1 2048 4982527 4980480 83\n",          // the newline is not a blank
        "/dev/sda1",
    };
    for (const char* output : outputs) {
        InstallScriptedTool(kSfdisk, output);
        uint64_t start = 7;
        uint32_t id = 7;
        EXPECT_EQ(RCPartitionConfigs(1, "sda", &start, &id), -1) << output;
        EXPECT_EQ(start, 7u) << "outputs written on failure: " << output;
        EXPECT_EQ(id, 7u) << output;
    }
}

TEST(RCPartitionConfigs, CommandLine) {
    InstallScriptedTool(kSfdisk, "/dev/sda3 1 2 3 83 Linux\n");
    uint64_t start = 0;
    uint32_t id = 0;
    EXPECT_EQ(RCPartitionConfigs(3, "sda", &start, &id), 3);
    EXPECT_EQ(RCPartitionConfigs(3, "/dev/sda", &start, &id), 3);
    EXPECT_EQ(RCPartitionConfigs(0, "sda", &start, &id), -1);
    EXPECT_EQ(RCPartitionConfigs(-1, "sda", &start, &id), -1);
    EXPECT_EQ(RCPartitionConfigs(1, nullptr, &start, &id), -1);
    // A name that does not fit would be cut into another disk's name.
    EXPECT_EQ(RCPartitionConfigs(1, std::string(60, 'x').c_str(), &start, &id), -1);
    EXPECT_EQ(ScriptedToolCalls("sfdisk"),
              (std::vector<std::string>{"-l -uS -N3 /dev/sda", "-l -uS -N3 /dev/sda"}));
}

TEST(RCPartitionConfigs, MissingProgramGivesNoLine) {
    std::remove(kSfdisk);
    uint64_t start = 0;
    uint32_t id = 0;
    EXPECT_EQ(RCPartitionConfigs(1, "sda", &start, &id), -1);
}

}  // namespace
