#!/usr/bin/env bash
# The post-action of a full update on the simulated appliance against a plain
# script of the same commands (one package on one ext4 volume, "hda1.tgz"
# unpacking to 256 MiB, about 20 MiB of system-migration files):
#   with -x: migration copy + xz -cd + cksum -o 3 + mv of the packages  target <= 1.05x
#   the move path: the same with mv of the archive                      target <= 1.05x
# and the progress file's rewrites per second while the archive unpacks.
# Usage: bench/staging_vs_script.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=$(bench/run_in_sandbox.sh staging_bench "$build" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /error_occurred/ && /true/                   { failed = 1 }
  /^"BM_PostActionDecompress.*_median"/ { post = $3; rate = $NF }
  /^"BM_ScriptDecompress.*_median"/     { script = $3 }
  /^"BM_PostActionMove.*_median"/       { movePost = $3 }
  /^"BM_ScriptMove.*_median"/           { moveScript = $3 }
  END {
    if (failed || post == "" || script == "" || movePost == "" || moveScript == "") {
      print "staging_vs_script: a benchmark gave no result" > "/dev/stderr"; exit 1
    }
    printf "post-action -x: %.0f ms   plain script: %.0f ms   ratio: %.3f (target <= 1.05)\n", post, script, post / script
    printf "post-action move: %.0f ms   plain script: %.0f ms   ratio: %.3f (target <= 1.05)\n", movePost, moveScript, movePost / moveScript
    printf "progress writes per second while unpacking: %.2f (at least 1)\n", rate
  }'
