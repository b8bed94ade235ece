/*
 * Checks a directory against its checksum list in non-strict mode, refusing a null or empty
 * directory name.
 */
#include "platform/cksum.h"
#include "platform/errors.h"

int ZELMCksumVerify(const char* szDir) {
    if (szDir == nullptr || szDir[0] == '\0') return ERR_CKSUM_NO_DIR;
    return ZELMCksumFileVerify(szDir, 0);
}
