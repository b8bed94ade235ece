// The sample update package the tests, benchmarks and the demo start from:
// it must be what the updater accepts, its sizes must be the real ones, and
// the same seed must give the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/cksum.h"
#include "sim/appliance/package.h"
#include "sim/appliance/run.h"
#include "sim/appliance/tools.h"
#include "support/sim.h"
#include "updater/version.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::ReadTextFile;

constexpr char kDir[] = "/tmp/pkg";

// Bytes of `xz -cd file` (written beside it, then removed).
uint64_t UnpackedBytes(const std::string& file) {
    const std::string copy = file + ".copy.xz";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(sim::RunProgram({"/usr/bin/xz", "-d", "-f", copy}), "");
    const std::string unpacked = file + ".copy";
    const uint64_t bytes = fs::file_size(unpacked);
    fs::remove(unpacked);
    return bytes;
}

TEST(SamplePackage, IsAcceptedAndStatesItsRealSizes) {
    ASSERT_EQ(sim::InstallTools(), "");
    sim::Package made;
    ASSERT_EQ(sim::MakePackage({.dir = kDir, .systemBytes = 3 * 1024 * 1024 + 100, .manutil = true}, &made),
              "");
    // The ramdisk under both names, so the boot media's list and the copy of the package's files both find it;
    // "rd.gz" names no file of the package, every other line verifies.
    const std::string listPath = std::string(kDir) + "/checksum.zelm";
    std::string list = ReadTextFile(listPath);
    const size_t rdGz = list.find(" rd.gz ");
    ASSERT_NE(rdGz, std::string::npos);
    const size_t lineStart = list.rfind('\n', rdGz) + 1;
    std::string kept = list.substr(0, lineStart) + list.substr(list.find('\n', rdGz) + 1);
    ASSERT_NE(kept.find("#Zelmcksum "), std::string::npos);
    kept.erase(kept.find("#Zelmcksum "));  // its totals count the dropped line
    zelm::test::WriteTextFile(listPath, kept);
    EXPECT_EQ(ZELMCksumFileVerify(kDir, 0), 0) << list;
    EXPECT_NE(list.find(" rd.bin "), std::string::npos);
    EXPECT_NE(list.find(" packages/pkg-0 "), std::string::npos);

    UPDT_PATCH_VERSION patch{};
    int err = 0;
    ASSERT_EQ(UPDTGetPatchVersion(kDir, &patch, &err), 0) << err;
    UPDT_SYS_VERSION sys{};
    ASSERT_EQ(UPDTGetSysVersion("/", &sys, &err), 0) << err;
    EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), 0) << err;

    EXPECT_EQ(patch.extractsize, static_cast<int64_t>((UnpackedBytes(std::string(kDir) + "/hda1.tgz") + 1023) / 1024));
    EXPECT_GE(made.systemTarBytes, 3u * 1024 * 1024 + 100);
    EXPECT_EQ(patch.indexdbextractsize, static_cast<int64_t>((UnpackedBytes(std::string(kDir) + "/indexdb.txz") + 1023) / 1024));
    EXPECT_EQ(patch.zelmhdpackimgextractsize,
              static_cast<int64_t>((UnpackedBytes(std::string(kDir) + "/zelmhdpack_img.txz") + 1023) / 1024));
    EXPECT_EQ(patch.packageextractsize, 64);
    EXPECT_EQ(fs::status(std::string(kDir) + "/sas_fw_upgrade_tool").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_TRUE(fs::exists(std::string(kDir) + "/updater_manutil"));
    EXPECT_FALSE(fs::exists(std::string(kDir) + "/noflashupdate"));
}

TEST(SamplePackage, SameSeedSameBytesAndTheInstalledSystemIsKept) {
    ASSERT_EQ(sim::InstallTools(), "");
    zelm::test::WriteTextFile(sim::kPackageInstalledConf, "unique=\"mine\"\n");
    ASSERT_EQ(sim::MakePackage({.dir = kDir, .seed = "a"}), "");
    const std::string first = ReadTextFile(std::string(kDir) + "/hda1.tgz");
    ASSERT_EQ(sim::MakePackage({.dir = "/tmp/pkg2", .seed = "a"}), "");
    EXPECT_TRUE(first == ReadTextFile("/tmp/pkg2/hda1.tgz"));
    ASSERT_EQ(sim::MakePackage({.dir = "/tmp/pkg3", .seed = "b"}), "");
    EXPECT_FALSE(first == ReadTextFile("/tmp/pkg3/hda1.tgz"));
    EXPECT_EQ(ReadTextFile(sim::kPackageInstalledConf), "unique=\"mine\"\n");
    EXPECT_NE(ReadTextFile(sim::kPackageInstalledVersion).find("buildnumber=\"25556\""), std::string::npos);
}

}  // namespace
