// The rules that allow or refuse an update from one version record to
// another, what they tell the user and the logs, and the comparison of
// dotted version texts.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/sim.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/version.h"

namespace {

using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Builds an installed-system record whose minor is the last two digits of version, so 602 gives
// minor 2, and whose build phase is always 1. An empty product text makes the update log fall back
// to major.minor.phase.build, as the last test expects.
UPDT_SYS_VERSION Sys(int major, int version, int build, const char* product = "") {
    UPDT_SYS_VERSION sys{};
    sys.major = major;
    sys.minor = version % 100;
    sys.version = version;
    sys.build = build;
    sys.buildphase = 1;
    std::snprintf(sys.productversion, sizeof(sys.productversion), "%s", product);
    return sys;
}

// Builds a package record whose version is major times 100 and whose product text is "<major>.0".
// For example, Patch(7, 40000) gives version 700 and product "7.0", which appear in the log line
// as "version 7.0.40000".
UPDT_PATCH_VERSION Patch(int major, int build) {
    UPDT_PATCH_VERSION patch{};
    patch.major = major;
    patch.version = major * 100;
    patch.build = build;
    std::snprintf(patch.productversion, sizeof(patch.productversion), "%d.0", major);
    return patch;
}

// A line "updater:<line> <text>" was logged.
bool LoggedByUpdater(const std::string& text) {
    for (const auto& line : CapturedSyslog()) {
        // The message is split at its first space. A message without a space never matches, and
        // the text after the space must equal the given text exactly.
        const size_t space = line.message.find(' ');
        if (space != std::string::npos && line.message.substr(space + 1) == text &&
            std::regex_match(line.message.substr(0, space), std::regex("updater:[0-9]+"))) {
            return true;
        }
    }
    return false;
}

class VersionRules : public testing::Test {
protected:
    void SetUp() override {
        // remove_all is used rather than unlink because one test leaves a directory at this path.
        std::filesystem::remove_all(kMessageFile);
        unlink(kUpdateLogFile);
        ClearCapturedSyslog();
    }
};

TEST_F(VersionRules, RulesApplyInOrder) {
    // Each row gives the inputs, the expected error code and the log line. Rows 0 to 3 show the
    // minimum-installed rule: build 7320 is refused, 7321 passes, and network set to 1 lets 7320
    // through even though allowSame alone does not.
    struct Case {
        UPDT_SYS_VERSION sys;
        UPDT_PATCH_VERSION patch;
        int network;
        int allowSame;
        int err;  // 0: allowed
        const char* line;
    } cases[] = {
        {Sys(6, 602, 7320), Patch(7, 40000), 0, 0, UPDT_ERR_INSTALLED_TOO_OLD, "orgVYXVersion=602"},
        {Sys(6, 602, 7320), Patch(7, 40000), 0, 1, UPDT_ERR_INSTALLED_TOO_OLD, "orgVYXVersion=602"},
        {Sys(6, 602, 7321), Patch(7, 40000), 0, 0, 0, "orgBuildNumber = 7321, newBuildNumber=40000"},
        {Sys(6, 602, 7320), Patch(7, 40000), 1, 0, 0, "orgBuildNumber = 7320, newBuildNumber=40000"},
        {Sys(6, 602, 7320), Patch(7, 7000), 1, 0, UPDT_ERR_BUILD_NOT_NEWER, "orgBuildNumber = 7320, newBuildNumber=7000"},
        // A major version below 2 on either side comes before every other rule.
        {Sys(1, 100, 7000), Patch(7, 40000), 0, 0, UPDT_ERR_MAJOR_TOO_OLD, "orgMajorVersion=1, patch version: 7"},
        {Sys(6, 602, 8000), Patch(1, 40000), 1, 1, UPDT_ERR_MAJOR_TOO_OLD, "orgMajorVersion=6, patch version: 1"},
        {Sys(1, 100, 8000), Patch(1, 7000), 1, 0, UPDT_ERR_MAJOR_TOO_OLD, "orgMajorVersion=1, patch version: 1"},
        {Sys(2, 200, 8000), Patch(2, 8001), 0, 0, 0, "orgBuildNumber = 8000, newBuildNumber=8001"},
        // The same build: only in a network install or when asked for.
        {Sys(6, 602, 8000), Patch(7, 8000), 0, 0, UPDT_ERR_BUILD_NOT_NEWER, "orgBuildNumber = 8000, newBuildNumber=8000"},
        {Sys(6, 602, 8000), Patch(7, 8000), 1, 0, 0, "orgBuildNumber = 8000, newBuildNumber=8000"},
        {Sys(6, 602, 8000), Patch(7, 8000), 0, 1, 0, "orgBuildNumber = 8000, newBuildNumber=8000"},
        {Sys(6, 602, 8000), Patch(7, 7999), 1, 1, UPDT_ERR_BUILD_NOT_NEWER, "orgBuildNumber = 8000, newBuildNumber=7999"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The fixture's SetUp runs only once per test, so it is called again here. Otherwise a
        // file or log line left by one row would satisfy the checks of the next.
        SetUp();
        int err = 0;
        // The function is expected to return 0 for an allowed update and -1 for any refusal, with
        // the reason in err.
        EXPECT_EQ(UPDTCheckVersion(&c.sys, &c.patch, c.network, c.allowSame, &err), c.err == 0 ? 0 : -1) << i;
        EXPECT_EQ(err, c.err) << i;
        EXPECT_TRUE(LoggedByUpdater(c.line)) << i << ": " << c.line;
        // Only the minimum-installed rule speaks to the user.
        EXPECT_EQ(std::filesystem::exists(kMessageFile), c.err == UPDT_ERR_INSTALLED_TOO_OLD) << i;
        // Only an allowed update reaches the update log.
        EXPECT_EQ(std::filesystem::exists(kUpdateLogFile), c.err == 0) << i;
    }
}

TEST_F(VersionRules, TooOldSystemsAreToldTheirIntermediateStep) {
    struct Case {
        int version;
        int build;
        const char* text;
    } cases[] = {
        {200, 100, "Please upgrade to VYX 2.1 first."},
        {201, 100, "Please upgrade to VYX 4.3 first."},
        {402, 7000, "Please upgrade to VYX 4.3 first."},
        {403, 100, "Please upgrade to VYX 5.0 first."},
        {499, 7320, "Please upgrade to VYX 5.0 first."},
        {500, 5564, "Please upgrade to VYX 5.2-5565 first."},
        {502, 5000, "Please upgrade to VYX 5.2-5565 first."},
        {500, 5565, "Please upgrade to VYX 6.0-7321 first."},
        {600, 7000, "Please upgrade to VYX 6.0-7321 first."},
    };
    for (const Case& c : cases) {
        SetUp();
        // A key already in the file must survive. The notice is expected after it as an extramsg
        // line.
        WriteTextFile(kMessageFile, "other=\"kept\"\n");
        // The major number is taken from the hundreds, so 403 gives major 4 and minor 3. Rows 0
        // and 7 show that the build also picks the step: 5.0 with build 5564 is sent to 5.2-5565,
        // and with build 5565 to 6.0-7321.
        const UPDT_SYS_VERSION sys = Sys(c.version / 100, c.version, c.build);
        const UPDT_PATCH_VERSION patch = Patch(7, 40000);
        int err = 0;
        EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), -1) << c.text;
        EXPECT_EQ(err, UPDT_ERR_INSTALLED_TOO_OLD) << c.text;
        EXPECT_EQ(ReadTextFile(kMessageFile), std::string("other=\"kept\"\nextramsg=\"") + c.text + "\"\n");
    }
}

