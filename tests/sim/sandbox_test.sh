#!/usr/bin/env bash
# Host-side checks of sim/sandbox: exit status, privacy of files, mounts,
# semaphores and loop devices, and the system log capture.
set -u
sandbox=$1
preload=${2:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

marker="sandbox-probe-$$-$RANDOM"

# Exit status is the command's; a signal gives 128 + signal.
"$sandbox" -- sh -c 'exit 7'; [ $? -eq 7 ] || fail "exit status not passed through"
"$sandbox" -- sh -c 'kill -9 $$'; [ $? -eq 137 ] || fail "signal status not 128+9"
"$sandbox" -- /nonexistent/program 2>/dev/null; [ $? -eq 127 ] || fail "missing program not 127"

mounts_before=$(cut -d' ' -f5 /proc/self/mountinfo | sort)
sems_before=$(ipcs -s | sort)

# Files written inside stay inside.
"$sandbox" -- sh -c "echo x > /tmp/$marker && mkdir -p /etc.defaults && echo y > /etc.defaults/$marker && echo z > /$marker && test -f /run/sim/sandbox" \
  || fail "writing inside the sandbox failed"
for f in "/tmp/$marker" "/etc.defaults/$marker" "/$marker"; do
  [ ! -e "$f" ] || { fail "$f leaked to the host"; rm -f "$f"; }
done

# Semaphores live in the sandbox's own IPC namespace.
"$sandbox" -- sh -c 'ipcmk -S 1 >/dev/null' || fail "ipcmk failed inside"
[ "$(ipcs -s | sort)" = "$sems_before" ] || fail "a semaphore leaked to the host"

# A loop device left attached (and mounted) inside is gone afterwards. The
# image carries this run's marker: other tests running beside this one may
# take the freed device for sandboxes of their own at once.
loopdev=$("$sandbox" -- sh -c '
  truncate -s 4M /tmp/$1.img && mkfs.ext2 -q -F /tmp/$1.img &&
  dev=$(losetup -f --show /tmp/$1.img) && mkdir -p /tmp/mnt && mount "$dev" /tmp/mnt && echo "$dev"' sh "$marker")
if [ -n "$loopdev" ]; then
  name=${loopdev#/dev/}
  backing=$(cat "/sys/block/$name/loop/backing_file" 2>/dev/null || true)
  case "$backing" in
    */sandbox-*/"$marker".img*) fail "$loopdev still attached to $backing" ;;
  esac
else
  fail "could not set up a loop device inside"
fi
[ "$(cut -d' ' -f5 /proc/self/mountinfo | sort)" = "$mounts_before" ] || fail "a mount leaked to the host"

# Lines sent to /dev/log are captured, inside and in the host file.
capture=$(mktemp)
"$sandbox" --syslog "$capture" -- sh -c "logger -p user.err 'hello $marker' && sleep 0.2 && grep -q 'hello $marker' /run/sim/syslog" \
  || fail "syslog line not captured inside"
grep -q "hello $marker" "$capture" || fail "syslog line not in host capture"
rm -f "$capture"

# A private /proc/sys/kernel that the appliance may fill.
"$sandbox" -- sh -c 'echo 1234 > /proc/sys/kernel/zelm_serial && cat /proc/sys/kernel/osrelease >/dev/null' \
  || fail "/proc/sys/kernel is not a private writable tree"
[ ! -e /proc/sys/kernel/zelm_serial ] || fail "kernel entry leaked"

# --preload reaches programs started with a cleared environment, inside only.
if [ -n "$preload" ]; then
  preload_before=$(cat /etc/ld.so.preload 2>/dev/null || true)
  "$sandbox" --preload "$preload" -- env -i /bin/sh -c 'grep -q "^/.*$(basename "$1")\$" /etc/ld.so.preload && grep -q "$(basename "$1")" /proc/self/maps' sh "$preload" \
    || fail "--preload library not loaded inside"
  [ "$(cat /etc/ld.so.preload 2>/dev/null || true)" = "$preload_before" ] || fail "--preload changed the host's /etc/ld.so.preload"
  "$sandbox" --preload /nonexistent/lib.so -- true 2>/dev/null; [ $? -eq 125 ] || fail "missing --preload library accepted"
fi

# Terminals: a private instance, so a pseudo-terminal made inside (a serial
# port's stand-in) is no host terminal and the host's are not seen.
[ "$("$sandbox" -- sh -c 'ls /dev/pts && readlink /dev/ptmx')" = "$(printf 'ptmx\npts/ptmx')" ] \
  || fail "/dev/pts is not a private terminal instance"

# A working directory below the host's /tmp stays visible inside (a checkout
# may lie there), and what is written into it stays inside.
work=$(mktemp -d /tmp/sandbox-keep.XXXXXX)
printf '#!/bin/sh\necho kept\n' > "$work/probe.sh" && chmod +x "$work/probe.sh"
out=$(cd "$work" && "$sandbox" -- sh -c './probe.sh && touch ./written && test -e /tmp/sandbox-keep-absent || true')
[ "$out" = "kept" ] || fail "working directory below /tmp not visible inside (got '$out')"
[ ! -e "$work/written" ] || fail "a write into a kept directory leaked to the host"
other=$(mktemp -d /tmp/sandbox-keep.XXXXXX)
printf 'x' > "$other/data"
"$sandbox" --keep "$other" -- test -f "$other/data" || fail "--keep directory not visible inside"
rm -rf "$work" "$other"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "sandbox: all host-side checks passed"
