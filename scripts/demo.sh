#!/usr/bin/env bash
# The main job: builds the updater and runs it inside the simulated appliance.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target updater sandbox sim_devices make_appliance make_package cksum >/dev/null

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

echo
echo "== updater -p -l enu (the pre-update check), started from an unpacked package, inside the simulated appliance"
: > "$syslog"
"$build/sim/sandbox" --syslog "$syslog" -- /bin/sh -c '
    mkdir -p /initrd /etc.defaults /tmp/pkg/texts/enu /var/packages/Glimbox
    touch /var/packages/Glimbox/enabled
    cp "$1" /tmp/pkg/updater
    printf "%s\n" "unique=zelm_armada_z9" > /etc.defaults/zelminfo.conf
    printf "%s\n" majorversion=7 minorversion=0 buildphase=1 unique=zelm_armada_z9 buildnumber=41890 \
        extractsize=5000 packageextractsize=3000 indexdbextractsize=12 zelmhdpackimgextractsize=9 > /tmp/pkg/VERSION
    printf "%s\n" "not_enough_version=Please update to %s first." \
        "incompatible_desc=These packages will stop working:" > /tmp/pkg/texts/enu/strings
    for build in 25556 7320; do
        printf "%s\n" majorversion=6 minorversion=0 buildphase=1 buildnumber=$build > /etc.defaults/VERSION
        echo "-- installed build $build, package Glimbox enabled"
        /tmp/pkg/updater -p -l enu
        echo "exit status: $?"
        echo "/tmp/customized_reason:"
        sed "s/^/    /" /tmp/customized_reason
    done
' demo "$PWD/$build/updater/updater"
echo "system log:"
sed 's/^/    /' "$syslog"

echo
echo "== a whole update on the simulated appliance, with live progress; then one whose flash write fails, rolled back"
"$build/sim/sandbox" --preload "$build/sim/libsim_devices.so" -- scripts/demo_update.sh "$PWD/$build"
