// Per-thread error state of the platform library, its code table, the
// one-line log appender, and the two idioms every source file uses to record
// a failure and to log with its source name and line.
#pragma once

#include <syslog.h>

#include <cstdint>

// Error codes: 16-bit values with a zero low byte, kept in a 32-bit field.
enum : int32_t {
    ERR_NONE = 0x0000,
    ERR_BUFFER_TOO_SMALL = 0x0100,
    ERR_OUT_OF_MEMORY = 0x0200,
    ERR_LOCK_FAILED = 0x0400,
    ERR_UNLOCK_FAILED = 0x0500,
    ERR_FILE_NOT_FOUND = 0x0700,
    ERR_EXISTS_NOT_DIR = 0x0800,
    ERR_OPEN_FAILED = 0x0900,
    ERR_READ_FAILED = 0x0A00,
    ERR_WRITE_FAILED = 0x0B00,
    ERR_BAD_PARAMETER = 0x0D00,
    ERR_KEY_NOT_FOUND = 0x2000,
    ERR_SEEK_FAILED = 0x2600,        // returned by the checksum verifier, never stored
    ERR_STAT_FAILED = 0x2700,
    ERR_RENAME_FAILED = 0x2800,
    ERR_CHILD_FAILED = 0x2A00,
    ERR_CKSUM_NO_DIR = 0x3100,       // returned by the checksum verifier, never stored
    ERR_CKSUM_BAD_OFFSET = 0x3200,   // returned by the checksum verifier, never stored
    ERR_CKSUM_MISMATCH = 0x3800,     // returned by the checksum verifier, never stored
    ERR_MKDIR_FAILED = 0x3C00,
    ERR_BAD_SERVICE_CONFIG = 0x4000,
    ERR_UNICODE = 0x8000,
    ERR_SYSCALL_FAILED = 0x8100,
    ERR_VOLUME_INFO = 0x8300,
    ERR_FORK_FAILED = 0x9700,
    ERR_PATH_NOT_DIR = 0xA100,
    ERR_JOIN_TOO_LONG = 0xBF00,
    ERR_UNKNOWN_IF_TYPE = 0xD900,
    ERR_PCLOSE_FAILED = 0xE300,
    ERR_VOLUME_TABLE = 0xF100,
};

// Stores code, source name and line for the calling thread. Leaves errno alone.
void KWORCErrSet(int code, const char* file, int line);
int KWORCErrGet();
const char* KWORCErrFileGet();  // NULL until the thread records an error
int KWORCErrLineGet();

// Appends szText and a newline to szPath (created when missing). 0 or -1.
int KWORCErrLogSet(const char* szPath, const char* szText);

// Every source file that records errors or logs defines its own name once:
//     namespace { constexpr char kSourceName[] = "list_insert"; }
// and then uses these two idioms, so log lines and the error state carry the
// short name rather than the build's full path.
#define KWOR_ERR_SET(code) KWORCErrSet((code), kSourceName, __LINE__)
#define KWOR_SYSLOG(priority, fmt, ...) \
    syslog((priority), "%s:%d " fmt, kSourceName, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Argument checks of the storage and service functions: one error-level line
// naming the failed condition and a value, then ERR_BAD_PARAMETER.
#define KWOR_BAD_ARGUMENT(conditionText, value)                                                      \
    do {                                                                                            \
        KWOR_SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", (conditionText), static_cast<int>(value)); \
        KWOR_ERR_SET(ERR_BAD_PARAMETER);                                                            \
    } while (0)
