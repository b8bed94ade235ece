/*
 * Returns 1 only for an existing regular file, links followed, and 0 otherwise.
 */
#include <sys/stat.h>

#include "platform/keyvalue.h"

int KWORCFileExist(const char* szPath) {
    struct stat st;
    return szPath != nullptr && stat(szPath, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
