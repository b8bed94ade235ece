/*
 * Copies the serial number stored in /usr/zelm/etc/zelmdvyx/serial into a caller's buffer. It
 * returns -1 and records an error code for a NULL buffer, a size of 0 or less, or a file that
 * cannot be opened or read.
 */
#include <string>

#include "platform/errors.h"
#include "platform/serial.h"
#include "serial_file.h"

namespace {
constexpr char kSourceName[] = "zelmdvyx_get_serial_number";

constexpr char kDvyxSerialPath[] = "/usr/zelm/etc/zelmdvyx/serial";
}  // namespace

int ZELMIsDvyx() {
    return 0;
}

int ZELMDvyxSerialNumberGet(char* szSerial, int cbSize) {
    if (szSerial == nullptr) {
        KWOR_BAD_ARGUMENT("((void *)0) != szSerial", 0);
        return -1;
    }
    if (cbSize <= 0) {
        KWOR_BAD_ARGUMENT("0 < cbSize", 0);
        return -1;
    }
    std::string value;
    switch (platform_detail::ReadSerialFile(kDvyxSerialPath, value)) {
        case platform_detail::SerialRead::kOpenFailed: KWOR_ERR_SET(ERR_OPEN_FAILED); return -1;
        case platform_detail::SerialRead::kReadFailed: KWOR_ERR_SET(ERR_READ_FAILED); return -1;
        case platform_detail::SerialRead::kOk: break;
    }
    // A serial that CopySerial rejects records ERR_BAD_PARAMETER, yet the call still returns 0.
    if (!platform_detail::CopySerial(value, szSerial, cbSize)) KWOR_ERR_SET(ERR_BAD_PARAMETER);
    return 0;
}