TEST_F(VersionRules, AMessageFileThatCannotBeWrittenIsOnlyLogged) {
    // A file system mounted where the file belongs: it can be neither removed nor replaced.
    std::filesystem::create_directories(kMessageFile);
    // Mounting requires privileges. ASSERT ends the test before any call when the mount fails, so
    // umount is never reached without a mount.
    ASSERT_EQ(mount("busy", kMessageFile, "tmpfs", 0, nullptr), 0);
    const UPDT_SYS_VERSION sys = Sys(6, 602, 7000);
    const UPDT_PATCH_VERSION patch = Patch(7, 40000);
    int err = 0;
    EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), -1);
    EXPECT_EQ(err, UPDT_ERR_INSTALLED_TOO_OLD);
    // The write failure is only logged, with a hexadecimal code after "[0x". The refusal itself is
    // still reported through err.
    EXPECT_TRUE(SyslogContains("Failed to KWORCFileSetKeyValue[0x"));
    EXPECT_EQ(umount(kMessageFile), 0);
}

TEST_F(VersionRules, AllowedUpdateIsWrittenToTheUpdateLog) {
    // The log line starts with a local "YYYY/MM/DD hh:mm:ss" stamp and a tab.
    const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\t";
    struct Case {
        UPDT_SYS_VERSION sys;
        std::string line;
    } cases[] = {
        {Sys(6, 602, 25556, "6.2.3"), "Upgrade from version 6.2.3.25556 to version 7.0.40000"},
        {Sys(6, 602, 25556), "Upgrade from version 6.2.1.25556 to version 7.0.40000"},  // major.minor.phase.build
    };
    for (const Case& c : cases) {
        SetUp();
        const UPDT_PATCH_VERSION patch = Patch(7, 40000);
        int err = 0;
        // ASSERT is used so that a refused update does not go on to read a log file that was never
        // written.
        ASSERT_EQ(UPDTCheckVersion(&c.sys, &patch, 0, 0, &err), 0);
        EXPECT_TRUE(std::regex_match(ReadTextFile(kUpdateLogFile), std::regex(stamp + c.line + "\n")))
            << ReadTextFile(kUpdateLogFile);
    }
}

