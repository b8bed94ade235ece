// Services on an appliance with 200 of them, each with base, override and
// runtime files: listing them against one json_object_from_file per base
// file, and the enabled test against parsing the service's three files once.
//
// Writes the appliance's fixed paths, so it runs only inside sim/sandbox
// (bench/services_vs_json.sh starts it there).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/servicecfg.h"
#include "sim/appliance/services.h"

namespace {

// Number of services BuildAppliance creates and the exact count BM_ServiceEnum expects back; any
// other list length is reported as a failure.
constexpr int kServices = 200;

// service0 to service199, the names shared by the builder, the floor's paths and the enabled test.
std::string NameOf(int i) {
    return "service" + std::to_string(i);
}

// A base file of the size real descriptions have: hooks, resources, jobs.
std::string BaseOf(int i) {
    const std::string name = NameOf(i);
    // The first argument is "no" for i divisible by 3 (0, 3, 6, …) and "yes" otherwise; is_package
    // is "yes" for odd i.
    return sim::ServiceBaseJson(i % 3 == 0 ? "no" : "yes",
                                R"("service_name": ")" + name + R"(", "display_name": "Service )" + name + R"(",
  "user_controllable": "yes", "is_package": ")" + (i % 2 ? "yes" : "no") + R"(",
  "required_resource": { "volume": [ "/volume1" ], "share": [ "homes", "public" ] },
  "required_zelmservice": [ "network", "storage" ], "conflict_zelmservice": [ "other" ],
  "firewall_section_map": [ ")" + name + R"(_fw" ],
  "start_hook": "/usr/zelm/lib/)" + name + R"(/start.sh", "stop_hook": "/usr/zelm/lib/)" + name + R"(/stop.sh",
  "status_hook": "/usr/zelm/lib/)" + name + R"(/status.sh", "set_start_on_bootup": "yes")");
}

void BuildAppliance() {
    // Clearing first keeps services from a previous run from raising the count past kServices; a
    // non-empty string is an error message, and the process exits since no benchmark can run on a
    // partial appliance.
    if (const std::string cleared = sim::ClearServices(); !cleared.empty()) {
        std::fprintf(stderr, "%s\n", cleared.c_str());
        std::exit(1);
    }
    for (int i = 0; i < kServices; ++i) {
        // Only the base document differs between services; the other two are the same text for
        // every one.
        const std::string built = sim::BuildService(
            NameOf(i), {BaseOf(i), R"({ "required_resource": { "volume": [ "/volume2" ] } })",
                        R"({ "custom": [ "vyx-upgrade" ], "pause": "no" })"});
        if (!built.empty()) {
            std::fprintf(stderr, "%s\n", built.c_str());
            std::exit(1);
        }
    }
}

std::vector<std::string> BasePaths() {
    std::vector<std::string> paths;
    // Paths are computed before timing, so the floor times only opening and parsing.
    for (int i = 0; i < kServices; ++i) paths.push_back(sim::ServiceFilePath(sim::ServiceFile::kBase, NameOf(i)));
    return paths;
}

void BM_ServiceEnum(benchmark::State& state) {
    for (auto _ : state) {
        platform::SzListPtr list(KWORCSzListAlloc(0));
        // Both a non-zero return and a count other than kServices mark the run as failed.
        if (ZELMServiceEnum(list.Address()) != 0 || list->nItem != kServices) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(list.Get());
    }
}
BENCHMARK(BM_ServiceEnum);

void BM_ServiceEnumFloor(benchmark::State& state) {
    const std::vector<std::string> paths = BasePaths();
    for (auto _ : state) {
        for (const std::string& path : paths) {
            // JsonPtr releases each document at the end of its loop pass, so freeing is part of
            // the floor's time.
            platform::JsonPtr document(json_object_from_file(path.c_str()));
            if (!document) state.SkipWithError("no document");
        }
    }
}
BENCHMARK(BM_ServiceEnumFloor);

void BM_ServiceIsEnabled(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // Services are asked for in turn: iteration 205 asks for service5.
        const std::string name = NameOf(i++ % kServices);
        benchmark::DoNotOptimize(ZELMServiceIsEnabled(name.c_str()));
    }
}
BENCHMARK(BM_ServiceIsEnabled);

void BM_ServiceIsEnabledFloor(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const std::string name = NameOf(i++ % kServices);
        // The floor reads each of the service's three files once and only parses them, with
        // nothing combined or tested.
        for (const sim::ServiceFile file : {sim::ServiceFile::kBase, sim::ServiceFile::kOverride, sim::ServiceFile::kRuntime}) {
            platform::JsonPtr document(json_object_from_file(sim::ServiceFilePath(file, name).c_str()));
            if (!document) state.SkipWithError("no document");
        }
    }
}
BENCHMARK(BM_ServiceIsEnabledFloor);

}  // namespace

int main(int argc, char** argv) {
    // The marker file has to exist, since BuildAppliance writes the appliance's fixed service
    // paths.
    if (access("/run/sim/sandbox", F_OK) != 0) {
        std::fprintf(stderr, "services_bench writes the appliance's service files: run it through sim/sandbox\n");
        return 1;
    }
    BuildAppliance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
