// Feature flags. The kept answers are process-wide, so every case that
// depends on them runs in a fresh child process.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "keyvalue_fixture.h"
#include "platform/features.h"
#include "support/plant.h"
#include "support/sim.h"

namespace {

using zelm::test::InChild;
using zelm::test::Plant;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// In these tests kDefaults is read by the usbtrove, raid and dual-head flags, and kLive only by
// the systemdr flag.
constexpr char kDefaults[] = "/etc.defaults/zelminfo.conf";
constexpr char kLive[] = "/etc/zelminfo.conf";
// Marker pairs: one records a yes, the other a no, and a present marker decides the answer before
// any configuration is read.
constexpr char kDualHead[] = "/tmp/.dualhead";
constexpr char kNotDualHead[] = "/tmp/.not.dualhead";
constexpr char kDrRunning[] = "/tmp/.systemdr.running";
constexpr char kDrNotRunning[] = "/tmp/.systemdr.not.running";

bool Exists(const char* path) {
    return access(path, F_OK) == 0;
}

class Features : public ::testing::Test {
protected:
    void SetUp() override {
        // Every marker and both configurations are removed so each case, including those that call
        // SetUp again inside a loop, starts with nothing decided.
        for (const char* path : {kDefaults, kLive, kDualHead, kNotDualHead, kDrRunning, kDrNotRunning}) {
            std::filesystem::remove_all(path);
        }
        // Only the directory is made; cases write the file themselves or leave it missing.
        std::filesystem::create_directories("/etc.defaults");
    }
};

TEST_F(Features, DefaultKeyIsYesTakesYesInAnyCaseAndNothingLonger) {
    struct Case {
        const char* line;
        int result;
    } cases[] = {
        {"flag=yes\n", 1},     {"flag=YES\n", 1},        {"flag=yEs\n", 1}, {"flag = \"Yes\" \n", 1},
        {"flag=yess\n", 0},    {"flag=yes please\n", 0}, {"flag=no\n", 0},  {"flag=\n", 0},
        {"other=yes\n", 0},    {"flag=y\n", 0},          {"flag=yes\nflag=no\n", 1},
    };
    // Quotes and surrounding spaces are stripped and case is ignored, but the whole value must be
    // yes; a later flag=no does not undo an earlier yes.
    for (const auto& c : cases) {
        WriteTextFile(kDefaults, c.line);
        EXPECT_EQ(KWORCConfDefaultKeyIsYes("flag"), c.result) << c.line;
    }
    // A null key or a missing file answers 0 rather than failing.
    EXPECT_EQ(KWORCConfDefaultKeyIsYes(nullptr), 0);
    std::filesystem::remove(kDefaults);
    EXPECT_EQ(KWORCConfDefaultKeyIsYes("flag"), 0);
}

TEST_F(Features, UsbtroveAndRaidAreReadOncePerProcess) {
    WriteTextFile(kDefaults, "usbtrove=yes\nsupportraid=no\n");
    // The first call in a process keeps its answer: rewriting the file in the same child changes
    // nothing, while the second child reads the new contents.
    InChild([] {
        EXPECT_EQ(KWORCConfIsUsbtrove(), 1);
        EXPECT_EQ(KWORCConfSupportRaid(), 0);
        WriteTextFile(kDefaults, "usbtrove=no\nsupportraid=yes\n");
        EXPECT_EQ(KWORCConfIsUsbtrove(), 1);
        EXPECT_EQ(KWORCConfSupportRaid(), 0);
    });
    InChild([] {
        EXPECT_EQ(KWORCConfIsUsbtrove(), 0) << "a new process reads the file again";
        EXPECT_EQ(KWORCConfSupportRaid(), 1);
    });
}

// One dual-head case: the configuration text, which markers exist beforehand, the expected answer,
// and the marker the call should create.
struct DualHeadCase {
    const char* name;
    const char* conf;  // nullptr: no file
    bool yesMarker, noMarker;
    int result;
    const char* markerMade;  // nullptr: none
};

TEST_F(Features, DualHeadFromMarkersOrFromTheConfiguration) {
    // Precedence in these cases is the yes marker, then the no marker, then the configuration;
    // only an answer taken from the configuration creates a marker.
    const DualHeadCase cases[] = {
        {"yes marker wins over the file", "support_dual_head=no\n", true, false, 1, nullptr},
        {"yes marker wins over the no marker", "support_dual_head=no\n", true, true, 1, nullptr},
        {"no marker wins over the file", "support_dual_head=yes\n", false, true, 0, nullptr},
        {"yes from the file", "support_dual_head=YES\n", false, false, 1, kDualHead},
        {"no from the file", "support_dual_head=no\n", false, false, 0, kNotDualHead},
        {"an absent key is a no", "other=yes\n", false, false, 0, kNotDualHead},
        {"a missing file is a no", nullptr, false, false, 0, kNotDualHead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again by hand because all cases share one test run and must not see the
        // previous case's files.
        SetUp();
        if (c.conf != nullptr) WriteTextFile(kDefaults, c.conf);
        if (c.yesMarker) WriteTextFile(kDualHead, "");
        if (c.noMarker) WriteTextFile(kNotDualHead, "");
        // Each case needs a new child, since the answer is kept for the rest of the process.
        InChild([&] {
            EXPECT_EQ(KWORCConfSupportDualHead(), c.result);
            if (c.markerMade != nullptr) {
                EXPECT_TRUE(Exists(c.markerMade));
                EXPECT_FALSE(Exists(c.markerMade == kDualHead ? kNotDualHead : kDualHead));
            }
            // Kept for the process: neither markers nor the file are looked at again.
            std::filesystem::remove(kDualHead);
            std::filesystem::remove(kNotDualHead);
            // The configuration is flipped to the opposite value, so a second read would change
            // the answer.
            WriteTextFile(kDefaults, c.result == 1 ? "support_dual_head=no\n" : "support_dual_head=yes\n");
            EXPECT_EQ(KWORCConfSupportDualHead(), c.result);
            EXPECT_FALSE(Exists(kDualHead) || Exists(kNotDualHead));
        });
    }
}

// A configuration that exists but cannot be read is not a lasting no.
TEST_F(Features, DualHeadUnreadableConfigurationIsNoForNowOnly) {
    std::filesystem::create_directories(kDefaults);  // opens, but reads fail
    InChild([] {
        EXPECT_EQ(KWORCConfSupportDualHead(), 0);
        // An unreadable file gives 0 without writing the no marker and without keeping the answer,
        // so the later readable yes is seen.
        EXPECT_FALSE(Exists(kNotDualHead));
        std::filesystem::remove(kDefaults);
        WriteTextFile(kDefaults, "support_dual_head=yes\n");
        EXPECT_EQ(KWORCConfSupportDualHead(), 1) << "nothing was kept";
        EXPECT_TRUE(Exists(kDualHead));
    });
}

TEST_F(Features, DualHeadAnswerStandsWhenTheMarkerCannotBeMade) {
    WriteTextFile(kDefaults, "support_dual_head=yes\n");
    // A file system mounted at the marker's path: it can be neither removed nor replaced.
    std::filesystem::create_directories(kDualHead);
    // mount needs root; a tmpfs over the directory makes removing or replacing the marker path
    // fail.
    ASSERT_EQ(mount("busy", kDualHead, "tmpfs", 0, nullptr), 0);
    zelm::test::ClearCapturedSyslog();
    // The failure to write the marker is only reported to syslog; the answer from the file still
    // stands.
    InChild([] { EXPECT_EQ(KWORCConfSupportDualHead(), 1); });
    EXPECT_TRUE(SyslogContains("conf_support_dual_head:"));
    EXPECT_TRUE(SyslogContains("Failed to touch '/tmp/.dualhead'"));
    // Unmounted so later SetUp calls can remove the directory.
    EXPECT_EQ(umount(kDualHead), 0);
}

// Markers are files anyone can create in "/tmp": what a local user plants
// there decides nothing, and the marker of the configuration's answer
// replaces it.
TEST_F(Features, PlantedMarkersDecideNothing) {
    // Both marker-based flags share the check; ask is the query under test and conf is the file
    // that must decide it.
    struct Flag {
        const char* yesMarker;
        const char* noMarker;
        const char* conf;
        const char* key;
        int (*ask)();
    } flags[] = {
        {kDualHead, kNotDualHead, kDefaults, "support_dual_head", KWORCConfSupportDualHead},
        {kDrRunning, kDrNotRunning, kLive, "runsystemdr", KWORCConfSystemdrRunning},
    };
    for (const Flag& flag : flags) {
        for (const bool configured : {false, true}) {
            for (const Plant plant : zelm::test::kEveryPlant) {
                SCOPED_TRACE(std::string(flag.key) + (configured ? " yes, " : " no, ") + zelm::test::NameOf(plant));
                SetUp();
                zelm::test::PlantTargets();
                WriteTextFile(flag.conf, std::string(flag.key) + (configured ? "=yes\n" : "=no\n"));
                // The marker that would flip the answer, and the one that would confirm it.
                const auto flipping = zelm::test::PlantAt(configured ? flag.noMarker : flag.yesMarker, plant);
                const auto confirming = zelm::test::PlantAt(configured ? flag.yesMarker : flag.noMarker, plant);
                zelm::test::ClearCapturedSyslog();
                zelm::test::InChildWithin(20, [&] { EXPECT_EQ(flag.ask(), configured ? 1 : 0); });
                // Each planted marker must be reported as ignored in syslog.
                EXPECT_TRUE(SyslogContains("Ignoring "));
                const char* made = configured ? flag.yesMarker : flag.noMarker;
                struct stat st {};
                // lstat inspects the marker itself, so a planted symlink left in place would fail
                // the regular-file check.
                ASSERT_EQ(lstat(made, &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0) << "the answer's marker is ours";
                EXPECT_TRUE(zelm::test::PlantTargetsUntouched());
            }
        }
    }
}

TEST_F(Features, SystemdrRunningIsAskedAfreshButMarkersDecide) {
    // No answer is kept here: each call first looks at the markers, and only without one reads
    // kLive and writes the matching marker.
    WriteTextFile(kLive, "runsystemdr=yes\n");
    EXPECT_EQ(KWORCConfSystemdrRunning(), 1);
    EXPECT_TRUE(Exists(kDrRunning));
    WriteTextFile(kLive, "runsystemdr=no\n");
    EXPECT_EQ(KWORCConfSystemdrRunning(), 1) << "the marker decides";
    std::filesystem::remove(kDrRunning);
    EXPECT_EQ(KWORCConfSystemdrRunning(), 0) << "no answer is kept in the process";
    EXPECT_TRUE(Exists(kDrNotRunning));
    WriteTextFile(kLive, "runsystemdr=yes\n");
    // With the not-running marker present, the file's yes is ignored.
    EXPECT_EQ(KWORCConfSystemdrRunning(), 0);
    WriteTextFile(kDrRunning, "");
    EXPECT_EQ(KWORCConfSystemdrRunning(), 1) << "the running marker wins";
}

TEST_F(Features, SystemdrReadsTheLiveFileAndMarksOnlyWhatWasRead) {
    WriteTextFile(kDefaults, "runsystemdr=yes\n");
    EXPECT_EQ(KWORCConfSystemdrRunning(), 0) << "the fixed file is not the live one";
    EXPECT_TRUE(Exists(kDrNotRunning));
    std::filesystem::remove(kDrNotRunning);
    // A directory at kLive cannot be read: the answer is 0 and, unlike a missing file, no marker
    // is written.
    std::filesystem::create_directories(kLive);
    EXPECT_EQ(KWORCConfSystemdrRunning(), 0);
    EXPECT_FALSE(Exists(kDrNotRunning) || Exists(kDrRunning));
}

}  // namespace
