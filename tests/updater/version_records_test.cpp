// The version records of the installed system and of a package, read from
// their files: what each key fills, and which files and values are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/sim.h"
#include "updater/result_codes.h"
#include "updater/version.h"

namespace {

using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Major 6 and minor 2, which the reader turns into version 602.
constexpr char kSysVersion[] =
    "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"2\"\nproductversion=\"6.2.3\"\nbuildnumber=\"25556\"\n";
// The unique name comes from this file, not from VERSION.
constexpr char kSysConf[] = "unique=\"zelm_armada_z9\"\nsupport_emmc_boot=\"yes\"\n";
constexpr char kPackageDir[] = "/tmp/pkg";
constexpr char kPackageVersion[] = "/tmp/pkg/VERSION";
// extractsize is unquoted and several sizes exceed 32 bits; the reader must take both and return
// the values exactly.
constexpr char kPatchVersion[] =
    "unique=\"zelm_armada_z9\"\nmajorversion=\"7\"\nminorversion=\"0\"\nbuildphase=\"1\"\n"
    "productversion=\"7.0\"\nbuildnumber=\"41890\"\nextractsize=5000000000\npackageextractsize=\"3000\"\n"
    "indexdbextractsize=\"12\"\nzelmhdpackimgextractsize=\"9000000000000\"\n";

// Replaces key's line (or drops it when value is NULL) in a VERSION text.
std::string With(std::string text, const std::string& key, const char* value) {
    // Matches the first "key=" anywhere in the text, so a key that ends another key's name depends
    // on appearing first; in kPatchVersion extractsize does.
    const size_t at = text.find(key + "=");
    // Erases through the line's newline; with minorversion and 105, for example, the line
    // minorversion="2" goes and minorversion="105" is appended at the end, always quoted.
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    if (value != nullptr) text += key + "=\"" + value + "\"\n";
    return text;
}

class VersionRecords : public testing::Test {
protected:
    // The loops call SetUp again before each case, so every case starts with no files and an empty
    // captured syslog.
    void SetUp() override {
        std::filesystem::remove_all("/etc.defaults");
        std::filesystem::remove_all("/tmp/root");
        std::filesystem::remove_all(kPackageDir);
        ClearCapturedSyslog();
    }

    // A root of "" writes the absolute /etc.defaults files; "/tmp/root" writes a separate tree
    // under it.
    static void Installed(const std::string& root, const std::string& version, const std::string& conf) {
        WriteTextFile(root + "/etc.defaults/VERSION", version);
        WriteTextFile(root + "/etc.defaults/zelminfo.conf", conf);
    }

