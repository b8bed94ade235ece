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

echo
echo "== updater -f x (an option the updater refuses), inside the simulated appliance"
syslog=$(mktemp)
trap 'rm -f "$syslog"' EXIT
"$build/sim/sandbox" --syslog "$syslog" -- /bin/sh -c '
    "$1" -f x
    echo "exit status: $?"
    echo "/tmp/update.progress: [$(cat /tmp/update.progress)]"
' demo "$PWD/$build/updater/updater"
echo "system log:"
sed 's/^/    /' "$syslog"
