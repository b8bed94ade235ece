// Entry point of the updater. Only the usage text exists so far; the modes
// come with the update flow.
#include <syslog.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "-h") == 0) {
        std::puts("System updater");
        std::puts("updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]");
        std::puts(" -g: for group update");
        std::puts(" -v: specify an avaible volume for upgrade task.");
        std::puts(" -x: decompress hda1.tgz to ZelmUpgrade.tar, default to mv hda1.tgz to ZelmUpgrade.tar.gz");
        std::puts(" -d: specify an mev@lor path and check version of system on disk.");
        std::puts(" -a: check the recover patch is available or not.");
        std::puts(" -k: execute pre/post hook");
        return 0;
    }
    syslog(LOG_ERR, "updater: not built yet");
    std::fputs("updater: only -h is built yet\n", stderr);
    return 255;
}
