// What is mounted where: records built from the real mount table of the
// test's sandbox, compared with what statfs and /proc/self/mountinfo say.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "keyvalue_fixture.h"
#include "mount_helpers.h"
#include "platform/fs.h"
#include "platform/szlist.h"
#include "sim/appliance/disk.h"
#include "support/sim.h"

namespace {

using namespace zelm::test;

// Scratch root for every test here; each mount the tests make sits below it, so SetUp and TearDown
// can clear all of them with one UnmountBelow call.
constexpr char kDir[] = "/tmp/fs";

// The slots of one FSInfoGetAll call, freed as the caller must.
struct Records {
    // Return value of FSInfoGetAll, left at -1 until a call fills it; tests compare it with the
    // number of non-null slots.
    int count = -1;
    FS_INFO** slots = nullptr;
    // Number of paths asked for, set before the call: the slot array does not carry its own
    // length, and the destructor needs it to free each slot.
    size_t size = 0;
    // Frees each slot and then the array. Null slots also go through FSInfoFree, which
    // InfoGetAnswersOneMountPoint shows accepts null. A null array, which a failed call can leave,
    // is skipped.
    ~Records() {
        if (slots == nullptr) return;
        for (size_t i = 0; i < size; ++i) FSInfoFree(slots[i]);
        std::free(slots);
    }
    // No bounds check, so callers index below size only.
    FS_INFO* operator[](size_t i) const { return slots[i]; }
};

// Each append is expected to return 0 or more, so a failed append shows up as a test failure
// instead of a silently shorter list.
platform::SzListPtr ListOf(const std::vector<std::string>& items) {
    platform::SzListPtr list(KWORCSzListAlloc(1024));
    for (const auto& item : items) EXPECT_GE(KWORCSzListAppend(list.Address(), item.c_str()), 0);
    return list;
}

// size is taken from the paths, not from the return value, so the destructor walks every slot even
// when count is -1 or counts only the filled ones.
void GetAll(const std::vector<std::string>& paths, Records& out) {
    platform::SzListPtr list = ListOf(paths);
    out.size = paths.size();
    out.count = FSInfoGetAll(list.Get(), &out.slots);
}

// Feeds a hand-written mount table through fmemopen, so entries this kernel could never mount
// still reach the classifier. If the stream cannot be opened, the ASSERT returns from this helper
// only, leaving count at -1 for the caller's check. The table string must outlive the stream, and
// it does, since the stream is closed before returning.
void GetAllFromTable(const std::string& table, const std::vector<std::string>& paths, Records& out) {
    platform::SzListPtr list = ListOf(paths);
    // fmemopen takes a non-const buffer. The "r" mode only reads it, so casting away const leaves
    // the string unchanged.
    FILE* stream = fmemopen(const_cast<char*>(table.data()), table.size(), "r");
    ASSERT_NE(stream, nullptr);
    out.size = paths.size();
    out.count = FSIInfoGetAll(stream, list.Get(), &out.slots);
    std::fclose(stream);
}

class FsInfo : public ::testing::Test {
protected:
    // Unmounting comes before remove_all, so the tree removal cannot reach into file systems still
    // mounted below kDir. Clearing the captured syslog makes SyslogContains see only this test's
    // messages.
    void SetUp() override {
        UnmountBelow(kDir);
        std::filesystem::remove_all(kDir);
        std::filesystem::create_directories(kDir);
        ClearCapturedSyslog();
    }
    // Only unmounts. The directories themselves are removed by the next SetUp.
    void TearDown() override { UnmountBelow(kDir); }

