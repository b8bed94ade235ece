// Free room of a mounted volume set to the block: a filler file allocated
// with fallocate until statvfs reports exactly the room asked for (as seen
// by unprivileged writers: available blocks times fragment size).
#pragma once

#include <cstdint>
#include <string>

namespace sim {

inline constexpr char kFillerName[] = ".sim-filler";

// Room in KB available below `mountPoint`, or nothing on failure.
bool FreeKB(const std::string& mountPoint, uint64_t* freeKB);

// Removes the fillers of an earlier call, then fills `mountPoint` so that exactly `freeKB` stay available (a multiple of
// the block size in KB is exact; other values are rounded down to a block).
// "" or what went wrong (also when there is less room than asked already).
std::string SetFreeKB(const std::string& mountPoint, uint64_t freeKB);

}  // namespace sim
