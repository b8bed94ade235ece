/*
 * Looks up requested paths in the kernel mount table and builds one FS_INFO record for each path
 * that is a mount point. A record holds the device, the read-only state, byte and inode counts
 * from statfs, and a type index into FS_TYPE_NAMES chosen first by mount type name and then by
 * statfs magic. The result array runs parallel to the request list, with nullptr where no usable
 * mount entry matched. SlotIndex maps each mount entry to a slot, and RecordSlots holds the
 * records until FSIInfoGetAll succeeds, freeing all of them after an allocation failure.
 * ZELMFSInfoGet wraps the same lookup for a single path.
 */
#include <sys/statfs.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "fs_mount_table.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/heap_ptr.h"
#include "platform/szlist.h"

// A name's position in this table is its type number. The name at kTypeWormVfs also serves as that
// type's mount-type name in kNamedTypes.
const char FS_TYPE_NAMES[FS_TYPE_COUNT][FS_TYPE_NAME_SIZE] = {
    "vfat", "ext3",  "ext4", "btrfs",     "",    "ntfs", "cifs", "hfsplus", "iso9660", "udf",   "glusterfs",
    "ubifs", "gvfs", "",     "nfs",       "",    "",     "",     "exfat",   "ext2",    "fuse.zelmwtlpvfs", "",
};

namespace {
constexpr char kSourceName[] = "fs_info_get";

using namespace platform_detail;

// These are positions in FS_TYPE_NAMES. The positions without a constant here (4, 15 to 17, 19 and
// 21) are never produced by this file.
enum : int {
    kTypeVfat = 0,
    kTypeExt3 = 1,
    kTypeExt4 = 2,
    kTypeBtrfs = 3,
    kTypeNtfs = 5,
    kTypeCifs = 6,
    kTypeHfsPlus = 7,
    kTypeIso9660 = 8,
    kTypeUdf = 9,
    kTypeGlusterfs = 10,
    kTypeUbifs = 11,
    kTypeGvfs = 12,
    kTypeUnionLayer = 13,
    kTypeNfs = 14,
    kTypeExfat = 18,
    kTypeWormVfs = 20,
};

// Mount types that decide the record's type by name, tried in this order;
// the first match wins, for the entry that carries it alone.
struct NamedType {
    std::string_view name;
    int type;
};
const NamedType kNamedTypes[] = {
    {"ext4", kTypeExt4},
    {"fuse.glusterfs", kTypeGlusterfs},
    {"fuse.gvfsd-fuse", kTypeGvfs},
    {FS_TYPE_NAMES[kTypeWormVfs], kTypeWormVfs},
    {"fuseblk.ntfs", kTypeNtfs},
    {"fuse.ntfs", kTypeNtfs},
};

// Everything else is known by the magic number statfs reports.
struct MagicType {
    uint32_t magic;
    int type;
};
constexpr MagicType kMagicTypes[] = {
    {0x4D44, kTypeVfat},          {0xEF53, kTypeExt3},       {0x01021994, kTypeExt3},  // tmpfs
    {0x9123683E, kTypeBtrfs},     {0x5346544E, kTypeNtfs},   {0xFF534D42, kTypeCifs},
    {0xFE534D42, kTypeCifs},      {0x482B, kTypeHfsPlus},    {0x9660, kTypeIso9660},
    {0x15013346, kTypeUdf},       {0x24051905, kTypeUbifs},  {0x61756673, kTypeUnionLayer},  // aufs
    {0x6969, kTypeNfs},           {0x2011BAB0, kTypeExfat},
};

std::optional<int> TypeByName(std::string_view mountType) {
    for (const auto& named : kNamedTypes) {
        // Names must match exactly, including any "fuse." prefix.
        if (named.name == mountType) return named.type;
    }
    return std::nullopt;
}

std::optional<int> TypeByMagic(uint32_t magic) {
    for (const auto& known : kMagicTypes) {
        if (known.magic == magic) return known.type;
    }
    return std::nullopt;
}

int ReadOnlyState(const char* options) {
    const std::string_view text = options;
    // Example: "rw,corrupt" gives FS_READ_ONLY because "corrupt" appears anywhere in the text, and
    // "ro,noatime" gives it through the prefix.
    return text.starts_with("ro") || text.find("corrupt") != std::string_view::npos ? FS_READ_ONLY : FS_READ_WRITE;
}

// The slots under construction: on failure every record made so far goes
// with the array, so no caller ever sees half of a result.
class RecordSlots {
public:
    explicit RecordSlots(size_t count) : count_(count) {
        // One slot at least, so an empty request still gets a block to free.
        slots_.reset(static_cast<FS_INFO**>(std::calloc(count == 0 ? 1 : count, sizeof(FS_INFO*))));
    }
    RecordSlots(const RecordSlots&) = delete;
    RecordSlots& operator=(const RecordSlots&) = delete;
    // Slots that were never filled are still nullptr from calloc. Every one of the count_ slots is
    // passed to FSInfoFree.
    ~RecordSlots() {
        if (!slots_) return;
        for (size_t i = 0; i < count_; ++i) FSInfoFree(slots_.get()[i]);
    }

