// Writing a whole buffer to a descriptor, which write(2) alone does not
// promise: it may take part of it, or be interrupted.
#pragma once

#include <string_view>

namespace platform_detail {

// Writes again after a short or interrupted write until every byte is out.
// False when a write failed (errno says why; EIO for one that took nothing).
bool WriteAll(int fd, std::string_view data);

}  // namespace platform_detail
