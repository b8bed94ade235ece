// The pre-update check's wording: package texts take their argument without
// ever being formats, the reason keeps its bound on a character boundary, a
// block always says something, and the verdict is written whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "precheck/precheck_text.h"
#include "precheck/precheck_verdict.h"
#include "support/sim.h"

namespace {

using namespace updater_detail;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Only the first %s takes the argument, and %% becomes %. For "%%s %s", the %% turns into %, the s
// stays, and the later %s takes "c". Other directives and a trailing lone % are left as they are,
// and the argument itself is never scanned.
TEST(PrecheckText, SubstitutionTakesTheFirstPercentSOnly) {
    struct Case {
        const char* text;
        const char* arg;
        const char* expected;
    } cases[] = {
        {"Update to %s first.", "VYX 6.0-7321", "Update to VYX 6.0-7321 first."},
        {"%n%x", "VYX", "%n%x"},
        {"%s and %s", "a", "a and %s"},
        {"100%% of %s", "b", "100% of b"},
        {"%%s %s", "c", "%s c"},
        {"ends with %", "d", "ends with %"},
        {"%d%s%p", "e", "%de%p"},
        {"no argument", "f", "no argument"},
        {"%s", "%s%n", "%s%n"},
    };
    for (const auto& c : cases) EXPECT_EQ(SubstituteText(c.text, c.arg), c.expected) << c.text;
}

TEST(PrecheckText, ReasonIsCutAtTheBoundBeforeACharacterThatDoesNotFit) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    struct Case {
        const char* name;
        std::string reason;
        size_t length;
    } cases[] = {
        {"at the bound", std::string(kReasonMaxBytes, 'a'), kReasonMaxBytes},
        {"one byte over", std::string(kReasonMaxBytes + 1, 'a'), kReasonMaxBytes},
        {"a character across the bound", std::string(kReasonMaxBytes - 1, 'a') + euro, kReasonMaxBytes - 1},
        {"a character ending at the bound", std::string(kReasonMaxBytes - 3, 'a') + euro + "b", kReasonMaxBytes},
        {"not UTF-8", std::string(kReasonMaxBytes + 10, '\x80'), kReasonMaxBytes},
    };
    // BoundReason cuts the string in place to at most kReasonMaxBytes and returns true only when
    // it cut something.
    for (const auto& c : cases) {
        std::string reason = c.reason;
        EXPECT_EQ(BoundReason(&reason), c.reason.size() > kReasonMaxBytes) << c.name;
        EXPECT_EQ(reason, c.reason.substr(0, c.length)) << c.name;
    }
}

TEST(PrecheckText, BlockWithoutTextNamesWhatBlocks) {
    // An empty text falls back to built-in wording that names what blocks, or to the bare argument
    // for the version key.
    EXPECT_EQ(BlockMessage(PrecheckKey::kNotEnoughVersion, "", "VYX 6.0-7321"), "VYX 6.0-7321");
    EXPECT_EQ(BlockMessage(PrecheckKey::kNotEnoughVersion, "Need %s", "VYX 6.0-7321"), "Need VYX 6.0-7321");
    EXPECT_EQ(BlockMessage(PrecheckKey::kNotSupportedPkgForXhv, "", "Virtumor, Exavolt"),
              "Packages not supported on high availability: Virtumor, Exavolt");
    EXPECT_EQ(BlockMessage(PrecheckKey::kNotSupportedPkgForXhv, "%s", ""),
              "Packages not supported on high availability: ")
        << "a text that leaves nothing falls back as well";
    // The overload without an argument takes its text verbatim, so %% stays doubled.
    EXPECT_EQ(BlockMessage(PrecheckKey::kBlockNewVyxDr, "100%% %s"), "100%% %s") << "a plain text is taken as it is";
    // Each of these keys, which take no argument, has built-in wording, so a block never writes an
    // empty reason.
    for (PrecheckKey key : {PrecheckKey::kFullVolume, PrecheckKey::kLdapWithXhv, PrecheckKey::kBlockNewVyxDr}) {
        EXPECT_FALSE(BlockMessage(key, "").empty()) << PrecheckKeyRowOf(key).szKey;
    }
}