    // The lines this process logged under the readers' source name, without "updater_util:<line> ".
    static std::vector<std::string> ReaderLines() {
        // A line "updater_util:<line> text" becomes "text"; lines from other sources are left out.
        std::vector<std::string> lines;
        for (const auto& line : CapturedSyslog()) {
            if (line.message.starts_with("updater_util:")) lines.push_back(line.message.substr(line.message.find(' ') + 1));
        }
        return lines;
    }
};

TEST_F(VersionRecords, InstalledSystemFillsEveryField) {
    Installed("", kSysVersion, kSysConf);
    UPDT_SYS_VERSION sys;
    // -7 as a marker: a successful read must leave err as it was.
    int err = -7;
    ASSERT_EQ(UPDTGetSysVersion("/", &sys, &err), 0);
    EXPECT_EQ(err, -7);
    EXPECT_EQ(sys.major, 6);
    EXPECT_EQ(sys.minor, 2);
    EXPECT_EQ(sys.version, 602);
    EXPECT_EQ(sys.build, 25556);
    EXPECT_EQ(sys.buildphase, 2);
    EXPECT_STREQ(sys.productversion, "6.2.3");
    EXPECT_STREQ(sys.unique, "zelm_armada_z9");
    EXPECT_STREQ(sys.os_name, "VYX");  // no "os_name": the default

    // A minor of 105 with major 6 yields version 605, as checked below; a missing productversion
    // leaves that field empty.
    Installed("/tmp/root", With(With(kSysVersion, "minorversion", "105"), "productversion", nullptr),
              std::string(kSysConf) + "os_name=\"ZOS\"\n");
    ASSERT_EQ(UPDTGetSysVersion("/tmp/root", &sys, &err), 0);
    EXPECT_EQ(sys.version, 605);
    EXPECT_STREQ(sys.productversion, "");
    EXPECT_STREQ(sys.os_name, "ZOS");

    // Present but empty is not missing: no default stands in.
    Installed("/tmp/root", kSysVersion, std::string(kSysConf) + "os_name=\"\"\n");
    ASSERT_EQ(UPDTGetSysVersion("/tmp/root", &sys, &err), 0);
    EXPECT_STREQ(sys.os_name, "");
}

// "25556b" gives 25556 and "nightly" gives 0, and the read still succeeds.
TEST_F(VersionRecords, InstalledSystemNumbersKeepLeadingDigits) {
    Installed("", With(With(kSysVersion, "buildnumber", "25556b"), "buildphase", "nightly"), kSysConf);
    UPDT_SYS_VERSION sys;
    int err = 0;
    ASSERT_EQ(UPDTGetSysVersion("/", &sys, &err), 0);
    EXPECT_EQ(sys.build, 25556);
    EXPECT_EQ(sys.buildphase, 0);
}

TEST_F(VersionRecords, InstalledSystemErrors) {
    const std::string conf = "/tmp/root/etc.defaults/zelminfo.conf";
    const std::string version = "/tmp/root/etc.defaults/VERSION";
    struct Case {
        std::string versionText;
        std::string confText;
        int err;
        std::string line;
    } cases[] = {
        {kSysVersion, "os_name=\"VYX\"\n", UPDT_ERR_SYS_UNIQUE, "fail to read company in " + conf},
        {kSysVersion, "unique=\"" + std::string(129, 'u') + "\"\n", UPDT_ERR_SYS_UNIQUE, "fail to read company in " + conf},
        {With(kSysVersion, "majorversion", nullptr), kSysConf, UPDT_ERR_SYS_VERSION, "fail to read major version in " + version},
        {With(kSysVersion, "majorversion", "12345"), kSysConf, UPDT_ERR_SYS_VERSION, "fail to read major version in " + version},
        {With(kSysVersion, "minorversion", nullptr), kSysConf, UPDT_ERR_SYS_VERSION, "fail to read minor version in " + version},
        {With(kSysVersion, "buildphase", nullptr), kSysConf, UPDT_ERR_SYS_VERSION, "fail to read buildphase in " + version},
        {With(kSysVersion, "buildnumber", "123456789"), kSysConf, UPDT_ERR_SYS_VERSION, "fail to read buildnumber in " + version},
        // A number beyond 32 bits is not a number of this system: refused, never wrapped.
        {With(kSysVersion, "buildphase", "4294967298"), kSysConf, UPDT_ERR_SYS_VERSION, "fail to read buildphase in " + version},
        {With(kSysVersion, "buildnumber", "0"), kSysConf, UPDT_ERR_SYS_VERSION,
         "bad buildnumber or version of system in [/tmp/root]: 0, 6, 2"},
        {With(With(kSysVersion, "majorversion", "0"), "minorversion", "99"), kSysConf, UPDT_ERR_SYS_VERSION,
         "bad buildnumber or version of system in [/tmp/root]: 25556, 0, 99"},
    };
    for (const Case& c : cases) {
        // Resets files and syslog so the reader's lines come from this case alone.
        SetUp();
        Installed("/tmp/root", c.versionText, c.confText);
        UPDT_SYS_VERSION sys;
        int err = 0;
        EXPECT_EQ(UPDTGetSysVersion("/tmp/root", &sys, &err), -1) << c.line;
        EXPECT_EQ(err, c.err) << c.line;
        // Exactly one reader line, with nothing logged beside it.
        EXPECT_EQ(ReaderLines(), std::vector<std::string>{c.line});
    }
    // No VERSION file at all.
    SetUp();
    WriteTextFile(conf, kSysConf);
    UPDT_SYS_VERSION sys;
    int err = 0;
    EXPECT_EQ(UPDTGetSysVersion("/tmp/root", &sys, &err), -1);
    EXPECT_EQ(err, UPDT_ERR_SYS_VERSION);
}

TEST_F(VersionRecords, InstalledSystemBoundaries) {
    // Version 100 is the lowest valid one; a product version that does not fit is only logged.
    Installed("", With(With(With(kSysVersion, "majorversion", "1"), "minorversion", "0"), "productversion",
                       std::string(33, 'p').c_str()),
              kSysConf);
    UPDT_SYS_VERSION sys;
    int err = 0;
    ASSERT_EQ(UPDTGetSysVersion("/", &sys, &err), 0);
    EXPECT_EQ(sys.version, 100);
    EXPECT_STREQ(sys.productversion, "");
    // The logged path is the root followed by "/etc.defaults", so a root of "/" shows a double
    // slash.
    EXPECT_EQ(ReaderLines(), std::vector<std::string>{"fail to read porduct version in //etc.defaults/VERSION"});

    // Each null argument is refused with -1 and err is left at 42.
    int untouched = 42;
    EXPECT_EQ(UPDTGetSysVersion(nullptr, &sys, &untouched), -1);
    EXPECT_EQ(UPDTGetSysVersion("/", nullptr, &untouched), -1);
    EXPECT_EQ(UPDTGetSysVersion("/", &sys, nullptr), -1);
    EXPECT_EQ(untouched, 42);
    EXPECT_TRUE(SyslogContains("bad parameters"));
}

TEST_F(VersionRecords, PackageFillsEveryField) {
    WriteTextFile(kPackageVersion, kPatchVersion);
    UPDT_PATCH_VERSION patch;
    int err = -7;
    ASSERT_EQ(UPDTGetPatchVersion(kPackageDir, &patch, &err), 0);
    EXPECT_EQ(err, -7);
    EXPECT_STREQ(patch.unique, "zelm_armada_z9");
    EXPECT_STREQ(patch.productversion, "7.0");
    EXPECT_EQ(patch.major, 7);
    EXPECT_EQ(patch.minor, 0);
    EXPECT_EQ(patch.buildphase, 1);
    EXPECT_EQ(patch.build, 41890);
    EXPECT_EQ(patch.version, 700);
    EXPECT_EQ(patch.extractsize, 5000000000);
    EXPECT_EQ(patch.packageextractsize, 3000);
    EXPECT_EQ(patch.indexdbextractsize, 12);
    EXPECT_EQ(patch.zelmhdpackimgextractsize, 9000000000000);
    // A complete package file logs nothing.
    EXPECT_TRUE(ReaderLines().empty());

    // Without productversion the field is empty, and minor 2 with major 7 gives version 702.
    WriteTextFile(kPackageVersion, With(With(kPatchVersion, "productversion", nullptr), "minorversion", "2"));
    ASSERT_EQ(UPDTGetPatchVersion(kPackageDir, &patch, &err), 0);
    EXPECT_STREQ(patch.productversion, "");
    EXPECT_EQ(patch.version, 702);
}

// A missing unique fails with no line; values out of range are refused: minor 10000, a build phase
// below the 32-bit minimum, an extract size of 2^63 and a 128-digit indexdb size.
TEST_F(VersionRecords, PackageErrors) {
    const std::string theFile = std::string("the file [") + kPackageVersion + "]";
    struct Case {
        std::string text;
        int err;
        const char* line;  // NULL: no line
    } cases[] = {
        {With(kPatchVersion, "unique", nullptr), UPDT_ERR_PATCH_UNIQUE, nullptr},
        {With(kPatchVersion, "majorversion", nullptr), UPDT_ERR_PATCH_VERSION, "Fail to read new major version"},
        {With(kPatchVersion, "minorversion", "10000"), UPDT_ERR_PATCH_VERSION, "Fail to read new minor version"},
        {With(kPatchVersion, "buildphase", nullptr), UPDT_ERR_PATCH_VERSION, "Fail to read new build phase"},
        {With(kPatchVersion, "buildphase", "-2147483649"), UPDT_ERR_PATCH_VERSION, "Fail to read new build phase"},
        {With(kPatchVersion, "buildnumber", nullptr), UPDT_ERR_PATCH_VERSION, "Fail to read new build number"},
        {With(kPatchVersion, "extractsize", nullptr), UPDT_ERR_PATCH_VERSION, "Fail to get patch size"},
        {With(kPatchVersion, "extractsize", "9223372036854775808"), UPDT_ERR_PATCH_VERSION, "Fail to get patch size"},
        {With(kPatchVersion, "packageextractsize", nullptr), UPDT_ERR_PATCH_VERSION, "Fail to get package size"},
        {With(kPatchVersion, "indexdbextractsize", std::string(128, '1').c_str()), UPDT_ERR_PATCH_VERSION,
         "Fail to get indexdb size"},
        {With(kPatchVersion, "zelmhdpackimgextractsize", nullptr), UPDT_ERR_PATCH_VERSION, "Fail to get zelmhdpack size"},
        {With(kPatchVersion, "buildnumber", "0"), UPDT_ERR_PATCH_VERSION,
         "bad buildnumber or version of patch in [/tmp/pkg/VERSION]: 0, 7, 0"},
        {With(kPatchVersion, "majorversion", "0"), UPDT_ERR_PATCH_VERSION,
         "bad buildnumber or version of patch in [/tmp/pkg/VERSION]: 41890, 0, 0"},
    };
    for (const Case& c : cases) {
        SetUp();
        WriteTextFile(kPackageVersion, c.text);
        UPDT_PATCH_VERSION patch;
        int err = 0;
        // Label for failure messages, since the no-unique case has no line to print.
        const std::string what = c.line ? c.line : "no unique";
        EXPECT_EQ(UPDTGetPatchVersion(kPackageDir, &patch, &err), -1) << what;
        EXPECT_EQ(err, c.err) << what;
        EXPECT_EQ(ReaderLines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << what;
    }
}

// Each of the four setups is refused with the version error and the one line naming the file.
TEST_F(VersionRecords, PackageVersionMustBeANonEmptyReadableFile) {
    const std::string line = std::string("the file [") + kPackageVersion + "]";
    const std::function<void()> setups[] = {
        [] { std::filesystem::create_directories(kPackageDir); },                       // missing
        [] { WriteTextFile(kPackageVersion, ""); },                                   // empty
        [] { std::filesystem::create_directories(kPackageVersion); },                 // a directory
        [] { WriteTextFile(kPackageVersion, kPatchVersion); chmod(kPackageVersion, 0244); },  // no owner read
    };
    for (const auto& setup : setups) {
        SetUp();
        setup();
        UPDT_PATCH_VERSION patch;
        int err = 0;
        EXPECT_EQ(UPDTGetPatchVersion(kPackageDir, &patch, &err), -1);
        EXPECT_EQ(err, UPDT_ERR_PATCH_VERSION);
        EXPECT_EQ(ReaderLines(), std::vector<std::string>{line});
    }
    // Owner read alone is enough.
    SetUp();
    WriteTextFile(kPackageVersion, kPatchVersion);
    // Mode 0400 leaves only the owner's read bit, and the reader accepts it.
    chmod(kPackageVersion, 0400);
    UPDT_PATCH_VERSION patch;
    int err = 0;
    EXPECT_EQ(UPDTGetPatchVersion(kPackageDir, &patch, &err), 0);

    // A null folder or a null record is refused with -1, and err stays at 42.
    int untouched = 42;
    EXPECT_EQ(UPDTGetPatchVersion(nullptr, &patch, &untouched), -1);
    EXPECT_EQ(UPDTGetPatchVersion(kPackageDir, nullptr, &untouched), -1);
    EXPECT_EQ(untouched, 42);
}

}  // namespace