    // The name is joined unchanged, so "with blank" yields a path with a space in it.
    static std::string At(const std::string& name) { return std::string(kDir) + "/" + name; }
};

// Device, read-only state and sizes against the kernel's own answers.
void ExpectMatchesKernel(const FS_INFO* record, const std::string& path, int readOnly, int type) {
    // An ASSERT here returns from this helper only; the calling test goes on to its next check.
    ASSERT_NE(record, nullptr) << path;
    const struct statfs st = StatFsOf(path);
    EXPECT_STREQ(record->szPath, path.c_str());
    // The device must equal the source column of /proc/self/mountinfo, for example "rwdev" for a
    // file system mounted with that name.
    EXPECT_EQ(record->szDevice, MountInfoOf(path).source) << path;
    EXPECT_EQ(record->readOnly, readOnly) << path;
    EXPECT_EQ(record->fsType, type) << path;
    // Free bytes use f_bavail, the blocks open to unprivileged writers, not f_bfree. Multiplying
    // in 64 bits keeps large file systems from overflowing, for example 1024 blocks of 4096 bytes
    // gives 4194304.
    EXPECT_EQ(record->ullFreeBytes, uint64_t(st.f_bavail) * uint64_t(st.f_bsize));
    EXPECT_EQ(record->ullTotalBytes, uint64_t(st.f_blocks) * uint64_t(st.f_bsize));
    EXPECT_EQ(record->ullFreeInodes, uint64_t(st.f_ffree));
    EXPECT_EQ(record->ullInodes, uint64_t(st.f_files));
}

// Seven paths go in and only three come back filled. ram is dropped for its type, rw/inside is a
// plain directory, h/inner is hidden and its statfs fails, and nothing does not exist.
TEST_F(FsInfo, MountPointsGetRecordsOthersStayEmpty) {
    MountMemoryFs("rwdev", At("rw"), "size=4m,nr_inodes=300");
    MountMemoryFs("rodev", At("ro"), "size=1m", MS_RDONLY);
    MountMemoryFs("blankdev", At("with blank"), "size=2m");
    MountMemoryFs("ramdev", At("ram"), "", 0, "ramfs");  // magic outside the known types
    std::filesystem::create_directories(At("rw/inside"));
    // A mount point hidden by a later mount over its parent: statfs fails.
    MountMemoryFs("innerdev", At("h/inner"));
    // The order matters: mounting over h after h/inner is what hides inner. In the reverse order,
    // inner would stay reachable.
    MountMemoryFs("outerdev", At("h"));

    Records got;
    GetAll({At("rw"), At("ro"), At("with blank"), At("ram"), At("rw/inside"), At("h/inner"), At("nothing")}, got);
    // ASSERT stops the test before got[0..2] could be read from an unexpected result.
    ASSERT_EQ(got.count, 3);
    ExpectMatchesKernel(got[0], At("rw"), FS_READ_WRITE, 1);
    ExpectMatchesKernel(got[1], At("ro"), FS_READ_ONLY, 1);
    ExpectMatchesKernel(got[2], At("with blank"), FS_READ_WRITE, 1);
    // Slots from index 3 up to size, the four paths that are not usable mount points, must all
    // stay null.
    for (size_t i = 3; i < got.size; ++i) EXPECT_EQ(got[i], nullptr) << "slot " << i;
    EXPECT_TRUE(SyslogContains("fs_info_get:"));
    EXPECT_TRUE(SyslogContains("Failed to statfs " + At("h/inner")));
}

// Block-device file systems: ext2 reads as "ext3" by its magic, ext4 by its name.
TEST_F(FsInfo, ExtImagesOnTheirDevices) {
    struct Case {
        const char* node;
        sim::DiskFs fs;
        bool readOnly;
        int type;
    } cases[] = {
        {"/dev/sda4", sim::DiskFs::kExt2, false, 1},
        {"/dev/md0", sim::DiskFs::kExt4, false, 2},
        {"/dev/sda1", sim::DiskFs::kExt4, true, 2},
    };
    std::vector<std::string> points;
    for (const auto& c : cases) {
        // The name uses points.size() before the push, so the cases map in order to disk0, disk1
        // and disk2.
        points.push_back(At(std::string("disk") + std::to_string(points.size())));
        // 4 << 20 is 4194304 bytes per image. BuildDisk's returned text is compared with "", so
        // any other text stops the test and is printed.
        ASSERT_EQ(sim::BuildDisk({.node = c.node, .sizeBytes = 4 << 20, .fs = c.fs, .mountPoint = points.back(),
                                  .readOnly = c.readOnly}),
                  "");
    }
    Records got;
    GetAll(points, got);
    ASSERT_EQ(got.count, 3);
    for (size_t i = 0; i < points.size(); ++i) {
        ExpectMatchesKernel(got[i], points[i], cases[i].readOnly ? FS_READ_ONLY : FS_READ_WRITE, cases[i].type);
        // Beyond the mountinfo check in ExpectMatchesKernel, the device must be the exact node the
        // image was built on.
        EXPECT_STREQ(got[i]->szDevice, cases[i].node);
    }
}

TEST_F(FsInfo, ListsInTableOrderReversedAndWithDuplicates) {
    std::vector<std::string> points;
    for (int i = 0; i < 4; ++i) {
        points.push_back(At("m" + std::to_string(i)));
        MountMemoryFs("dev" + std::to_string(i), points.back());
    }
    struct Case {
        std::vector<int> order;  // indexes into points
        int count;
        std::vector<int> device;  // expected device index per slot, -1 for empty
    } cases[] = {
        {{0, 1, 2, 3}, 4, {0, 1, 2, 3}},
        {{3, 2, 1, 0}, 4, {3, 2, 1, 0}},
        // The search goes on from the previous match, so the later copy of
        // a duplicate may take the one entry.
        {{1, 0, 1, 3}, 3, {-1, 0, 1, 3}},
    };
    // Each case asks for the same four mounts in another order, reusing the mounts made once
    // above.
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        for (int i : c.order) asked.push_back(points[i]);
        Records got;
        GetAll(asked, got);
        // In the third case, slot 0 (m1) stays empty while slot 2, the second m1, holds dev1, so
        // three of the four slots are filled.
        EXPECT_EQ(got.count, c.count);
        for (size_t slot = 0; slot < asked.size(); ++slot) {
            if (c.device[slot] < 0) {
                EXPECT_EQ(got[slot], nullptr) << "slot " << slot;
                continue;
            }
            ASSERT_NE(got[slot], nullptr) << "slot " << slot;
            EXPECT_STREQ(got[slot]->szPath, asked[slot].c_str());
            EXPECT_EQ(got[slot]->szDevice, "dev" + std::to_string(c.device[slot]));
        }
    }
}

