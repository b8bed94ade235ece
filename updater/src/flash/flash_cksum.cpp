#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "flash/flash_internal.h"
#include "platform/errors.h"
#include "platform/shell.h"

namespace {

constexpr char kSourceName[] = "updater";
constexpr char kCksumProgram[] = "/usr/bin/cksum";
constexpr size_t kWordSize = 16;  // the callers' buffers

struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// Reads the next blank-separated word into szOut (kWordSize bytes) when it
// fits there; otherwise szOut keeps what it held. errno is the stream's own
// afterwards (0 when the output merely lacked the word), for the log line.
bool ReadWord(FILE* pipe, char* szOut) {
    char word[256];
    errno = 0;
    if (std::fscanf(pipe, "%255s", word) != 1 || std::strlen(word) >= kWordSize) return false;
    std::memcpy(szOut, word, std::strlen(word) + 1);
    return true;
}

}  // namespace

int UPDTGetCksum(const char* szPath, char* szCrc, char* szSize) {
    char szCmd[updater_flash::kCommandSize];
    std::unique_ptr<FILE, PipeCloser> pipe;
    if (szPath != nullptr && szCrc != nullptr && szSize != nullptr &&
        KWORCShellFormat(szCmd, sizeof(szCmd), "%s %s", kCksumProgram, szPath) >= 0) {
        pipe.reset(popen(szCmd, "r"));
    }
    if (!pipe) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", updater_flash::Printable(szPath));
        return -1;
    }
    if (!ReadWord(pipe.get(), szCrc)) KWOR_SYSLOG(LOG_ERR, "Fail to get checksum, err=%m");
    if (!ReadWord(pipe.get(), szSize)) KWOR_SYSLOG(LOG_ERR, "Fail to get file size, err=%m");
    return 0;
}
