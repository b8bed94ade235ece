#!/usr/bin/env bash
# HAConfGet warm and cold, HAGetEnabledIfList and HAConfLoadAll on the
# simulated appliance, against their floors (one KWORCFileGetKeyValue of the
# same key; one KWORCFileGetPair of the same file).
# Usage: bench/ha_conf_bench.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=$(bench/run_in_sandbox.sh ha_conf_bench "$build" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_[A-Za-z]*_median"/ { name = $1; gsub(/"|_median/, "", name); t[name] = $3; unit[name] = $5 }
  END {
    for (n in t) found++
    if (found < 8) { print "benchmark rows missing" > "/dev/stderr"; exit 1 }
    printf "HAConfGet warm: %.2f us   cold: %.2f us   floor KWORCFileGetKeyValue: %.2f us   warm/floor: %.2f\n",
      t["BM_ConfGetWarm"] / 1000, t["BM_ConfGetCold"] / 1000, t["BM_FloorGetKeyValue"] / 1000,
      t["BM_ConfGetWarm"] / t["BM_FloorGetKeyValue"]
    printf "last key: HAConfGet warm: %.2f us   floor: %.2f us   warm/floor: %.2f\n",
      t["BM_ConfGetWarmLast"] / 1000, t["BM_FloorGetKeyValueLast"] / 1000,
      t["BM_ConfGetWarmLast"] / t["BM_FloorGetKeyValueLast"]
    printf "HAGetEnabledIfList (2 enabled, 30 reads of family keys): %.2f us = %.1f last-key floors\n",
      t["BM_EnabledIfList"] / 1000, t["BM_EnabledIfList"] / t["BM_FloorGetKeyValueLast"]
    printf "HAConfLoadAll: %.2f us   floor KWORCFileGetPair: %.2f us   ratio: %.1f\n",
      t["BM_ConfLoadAll"] / 1000, t["BM_FloorGetPair"] / 1000, t["BM_ConfLoadAll"] / t["BM_FloorGetPair"]
  }'