// Two file systems mounted at one path: the record's device comes from the first table entry,
// while the sizes come from statfs, which sees the top mount.
TEST_F(FsInfo, OverMountTakesTheFirstDeviceAndTheTopSizes) {
    MountMemoryFs("first", At("o"), "size=1m");
    MountMemoryFs("second", At("o"), "size=3m,nr_inodes=77");
    FS_INFO* record = nullptr;
    // 1 means the path is a mount point and a record was allocated; the caller frees it with
    // FSInfoFree.
    ASSERT_EQ(ZELMFSInfoGet(At("o").c_str(), &record), 1);
    EXPECT_STREQ(record->szDevice, "first");
    const struct statfs top = StatFsOf(At("o"));
    EXPECT_EQ(record->ullTotalBytes, uint64_t(top.f_blocks) * uint64_t(top.f_bsize));
    // 77 inodes is the second mount's nr_inodes option, which proves the counts come from the top
    // file system, not from "first".
    EXPECT_EQ(record->ullInodes, 77u);
    FSInfoFree(record);

    // Asked twice, the two entries fill one slot each.
    Records got;
    // The same path asked twice takes the two table entries in table order, one per slot.
    GetAll({At("o"), At("o")}, got);
    ASSERT_EQ(got.count, 2);
    EXPECT_STREQ(got[0]->szDevice, "first");
    EXPECT_STREQ(got[1]->szDevice, "second");
}

// Return codes traced here: 1 with a record for a mount point, 0 with the record cleared for a
// plain directory, and -1 for a null path or a null out-pointer.
TEST_F(FsInfo, InfoGetAnswersOneMountPoint) {
    MountMemoryFs("one", At("one"));
    std::filesystem::create_directories(At("one/sub"));
    FS_INFO* record = nullptr;
    ASSERT_EQ(ZELMFSInfoGet(At("one").c_str(), &record), 1);
    ExpectMatchesKernel(record, At("one"), FS_READ_WRITE, 1);
    FSInfoFree(record);

    // A non-null marker that is never dereferenced. Finding null after the call proves the
    // function cleared the out-pointer itself.
    record = reinterpret_cast<FS_INFO*>(0x1);
    EXPECT_EQ(ZELMFSInfoGet(At("one/sub").c_str(), &record), 0);
    EXPECT_EQ(record, nullptr);

    record = reinterpret_cast<FS_INFO*>(0x1);
    EXPECT_EQ(ZELMFSInfoGet(nullptr, &record), -1);
    EXPECT_EQ(record, reinterpret_cast<FS_INFO*>(0x1)) << "left alone on a bad parameter";
    EXPECT_EQ(ZELMFSInfoGet(At("one").c_str(), nullptr), -1);
    EXPECT_TRUE(SyslogContains("bad parameter"));
    // Passes only if freeing null returns without crashing.
    FSInfoFree(nullptr);
}

TEST_F(FsInfo, BadInputAndEmptyList) {
    // The marker shows that a null list still resets the caller's pointer to null (next checks),
    // unlike a null out-pointer, which has nowhere to write.
    FS_INFO** slots = reinterpret_cast<FS_INFO**>(0x1);
    EXPECT_EQ(FSInfoGetAll(nullptr, &slots), -1);
    EXPECT_EQ(slots, nullptr);
    platform::SzListPtr empty = ListOf({});
    EXPECT_EQ(FSInfoGetAll(empty.Get(), nullptr), -1);
    EXPECT_TRUE(SyslogContains("null input found in FSInfoGetAll()"));

    // No item, no slot to search: an empty array the caller can free.
    EXPECT_EQ(FSInfoGetAll(empty.Get(), &slots), 0);
    // Even with zero items an array is allocated, so callers can always free it with std::free, as
    // Records does.
    EXPECT_NE(slots, nullptr);
    std::free(slots);
}

