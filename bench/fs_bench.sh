#!/usr/bin/env bash
# File-system queries against their floors, inside the simulated appliance
# (the benchmark mounts 256 tmpfs file systems there):
#   FSInfoGetAll of 256 mount points (table order, reversed) against one
#   getmntent_r walk plus one statfs per path (target: at most 1.5x);
#   ZELMFSMkdirP of a new 32-level path against one mkdir(2) per level
#   (at most 2x), of an existing one against one stat per level (at most 1.5x).
# Usage: bench/fs_bench.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of nine repetitions, run interleaved so that the load
# of a shared machine falls on both sides alike.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=$(bench/run_in_sandbox.sh fs_bench "$build" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_.*_median"/ { name = $1; gsub(/"|_median/, "", name); t[name] = $3; unit[name] = $5 }
  END {
    need = "BM_FSInfoGetAll256TableOrder BM_FSInfoGetAll256Reversed BM_GetmntentWalkPlusStatfs256 BM_MkdirPNew32 BM_MkdirPerLevelNew32 BM_MkdirPExisting32 BM_StatPerLevelExisting32"
    n = split(need, names, " ")
    for (i = 1; i <= n; ++i) if (!(names[i] in t) || t[names[i]] <= 0) { print "fs_bench: no figure for " names[i] > "/dev/stderr"; exit 1 }
    printf "FSInfoGetAll 256, table order: %.1f us   floor: %.1f us   ratio %.2f (target <= 1.5)\n", t["BM_FSInfoGetAll256TableOrder"] / 1000, t["BM_GetmntentWalkPlusStatfs256"] / 1000, t["BM_FSInfoGetAll256TableOrder"] / t["BM_GetmntentWalkPlusStatfs256"]
    printf "FSInfoGetAll 256, reversed:    %.1f us   floor: %.1f us   ratio %.2f\n", t["BM_FSInfoGetAll256Reversed"] / 1000, t["BM_GetmntentWalkPlusStatfs256"] / 1000, t["BM_FSInfoGetAll256Reversed"] / t["BM_GetmntentWalkPlusStatfs256"]
    printf "ZELMFSMkdirP new 32 levels:      %.1f us   mkdir per level: %.1f us   ratio %.2f (target <= 2)\n", t["BM_MkdirPNew32"] / 1000, t["BM_MkdirPerLevelNew32"] / 1000, t["BM_MkdirPNew32"] / t["BM_MkdirPerLevelNew32"]
    printf "ZELMFSMkdirP existing 32 levels: %.1f us   stat per level:  %.1f us   ratio %.2f (target <= 1.5)\n", t["BM_MkdirPExisting32"] / 1000, t["BM_StatPerLevelExisting32"] / 1000, t["BM_MkdirPExisting32"] / t["BM_StatPerLevelExisting32"]
  }'
