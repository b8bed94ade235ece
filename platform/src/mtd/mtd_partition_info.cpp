/*
 * Reads a FIS directory from an MTD device one record at a time until a record whose name starts
 * with byte 0xFF, either only counting the records or also copying them into a caller buffer. It
 * returns the record count and reports the directory length in bytes through pcbDirectory.
 */
#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "mtd/mtd_device.h"
#include "proc_retry.h"

using platform_detail::UniqueFd;

namespace {

// The directory's length in bytes is reported as an int.
constexpr int kMaxRecords = INT_MAX / static_cast<int>(sizeof(MTD_FIS_ENTRY));

bool EndsDirectory(const MTD_FIS_ENTRY& record) {
    return static_cast<unsigned char>(record.szName[0]) == 0xFF;
}

}  // namespace

int ZELMMTDGetPartitionInfo(const char* szDevice, MTD_FIS_ENTRY* pEntries, int cbEntries, int* pcbDirectory) {
    // Only two forms are accepted: a NULL buffer with size 0 (count only) or a buffer with a
    // positive size; any other combination is a parameter error.
    const bool countOnly = pEntries == nullptr && cbEntries == 0;
    const bool copy = pEntries != nullptr && cbEntries > 0;
    if (szDevice == nullptr || pcbDirectory == nullptr || (!countOnly && !copy)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    int count = 0;
    for (;;) {
        MTD_FIS_ENTRY record{};
        // KWORCProcRead's read, whose errno it would hide by restoring the caller's.
        int readErrno = 0;
        // A short read fails the call just as an error does, including the device ending before
        // the marker.
        if (platform_detail::ReadRetryingInterrupted(fd.get(), &record, sizeof(record), &readErrno) !=
            static_cast<ssize_t>(sizeof(record))) {
            syslog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", __func__, __LINE__, szDevice, readErrno);
            return -1;
        }
        if (EndsDirectory(record)) break;
        // Beyond this the length would not fit its int: no caller could hold it.
        if (count == kMaxRecords) {
            syslog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
            return -1;
        }
        ++count;
        if (!copy) continue;
        // The end marker is never copied; a buffer the size of two records holds two, and a third
        // record before the marker fails the call with the first two already copied and
        // pcbDirectory untouched.
        if (static_cast<long long>(count) * sizeof(record) > static_cast<unsigned long long>(cbEntries)) {
            syslog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
            return -1;
        }
        std::memcpy(&pEntries[count - 1], &record, sizeof(record));
    }
    *pcbDirectory = count * static_cast<int>(sizeof(MTD_FIS_ENTRY));
    return count;
}
