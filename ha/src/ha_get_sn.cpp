/*
 * Gives the plain or custom HA serial number from the configuration. When the key cannot be read,
 * it falls back to the kernel's serial file, and either source is handed on only if it fits whole.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ha/conf.h"
#include "ha/ha.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "ha_get_sn";
constexpr char kKernelSerial[] = "/proc/sys/kernel/zelm_serial";
constexpr char kKernelCustomSerial[] = "/proc/sys/kernel/zelm_custom_serial";
constexpr size_t kKernelSerialSize = 36;

// The kernel's serial without its line feed; false when it cannot be read.
bool ReadKernelSerial(const char* path, char (&serial)[kKernelSerialSize]) {
    platform_detail::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    // At most 36 bytes are read. The buffer was zeroed, so a short read is already terminated, and
    // the last byte is forced to NUL, leaving at most 35 characters.
    if (!fd || read(fd.get(), serial, sizeof serial) < 0) return false;
    serial[sizeof serial - 1] = '\0';
    const size_t length = std::strlen(serial);
    // Example: "ABC123\n" becomes "ABC123"; an empty read stays empty.
    if (length > 0 && serial[length - 1] == '\n') serial[length - 1] = '\0';
    return true;
}

// A serial that does not fit is never handed on cut: the caller gets an
// empty string and ERR_BAD_PARAMETER.
int Deliver(const char* serial, char* out, unsigned len) {
    const size_t length = std::strlen(serial);
    // The serial and its NUL must both fit: a 10-character serial needs len of at least 11.
    if (length < len) {
        std::memcpy(out, serial, length + 1);
    } else {
        std::memset(out, 0, len);
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
    }
    // Also returns 0 when the serial did not fit; only the empty output and the error code show
    // it.
    return 0;
}

}  // namespace

int HAGetSn(int custom, char* out, unsigned len) {
    ha::PriorityBoost boost;
    if (out == nullptr || len == 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    char value[kHAConfValueSize] = {};
    if (HAConfGet(custom != 0 ? HA_CONF_HA_SN_CUSTOM : HA_CONF_HA_SN, 0, value, sizeof value) == 0) {
        return Deliver(value, out, len);
    }
    // The conf failure is logged as an error even when the kernel file then supplies the serial.
    HA_LOG(LOG_ERR, "Failed to get HA serial number from conf.");
    char serial[kKernelSerialSize] = {};
    if (!ReadKernelSerial(custom != 0 ? kKernelCustomSerial : kKernelSerial, serial)) {
        HA_LOG(LOG_ERR, "Failed to get serial number");
        return -1;
    }
    return Deliver(serial, out, len);
}
