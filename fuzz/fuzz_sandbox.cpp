#include "fuzz_sandbox.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zelm::fuzz {

void RequireSandbox() {
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fprintf(stderr, "fuzz targets write files: run them through sim/sandbox\n");
        std::abort();
    }
}

void WriteFile(const std::string& path, std::string_view content) {
    FILE* out = std::fopen(path.c_str(), "w");
    Check(out != nullptr, "cannot write the input file");
    Check(std::fwrite(content.data(), 1, content.size(), out) == content.size() && std::fclose(out) == 0,
          "cannot write the input file");
}

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

}  // namespace zelm::fuzz
