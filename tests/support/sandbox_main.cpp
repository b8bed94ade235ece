// Test entry point: a test binary always runs inside its own fresh simulated
// appliance. Run by hand, it re-executes itself through the sandbox first, so
// it never touches the host's fixed paths ("/tmp/update.progress",
// "/etc.defaults", ...).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/sim.h"

int main(int argc, char** argv) {
    if (!zelm::test::InSandbox()) {
        std::vector<char*> args;
        args.push_back(const_cast<char*>(ZELM_SANDBOX_PATH));
        args.push_back(const_cast<char*>("--"));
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
