# Sourced by the benchmark scripts whose programs run inside the simulated
# appliance. Usage: sandbox_bench BUILD_DIR PROGRAM [benchmark options...]
# Prints the program's results as CSV, medians (and the other aggregates) of
# five repetitions; fails when the program or the sandbox is not built.
sandbox_bench() {
  local build=$1 bench=$1/bench/$2
  shift 2
  local f
  for f in "$bench" "$build/sim/sandbox"; do
    [ -x "$f" ] || { echo "missing $f: build the default preset first" >&2; return 1; }
  done
  "$build/sim/sandbox" -- "$(readlink -f "$bench")" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@" 2>/dev/null
}
