#!/bin/sh
# Stand-in for an appliance program this machine lacks. Installed inside the
# sandbox under the program's real path; it records each call and answers
# from its scenario files, found by the program's name under /run/sim/tools:
#   NAME.argv  every call appended as one line, the arguments joined by blanks
#   NAME.out   printed on standard output (optional)
#   NAME.err   printed on standard error (optional)
#   NAME.rc    exit status (optional, default 0)
name=$(basename "$0")
dir=/run/sim/tools
mkdir -p "$dir"
printf '%s\n' "$*" >> "$dir/$name.argv"
[ -f "$dir/$name.out" ] && cat "$dir/$name.out"
[ -f "$dir/$name.err" ] && cat "$dir/$name.err" >&2
rc=0
[ -f "$dir/$name.rc" ] && rc=$(cat "$dir/$name.rc")
exit "$rc"
