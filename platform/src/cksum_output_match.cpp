#include <fcntl.h>

#include "cksum_list_line.h"
#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/shared_path.h"

using namespace platform_detail;

int ZELMCksumOutputMatch(const char* szCrc, const char* szSize) {
    if (szCrc == nullptr || szSize == nullptr) return ERR_BAD_PARAMETER;
    // A fixed name in a shared directory: only a file of ours holds the
    // program's output; one planted there could claim any checksum.
    const platform::SharedFileHandle scratch = platform::OpenSharedFile(kCksumScratchFile, O_RDONLY);
    if (scratch.state != platform::SharedFile::kTrusted) return ERR_OPEN_FAILED;
    return cksum::MatchOutput(scratch.fd.get(), szCrc, szSize);
}
