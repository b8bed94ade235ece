// Cost of running a program through the library against the cheapest way the
// system offers to run and reap one (posix_spawn + waitpid, the floor).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/proc.h"

namespace {

constexpr char kProgram[] = "/bin/true";

void BM_PosixSpawnWait(benchmark::State& state) {
    char* const argv[] = {const_cast<char*>(kProgram), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("posix_spawn");
        int status = 0;
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_PosixSpawnWait)->UseRealTime();

// fork + execv + waitpid by hand: what any fork-based runner pays at least.
void BM_ForkExecWait(benchmark::State& state) {
    char* const argv[] = {const_cast<char*>(kProgram), nullptr};
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execv(kProgram, argv);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ForkExecWait)->UseRealTime();

void BM_ProcExecl(benchmark::State& state) {
    for (auto _ : state) {
        if (KWORCProcExecl(kProgram, 0, nullptr) != 0) state.SkipWithError("KWORCProcExecl");
    }
}
BENCHMARK(BM_ProcExecl)->UseRealTime();

// The flag word of KWORCExec: nice, environment, locks, stdio, session, "/".
void BM_ProcExeclExecFlags(benchmark::State& state) {
    for (auto _ : state) {
        if (KWORCProcExecl(kProgram, 0xBB, nullptr) != 0) state.SkipWithError("KWORCProcExecl 0xBB");
    }
}
BENCHMARK(BM_ProcExeclExecFlags)->UseRealTime();

void BM_ProcPopenPclose(benchmark::State& state) {
    char buffer[64];
    for (auto _ : state) {
        FILE* pipe = KWORCProcPopen(kProgram, "r", nullptr);
        if (pipe == nullptr) {
            state.SkipWithError("KWORCProcPopen");
            break;
        }
        while (std::fread(buffer, 1, sizeof(buffer), pipe) > 0) {
        }
        if (KWORCProcPclose(pipe) != 0) state.SkipWithError("KWORCProcPclose");
    }
}
BENCHMARK(BM_ProcPopenPclose)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