    explicit operator bool() const { return slots_ != nullptr; }
    FS_INFO*& operator[](size_t i) { return slots_.get()[i]; }
    // After Release, slots_ is null, so the destructor frees nothing and the caller owns both the
    // array and its records.
    FS_INFO** Release() { return slots_.release(); }

private:
    size_t count_;
    HeapPtr<FS_INFO*> slots_;
};

// The slots by requested path, so that an entry finds its slot without
// comparing its mount point with every path asked for.
class SlotIndex {
public:
    // A negative nItem is treated as an empty list.
    explicit SlotIndex(const KWORSZLIST* paths) : count_(static_cast<size_t>(std::max(paths->nItem, 0))) {
        keys_ = HeapAlloc<Key>(count_ == 0 ? 1 : count_);
        if (!keys_) return;
        for (size_t i = 0; i < count_; ++i) keys_.get()[i] = {paths->rgszItem[i], i};
        // Keys are ordered by path and then by slot, so repeats of one path stay in request order
        // and Find returns the lowest suitable slot first.
        std::sort(keys_.get(), keys_.get() + count_, [](const Key& a, const Key& b) {
            const int order = std::strcmp(a.path, b.path);
            return order != 0 ? order < 0 : a.slot < b.slot;
        });
    }

    explicit operator bool() const { return keys_ != nullptr; }

    // The first empty slot asking for `mountPoint` in the order start,
    // start + 1, ... round the list once; -1 when there is none.
    long Find(RecordSlots& slots, size_t start, const char* mountPoint) const {
        const Key* begin = keys_.get();
        const Key* end = begin + count_;
        const Key* first = std::lower_bound(begin, end, mountPoint,
                                            [](const Key& key, const char* path) { return std::strcmp(key.path, path) < 0; });
        // Example: with paths ["/a", "/b", "/a"], start 1 and an empty slot 0, "/a" records slot 0
        // as the wrapped choice, then returns slot 2 because 2 is at or past start.
        long wrapped = -1;
        for (const Key* key = first; key != end && std::strcmp(key->path, mountPoint) == 0; ++key) {
            if (slots[key->slot] != nullptr) continue;
            if (key->slot >= start) return static_cast<long>(key->slot);
            if (wrapped < 0) wrapped = static_cast<long>(key->slot);
        }
        return wrapped;
    }

private:
    struct Key {
        const char* path;
        size_t slot;
    };
    size_t count_;
    HeapPtr<Key> keys_;
};

// A complete record for the entry, or nullptr when the file system cannot be
// queried or is of no known type. `failedAlloc` tells the two apart from an
// allocation failure.
HeapPtr<FS_INFO> MakeRecord(const char* path, const mntent& entry, bool& failedAlloc) {
    HeapPtr<FS_INFO> record(static_cast<FS_INFO*>(std::calloc(1, sizeof(FS_INFO))));
    if (!record) {
        KWOR_SYSLOG(LOG_ERR, "Failed to calloc for %s", path);
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        failedAlloc = true;
        return nullptr;
    }
    // snprintf truncates a long path or device name to the field size and always NUL-terminates
    // it.
    std::snprintf(record->szPath, sizeof record->szPath, "%s", path);
    std::snprintf(record->szDevice, sizeof record->szDevice, "%s", entry.mnt_fsname);
    record->readOnly = ReadOnlyState(entry.mnt_opts);
    std::optional<int> type = TypeByName(entry.mnt_type);

    struct statfs st {};
    // A failed statfs drops only this entry; failedAlloc stays false, so the mount walk goes on.
    if (statfs(path, &st) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to statfs %s", path);
        return nullptr;
    }
    const uint64_t blockSize = static_cast<uint64_t>(st.f_bsize);
    record->ullFreeBytes = static_cast<uint64_t>(st.f_bavail) * blockSize;
    record->ullTotalBytes = static_cast<uint64_t>(st.f_blocks) * blockSize;
    record->ullFreeInodes = static_cast<uint64_t>(st.f_ffree);
    record->ullInodes = static_cast<uint64_t>(st.f_files);

    if (!type) type = TypeByMagic(static_cast<uint32_t>(st.f_type));
    // An unknown type, like a failed statfs, leaves failedAlloc false.
    if (!type) return nullptr;
    record->fsType = *type;
    return record;
}

}  // namespace