// Types this kernel cannot mount, through the walk's stream form; statfs
// still runs on the real paths (tmpfs below /tmp, procfs at /proc).
TEST_F(FsInfo, TableEntriesAreClassifiedEachByItsOwnName) {
    // Eleven paths: s0 to s9 under the scratch folder plus /proc, one expected entry each below.
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(At("s" + std::to_string(i)));
        std::filesystem::create_directories(paths.back());
    }
    paths.push_back("/proc");
    // Lines follow the mounts format: device, mount point, type, options, then two numeric
    // columns.
    const std::string table =
        "layer " + At("s0") + " aufs rw 0 0\n"         // skipped: the next entry fills the slot
        "real " + At("s0") + " xfs rw 0 0\n"
        "g " + At("s1") + " fuse.glusterfs rw 0 0\n"
        "v " + At("s2") + " fuse.gvfsd-fuse rw,nosuid 0 0\n"
        "f " + At("s3") + " vfat rw 0 0\n"             // after a named entry: by its magic again
        "w " + At("s4") + " fuse.zelmwtlpvfs ro 0 0\n"
        "n " + At("s5") + " fuseblk.ntfs rw 0 0\n"
        "n2 " + At("s6") + " fuse.ntfs rw,errors=corrupt 0 0\n"
        "e4 " + At("s7") + " ext4 rw 0 0\n"
        "e2 " + At("s8") + " ext2 rw 0 0\n"
        "only " + At("s9") + " aufs rw 0 0\n"
        "proc /proc proc rw 0 0\n";
    Records got;
    GetAllFromTable(table, paths, got);
    struct Expected {
        const char* device;  // nullptr: empty slot
        int type;
        int readOnly;
    } expected[] = {
        {"real", 1, 1}, {"g", 10, 1}, {"v", 12, 1}, {"f", 1, 1}, {"w", 20, 2}, {"n", 5, 1},
        {"n2", 5, 2},   {"e4", 2, 1}, {"e2", 1, 1}, {nullptr, 0, 0}, {nullptr, 0, 0},
    };
    // Nine filled slots, s0 through s8. s9 (only aufs) and /proc stay null.
    ASSERT_EQ(got.count, 9);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (expected[i].device == nullptr) {
            EXPECT_EQ(got[i], nullptr) << paths[i];
            continue;
        }
        ASSERT_NE(got[i], nullptr) << paths[i];
        EXPECT_STREQ(got[i]->szDevice, expected[i].device);
        EXPECT_EQ(got[i]->fsType, expected[i].type) << paths[i];
        EXPECT_EQ(got[i]->readOnly, expected[i].readOnly) << paths[i];
    }
}

// Expects the bytes free to unprivileged writers: f_bavail times f_bsize. Missing and null paths
// give 0 instead of an error code.
TEST_F(FsInfo, AvailableSizeIsWhatStatfsGivesUnprivilegedWriters) {
    MountMemoryFs("avail", At("a"), "size=8m");
    const struct statfs st = StatFsOf(At("a"));
    // A trailing slash still resolves to the mounted file system and gives the exact statfs
    // product.
    EXPECT_EQ(ZELMFSGetFSAvailSize((At("a") + "/").c_str()), uint64_t(st.f_bavail) * uint64_t(st.f_bsize));
    EXPECT_GT(ZELMFSGetFSAvailSize(At("a").c_str()), 0u);
    EXPECT_EQ(ZELMFSGetFSAvailSize(At("missing/x").c_str()), 0u);
    EXPECT_EQ(ZELMFSGetFSAvailSize(nullptr), 0u);
    EXPECT_TRUE(SyslogContains("fs_get_fs_avail_size("));
    EXPECT_TRUE(SyslogContains(")bad parameter"));
}

// Reuses FsInfo's SetUp and TearDown, so kDir starts fresh and the syslog is cleared.
class FsPathEnum : public FsInfo {};

// The items are copied into strings before the SzListPtr frees the list. The walk's return value
// goes out through result, since the list contents are the return value.
std::vector<std::string> Enumerate(const FS_PATH_FILTER* filter, int* result) {
    platform::SzListPtr list(KWORCSzListAlloc(512));
    *result = ZELMFSPathEnum(filter, list.Address());
    std::vector<std::string> items;
    // Reads the list's fields directly; nItem counts the filled entries of rgszItem.
    for (int i = 0; i < list->nItem; ++i) items.emplace_back(list->rgszItem[i]);
    return items;
}

