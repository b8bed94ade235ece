#!/usr/bin/env bash
# The main job: builds the updater and runs it inside the simulated appliance.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target updater sandbox >/dev/null

build=build/default
echo "== updater -h, inside the simulated appliance"
"$build/sim/sandbox" -- "$build/updater/updater" -h
