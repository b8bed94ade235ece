/*
 * Opens the BIOS device for reading and writing, closed on exec.
 */
#include <fcntl.h>

#include "platform/bios.h"

namespace {
constexpr char kBiosDevice[] = "/dev/zelmbios";
}

int ZELMBiosOpen() {
    // The descriptor for the caller to close, or -1 with errno set.
    return open(kBiosDevice, O_RDWR | O_CLOEXEC);
}
