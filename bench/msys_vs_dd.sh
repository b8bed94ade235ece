#!/usr/bin/env bash
# All eight partitions of the simulated eight-partition flash rewritten after
# a re-format: the updater's UPDTMSysDoPatch against the same eight dd
# commands run by a plain shell script, side by side; and the same commands
# each through a shell of its own, as the updater runs them.
# Usage: bench/msys_vs_dd.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(bench/run_in_sandbox.sh flash_msys_bench "${1:-build/default}" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_UpdaterMSysDoPatch.*_median"/ { updater = $3 }   # real_time, ms
  /^"BM_ShellScriptDd.*_median"/      { script = $3 }
  /^"BM_ShellPerCommandDd.*_median"/  { shells = $3 }
  END {
    if (updater == "" || script == "" || shells == "") { print "no median in the benchmark output" > "/dev/stderr"; exit 1 }
    printf "updater UPDTMSysDoPatch: %.1f ms   dd script: %.1f ms   ratio updater/script: %.2f\n", updater, script, updater / script
    printf "dd commands each through its own shell: %.1f ms   ratio updater/those: %.2f\n", shells, updater / shells
  }'
