/*
 * Writes whole files through a temporary sibling and a rename, puts a file, a directory or nothing
 * at a path, and edits single keys of key=value files. Every change, a single key included,
 * rewrites the whole file through WriteFile.
 */
#include "sim/appliance/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sim {
namespace {

namespace fs = std::filesystem;

std::string MakeParent(const std::string& path) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    // An existing folder is not an error; only a failure to create a missing one is reported.
    return error ? "cannot create the folder of " + path + ": " + error.message() : "";
}

// The key of a "key = value" line, blanks around it dropped.
std::string KeyOf(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return "";
    const std::string field = line.substr(0, equals);
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // Example: "  runha = yes" gives "runha"; a line without '=' or with only blanks before it
    // gives "".
    return field.substr(first, field.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string WriteFile(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return "cannot write " + temp;
    }
    std::error_code ec;
    // The rename replaces path in one step; when it fails, "<path>.new" stays behind.
    fs::rename(temp, path, ec);
    return ec ? "cannot replace " + path + ": " + ec.message() : "";
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string PlaceFile(const std::string& path, const FileSpec& spec) {
    std::error_code error;
    // Removing first lets a directory take a file's place and the reverse; a path that does not
    // exist is not an error.
    fs::remove_all(path, error);
    if (error) return "cannot remove " + path + ": " + error.message();
    if (spec.kind == FileSpec::Kind::kAbsent) return "";
    if (std::string made = MakeParent(path); !made.empty()) return made;
    if (spec.kind == FileSpec::Kind::kDirectory) {
        fs::create_directory(path, error);
        return error ? "cannot create " + path + ": " + error.message() : "";
    }
    return WriteFile(path, spec.text);
}

std::string SetConfKey(const std::string& path, const std::string& key, const std::optional<std::string>& value) {
    std::ostringstream kept;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            // Every line with this key is dropped, duplicates included, so the new value ends up
            // once, at the end of the file; a missing file reads as empty.
            if (KeyOf(line) != key) kept << line << '\n';
        }
    }
    if (value) kept << key << '=' << *value << '\n';
    if (std::string made = MakeParent(path); !made.empty()) return made;
    return WriteFile(path, kept.str());
}

std::string SetConfKeys(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [key, value] : keys) {
        if (std::string error = SetConfKey(path, key, value); !error.empty()) return error;
    }
    return "";
}

}  // namespace sim
