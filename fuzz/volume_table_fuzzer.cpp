// The volume table reader on arbitrary tables. Input: the table's content,
// enumerated with a filter that keeps every row.
//
// Besides memory safety it checks that every row's fields are terminated
// within their size, that states, locations and containers come only from
// their sets, that no line gives more than one row, and that every row's
// mount point is a column of the table.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/volume.h"

namespace {

using zelm::fuzz::Check;

constexpr char kTable[] = "/run/zelmstorage/volumetab";

int KeepAll(const VOLUME_TABLE_ROW*, void*) {
    return VOLUME_FILTER_KEEP;
}

bool IsOneOf(int value, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

size_t LinesOf(std::string_view content) {
    const size_t newlines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
    return newlines + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    mkdir("/run/zelmstorage", 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    zelm::fuzz::WriteFile(kTable, content);
    VOLUME_TABLE_ROW* raw = nullptr;
    const VOLUME_TABLE_FILTER filter{KeepAll, nullptr};
    Check(ZELMVolumeTableEnum(&raw, &filter) == 0, "a readable table always enumerates");
    const platform::VolumeTableRowsPtr rows(raw);
    size_t count = 0;
    for (const VOLUME_TABLE_ROW* row = rows.get(); row != nullptr; row = row->pNext) {
        ++count;
        Check(strnlen(row->szDev, sizeof row->szDev) < sizeof row->szDev, "device terminated");
        Check(strnlen(row->szMountPoint, sizeof row->szMountPoint) < sizeof row->szMountPoint,
              "mount point terminated");
        Check(row->szDev[0] != '\0' && row->szMountPoint[0] != '\0', "paths are columns, never empty");
        Check(content.find(row->szMountPoint) != std::string_view::npos, "the mount point is the table's");
        Check(IsOneOf(row->crashed, {VOLUME_CRASHED, VOLUME_NOT_CRASHED}), "crashed state");
        Check(IsOneOf(row->building, {VOLUME_BUILDING, VOLUME_NOT_BUILDING}), "building state");
        Check(IsOneOf(row->location, {VOLUME_LOC_INTERNAL, VOLUME_LOC_EUNIT, VOLUME_LOC_USB, VOLUME_LOC_ESATA}),
              "location bit");
        Check(IsOneOf(row->container, {VOLUME_CNR_CROSS, VOLUME_CNR_INTERNAL, VOLUME_CNR_EUNIT, VOLUME_CNR_OTHER}),
              "container");
    }
    Check(count <= LinesOf(content), "no line gives more than one row");
    return 0;
}
