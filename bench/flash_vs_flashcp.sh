#!/usr/bin/env bash
# Erase + write + verify of one 8 MiB flash partition on the simulated
# appliance: the updater's write of one planned row against flashcp of the
# same image, side by side, and what the progress writes cost.
# Usage: bench/flash_vs_flashcp.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(bench/run_in_sandbox.sh flash_patch_bench "${1:-build/default}" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^progress writes per 8 MiB row/ { split($0, a, ": "); writes = a[2] }
  /^"BM_UpdaterDoPatch8MiB.*_median"/ { updater = $3 }   # real_time, ms
  /^"BM_Flashcp8MiB.*_median"/        { flashcp = $3 }
  /^"BM_ProgressWrite.*_median"/      { progress = $3 }  # real_time, us
  END {
    printf "updater UPDTDoPatch: %.1f ms   flashcp: %.1f ms   ratio updater/flashcp: %.2f\n", updater, flashcp, updater / flashcp
    printf "progress writes per row: %d x %.1f us = %.1f ms (%.1f%% of the updater time)\n", writes, progress, writes * progress / 1000, 100 * writes * progress / 1000 / updater
  }'
