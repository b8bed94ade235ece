#include <optional>

#include "ha/conf.h"
#include "ha/ha.h"
#include "platform/errors.h"
#include "platform/features.h"
#include "platform/serial.h"
#include "platform_ha/system_serial.h"

namespace {

constexpr char kSourceName[] = "zqinfo_get_serial_number";

// The answer when it is not the machine's own serial: a bad buffer, the
// pair's serial while high availability runs, or none on a dual-head system.
std::optional<int> SystemWideSerial(int custom, char* szSerial, int cbSize) {
    // The pair's reader takes an unsigned size: a negative one would become
    // a huge buffer.
    if (szSerial == nullptr || cbSize <= 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (HAIsRunning() == 1) return HAGetSn(custom, szSerial, static_cast<unsigned>(cbSize));
    if (KWORCConfSupportDualHead() == 1) return -1;
    return std::nullopt;
}

}  // namespace

int ZELMSystemSerialNumberGet(char* szSerial, int cbSize) {
    if (const auto result = SystemWideSerial(0, szSerial, cbSize)) return *result;
    if (ZELMIsDvyx() == 1) return ZELMDvyxSerialNumberGet(szSerial, cbSize);
    return ZELMSerialNumberRead(szSerial, cbSize, ZELM_SERIAL_NUMBER);
}

int ZELMSystemCustomSerialNumberGet(char* szSerial, int cbSize) {
    if (const auto result = SystemWideSerial(1, szSerial, cbSize)) return *result;
    return ZELMSerialNumberRead(szSerial, cbSize, ZELM_SERIAL_NUMBER_CUSTOM);
}
