// Volume records from the volume table and the real mounts at its mount
// points, laid out by the simulated appliance.
#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/volume.h"
#include "sim/appliance/identity.h"
#include "sim/appliance/volumes.h"
#include "sim/devices/control.h"
#include "support/in_child.h"
#include "support/sim.h"

namespace {

using platform::VolumeInfoListPtr;
using zelm::test::InChild;
using zelm::test::SyslogContains;

// Sizes in the layout are given in bytes, so this turns the 32 MiB volume into 33554432.
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kFsTypeTmpfs = 1;  // tmpfs reads as "ext3"
constexpr int kFsTypeExt4 = 2;

// Builds a volume spec with only its mount point and the location word written to the table's
// location column; every other field keeps its default.
sim::VolumeSpec Volume(const std::string& mountPoint, const std::string& location = "loc-internal") {
    sim::VolumeSpec volume;
    volume.mountPoint = mountPoint;
    volume.location = location;
    return volume;
}

// Walks the pNext chain and collects each szPath; a null list gives an empty vector.
std::vector<std::string> Paths(const VOLUME_INFO* list) {
    std::vector<std::string> paths;
    for (; list != nullptr; list = list->pNext) paths.push_back(list->szPath);
    return paths;
}

// Wraps the raw list in its owning pointer so each test frees it even when an assertion stops the
// test early.
VolumeInfoListPtr InfoEnum(int firstOnly, int flags) {
    return VolumeInfoListPtr(ZELMVolumeMountVolInfoEnum(firstOnly, flags));
}

// Like InfoEnum, but also passes a location mask that picks which table locations are enumerated.
VolumeInfoListPtr AllEnum(int firstOnly, int mask, int flags) {
    return VolumeInfoListPtr(ZELMVolumeMountVolAllEnum(firstOnly, mask, flags));
}

// LayOutVolumes returns "" on success and a message otherwise, so a failed layout prints that
// message.
void LayOut(std::vector<sim::VolumeSpec> volumes, std::vector<std::string> extraRows = {}) {
    sim::VolumeLayout layout;
    layout.volumes = std::move(volumes);
    layout.extraRows = std::move(extraRows);
    ASSERT_EQ(sim::LayOutVolumes(layout), "");
}

// Eight volumes are laid out out of order; the USB one never appears, because enumeration without
// a mask keeps only internal and expansion-unit volumes, and the rest come back sorted by number.
TEST(VolumeEnum, RecordsSortedByNumberWithTheirFileSystems) {
    sim::VolumeSpec two = Volume("/volume2");
    two.sizeBytes = 32 * kMiB;
    two.dev = "/dev/vg1000/lv-with-a-long-device-name";
    two.container = "cnr-cross";
    sim::VolumeSpec unmounted = Volume("/volume3");
    // With no mount behind it, the volume has no file-system info, so it is not writable, its
    // fsType reads -1 and both byte counts read 0.
    unmounted.mount = sim::VolumeMount::kNone;
    sim::VolumeSpec crashed = Volume("/volume4");
    // Crashed and read-only volumes still report file-system info but are both marked not
    // writable.
    crashed.status = "crashed";
    sim::VolumeSpec readOnly = Volume("/volume5");
    readOnly.readOnly = true;
    sim::VolumeSpec ext4 = Volume("/volume6");
    ext4.mount = sim::VolumeMount::kExt4;
    ext4.dev = "/dev/md6";
    sim::VolumeSpec eunit = Volume("/volumeX7", "loc-eunit");
    eunit.container = "cnr-eunit";
    LayOut({two, Volume("/volume1"), unmounted, Volume("/volumeUSB1/usbshare", "loc-usb"), ext4, crashed, readOnly,
            eunit});

    // Setting a stale error first proves that a successful enumeration resets the state to
    // ERR_NONE.
    KWORCErrSet(ERR_VOLUME_TABLE, nullptr, 0);
    const VolumeInfoListPtr list = InfoEnum(0, 0);
    EXPECT_EQ(KWORCErrGet(), ERR_NONE);
    ASSERT_EQ(Paths(list.get()), (std::vector<std::string>{"/volume1", "/volume2", "/volume3", "/volume4", "/volume5",
                                                           "/volume6", "/volumeX7"}));
    // The long device name is cut to its first 31 characters: "/dev/vg1000/" is 12 and
    // "lv-with-a-long-devi" is 19, leaving room for the terminator.
    struct Expected {
        int number, type, container, hasFSInfo, writable, fsType;
        const char* dev;
    } expected[] = {
        {1, VOLUME_TYPE_INTERNAL, VOLUME_CNR_INTERNAL, 1, 1, kFsTypeTmpfs, "/dev/md2"},
        {2, VOLUME_TYPE_INTERNAL, VOLUME_CNR_CROSS, 1, 1, kFsTypeTmpfs, "/dev/vg1000/lv-with-a-long-devi"},
        {3, VOLUME_TYPE_INTERNAL, VOLUME_CNR_INTERNAL, 0, 0, -1, "/dev/md2"},
        {4, VOLUME_TYPE_INTERNAL, VOLUME_CNR_INTERNAL, 1, 0, kFsTypeTmpfs, "/dev/md2"},
        {5, VOLUME_TYPE_INTERNAL, VOLUME_CNR_INTERNAL, 1, 0, kFsTypeTmpfs, "/dev/md2"},
        {6, VOLUME_TYPE_INTERNAL, VOLUME_CNR_INTERNAL, 1, 1, kFsTypeExt4, "/dev/md6"},
        {7, VOLUME_TYPE_EUNIT, VOLUME_CNR_EUNIT, 1, 1, kFsTypeTmpfs, "/dev/md2"},
    };
    const VOLUME_INFO* info = list.get();
    for (const Expected& e : expected) {
        ASSERT_NE(info, nullptr);
        SCOPED_TRACE(info->szPath);
        EXPECT_EQ(info->number, e.number);
        EXPECT_EQ(info->type, e.type);
        EXPECT_EQ(info->container, e.container);
        EXPECT_STREQ(info->szDev, e.dev);
        EXPECT_EQ(info->hasFSInfo, e.hasFSInfo);
        EXPECT_EQ(info->writable, e.writable);
        EXPECT_EQ(info->fsType, e.fsType);
        // Byte counts must match statfs on the same mount point: total is f_blocks times f_bsize,
        // and free is f_bavail, the blocks open to unprivileged users, times f_bsize.
        if (e.hasFSInfo == 1) {
            struct statfs st {};
            ASSERT_EQ(statfs(info->szPath, &st), 0);
            EXPECT_EQ(info->ullTotalBytes, static_cast<uint64_t>(st.f_blocks) * st.f_bsize);
            EXPECT_EQ(info->ullFreeBytes, static_cast<uint64_t>(st.f_bavail) * st.f_bsize);
        } else {
            EXPECT_EQ(info->ullTotalBytes, 0u);
            EXPECT_EQ(info->ullFreeBytes, 0u);
        }
        info = info->pNext;
    }
    // The second record is /volume2, whose mount was sized at 32 MiB, so its total is exactly
    // that.
    EXPECT_EQ(list->pNext->ullTotalBytes, 32 * kMiB);
}

// A null result is ambiguous, so the error state decides: an absent table and a table with nothing
// usable both clear the preset error to ERR_NONE, while an unparsable mount point leaves
// ERR_VOLUME_INFO.
TEST(VolumeEnum, EmptyResultsTellSuccessFromFailureByTheErrorState) {
    sim::VolumeLayout none;
    none.table = false;
    ASSERT_EQ(sim::LayOutVolumes(none), "");
    KWORCErrSet(ERR_VOLUME_INFO, nullptr, 0);
    EXPECT_EQ(InfoEnum(0, 0), nullptr);
    EXPECT_EQ(KWORCErrGet(), ERR_NONE) << "no table";

    // The USB row is left out by location, the blank line is skipped and the loc-moon row does not
    // parse, so no usable row remains.
    LayOut({Volume("/volumeUSB1/usbshare", "loc-usb")}, {"\n", "/dev/md9 /volume9 normal none loc-moon cnr-internal\n"});
    KWORCErrSet(ERR_VOLUME_INFO, nullptr, 0);
    EXPECT_EQ(InfoEnum(0, 0), nullptr);
    EXPECT_EQ(KWORCErrGet(), ERR_NONE) << "no usable row";

    // The /mnt/x row fails the volume path parse, and that failure also discards the valid
    // /volume1 record.
    LayOut({Volume("/volume1")}, {"/dev/md9 /mnt/x normal none loc-internal cnr-internal\n"});
    EXPECT_EQ(InfoEnum(0, 0), nullptr);
    EXPECT_EQ(KWORCErrGet(), ERR_VOLUME_INFO) << "one odd mount point fails the whole enumeration";
    EXPECT_TRUE(SyslogContains("volume_internal_lib:"));
    EXPECT_TRUE(SyslogContains("Failed to parse volume path: /mnt/x"));
    EXPECT_TRUE(SyslogContains("Fail to get vol info list by vol tab list"));
}

// A table that cannot be read whole fails the enumeration: the rows read
// before the failure are not taken for the whole table.
TEST(VolumeEnum, AFailedReadOfTheTableFailsTheEnumeration) {
    // Rows are added until the table text passes twice BUFSIZ, so it takes more than one read and
    // the injected error can land after some rows have already been parsed.
    std::vector<std::string> rows;
    size_t bytes = 0;
    for (int number = 10; bytes < 2 * BUFSIZ; ++number) {
        rows.push_back("/dev/md" + std::to_string(number) + " /volume" + std::to_string(number) +
                       " normal none loc-internal cnr-internal\n");
        bytes += rows.back().size();
    }
    LayOut({Volume("/volume1")}, rows);
    // Each pass makes the first or the second read of the table file fail with EIO.
    for (unsigned failingRead : {1u, 2u}) {
        SCOPED_TRACE(failingRead);
        const sim::faults::FileRule rule =
            sim::faults::FileFault("/run/zelmstorage/volumetab", sim::faults::Op::kRead, failingRead, EIO);
        ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
        zelm::test::ClearCapturedSyslog();
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(InfoEnum(0, 0), nullptr);
        EXPECT_EQ(KWORCErrGet(), ERR_VOLUME_TABLE);
        // Confirms the injected read error was actually hit, so the null result comes from it and
        // not from some other cause.
        EXPECT_TRUE(sim::faults::FileRuleFired(0, rule));
        EXPECT_TRUE(SyslogContains("Fail to open [/run/zelmstorage/volumetab]"));
        EXPECT_TRUE(SyslogContains("Fail to enum volume table"));
    }
    // Clears the injected errors so that later tests read the table normally.
    sim::faults::ClearFaults();
}

// The loc-moon row is the last line of the file but does not parse, so first-only returns
// /volume3, the last line that does.
TEST(VolumeEnum, FirstOnlyAndTheOrderOfEqualNumbers) {
    LayOut({Volume("/volume2"), Volume("/volume1"), Volume("/volume3")},
           {"/dev/md9 /volume9 normal none loc-moon cnr-internal\n"});
    EXPECT_EQ(Paths(InfoEnum(1, 0).get()), std::vector<std::string>{"/volume3"}) << "the last usable line";
    EXPECT_EQ(Paths(AllEnum(1, 0, 0).get()), std::vector<std::string>{"/volume3"});

    // Equal numbers keep the sort's own order: /volume2, /volumeX2, /volume1 comes back as 1, X2,
    // 2, the same as the sort test's unstable case.
    LayOut({Volume("/volume2"), Volume("/volumeX2", "loc-eunit"), Volume("/volume1")});
    EXPECT_EQ(Paths(InfoEnum(0, 0).get()), (std::vector<std::string>{"/volume1", "/volumeX2", "/volume2"}));
}

// Mask 0, the internal bit and the expansion-unit bit all give the sorted internal and
// expansion-unit volumes; the USB and eSATA bits add the external volumes after them, unsorted, in
// the order they were laid out.
TEST(VolumeEnum, LocationMasksChooseInternalThenExternalVolumes) {
    sim::VolumeSpec sata = Volume("/volumeSATA1/satashare", "loc-esata");
    LayOut({Volume("/volumeUSB2/usbshare", "loc-usb"), Volume("/volume2"), sata, Volume("/volumeX3", "loc-eunit"),
            Volume("/volumeUSB1/usbshare", "loc-usb"), Volume("/volume1")});
    using Paths_ = std::vector<std::string>;
    struct Case {
        int mask;
        Paths_ paths;
    } cases[] = {
        {0, {"/volume1", "/volume2", "/volumeX3"}},
        {VOLUME_LOC_INTERNAL, {"/volume1", "/volume2", "/volumeX3"}},
        {VOLUME_LOC_EUNIT, {"/volume1", "/volume2", "/volumeX3"}},
        {VOLUME_LOC_USB, {"/volumeUSB2/usbshare", "/volumeUSB1/usbshare"}},
        {VOLUME_LOC_ESATA, {"/volumeSATA1/satashare"}},
        {15,
         {"/volume1", "/volume2", "/volumeX3", "/volumeUSB2/usbshare", "/volumeSATA1/satashare",
          "/volumeUSB1/usbshare"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Paths(AllEnum(0, c.mask, 0).get()), c.paths) << "mask " << c.mask;
    EXPECT_EQ(Paths(InfoEnum(0, 0).get()), (Paths_{"/volume1", "/volume2", "/volumeX3"})) << "never USB";

    // An external row that does not parse costs the external part only.
    LayOut({Volume("/volume1"), Volume("/volumeUSB1/usbshare", "loc-usb")},
           {"/dev/sdz1 /mnt/usb normal none loc-usb cnr-internal\n"});
    // The external row at /mnt/usb does not parse, which drops every USB result,
    // /volumeUSB1/usbshare included, while the internal /volume1 survives and the failure is
    // logged.
    EXPECT_EQ(Paths(AllEnum(0, VOLUME_LOC_INTERNAL | VOLUME_LOC_USB, 0).get()), Paths_{"/volume1"});
    EXPECT_TRUE(SyslogContains("volume_mount_vol_all_enum:"));
    EXPECT_TRUE(SyslogContains("Fail to enum external volume"));
}

// A record's path holds 31 characters and a terminator, so the 32-character mount point is left
// out and logged, while the 31-character one is kept.
TEST(VolumeEnum, MountPointsLongerThanTheRecordAreLeftOut) {
    const std::string longPath = "/volume1/" + std::string(23, 'd');  // 32 characters
    const std::string fits = "/volume2/" + std::string(22, 'd');      // 31
    LayOut({Volume(longPath), Volume(fits), Volume("/volume3")});
    EXPECT_EQ(Paths(InfoEnum(0, 0).get()), (std::vector<std::string>{fits, "/volume3"}));
    EXPECT_TRUE(SyslogContains(longPath));
}

// On a storage node, volumes with an "@brick" entry in their root are dropped unless
// VOLUME_INFO_KEEP_GLUSTER is passed; the expansion-unit root is only looked at with dual head.
TEST(VolumeEnum, VolumesTheClusterStorageUses) {
    sim::VolumeSpec used = Volume("/volume1");
    used.bricks = {"gv0@brick"};
    sim::VolumeSpec eunit = Volume("/volumeX1", "loc-eunit");
    eunit.bricks = {"gv1@brick"};
    LayOut({used, Volume("/volume2"), eunit});
    using Paths_ = std::vector<std::string>;
    const Paths_ all{"/volume1", "/volumeX1", "/volume2"};

    // When the node is not a storage node, no root is looked at and all three volumes come back.
    ASSERT_EQ(sim::LayOutClusterStorage({"no", true, "cluster-7", "1"}), "");
    EXPECT_EQ(Paths(InfoEnum(0, 0).get()), all) << "no storage node";

    ASSERT_EQ(sim::LayOutClusterStorage({"yes", true, "cluster-7", "1"}), "");
    for (bool dualHead : {false, true}) {
        ASSERT_EQ(sim::LayOutDualHead(dualHead), "");
        InChild([&] {
            const Paths_ kept = dualHead ? Paths_{"/volume2"} : Paths_{"/volumeX1", "/volume2"};
            EXPECT_EQ(Paths(InfoEnum(0, 0).get()), kept);
            EXPECT_EQ(Paths(InfoEnum(0, VOLUME_INFO_KEEP_GLUSTER).get()), all);
        });
    }
}

// Rows made by hand, in this order.
platform::VolumeTableRowsPtr Rows(const std::vector<std::string>& mountPoints) {
    platform::VolumeTableRowsPtr rows;
    for (auto it = mountPoints.rbegin(); it != mountPoints.rend(); ++it) {
        // calloc zeroes every field that is not set below, and snprintf cuts each path to its
        // field and always terminates it.
        auto* row = static_cast<VOLUME_TABLE_ROW*>(std::calloc(1, sizeof(VOLUME_TABLE_ROW)));
        std::snprintf(row->szMountPoint, sizeof row->szMountPoint, "%s", it->c_str());
        std::snprintf(row->szDev, sizeof row->szDev, "/dev/md9");
        row->crashed = VOLUME_NOT_CRASHED;
        row->location = VOLUME_LOC_USB;
        // Builds the list from the back: the current head becomes the new row's pNext and the new
        // row becomes the head, so the list reads in the given order.
        row->pNext = rows.release();
        rows.reset(row);
    }
    return rows;
}

// The middle row, /mnt/usb, is no volume path, so the append fails, and the caller's two records
// must keep the same head, links and tail.
TEST(VolumeEnum, AFailingAppendLeavesTheCallersListAsItWas) {
    LayOut({Volume("/volume1"), Volume("/volume2")});
    VolumeInfoListPtr list = InfoEnum(0, 0);
    ASSERT_EQ(Paths(list.get()), (std::vector<std::string>{"/volume1", "/volume2"}));
    VOLUME_INFO* head = list.get();
    VOLUME_INFO* second = head->pNext;

    const platform::VolumeTableRowsPtr bad = Rows({"/volumeUSB3/usbshare", "/mnt/usb", "/volumeUSB4/usbshare"});
    VOLUME_INFO* raw = list.release();
    // The list is released before the call and taken back after it, because the call may change
    // the head through the pointer it receives.
    EXPECT_EQ(ZELMIVolumeInfoListFromTable(&raw, bad.get(), 0, 0), -1);
    list.reset(raw);
    EXPECT_EQ(list.get(), head);
    EXPECT_EQ(head->pNext, second);
    EXPECT_EQ(second->pNext, nullptr);

    const platform::VolumeTableRowsPtr good = Rows({"/volumeUSB3/usbshare", "/volumeUSB4/usbshare"});
    raw = list.release();
    EXPECT_EQ(ZELMIVolumeInfoListFromTable(&raw, good.get(), 0, 0), 0);
    list.reset(raw);
    // The new records go after /volume2 in reverse row order: rows USB3 then USB4 become records
    // USB4 then USB3.
    EXPECT_EQ(Paths(list.get()), (std::vector<std::string>{"/volume1", "/volume2", "/volumeUSB4/usbshare",
                                                           "/volumeUSB3/usbshare"}))
        << "appended at the tail, in reverse row order";

    KWORCErrSet(ERR_NONE, nullptr, 0);
    // A null list pointer fails with -1, sets ERR_BAD_PARAMETER and logs the rejection.
    EXPECT_EQ(ZELMIVolumeInfoListFromTable(nullptr, good.get(), 0, 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(SyslogContains("Bad parameters"));
}

}  // namespace
