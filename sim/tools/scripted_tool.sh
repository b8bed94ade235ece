#!/bin/sh
# Stand-in for an appliance program this machine lacks. Installed inside the
# sandbox under the program's real path; it records each call and answers
# from its scenario files, found by the program's name under /run/sim/tools:
#   NAME.argv     every call appended as one line, the arguments joined by blanks
#   NAME.calls    every call appended exactly: the argument count and a
#                 newline, then each argument followed by a NUL byte
#   NAME.answers  answers chosen by the arguments (optional), one a line:
#                     NTH  TIMES  RC  PATTERN
#                 PATTERN  a shell pattern (rest of the line, blanks kept)
#                          matched against the arguments joined by blanks
#                 NTH      the first matching call answered, counting from 1
#                          the calls that match this line
#                 TIMES    once, persistent (every call from NTH on) or a count
#                 RC       the exit status, or SIGn: the tool kills itself
#                          with signal n once its output is written
#                 The K-th answer line (comments "#" not counted) prints
#                 NAME.answerK.out and NAME.answerK.err when present and
#                 counts its calls in NAME.countK. The first line that
#                 answers a call wins; every matching line counts it.
#   NAME.out      printed on standard output when no answer line answers (optional)
#   NAME.err      printed on standard error when no answer line answers (optional)
#   NAME.rc       exit status when no answer line answers (optional, default 0)
#
# Callers may clear the environment: the script sets what it needs itself.
PATH=/usr/bin:/bin
export PATH
name=${0##*/}
dir=/run/sim/tools
[ -d "$dir" ] || mkdir -p "$dir"
# One call at a time: records stay whole and counts exact.
exec 9>>"$dir/$name.lock"
flock 9

args="$*"
printf '%s\n' "$args" >> "$dir/$name.argv"
{
    printf '%d\n' "$#"
    if [ "$#" -gt 0 ]; then printf '%s\000' "$@"; fi
} >> "$dir/$name.calls"

answer=
rc=0
if [ -f "$dir/$name.answers" ]; then
    k=0
    while read -r nth times code pattern || [ -n "$nth" ]; do
        case $nth in '' | '#'*) continue ;; esac
        k=$((k + 1))
        # Unquoted on purpose: the pattern's wildcards apply.
        # shellcheck disable=SC2254
        case $args in $pattern) ;; *) continue ;; esac
        n=0
        [ -f "$dir/$name.count$k" ] && read -r n < "$dir/$name.count$k"
        n=$((n + 1))
        printf '%d\n' "$n" > "$dir/$name.count$k"
        [ -n "$answer" ] && continue
        case $times in
            once) last=$nth ;;
            persistent) last=$n ;;
            *) last=$((nth + times - 1)) ;;
        esac
        if [ "$n" -ge "$nth" ] && [ "$n" -le "$last" ]; then
            answer=$k
            rc=$code
        fi
    done < "$dir/$name.answers"
fi

if [ -n "$answer" ]; then
    out=$dir/$name.answer$answer
else
    out=$dir/$name
    [ -f "$dir/$name.rc" ] && read -r rc < "$dir/$name.rc"
fi
[ -f "$out.out" ] && cat "$out.out"
[ -f "$out.err" ] && cat "$out.err" >&2
case $rc in
    SIG*) kill -"${rc#SIG}" $$ ;;
esac
exit "$rc"
