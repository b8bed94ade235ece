#include "sim/appliance/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {
namespace fs = std::filesystem;

std::string WriteFile(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return "cannot write " + temp;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    return ec ? "cannot replace " + path + ": " + ec.message() : "";
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SetConfKeys(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<bool> written(keys.size(), false);
    std::string out;
    std::istringstream in(ReadWhole(path));
    for (std::string line; std::getline(in, line);) {
        size_t index = keys.size();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (line.starts_with(keys[i].first + "=")) index = i;
        }
        if (index == keys.size()) {
            out += line + "\n";
        } else if (!written[index]) {
            out += keys[index].first + "=" + keys[index].second + "\n";
            written[index] = true;
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!written[i]) out += keys[i].first + "=" + keys[i].second + "\n";
    }
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return "cannot make the folder of " + path + ": " + ec.message();
    return WriteFile(path, out);
}

}  // namespace sim
