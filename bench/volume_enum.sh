#!/usr/bin/env bash
# Enumerating 64 mounted volumes (ZELMVolumeMountVolAllEnum(0, 15, 0)) on the
# simulated appliance against the floor of one table read plus one mount-table
# walk and one statfs per volume, side by side in the same run.
# Usage: bench/volume_enum.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(bench/run_in_sandbox.sh volume_enum_bench "${1:-build/default}" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_VolumeMountVolAllEnum_median"/ { enumerate = $3 }   # real_time, us
  /^"BM_Floor_median"/                 { floor = $3 }
  $9 == "true"                         { failed = 1 }
  END {
    if (failed || enumerate == "" || floor == "") { print "volume_enum: no figures (see above)" > "/dev/stderr"; exit 1 }
    printf "ZELMVolumeMountVolAllEnum(0, 15, 0), 64 volumes: %.1f us   floor: %.1f us   ratio: %.2f (target <= 1.5)\n", enumerate, floor, enumerate / floor
  }'
