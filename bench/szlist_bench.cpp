// String list: appends, sorted inserts and finds at growing list sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/szlist.h"

namespace {

using platform::SzListPtr;

// n distinct keys of equal length, in random order.
std::vector<std::string> Keys(int64_t n) {
    // Room for all n keys up front, so growing the vector is not part of the setup.
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    char key[32];
    for (int64_t i = 0; i < n; ++i) {
        // Zero padding to ten digits gives every key "volume-" plus ten digits, so byte order
        // matches number order; i = 1 gives "volume-0000007919".
        std::snprintf(key, sizeof key, "volume-%010lld", static_cast<long long>(i * 7919 % 1000003));
        keys.emplace_back(key);
    }
    // A fixed seed gives the same order on every run, so results compare across runs, and sorted
    // inserts never get presorted input.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

SzListPtr Filled(const std::vector<std::string>& keys, int mode) {
    SzListPtr list(KWORCSzListAlloc(0));
    // The sort mode is set on the empty list before any key is appended.
    KWORCSzListSort(list.Get(), mode);
    for (const auto& key : keys) KWORCSzListAppend(list.Address(), key.c_str());
    return list;
}

void Fill(benchmark::State& state, int mode) {
    const auto keys = Keys(state.range(0));
    for (auto _ : state) {
        SzListPtr list = Filled(keys, mode);
        benchmark::DoNotOptimize(list->nItem);
    }
    // SetComplexityN hands n to the Complexity fit declared at registration.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Append(benchmark::State& state) {
    Fill(state, KWOR_SZLIST_UNSORTED);
}

void BM_SortedInsert(benchmark::State& state) {
    Fill(state, KWOR_SZLIST_SORT_BYTES);
}

void Find(benchmark::State& state, int mode) {
    const auto keys = Keys(state.range(0));
    SzListPtr list = Filled(keys, mode);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KWORCSzListFind(list.Get(), keys[next].c_str()));
        // Lookups cycle through every key in shuffled order, so each is found once per n
        // iterations.
        next = next + 1 == keys.size() ? 0 : next + 1;
    }
    state.SetComplexityN(state.range(0));
}

void BM_FindSorted(benchmark::State& state) {
    Find(state, KWOR_SZLIST_SORT_BYTES);
}

void BM_FindUnsorted(benchmark::State& state) {
    Find(state, KWOR_SZLIST_UNSORTED);
}

}  // namespace

// Complexity() with no argument lets the library choose the best fitting curve.
BENCHMARK(BM_Append)->RangeMultiplier(10)->Range(100, 10000)->Complexity();
BENCHMARK(BM_SortedInsert)->RangeMultiplier(10)->Range(100, 10000)->Complexity();
BENCHMARK(BM_FindSorted)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oLogN);
BENCHMARK(BM_FindUnsorted)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
