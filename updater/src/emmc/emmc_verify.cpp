/*
 * Verifies the update directory's checksums: 0 when ZELMCksumVerify accepts them, otherwise -1
 * after logging.
 */
#include <syslog.h>

#include "platform/cksum.h"
#include "updater/emmc.h"

int ZELMBootVerifyPatch(const char* szDir) {
    if (ZELMCksumVerify(szDir) == 0) return 0;
    syslog(LOG_ERR, "%s(%d): fail to copy checksum file.", "ZELMBootVerifyPatch", __LINE__);
    return -1;
}
