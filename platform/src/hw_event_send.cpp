#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/bios.h"
#include "platform/proc.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kUart2[] = "/dev/ttyS1";

int SendByIoctl(int code, int length, const void* data) {
    ZELMBIOS_EVENT event{};
    event.code = code;
    event.length = length;
    // The caller's length bounds the copy: data need not hold a NUL.
    const size_t limit = static_cast<size_t>(length) < kBiosEventDataMax ? static_cast<size_t>(length)
                                                                          : kBiosEventDataMax;
    if (limit > 0) {
        const void* nul = std::memchr(data, '\0', limit);
        std::memcpy(event.data, data, nul != nullptr ? static_cast<const char*>(nul) - static_cast<const char*>(data)
                                                     : limit);
    }
    const platform_detail::UniqueFd bios(ZELMBiosOpen());
    if (!bios) return -1;
    return ioctl(bios.get(), ZELMBIOS_IOCTL_EVENT, &event);
}

const ZELM_UART2_EVENT_CODE* Uart2CodeOf(int code) {
    for (const auto& row : ZELM_UART2_EVENT_CODES) {
        if ((code & row.mask) == row.code) return &row;
    }
    return nullptr;
}

int SendByUart2(int code) {
    const ZELM_UART2_EVENT_CODE* row = Uart2CodeOf(code);
    // One NUL byte for a code of no row.
    const std::string_view bytes = row != nullptr ? std::string_view(row->bytes) : std::string_view("", 1);
    if (row != nullptr && row->pauseUs > 0) usleep(row->pauseUs);
    // Opened without waiting for carrier, which a port with modem lines
    // may never raise; writes block again once the modem lines are ignored.
    const platform_detail::UniqueFd port(open(kUart2, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port) {
        const int error = errno;
        syslog(LOG_ERR, "open uart2 error, error=(%d)%s", error, std::strerror(error));
        return -1;
    }
    if (KWORIUart2Config(port.get()) != 0) return -1;
    const int flags = fcntl(port.get(), F_GETFL);
    if (flags < 0 || fcntl(port.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    // Every byte or a failure: a code cut short means another code. The
    // write keeps errno as it was, so the line carries the last reason known.
    if (KWORCProcWrite(port.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        const int error = errno;
        syslog(LOG_ERR, "write to uart2 error, error=(%d)%s", error, std::strerror(error));
        return -1;
    }
    return 0;
}

}  // namespace

int ZELMHwEventSend(int code, int length, const void* data) {
    if (length != 0 && data == nullptr) return -1;
    if (length < 0) return 0;
    return KWORIIsSupportUart2() == 0 ? SendByIoctl(code, length, data) : SendByUart2(code);
}
