// Test entry point: a test binary always runs inside its own fresh simulated
// appliance. Run by hand, it re-executes itself through the sandbox first, so
// it never touches the host's fixed paths ("/tmp/update.progress",
// "/etc.defaults", ...). Every program of that sandbox, the test itself
// included, loads the simulated devices (sim/devices).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim.h"

namespace zelm::test {

// Most binaries need nothing more; one that does defines its own.
[[gnu::weak]] std::vector<std::string> ExtraSandboxOptions() {
    return {};
}

}  // namespace zelm::test

int main(int argc, char** argv) {
    if (!zelm::test::InSandbox()) {
        std::vector<char*> args;
        args.push_back(const_cast<char*>(ZELM_SANDBOX_PATH));
        args.push_back(const_cast<char*>("--preload"));
        args.push_back(const_cast<char*>(ZELM_PRELOAD_PATH));
        // The project's trees stay reachable wherever the checkout lies.
        for (const char* dir : {ZELM_SOURCE_DIR, ZELM_BINARY_DIR}) {
            args.push_back(const_cast<char*>("--keep"));
            args.push_back(const_cast<char*>(dir));
        }
        const std::vector<std::string> extra = zelm::test::ExtraSandboxOptions();
        for (const auto& option : extra) args.push_back(const_cast<char*>(option.c_str()));
        args.push_back(const_cast<char*>("--"));
#if defined(__SANITIZE_ADDRESS__)
        // The preloaded library comes before the sanitizer's runtime, which
        // is fine for a library that only forwards calls, so the runtime
        // must not insist on coming first.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
#endif
        // The sandbox must start this very file, not whatever /proc/self/exe
        // names by the time it runs.
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
            std::perror("readlink /proc/self/exe");
            return 125;
        }
        args.push_back(self);
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(ZELM_SANDBOX_PATH, args.data());
        std::fprintf(stderr, "cannot start the sandbox %s: %s\n", ZELM_SANDBOX_PATH, std::strerror(errno));
        return 125;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
