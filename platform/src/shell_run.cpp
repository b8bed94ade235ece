/*
 * Formats a quoted command into the caller's buffer and runs it with std::system; formatting
 * failure returns -1.
 */
#include <cstdlib>

#include "platform/shell.h"
#include "proc_child.h"

int KWORIShellRun(char* szBuf, size_t cbBuf, const char* szTemplate, std::initializer_list<KWORShellValue> values) {
    if (KWORIShellFormat(szBuf, cbBuf, szTemplate, values) < 0) return -1;
    const platform_detail::ChildStatusKept statusKept;
    return std::system(szBuf);
}
