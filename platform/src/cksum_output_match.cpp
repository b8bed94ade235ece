#include <fcntl.h>
#include <sys/stat.h>

#include "cksum_list_line.h"
#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

using namespace platform_detail;

int ZELMCksumOutputMatch(const char* szCrc, const char* szSize) {
    if (szCrc == nullptr || szSize == nullptr) return ERR_BAD_PARAMETER;
    // A fixed name in a shared directory: a link or a FIFO planted there is
    // not the program's output.
    UniqueFd fd(open(kCksumScratchFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERR_OPEN_FAILED;
    return cksum::MatchOutput(fd.get(), szCrc, szSize);
}
