/*
 * Reads the volume table file line by line into a chain of calloc'd rows. Each line must split on
 * blanks into exactly six columns whose device and mount point fit their fields. A known location
 * is required, while an unknown container becomes VOLUME_CNR_OTHER. The caller's filter then
 * drops, keeps, keeps and stops, or aborts for each row. Kept rows are prepended, so the chain
 * comes back in reverse file order.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "line_reader.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"
#include "platform/heap_ptr.h"
#include "platform/keyvalue.h"
#include "platform/strutil.h"
#include "platform/szlist.h"
#include "platform/volume.h"
#include "volume_chain.h"

namespace {
constexpr char kSourceName[] = "volume_table_enum";

using platform_detail::HeapPtr;

constexpr char kVolumeTablePath[] = "/run/zelmstorage/volumetab";
constexpr char kColumnSeparators[] = " \t\n";
constexpr int kListBytes = 512;

// The column order within a line; kColumnCount is the exact number of columns a row must have.
enum Column { kDev, kMountPoint, kStatus, kTask, kLocation, kContainer, kColumnCount };

struct NamedValue {
    std::string_view text;
    int value;
};

constexpr NamedValue kLocations[] = {
    {"loc-internal", VOLUME_LOC_INTERNAL},
    {"loc-eunit", VOLUME_LOC_EUNIT},
    {"loc-usb", VOLUME_LOC_USB},
    {"loc-esata", VOLUME_LOC_ESATA},
};

constexpr NamedValue kContainers[] = {
    {"cnr-cross", VOLUME_CNR_CROSS},
    {"cnr-internal", VOLUME_CNR_INTERNAL},
    {"cnr-eunit", VOLUME_CNR_EUNIT},
};

// Linear search by exact text; a name not in the table yields `otherwise`.
int ValueOf(std::string_view text, const auto& table, int otherwise) {
    for (const NamedValue& entry : table) {
        if (entry.text == text) return entry.value;
    }
    return otherwise;
}

using RowPtr = HeapPtr<VOLUME_TABLE_ROW>;

// The row's paths fit their fields whole, or the row is not one: a path cut
// to fit would name another volume.
bool HasRowFormat(const KWORSZLIST* columns) {
    // A line with more or fewer than six columns is not a row.
    if (columns->nItem != kColumnCount) return false;
    return std::strlen(columns->rgszItem[kDev]) < sizeof(VOLUME_TABLE_ROW::szDev) &&
           std::strlen(columns->rgszItem[kMountPoint]) < sizeof(VOLUME_TABLE_ROW::szMountPoint);
}

// The row of a line of six columns, or empty (logged) when its location is unknown.
RowPtr ParseRow(const KWORSZLIST* columns, const std::string& line) {
    RowPtr row(static_cast<VOLUME_TABLE_ROW*>(std::calloc(1, sizeof(VOLUME_TABLE_ROW))));
    if (!row) {
        KWOR_SYSLOG(LOG_DEBUG, "calloc failed. %m");
        return nullptr;
    }
    const char* const* column = columns->rgszItem;
    // HasRowFormat has already checked the lengths, so these copies are never cut.
    std::snprintf(row->szDev, sizeof row->szDev, "%s", column[kDev]);
    std::snprintf(row->szMountPoint, sizeof row->szMountPoint, "%s", column[kMountPoint]);
    // Any status other than "crashed", and any task other than "building", counts as the "not"
    // value.
    row->crashed = std::string_view(column[kStatus]) == "crashed" ? VOLUME_CRASHED : VOLUME_NOT_CRASHED;
    row->building = std::string_view(column[kTask]) == "building" ? VOLUME_BUILDING : VOLUME_NOT_BUILDING;
    row->container = ValueOf(column[kContainer], kContainers, VOLUME_CNR_OTHER);
    // 0 marks an unknown location name, and such a row is refused.
    row->location = ValueOf(column[kLocation], kLocations, 0);
    if (row->location == 0) {
        KWOR_SYSLOG(LOG_DEBUG, "Invalid location [%s] in volumetab column", column[kLocation]);
        KWOR_ERR_SET(ERR_VOLUME_TABLE);
        KWOR_SYSLOG(LOG_DEBUG, "Fail to parse volume table column from [%s]", line.c_str());
        return nullptr;
    }
    return row;
}

}  // namespace

void ZELMVolumeTableListFree(VOLUME_TABLE_ROW* pRows) {
    platform_detail::FreeChain(pRows);
}

int ZELMVolumeTableEnum(VOLUME_TABLE_ROW** ppRows, const VOLUME_TABLE_FILTER* pFilter) {
    if (ppRows == nullptr || pFilter == nullptr || pFilter->pfnCallback == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "Bad parameters");
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // A missing table counts as success with no rows, and *ppRows is left untouched.
    if (KWORCFileExist(kVolumeTablePath) != 1) return 0;
    platform::SzListPtr columns(KWORCSzListAlloc(kListBytes));
    if (!columns) return -1;
    // Every line is judged whole, however long: a piece of a long line
    // judged alone could pass for a row of its own.
    platform_detail::FilePtr table = platform_detail::OpenFile(kVolumeTablePath, "r");
    if (!table) {
        KWOR_SYSLOG(LOG_DEBUG, "Fail to open [%s]", kVolumeTablePath);
        return -1;
    }
    platform::VolumeTableRowsPtr kept;
    platform_detail::LineReader lines(table.get());
    while (lines.Next()) {
        const std::string line(lines.Text());
        KWORCSzListClear(columns.Get());
        // Lines that fail to split or have the wrong shape are logged and skipped, not treated as
        // errors.
        if (KWORCStrTok(line.c_str(), kColumnSeparators, columns.Address()) < 0 || !HasRowFormat(columns.Get())) {
            KWOR_SYSLOG(LOG_DEBUG, "Wrong volume table row format [%s]", line.c_str());
            continue;
        }
        RowPtr row = ParseRow(columns.Get(), line);
        if (!row) continue;
        // The filter sees each parsed row before it joins the chain; dropped rows go no further.
        const int verdict = pFilter->pfnCallback(row.get(), pFilter->pUserData);
        if (verdict == VOLUME_FILTER_DROP) continue;
        // Abort makes the whole call fail; rows kept so far are not handed out.
        if (verdict == VOLUME_FILTER_ABORT) return -1;
        row->pNext = kept.release();
        kept.reset(row.release());
        if (verdict == VOLUME_FILTER_KEEP_AND_STOP) break;
    }
    // A read failure after the loop fails the call, even if rows were kept.
    if (lines.Failed()) {
        KWOR_SYSLOG(LOG_DEBUG, "Fail to open [%s]", kVolumeTablePath);
        return -1;
    }
    *ppRows = kept.release();
    // On success *ppRows is replaced, not appended to; when every row is dropped it becomes
    // nullptr.
    return 0;
}
