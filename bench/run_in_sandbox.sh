#!/usr/bin/env bash
# Runs one benchmark program of a build inside sim/sandbox with the device
# stand-in preloaded, five repetitions, and prints its CSV aggregates.
# Usage: bench/run_in_sandbox.sh NAME BUILD_DIR [benchmark options]
set -euo pipefail
name=$1
build=$2
bench=$build/bench/$name
for f in "$bench" "$build/sim/sandbox" "$build/sim/libsim_devices.so"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done
"$build/sim/sandbox" --preload "$build/sim/libsim_devices.so" -- "$bench" --benchmark_format=csv \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:3}" 2>/dev/null