int FSIInfoGetAll(FILE* pTable, const KWORSZLIST* pPaths, FS_INFO*** prgpFSInfo) {
    *prgpFSInfo = nullptr;
    RecordSlots slots(static_cast<size_t>(pPaths->nItem < 0 ? 0 : pPaths->nItem));
    const SlotIndex index(pPaths);
    if (!slots || !index) {
        KWOR_SYSLOG(LOG_ERR, "Failed to calloc for FS_INFO pointer array");
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int count = 0;
    // Each search starts at the slot filled last, so when one path is requested several times,
    // repeated mount entries fill the matching slots in order.
    size_t lastMatch = 0;
    bool failedAlloc = false;
    ForEachMount(pTable, [&](const mntent& entry) {
        const long slot = index.Find(slots, lastMatch, entry.mnt_dir);
        if (slot < 0) return true;
        lastMatch = static_cast<size_t>(slot);
        HeapPtr<FS_INFO> record = MakeRecord(pPaths->rgszItem[slot], entry, failedAlloc);
        // An unusable entry leaves its slot empty, so a later entry for the same mount point can
        // still fill it. Only an allocation failure stops the walk.
        if (!record) return !failedAlloc;
        slots[lastMatch] = record.release();
        ++count;
        return true;
    });
    // The records made so far are freed with RecordSlots, and *prgpFSInfo stays nullptr.
    if (failedAlloc) return -1;
    *prgpFSInfo = slots.Release();
    // Example: three paths of which two are mounted gives 2, and the array holds nullptr in the
    // third path's slot.
    return count;
}

int FSInfoGetAll(const KWORSZLIST* pPaths, FS_INFO*** prgpFSInfo) {
    if (pPaths == nullptr || prgpFSInfo == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "null input found in FSInfoGetAll()");
        // The array pointer is cleared whenever it can be, so callers can free it without
        // checking.
        if (prgpFSInfo != nullptr) *prgpFSInfo = nullptr;
        return -1;
    }
    MountTablePtr table = OpenMountTable();
    if (!table) {
        KWOR_SYSLOG(LOG_ERR, "Failed to open /proc/mounts, errno=%m");
        *prgpFSInfo = nullptr;
        return -1;
    }
    return FSIInfoGetAll(table.get(), pPaths, prgpFSInfo);
}

int ZELMFSInfoGet(const char* szPath, FS_INFO** ppFSInfo) {
    if (szPath == nullptr || ppFSInfo == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameter");
        return -1;
    }
    platform::SzListPtr paths(KWORCSzListAlloc(1024));
    // If building the list fails, paths is emptied, and FSInfoGetAll rejects the null list and
    // returns -1.
    if (paths && KWORCSzListAppend(paths.Address(), szPath) < 0) paths.Reset();
    FS_INFO** slots = nullptr;
    const int result = FSInfoGetAll(paths.Get(), &slots);
    HeapPtr<FS_INFO*> array(slots);
    if (!array) {
        KWOR_SYSLOG(LOG_ERR, "FSInfoGetAll(): rgpFSInfo is NULL");
        return result;
    }
    *ppFSInfo = array.get()[0];
    return result;
}

// A record is one calloc block with fixed-size fields, so a single free releases it.
void FSInfoFree(FS_INFO* pFSInfo) {
    std::free(pFSInfo);
}
