/*
 * Shared helpers for the fuzz targets: a guard that aborts outside the sandbox, a file writer and
 * a memory-stream reader that report failures through Check, and Check itself, which prints the
 * violated property to stderr and aborts so the run records a finding.
 */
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

std::set<std::string> ReadNames(std::string_view content, bool (*reader)(FILE*, std::set<std::string>&)) {
    std::set<std::string> names;
    if (content.empty()) return names;  // fmemopen takes no empty buffer
    // fmemopen needs a writable buffer, so the view's bytes are copied first.
    std::string buffer(content);
    FILE* in = fmemopen(buffer.data(), buffer.size(), "r");
    Check(in != nullptr, "fmemopen");
    const bool read = reader(in, names);
    std::fclose(in);
    Check(read, "a memory stream reads cleanly");
    return names;
}

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

}  // namespace zelm::fuzz
