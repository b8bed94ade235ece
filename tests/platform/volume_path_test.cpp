// Volume path and volume root parsers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/volume.h"
#include "support/sim.h"

namespace {

// Only the USB prefix allows leading blanks, a sign and trailing letters after its number, as with
// "/volumeUSB  7/x" and "/volumeUSB-3"; a prefix with no digits reads as number 0, and 4294967297
// is refused because in 32 bits it would wrap to 1.
TEST(VolumePathParse, NumberAndKindOfEachPrefix) {
    struct Case {
        std::string path;
        int result, number, type;
    } cases[] = {
        {"/volume1/share", 1, 1, VOLUME_TYPE_INTERNAL},
        {"/volume12/a/b", 1, 12, VOLUME_TYPE_INTERNAL},
        {"/volume", 1, 0, VOLUME_TYPE_INTERNAL},
        {"/volume/share", 1, 0, VOLUME_TYPE_INTERNAL},
        {"/volumeX2", 1, 2, VOLUME_TYPE_EUNIT},
        {"/volumeX", 1, 0, VOLUME_TYPE_EUNIT},
        {"/volumeUSB3/usbshare", 1, 3, VOLUME_TYPE_USB},
        {"/volumeUSB3abc", 1, 3, VOLUME_TYPE_USB},
        {"/volumeUSB", 1, 0, VOLUME_TYPE_USB},
        {"/volumeUSB  7/x", 1, 7, VOLUME_TYPE_USB},
        {"/volumeUSB-3", 1, -3, VOLUME_TYPE_USB},
        {"/volumeSATA2/satashare", 1, 2, VOLUME_TYPE_SATA},
        {"/volumeGluster5/x", 1, 5, VOLUME_TYPE_GLUSTER},
        {"/volume2147483647", 1, INT_MAX, VOLUME_TYPE_INTERNAL},
        {"/volume1a", 0, 0, 0},
        {"/volume-1", 0, 0, 0},
        {"/volume 1", 0, 0, 0},
        {"/volumeX2b/x", 0, 0, 0},
        {"/vol", 0, 0, 0},
        {"volume1", 0, 0, 0},
        {"", 0, 0, 0},
        // Numbers past int's range would wrap into another volume's.
        {"/volume4294967297", 0, 0, 0},
        {"/volume2147483648/x", 0, 0, 0},
        {"/volumeX99999999999999999999", 0, 0, 0},
        {"/volumeUSB4294967297/usbshare", 0, 0, 0},
        {"/volumeGluster-4294967297", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Presetting both fields to -7 shows any field the parse left unwritten; the fields are
        // only checked when the result is 1.
        VOLUME_PATH_INFO info{-7, -7};
        EXPECT_EQ(ZELMVolumePathParse(c.path.c_str(), &info), c.result) << c.path;
        if (c.result == 1) {
            EXPECT_EQ(info.number, c.number) << c.path;
            EXPECT_EQ(info.type, c.type) << c.path;
        }
    }
}

TEST(VolumePathParse, NullArgumentsAndTheUnsupportedLine) {
    VOLUME_PATH_INFO info{};
    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(ZELMVolumePathParse(nullptr, &info), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(ZELMVolumePathParse("/volume1", nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);

    // A number out of range returns 0, and the last captured syslog line carries the rejection at
    // LOG_DEBUG.
    EXPECT_EQ(ZELMVolumePathParse("/volume4294967297", &info), 0);
    const auto lines = zelm::test::CapturedSyslog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level(), LOG_DEBUG);
    EXPECT_NE(lines.back().message.find("volume_path_parse:"), std::string::npos) << lines.back().message;
    EXPECT_NE(lines.back().message.find(" NOT supported volume path: /volume4294967297"), std::string::npos);
}

// The forms are tried in a fixed order: "/volume1.snap_x/y" fails the snapshot form and falls back
// to "/volume1", and "/volumeSATA/satashareZ" keeps only "/volumeSATA/satashare".
TEST(VolumeRootPathParse, TheFormsInOrder) {
    const std::string usb20 = "/volumeUSB1/usbshare";  // 20 characters before the share's own part
    struct Case {
        std::string path;
        int result;
        std::string root;
        int type;
    } cases[] = {
        {"/volume1.snap_2/x", 0, "/volume1.snap_2", VOLUME_TYPE_INTERNAL},
        {"/volume3/a/b", 0, "/volume3", VOLUME_TYPE_INTERNAL},
        {"/volume3", 0, "/volume3", VOLUME_TYPE_INTERNAL},
        {"/volume1.snap_x/y", 0, "/volume1", VOLUME_TYPE_INTERNAL},
        {"/volumeGluster2/x", 0, "/volumeGluster2", VOLUME_TYPE_GLUSTER},
        {"/volumeX1/x", 0, "/volumeX1", VOLUME_TYPE_EUNIT},
        {"/volumeUSB1/usbshare1-2/x", 0, "/volumeUSB1/usbshare1-2", VOLUME_TYPE_USB},
        {"/volumeUSB1/usbshareA/x", 0, "/volumeUSB1/usbshareA", VOLUME_TYPE_USB},
        {"/volumeUSB1/usbshare", 0, "/volumeUSB1/usbshare", VOLUME_TYPE_USB},
        {"/volumeUSB1/other/x", -1, "", 0},
        {"/volumeUSB1", -1, "", 0},
        {"/volumeSATA1/satashare1-2/x", 0, "/volumeSATA1/satashare1-2", VOLUME_TYPE_SATA},
        {"/volumeSATA1/satashare/x", 0, "/volumeSATA1/satashare", VOLUME_TYPE_SATA},
        {"/volumeSATA1/satashare1/x", -1, "", 0},
        {"/volumeSATA/satashare2-3/x", 0, "/volumeSATA/satashare2-3", VOLUME_TYPE_SATA},
        {"/volumeSATA/satashare", 0, "/volumeSATA/satashare", VOLUME_TYPE_SATA},
        {"/volumeSATA/satashareZ/x", 0, "/volumeSATA/satashare", VOLUME_TYPE_SATA},
        {"/tmp/x", -1, "", 0},
        {"", -1, "", 0},
        // A number out of range matches no form that reads it.
        {"/volume4294967297/x", -1, "", 0},
        {"/volume1.snap_4294967297/x", 0, "/volume1", VOLUME_TYPE_INTERNAL},
        {"/volumeUSB1/usbshare1-99999999999/x", 0, "/volumeUSB1/usbshare1-99999999999", VOLUME_TYPE_USB},
        // Roots fill their 128-byte field whole or not at all.
        {usb20 + std::string(107, 'a') + "/x", 0, usb20 + std::string(107, 'a'), VOLUME_TYPE_USB},
        {usb20 + std::string(108, 'a') + "/x", -1, "", 0},
        {usb20 + std::string(5000, 'a') + "/x", -1, "", 0},
        {"/volumeSATA/satashare1-" + std::string(120, '9'), 0, "/volumeSATA/satashare", VOLUME_TYPE_SATA},
    };
    for (const Case& c : cases) {
        VOLUME_ROOT_INFO info;
        // Filling the record with 0x5A makes a root string without a terminator, or one never
        // written, show up in the check.
        std::memset(&info, 0x5A, sizeof info);
        // Failure messages show only the first 80 characters, since some paths here run to
        // thousands of characters.
        EXPECT_EQ(ZELMVolumeRootPathParse(c.path.c_str(), &info), c.result) << c.path.substr(0, 80);
        if (c.result == 0) {
            // 20 characters plus 107 'a's make 127, which fits the 128-byte field with its
            // terminator, while 108 'a's leave no room and the parse fails.
            EXPECT_EQ(std::string(info.szRoot), c.root) << c.path.substr(0, 80);
            EXPECT_EQ(info.type, c.type) << c.path.substr(0, 80);
        }
    }
    KWORCErrSet(ERR_NONE, nullptr, 0);
    VOLUME_ROOT_INFO info{};
    EXPECT_EQ(ZELMVolumeRootPathParse(nullptr, &info), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // A null record pointer also fails with -1.
    EXPECT_EQ(ZELMVolumeRootPathParse("/volume1/x", nullptr), -1);
}

}  // namespace
