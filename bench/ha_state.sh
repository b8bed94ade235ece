#!/usr/bin/env bash
# HAIsRunning with its marker against one stat(2) (target: at most 2x), and
# from the configuration against two key reads; one boost and restore pair.
# Usage: bench/ha_state.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(bench/run_in_sandbox.sh ha_priority_bench "${1:-build/default}" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_StatFloor_median"/                  { stat = $3 }   # real_time, ns
  /^"BM_IsRunningWithMarker_median"/        { marker = $3 }
  /^"BM_TwoKeyReadsFloor_median"/           { reads = $3 }
  /^"BM_IsRunningFromConfiguration_median"/ { conf = $3 }
  /^"BM_BoostAndRestore_median"/            { boost = $3 }
  END {
    if (stat == "" || marker == "" || reads == "" || conf == "" || boost == "") {
      print "ha_state.sh: a benchmark gave no figure" > "/dev/stderr"; exit 1
    }
    printf "HAIsRunning with marker: %.0f ns   stat: %.0f ns   ratio: %.2f (target <= 2)\n", marker, stat, marker / stat
    printf "HAIsRunning from configuration: %.0f ns   two key reads: %.0f ns   ratio: %.2f\n", conf, reads, conf / reads
    printf "boost and restore pair: %.1f us\n", boost / 1000
  }'
