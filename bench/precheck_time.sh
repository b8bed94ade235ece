#!/usr/bin/env bash
# Wall time of one pre-update check (`updater -p -l enu`, started from an
# unpacked package) on a simulated appliance with one internal volume, an
# incompatible package enabled and the texts file in place: the mean of 50 runs.
# Usage: bench/precheck_time.sh [build dir]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
for f in "$build/updater/updater" "$build/sim/sandbox"; do
  [ -x "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done

"$build/sim/sandbox" -- /bin/bash -c '
    set -euo pipefail
    mkdir -p /initrd /etc.defaults /tmp/pkg/texts/enu /var/packages/Glimbox /volume1 /run/zelmstorage
    cp "$1" /tmp/pkg/updater
    mount -t tmpfs -o size=64m sim-volume /volume1
    echo "/dev/md2 /volume1 normal none loc-internal cnr-internal" > /run/zelmstorage/volumetab
    printf "%s\n" unique=zelm_armada_z9 > /etc.defaults/zelminfo.conf
    printf "%s\n" majorversion=6 minorversion=2 buildphase=1 buildnumber=25556 > /etc.defaults/VERSION
    printf "%s\n" majorversion=7 minorversion=0 buildphase=1 unique=zelm_armada_z9 buildnumber=41890 \
        extractsize=5000 packageextractsize=3000 indexdbextractsize=12 zelmhdpackimgextractsize=9 > /tmp/pkg/VERSION
    printf "%s\n" "incompatible_desc=These packages will stop working:" > /tmp/pkg/texts/enu/strings
    touch /var/packages/Glimbox/enabled
    runs=50
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        status=0
        /tmp/pkg/updater -p -l enu || status=$?
        [ "$status" = 62 ] || { echo "precheck_time.sh: exit status $status, expected 62" >&2; exit 1; }
    done
    end=$(date +%s%N)
    grep -q "^can_continue=yes$" /tmp/customized_reason || { echo "precheck_time.sh: no verdict" >&2; exit 1; }
    awk -v ns=$((end - start)) -v runs=$runs "BEGIN { printf \"pre-update check: %.2f ms per run (mean of %d)\\n\", ns / runs / 1e6, runs }"
' precheck "$PWD/$build/updater/updater"
