// The kernel's mount table as the file-system functions walk it.
#pragma once

#include <mntent.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace platform_detail {

inline constexpr char kMountTable[] = "/proc/mounts";

struct MountTableCloser {
    void operator()(FILE* table) const noexcept { endmntent(table); }
};
using MountTablePtr = std::unique_ptr<FILE, MountTableCloser>;

// The table opened for reading (close-on-exec), or empty with errno set.
inline MountTablePtr OpenMountTable() {
    return MountTablePtr(setmntent(kMountTable, "re"));
}

// Calls visit(const mntent&) for every entry but the union-mount layers
// ("aufs"), with the table's octal escapes decoded; stops early when visit
// returns false. Returns false when stopped.
template <typename Visit>
bool ForEachMount(FILE* table, Visit&& visit) {
    mntent entry{};
    char buffer[4096];
    while (getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
        if (std::strcmp(entry.mnt_type, "aufs") == 0) continue;
        if (!visit(static_cast<const mntent&>(entry))) return false;
    }
    return true;
}

}  // namespace platform_detail