// With prefix "/volume", At("volume3") (/tmp/fs/volume3) never matches, since the prefix is tested
// from the path's start. RW and RO flags split the rest by mount option, and setting both keeps
// what flags 0 keeps.
TEST_F(FsPathEnum, PrefixAndReadWriteFlags) {
    // Mount points under /volume* outside the scratch folder: the prefix test
    // is the point. The sandbox's root overlay takes the new directories.
    MountMemoryFs("v1", "/volume1");
    MountMemoryFs("usb", "/volumeUSB1/usbshare", "", MS_RDONLY);
    MountMemoryFs("v2", "/volume2", "", MS_RDONLY);
    MountMemoryFs("other", At("volume3"));
    struct Case {
        const char* prefix;
        int flags;
        std::vector<std::string> kept;
    } cases[] = {
        {"/volume", 0, {"/volume1", "/volumeUSB1/usbshare", "/volume2"}},
        {"/volume", FS_PATH_RW, {"/volume1"}},
        {"/volume", FS_PATH_RO, {"/volumeUSB1/usbshare", "/volume2"}},
        {"/volume", FS_PATH_RW | FS_PATH_RO, {"/volume1", "/volumeUSB1/usbshare", "/volume2"}},
        {"/volumeUSB", 0, {"/volumeUSB1/usbshare"}},
    };
    for (const auto& c : cases) {
        const FS_PATH_FILTER filter{c.prefix, c.flags};
        int result = -1;
        // Results come in table order, so the expected vectors list the mounts in the order they
        // were made.
        EXPECT_EQ(Enumerate(&filter, &result), c.kept) << c.prefix << " flags " << c.flags;
        EXPECT_EQ(result, 0);
    }
    // No filter keeps the whole table, ours at the end in mount order.
    int result = -1;
    // Only the last four entries are compared: the sandbox's own mounts come first and are not
    // fixed.
    const auto all = Enumerate(nullptr, &result);
    EXPECT_EQ(result, 0);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
              (std::vector<std::string>{"/volume1", "/volumeUSB1/usbshare", "/volume2", At("volume3")}));
    // These mounts lie outside kDir, where TearDown's UnmountBelow cannot reach, so they are
    // removed here.
    UnmountBelow("/volume1");
    UnmountBelow("/volume2");
    UnmountBelow("/volumeUSB1");
}

TEST_F(FsPathEnum, BadListIsRefused) {
    KWORSZLIST* none = nullptr;
    EXPECT_EQ(ZELMFSPathEnum(nullptr, nullptr), -1);
    // A pointer to a null list is refused just like a null pointer to the list.
    EXPECT_EQ(ZELMFSPathEnum(nullptr, &none), -1);
}

// A list that cannot grow ends the walk with -1: a room check must never
// trust a list that silently lacks mount points.
TEST_F(FsPathEnum, FailedAppendFailsTheWalk) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit would starve the sanitizer's own allocator";
#else
    // Eight extra mount points, so the walk has more paths to append than the filled list has room
    // for.
    for (int i = 0; i < 8; ++i) MountMemoryFs("d", At("n" + std::to_string(i)));
    // The address-space limit is lowered only inside this lambda, with the list allocated and
    // filled there too.
    InChild([] {
        // A list big enough that growing it needs a fresh mapping, filled up.
        constexpr int kSize = 1 << 20;
        platform::SzListPtr list(KWORCSzListAlloc(kSize));
        const std::string filler(200, 'x');
        while (list->nFree > 400) KWORCSzListAppend(list.Address(), filler.c_str());
        rlimit limit{};
        std::string status = ReadTextFile("/proc/self/status");
        // Reads the current virtual size, in kB, from the status file. The offset of 7 skips the
        // "VmSize:" label, and strtoul skips the spaces after it.
        const size_t at = status.find("VmSize:");
        ASSERT_NE(at, std::string::npos);
        const unsigned long sizeKb = std::strtoul(status.c_str() + at + 7, nullptr, 10);
        // The limit is the current size plus 512 kB: with a VmSize of 100000 kB it is 100512 *
        // 1024 = 102924288 bytes.
        limit.rlim_cur = limit.rlim_max = (sizeKb + 512) * 1024;  // far below the doubled block
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        // The growth allocation cannot succeed under the limit, so the walk must report -1 instead
        // of returning a partial list.
        EXPECT_EQ(ZELMFSPathEnum(nullptr, list.Address()), -1);
        EXPECT_TRUE(SyslogContains("Failed to append"));
    });
#endif
}

}  // namespace
