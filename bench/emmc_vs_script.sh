#!/usr/bin/env bash
# The checksum list's verifier and the eMMC boot-image update on the
# simulated appliance, against the plainest scripts of the same work:
#   ZELMCksumVerify (8, 16 and 1 MiB images + 200 small files) vs a shell
#   loop of the checksum program, one run per file          target <= 1.1x
#   backup + install + verify of the three images vs a plain
#   script of the same cp, grep and cksum commands          target <= 1.2x
# Usage: bench/emmc_vs_script.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions in one run, interleaved at random
# so that a change in the machine's load falls on both sides alike; each is
# given on the clock and as processor time (the process and its children),
# the steadier figure on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=$(bench/run_in_sandbox.sh emmc_bench "$build" --benchmark_enable_random_interleaving=true "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  # real_time (ms) in field 3, processor time of the process and its children (ms) in field 11
  /^"BM_CksumVerify\/.*_median"/    { verify = $3; verifyCpu = $11 }
  /^"BM_CksumShellLoop\/.*_median"/ { loop = $3; loopCpu = $11 }
  /^"BM_BootUpdate\/.*_median"/     { update = $3; updateCpu = $11 }
  /^"BM_BootScript\/.*_median"/     { script = $3; scriptCpu = $11 }
  END {
    if (verify == "" || loop == "" || update == "" || script == "" || loopCpu == 0 || scriptCpu == 0) {
      print "emmc_vs_script: a benchmark gave no result" > "/dev/stderr"; exit 1
    }
    printf "ZELMCksumVerify: %.1f ms (cpu %.1f)   cksum loop: %.1f ms (cpu %.1f)   ratio: %.2f, cpu %.2f (target <= 1.10)\n", verify, verifyCpu, loop, loopCpu, verify / loop, verifyCpu / loopCpu
    printf "backup+install+verify: %.1f ms (cpu %.1f)   plain script: %.1f ms (cpu %.1f)   ratio: %.2f, cpu %.2f (target <= 1.20)\n", update, updateCpu, script, scriptCpu, update / script, updateCpu / scriptCpu
  }'
