// ZELMFSMkdirP on arbitrary relative paths in a scratch directory emptied
// per input, which starts with a file and a dangling link in the way. Input:
// one byte of options (replace, mode), then the path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/fs.h"

namespace {

using zelm::fuzz::Check;

constexpr char kScratch[] = "/tmp/fuzz_mkdir_p";

// Paths that would leave the scratch directory are not this target's business.
bool StaysInside(std::string_view path) {
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void ResetScratch() {
    std::filesystem::remove_all(kScratch);
    std::filesystem::create_directories(kScratch);
    zelm::fuzz::WriteFile(std::string(kScratch) + "/f", "in the way");
    Check(symlink("/tmp/fuzz_mkdir_p_nowhere", (std::string(kScratch) + "/l").c_str()) == 0, "symlink");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    ResetScratch();
    Check(chdir(kScratch) == 0, "chdir");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string path(reinterpret_cast<const char*>(data) + 1, strnlen(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!StaysInside(path)) return 0;
    const int replace = data[0] & 1;
    const int mode = (data[0] & 2) ? -1 : 0700 | ((data[0] >> 2) & 077);
    ResetScratch();
    Check(chdir(kScratch) == 0, "chdir");

    const mode_t umaskBefore = umask(022);
    char* failed = nullptr;
    const int result = ZELMFSMkdirP(path.c_str(), &failed, replace, -1, -1, mode);
    Check(umask(umaskBefore) == 022, "the caller's umask is back");
    Check(result == 0 || result == -1, "result");
    Check(failed != nullptr && failed >= path.c_str() && failed <= path.c_str() + path.size(),
          "the failed pointer lies in the string");
    Check(*failed == '/' || *failed == '\0', "the failed pointer is at a '/' or the end");
    if (result == 0) {
        struct stat st {};
        Check(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode), "success means the directory exists");
    }
    return 0;
}
