// Whole-file access for the appliance builders.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sim {

// Replaces `path` with `bytes` (through "<path>.new" and a rename, so
// programs reading it see the old or the new content). "" or what went wrong.
std::string WriteFile(const std::string& path, const std::string& bytes);

// The file's bytes, or "" when it cannot be read.
std::string ReadWhole(const std::string& path);

// Sets keys of a key=value file: the first "key=" line of each is replaced,
// later ones dropped, missing ones appended; other lines stay. The file and
// its folder are created when missing. "" or what went wrong.
std::string SetConfKeys(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace sim
