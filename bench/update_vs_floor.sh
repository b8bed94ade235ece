#!/usr/bin/env bash
# A whole update of a large package on the simulated appliance against the
# work it cannot avoid, timed in the same sandbox with plain tools: xz -d of
# the archive, cksum -o 3 of the result, flashcp of the written images, dd
# dumps of the partitions, cp of the eMMC images (backup and install) and of
# the system-migration copy, and a sync of the volume. Five rounds on fresh
# appliances; medians. Also the longest gap between two progress writes.
# Usage: bench/update_vs_floor.sh [build dir] [system archive MiB]   (default: build/default, 384)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
mib=${2:-384}
for f in "$build/sim/sandbox" "$build/sim/libsim_devices.so" "$build/sim/make_appliance" "$build/sim/make_package" \
         "$build/updater/updater"; do
    [ -e "$f" ] || { echo "update_vs_floor: missing $f: build the default preset first" >&2; exit 1; }
done
cache=$build/bench-cache
mkdir -p "$cache"
package=$cache/package-$mib.tar
abs=$(cd "$build" && pwd)

# The large package is built once and kept as a tar outside the sandbox.
if [ ! -s "$package" ]; then
    echo "building the ${mib} MiB package once (cached in $package)" >&2
    "$build/sim/sandbox" --preload "$abs/sim/libsim_devices.so" -- /bin/sh -c '
        set -e
        "$1/sim/make_appliance" --volume-size 4G --system-size 2G > /dev/null
        "$1/sim/make_package" --dir /volume1/mev@lo --system-size "$2"M --updater "$1/updater/updater" > /dev/null
        tar -C /volume1 -cf - mev@lo
    ' bench "$abs" "$mib" > "$package.new"
    mv "$package.new" "$package"
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$build/sim/sandbox" --preload "$abs/sim/libsim_devices.so" -- /bin/bash -c '
set -euo pipefail
b=$1
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
for round in 1 2 3 4 5; do
    "$b/sim/make_appliance" --volume-size 4G --system-size 2G > /tmp/nodes
    system=$(awk "\$1 == \"system\" { print \$2 }" /tmp/nodes)
    tar -C /volume1 -xf - < "$2"
    cp "$b/updater/updater" /volume1/mev@lo/updater
    rm -f /tmp/update.progress /run/sim/progress.trace
    : > /run/sim/progress.trace
    sync
    t0=$(now); /volume1/mev@lo/updater -x 2>/dev/null; t1=$(now)
    update=$(ms "$t0" "$t1")
    gap=$(awk "NR > 1 { g = (\$1 - last) / 1000000; if (g > max) max = g } { last = \$1 } END { printf \"%d\", max }" /run/sim/progress.trace)
    rm -f /run/sim/progress.trace

    cd /volume1/mev@lo
    t0=$(now); xz -cd hda1.tgz > /volume1/floor.tar; t1=$(now); xzt=$(ms "$t0" "$t1")
    t0=$(now); /usr/bin/cksum -o 3 /volume1/floor.tar > /dev/null; t1=$(now); ck=$(ms "$t0" "$t1")
    t0=$(now)
    for pair in RedBoot.msys:0 zImage:1 rd.bin:2 vendor:3; do flashcp "${pair%:*}" "/dev/mtd${pair#*:}"; done
    t1=$(now); fl=$(ms "$t0" "$t1")
    mkdir -p /volume1/floor-dumps
    t0=$(now); for n in 0 1 2 3 4 5; do dd if=/dev/mtd$n of=/volume1/floor-dumps/mtd$n bs=64k status=none; done; t1=$(now)
    dd_=$(ms "$t0" "$t1")
    mkdir -p /tmp/bootmnt /tmpRoot /volume1/floor-emmc
    mount /dev/sda4 /tmp/bootmnt; mount "$system" /tmpRoot; mkdir -p /tmpRoot/.zelm/floor
    t0=$(now)
    cp /tmp/bootmnt/zImage /tmp/bootmnt/rd.gz /tmp/bootmnt/vendor /volume1/floor-emmc/
    cp zImage vendor /tmp/bootmnt/; cp rd.bin /tmp/bootmnt/rd.gz
    for f in *; do [ -f "$f" ] && case $f in hda1.tgz|indexdb.txz|zelmhdpack_img.txz|checksum.zelm|RedBoot.msys) ;; *) cp "$f" /tmpRoot/.zelm/floor/ ;; esac; done
    t1=$(now); cpt=$(ms "$t0" "$t1")
    umount /tmp/bootmnt; umount /tmpRoot
    t0=$(now); sync -f /volume1; t1=$(now); sy=$(ms "$t0" "$t1")
    cd /
    echo "$update $xzt $ck $fl $dd_ $cpt $sy $gap"
done
' bench "$abs" "$(cd "$(dirname "$package")" && pwd)/$(basename "$package")" > "$results" || { echo "update_vs_floor: a round failed" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
col() { awk -v c="$1" '{ print $c }' "$results" | median; }
[ "$(wc -l < "$results")" -eq 5 ] || { echo "update_vs_floor: the rounds did not all run" >&2; exit 1; }
update=$(col 1); xzt=$(col 2); ck=$(col 3); fl=$(col 4); dd_=$(col 5); cpt=$(col 6); sy=$(col 7); gap=$(col 8)
floors=$(awk '{ print $2 + $3 + $4 + $5 + $6 + $7 }' "$results" | median)
echo "system archive: $mib MiB unpacked; medians of five rounds, ms"
echo "  whole update (updater -x):        $update"
echo "  floor: xz -d of the archive:      $xzt"
echo "         cksum -o 3 of the result:  $ck"
echo "         flashcp of the images:     $fl"
echo "         dd dumps of the flash:     $dd_"
echo "         cp eMMC and migration:     $cpt"
echo "         sync of the volume:        $sy"
echo "         sum:                       $floors"
awk -v u="$update" -v f="$floors" 'BEGIN { printf "ratio update/floor: %.3f (target <= 1.05)\n", u / f }'
echo "longest gap between progress writes: $gap ms"
