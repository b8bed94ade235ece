#!/usr/bin/env bash
# Runs inside sim/sandbox for scripts/demo.sh: a whole update on the
# simulated appliance with live progress, then a second one whose flash
# write fails, rolled back to the byte.
# Usage: demo_update.sh BUILD_DIR
set -euo pipefail
build=$1

# Everything an update may change, one checksum per item.
snapshot() {
    for n in 0 1 2 3 4 5; do echo "flash mtd$n $(cksum < /dev/mtd$n)"; done
    mkdir -p /tmp/look
    mount -o ro /dev/sda4 /tmp/look
    (cd /tmp/look && find . -type f | sort | while read -r f; do echo "eMMC $f $(cksum < "$f")"; done)
    umount /tmp/look
    mount -o ro "$(cat /tmp/demo-system-node)" /tmp/look
    (cd /tmp/look/.zelm/patch && find . -type f | sort | while read -r f; do echo "recovery $f $(cksum < "$f")"; done)
    umount /tmp/look
    (cd /volume1 && find . -path ./lost+found -prune -o -path ./zelmb@ckup -prune -o -type f -print | sort |
        while read -r f; do echo "volume $f $(cksum < "$f")"; done)
}

# Follows the progress file at least once a second while the update runs:
# a bar on a terminal, one line per new text otherwise.
follow() {
    local pid=$1 last="" text
    while kill -0 "$pid" 2>/dev/null; do
        text=$(cat /tmp/update.progress 2>/dev/null || true)
        text=${text%% *}
        if [ -t 1 ]; then
            local value=${text#?:}
            value=${value%:}
            [ "${value:-0}" -ge 0 ] 2>/dev/null || value=0
            printf '\r  %-8s [%-50s] %3s%%' "$text" "$(printf '%*s' $((value / 2)) '' | tr ' ' '#')" "$value"
        elif [ "$text" != "$last" ]; then
            echo "  progress $text"
        fi
        last=$text
        sleep 0.2
    done
    [ -t 1 ] && echo
    return 0
}

run_update() {
    /volume1/mev@lo/updater -x 2>/tmp/updater.stderr &
    local pid=$!
    follow "$pid"
    wait "$pid" && status=0 || status=$?
    echo "exit status: $status"
    echo "/tmp/update.progress: [$(cat /tmp/update.progress)]"
    echo "/tmp/update.message: [$(cat /tmp/update.message 2>/dev/null || true)]"
    echo "update log (last lines):"
    tail -n 3 /var/log/zelmupdate.log | sed 's/^/    /'
}

build_appliance() {
    "$build/sim/make_appliance" > /tmp/demo-nodes
    awk '$1 == "system" { print $2 }' /tmp/demo-nodes > /tmp/demo-system-node
    "$build/sim/make_package" --dir /volume1/mev@lo --system-size 24M --updater "$build/updater/updater" > /dev/null
    rm -f /tmp/update.progress /tmp/update.message /var/log/zelmupdate.log
}

echo "-- the appliance: six flash partitions, eMMC boot partition /dev/sda4, system partition, /volume1;"
echo "   the package in /volume1/mev@lo (24 MiB system archive)"
build_appliance
snapshot > /tmp/before
run_update
snapshot > /tmp/after
echo "what changed:"
{ diff /tmp/before /tmp/after || true; } | sed -n 's/^> /now /p; s/^< /was /p' | awk '{ printf "    %s %-8s %-32s %s\n", $1, $2, $3, $4 }'
echo "staged on /volume1:"
ls -l /volume1 | sed 's/^/    /'

echo
echo "-- again on a fresh appliance, with the ramdisk partition refusing its first three writes (mtd2 write 1 EIO 3)"
build_appliance
snapshot > /tmp/before
echo "mtd2 write 1 EIO 3" > /run/sim/faults
run_update
rm -f /run/sim/faults
snapshot > /tmp/after
if cmp -s /tmp/before /tmp/after; then
    echo "after the rollback the flash, the eMMC files, the recovery copy and the volume are byte-identical ($(wc -l < /tmp/after) items compared)"
else
    echo "the rollback left differences:"
    diff /tmp/before /tmp/after || true
fi