TEST(PrecheckText, TabulorMajorVersion) {
    struct Case {
        const char* version;
        TabulorParse parse;
        int32_t major;
    } cases[] = {
        {"2.5", TabulorParse::kDone, 2},       {"3.0", TabulorParse::kDone, 3},
        {"0.9", TabulorParse::kDone, 0},       {"1", TabulorParse::kDone, 1},
        {".2.5", TabulorParse::kDone, 2},      {"2beta.1", TabulorParse::kDone, 2},
        {"", TabulorParse::kNoToken, -1},      {"...", TabulorParse::kNoToken, -1},
        {"4294967298.1", TabulorParse::kOutOfRange, -1},
    };
    // Leading dots are skipped and the first run of digits gives the major. With no digits the
    // result is kNoToken, and past int32_t it is kOutOfRange; in both cases major is left at -1.
    // 4294967298 is 2^32 + 2, which would read as 2 if the number wrapped.
    for (const auto& c : cases) {
        int32_t major = -1;
        EXPECT_EQ(TabulorMajor(c.version, &major), c.parse) << c.version;
        EXPECT_EQ(major, c.major) << c.version;
    }
}

class PrecheckFiles : public testing::Test {
protected:
    static constexpr char kTexts[] = "/tmp/pkg/texts/enu/strings";
    void SetUp() override {
        std::filesystem::remove_all("/tmp/pkg");
        std::filesystem::remove_all(kVerdictFile);
        zelm::test::ClearCapturedSyslog();
    }
};

TEST_F(PrecheckFiles, TextsAreReadWholeAndMissingOnesLogged) {
    const std::string longText = std::string(6000, 'x') + "%s";
    WriteTextFile(kTexts, "not_enough_version=" + longText + "\nincompatible_desc=\n");
    const PrecheckTexts texts(kTexts);
    // A 6000-byte text comes back whole, with its %s left as it is.
    EXPECT_EQ(texts.Get(PrecheckKey::kNotEnoughVersion), longText);
    EXPECT_EQ(texts.Get(PrecheckKey::kIncompatible), "");
    EXPECT_TRUE(SyslogContains("Failed to find key [0x2000 "));
    // With no text for the key, Block falls back to built-in wording and logs the key together
    // with the texts path.
    EXPECT_EQ(texts.Block(PrecheckKey::kBlockNewVyxDr), "System disaster recovery is running");
    EXPECT_TRUE(SyslogContains("No text for [block_new_vyx_dr_desc] in /tmp/pkg/texts/enu/strings"));
}

TEST_F(PrecheckFiles, VerdictHoldsBothLinesOrNothing) {
    const std::string reason = std::string(6 * 1024, 'r') + "<br>";
    ASSERT_TRUE(WriteVerdict(false, reason));
    EXPECT_EQ(ReadTextFile(kVerdictFile), "can_continue=no\nreason=" + reason + "\n");
    std::string read(reason.size() + 1, '\0');
    // The read returns the reason's length plus its terminator, so the 6 KiB reason was written
    // uncut.
    EXPECT_EQ(KWORCFileGetKeyValue(kVerdictFile, "reason", read.data(), static_cast<int>(read.size()), 0),
              static_cast<int>(reason.size() + 1));
    EXPECT_EQ(read.c_str(), reason);

    // The bytes two single-key settings leave in a file that did not exist.
    for (const std::string& text : {std::string(), std::string(" \"quoted\" = 50% "), std::string(5000, 'q')}) {
        std::filesystem::remove("/tmp/two_settings");
        ASSERT_EQ(KWORCFileSetKeyValue("/tmp/two_settings", "can_continue", "yes", nullptr), 1);
        ASSERT_EQ(KWORCFileSetKeyValue("/tmp/two_settings", "reason", text.c_str(), nullptr), 1);
        ASSERT_TRUE(WriteVerdict(true, text));
        EXPECT_EQ(ReadTextFile(kVerdictFile), ReadTextFile("/tmp/two_settings")) << text;
    }
    ASSERT_TRUE(WriteVerdict(true, ""));
    EXPECT_EQ(ReadTextFile(kVerdictFile), "can_continue=yes\nreason=\n");

    // A reason holding a line break or a carriage return is refused, and the previous verdict
    // stays as it was.
    for (const char* broken : {"line\nbreak", "carriage\rreturn"}) {
        EXPECT_FALSE(WriteVerdict(false, broken));
        EXPECT_EQ(ReadTextFile(kVerdictFile), "can_continue=yes\nreason=\n") << "left as it was";
    }
    EXPECT_TRUE(SyslogContains("Failed to set key value [0x0D00 updater_util:"));

    std::filesystem::remove(kVerdictFile);
    // With a directory at the verdict's path, the write reports failure.
    std::filesystem::create_directories(std::string(kVerdictFile) + "/busy");
    EXPECT_FALSE(WriteVerdict(true, "x"));
}

}  // namespace
