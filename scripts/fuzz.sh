#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build dir build/fuzz) and runs each
# for a fixed number of inputs from a fixed seed, inside the simulated
# appliance: the targets write their input files to its private /tmp.
# Usage: scripts/fuzz.sh [runs per target]   (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-100000}

scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELM_FUZZERS=ON -DZELM_BENCHMARKS=OFF >/dev/null

targets=()
for src in fuzz/*_fuzzer.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build build/fuzz --target sandbox "${targets[@]}"

for target in "${targets[@]}"; do
  echo "fuzz: $target, $runs runs"
  build/fuzz/sim/sandbox -- "$PWD/build/fuzz/fuzz/$target" -runs="$runs" -seed=1 \
    -artifact_prefix=/tmp/ -print_final_stats=1 "$PWD/fuzz/corpus/$target"
done
