// A process the priority tests start under a worker's argument zero, so
// that the library sees a real command line. Prints what it sees:
//   check            HACheckIfChangePriority's answer
//   boost DEPTH      its priorities before, inside and after DEPTH nested
//                    guards, then the error record an operation left inside
//   sn LEN           its priorities before and after HAGetSn(0, LEN), and the result
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ha/conf.h"
#include "ha/ha.h"
#include "platform/errors.h"

namespace {

std::string OomValue(const char* path) {
    int value = 0;
    FILE* file = std::fopen(path, "r");
    const bool read = file != nullptr && std::fscanf(file, "%d", &value) == 1;
    if (file != nullptr) std::fclose(file);
    return read ? std::to_string(value) : "-";
}

void PrintState(const std::string& label) {
    std::printf("%s %d %ld %s %s\n", label.c_str(), getpriority(PRIO_PROCESS, 0),
                syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, getpid()), OomValue("/proc/self/oom_score_adj").c_str(),
                OomValue("/proc/self/oom_adj").c_str());
}

void Nest(int depth, int last) {
    ha::PriorityBoost boost;
    PrintState("in" + std::to_string(depth) + (boost.boosted() ? " boosted" : " plain"));
    if (depth < last) {
        Nest(depth + 1, last);
        PrintState("back" + std::to_string(depth));
    } else {
        KWORCErrSet(ERR_KEY_NOT_FOUND, "operation", 7);  // what a failing operation leaves its caller
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "check") == 0) {
        std::printf("%d\n", HACheckIfChangePriority());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "boost") == 0) {
        setpriority(PRIO_PROCESS, 0, 0);
        syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, getpid(), 0);  // a word without class
        PrintState("start");
        Nest(1, std::atoi(argv[2]));
        PrintState("end");
        const char* file = KWORCErrFileGet();
        std::printf("err 0x%04X %s %d\n", KWORCErrGet(), file != nullptr ? file : "-", KWORCErrLineGet());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "sn") == 0) {
        setpriority(PRIO_PROCESS, 0, 0);
        syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, getpid(), 0);
        PrintState("start");
        char serial[64] = {};
        const int len = std::atoi(argv[2]);
        std::printf("sn %d\n", HAGetSn(0, len > 0 ? serial : nullptr, static_cast<unsigned>(len)));
        PrintState("end");
        return 0;
    }
    std::fprintf(stderr, "usage: %s check | boost DEPTH | sn LEN\n", argv[0]);
    return 2;
}
