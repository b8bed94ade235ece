// The serial getters' shared steps: reading a serial source and handing its
// value to the caller's buffer.
#pragma once

#include <string>
#include <string_view>

namespace platform_detail {

enum class SerialRead { kOk, kOpenFailed, kReadFailed };

// The source's first 35 bytes at most, up to the first zero byte, without
// one trailing newline, into `value`.
SerialRead ReadSerialFile(const char* path, std::string& value);

// Copies `value` into szSerial when it fits (true); otherwise fills all
// cbSize bytes with zeros (false). cbSize must be positive.
bool CopySerial(std::string_view value, char* szSerial, int cbSize);

}  // namespace platform_detail
