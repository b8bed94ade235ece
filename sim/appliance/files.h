// Small file helpers of the appliance builders: whole files, directories in
// the place of files, and single keys of key=value files.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// The first of several steps' results that is not "" (every step has run:
// the arguments are evaluated first), or "".
inline std::string FirstError(std::initializer_list<std::string> results) {
    for (const std::string& result : results) {
        if (!result.empty()) return result;
    }
    return "";
}

// Replaces `path` with `bytes` (through "<path>.new" and a rename, so
// programs reading it see the old or the new content). "" or what went wrong.
std::string WriteFile(const std::string& path, const std::string& bytes);

// The file's bytes, or "" when it cannot be read.
std::string ReadWhole(const std::string& path);

// What lies at a fixed path of the appliance.
struct FileSpec {
    enum class Kind { kAbsent, kText, kDirectory };
    Kind kind = Kind::kAbsent;
    std::string text;

    static FileSpec Absent() { return {}; }
    static FileSpec Text(std::string content) { return {Kind::kText, std::move(content)}; }
    static FileSpec Directory() { return {Kind::kDirectory, ""}; }
};

// Makes `path` what `spec` says, replacing what was there and creating the
// parent directories. "" or what went wrong.
std::string PlaceFile(const std::string& path, const FileSpec& spec);

// Sets `key` to `value` in the key=value file at `path` (created with its
// folder when missing): its lines are dropped and "key=value" is appended;
// nullopt only drops them. Other lines stay. "" or what went wrong.
std::string SetConfKey(const std::string& path, const std::string& key, const std::optional<std::string>& value);

// SetConfKey for each pair in turn; stops at the first failure.
std::string SetConfKeys(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace sim
