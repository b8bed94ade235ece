// The appliance's checksum program (sim/tools/cksum) against zlib's CRC-32,
// and installed as "/usr/bin/cksum" inside the sandbox, reading flash.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "sim/appliance/tools.h"
#include "sim/tools/crc.h"
#include "support/flash.h"
#include "support/sim.h"

namespace {

using zelm::test::RunCommand;
using zelm::test::WriteTextFile;

// zlib's CRC-32 of the data, starting from crc32(0, Z_NULL, 0). The cast to uInt limits one call
// to 4 GiB, well above the largest input here (just over 3 MiB).
uint32_t ZlibCrc(const std::string& data) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                       static_cast<uInt>(data.size())));
}

// This is the line cksum -o 3 prints: CRC, byte count, then the path. Standard input has no path,
// so it gets no trailing space.
std::string Expected(const std::string& data, const std::string& path) {
    return std::to_string(ZlibCrc(data)) + " " + std::to_string(data.size()) + (path.empty() ? "" : " " + path) + "\n";
}

// "123456789" is the usual check string. Its ISO CRC-32 is 0xCBF43926. The POSIX form folds in the
// length (9) and gives 930766865. For empty input the POSIX form is the complement of 0, which is
// 4294967295.
TEST(Cksum, CrcClassesGiveTheStandardCheckValues) {
    sim::IsoCrc32 iso;
    iso.Update("123456789", 9);
    EXPECT_EQ(iso.Value(), 0xCBF43926u);
    sim::PosixCrc32 posix;
    posix.Update("123456789", 9);
    EXPECT_EQ(posix.Value(9), 930766865u);
    EXPECT_EQ(sim::PosixCrc32().Value(0), 4294967295u);
}

TEST(Cksum, IsoFormMatchesZlib) {
    const std::string cksum = sim::ToolsDirectory() + "/cksum";
    // The inputs cover empty, one byte, the check string, an odd size just past 64 KiB (65537),
    // and more than 3 MiB, which needs many reads.
    const std::string inputs[] = {"", "a", "123456789", sim::PatternImage("odd", 65537),
                                  sim::PatternImage("large", 3 * 1024 * 1024 + 5)};
    for (const auto& data : inputs) {
        WriteTextFile("/tmp/input", data);
        // Three forms must print the same line: the option and its value apart ("-o 3"), joined
        // ("-o3"), and input from standard input, which prints no path.
        auto spaced = RunCommand(cksum + " -o 3 /tmp/input");
        EXPECT_EQ(spaced.status, 0);
        EXPECT_EQ(spaced.output, Expected(data, "/tmp/input"));
        EXPECT_EQ(RunCommand(cksum + " -o3 /tmp/input").output, Expected(data, "/tmp/input"));
        EXPECT_EQ(RunCommand(cksum + " -o 3 < /tmp/input").output, Expected(data, ""));
    }
    // A missing file prints an error and exits with status 1, but the next file is still summed.
    // The unsupported form "-o 1" is refused with status 2.
    auto missing = RunCommand(cksum + " -o 3 /tmp/missing /tmp/input");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cksum: /tmp/missing: No such file or directory"), std::string::npos);
    EXPECT_NE(missing.output.find(Expected(inputs[4], "/tmp/input")), std::string::npos);
    EXPECT_EQ(RunCommand(cksum + " -o 1 /tmp/input").status, 2);
}

TEST(Cksum, InstalledProgramReadsFlashPartitions) {
    // Builds the appliance flash first and installs the tools into the sandbox's /usr/bin, so that
    // /dev/mtd0 exists for the installed program to read.
    zelm::test::BuildTestFlash(sim::ApplianceFlash());
    ASSERT_EQ(sim::InstallTools(), "");
    // As the updater runs it: through popen, with the environment cleared.
    auto r = RunCommand("env -i /usr/bin/cksum -o 3 /dev/mtd0");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, Expected(sim::ReadPartition(0), "/dev/mtd0"));
}

}  // namespace
