#!/usr/bin/env bash
# The checksum list's verifier and the eMMC boot-image update on the
# simulated appliance, against the plainest scripts of the same work:
#   ZELMCksumVerify (8, 16 and 1 MiB images + 200 small files) vs a shell
#   loop of the checksum program, one run per file          target <= 1.1x
#   backup + install + verify of the three images vs a plain
#   script of the same cp, grep and cksum commands          target <= 1.2x
# Usage: bench/emmc_vs_script.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench=$build/bench/emmc_bench
for f in "$bench" "$build/sim/sandbox" "$build/sim/libsim_devices.so"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done

out=$("$build/sim/sandbox" --preload "$build/sim/libsim_devices.so" -- "$bench" --benchmark_format=csv \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}" 2>/dev/null)
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_CksumVerify\/.*_median"/   { verify = $3 }   # real_time, ms
  /^"BM_CksumShellLoop\/.*_median"/ { loop = $3 }
  /^"BM_BootUpdate\/.*_median"/   { update = $3 }
  /^"BM_BootScript\/.*_median"/   { script = $3 }
  /error_occurred/              { next }
  END {
    if (verify == "" || loop == "" || update == "" || script == "") {
      print "emmc_vs_script: a benchmark gave no result" > "/dev/stderr"; exit 1
    }
    printf "ZELMCksumVerify: %.1f ms   cksum loop: %.1f ms   ratio: %.2f (target <= 1.10)\n", verify, loop, verify / loop
    printf "backup+install+verify: %.1f ms   plain script: %.1f ms   ratio: %.2f (target <= 1.20)\n", update, script, update / script
  }'