TEST_F(VersionRules, BadParametersLeaveErrAlone) {
    const UPDT_SYS_VERSION sys = Sys(6, 602, 25556);
    const UPDT_PATCH_VERSION patch = Patch(7, 40000);
    // err is given a value that no check writes. The test can then show that each of the three
    // null arguments makes the call return -1 before err is touched.
    int err = 42;
    EXPECT_EQ(UPDTCheckVersion(nullptr, &patch, 0, 0, &err), -1);
    EXPECT_EQ(UPDTCheckVersion(&sys, nullptr, 0, 0, &err), -1);
    EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, nullptr), -1);
    EXPECT_EQ(err, 42);
    EXPECT_TRUE(SyslogContains("bad parameters"));
}

// The table's expectations are these. A trailing component counts unless it is empty: "1." equals
// "1" but is less than "1.5". A suffix after "-" is ignored. rc sorts above beta and beta above
// alpha, but all of them sort below a number. A null on either side gives 0.
TEST(CompareVersion, Table) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"6.1", "6.1.0", -1},
        {"6.1.0", "6.1", 1},
        {"6.1.1", "6.1", 1},
        {"6.1", "6.1.1", -1},
        {"6.0-beta", "6.0", 0},
        {"1.rc", "1.beta", 1},
        {"1.beta", "1.rc", -1},
        {"1.alpha", "1.beta", -1},
        {"1.RC", "1.0", -1},
        {"1.rc", "1.1", -1},
        {"1.", "1", 0},
        {"1", "1.", 0},
        {"1.", "1.0", 0},
        {"1.", "1.5", -1},
        {"1.5", "1.", 1},
        {"1.", "1.0.1", -1},
        {"7.0", "6.2.3", 1},
        {"10", "9", 1},
        {"6.2", "6.2", 0},
        {"", "", 0},
        {"", "1", -1},
        {"1", "", 1},
        {nullptr, "1", 0},
        {"1", nullptr, 0},
        {nullptr, nullptr, 0},
        // Only the first 31 characters count.
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.12", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.13", 0},
        {"1.1.1.1.1.1.1.1.1.1.1.1.1.1.12", "1.1.1.1.1.1.1.1.1.1.1.1.1.1.13", -1},
        {"99999999999999999999999", "1", 1},
    };
    // A null text is printed as "NULL" because streaming a null char pointer is undefined.
    for (const Case& c : cases) {
        EXPECT_EQ(UPDTCompareVersion(c.a, c.b), c.result)
            << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL");
    }
}

}  // namespace
