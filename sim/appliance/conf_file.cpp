/*
 * Writes configuration and fixture files. PlaceFile replaces whatever sits at a path, a file or a
 * whole tree, with nothing, an empty directory or given text. SetConfKey rewrites a "key=value"
 * file with one key set or removed. Parent directories are created as needed, and each returns ""
 * or what went wrong.
 */
#include "sim/appliance/conf_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sim {
namespace {

namespace fs = std::filesystem;

std::string WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return "cannot write " + path;
    return "";
}

// The key of a "key = value" line, blanks around it dropped.
std::string KeyOf(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return "";
    const std::string field = line.substr(0, equals);
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // Example: "  role = 3" gives "role"; a line without "=", or with only blanks before it, gives
    // "".
    return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string PlaceFile(const std::string& path, const FileSpec& spec) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return "cannot remove " + path + ": " + error.message();
    if (spec.kind == FileSpec::Kind::kAbsent) return "";
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) return "cannot create the folder of " + path + ": " + error.message();
    if (spec.kind == FileSpec::Kind::kDirectory) {
        fs::create_directory(path, error);
        return error ? "cannot create " + path + ": " + error.message() : "";
    }
    return WriteWhole(path, spec.text);
}

std::string SetConfKey(const std::string& path, const std::string& key, const std::optional<std::string>& value) {
    std::ostringstream kept;
    {
        // A missing file reads as empty, so the key becomes its only line.
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            // Every line carrying the key is dropped, duplicates included, and the new line goes
            // at the end.
            if (KeyOf(line) != key) kept << line << '\n';
        }
    }
    if (value) kept << key << '=' << *value << '\n';
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) return "cannot create the folder of " + path + ": " + error.message();
    return WriteWhole(path, kept.str());
}

}  // namespace sim
