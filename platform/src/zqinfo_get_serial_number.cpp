/*
 * Copies the machine's serial number or custom serial number from its kernel file into a caller's
 * buffer, choosing the file by looking the kind up in a two-entry table.
 */
#include <string>

#include "platform/errors.h"
#include "platform/serial.h"
#include "serial_file.h"

namespace {
constexpr char kSourceName[] = "zqinfo_get_serial_number";

struct SerialSource {
    int which;
    const char* path;
};

constexpr SerialSource kSerialSources[] = {
    {ZELM_SERIAL_NUMBER, "/proc/sys/kernel/zelm_serial"},
    {ZELM_SERIAL_NUMBER_CUSTOM, "/proc/sys/kernel/zelm_custom_serial"},
};

// Linear search of the table; nullptr for a kind it does not hold.
const char* SourcePath(int which) {
    for (const SerialSource& source : kSerialSources) {
        if (source.which == which) return source.path;
    }
    return nullptr;
}
}  // namespace

int ZELMSerialNumberRead(char* szSerial, int cbSize, int which) {
    if (szSerial == nullptr || cbSize <= 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const char* path = SourcePath(which);
    // An unknown kind, like a failed read below, gives -1 without recording an error code.
    if (path == nullptr) return -1;
    std::string value;
    if (platform_detail::ReadSerialFile(path, value) != platform_detail::SerialRead::kOk) return -1;
    // A serial cut to fit would be another machine's: the caller gets none.
    if (!platform_detail::CopySerial(value, szSerial, cbSize)) KWOR_ERR_SET(ERR_BAD_PARAMETER);
    // Returns 0 whether or not the copy fitted; only the recorded error tells the two apart.
    return 0;
}

int ZELMSerialNumberGet(char* szSerial, int cbSize) {
    return ZELMSerialNumberRead(szSerial, cbSize, ZELM_SERIAL_NUMBER);
}

int ZELMCustomSerialNumberGet(char* szSerial, int cbSize) {
    return ZELMSerialNumberRead(szSerial, cbSize, ZELM_SERIAL_NUMBER_CUSTOM);
}
