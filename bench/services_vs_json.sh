#!/usr/bin/env bash
# Services on a simulated appliance with 200 services of three files each:
# ZELMServiceEnum against one json_object_from_file per base file, and
# ZELMServiceIsEnabled against parsing the service's three files once.
# Usage: bench/services_vs_json.sh [build dir [benchmark options]]   (default: build/default)
# Times are the medians of five repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(bench/run_in_sandbox.sh services_bench "${1:-build/default}" "${@:2}")
echo "$out"
echo
echo "$out" | awk -F, '
  /^"BM_ServiceEnum_median"/           { enumerate = $3 }   # real_time, ns
  /^"BM_ServiceEnumFloor_median"/      { enumFloor = $3 }
  /^"BM_ServiceIsEnabled_median"/      { enabled = $3 }
  /^"BM_ServiceIsEnabledFloor_median"/ { enabledFloor = $3 }
  END {
    if (!enumerate || !enumFloor || !enabled || !enabledFloor) { print "services_vs_json: figures missing" > "/dev/stderr"; exit 1 }
    printf "ZELMServiceEnum (200 services): %.0f us   floor: %.0f us   ratio: %.2f (target <= 1.5)\n", enumerate / 1000, enumFloor / 1000, enumerate / enumFloor
    printf "ZELMServiceIsEnabled: %.1f us   floor: %.1f us   ratio: %.2f (target <= 2.5)\n", enabled / 1000, enabledFloor / 1000, enabled / enabledFloor
  }'
