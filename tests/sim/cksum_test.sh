#!/usr/bin/env bash
# Host-side check of sim/tools/cksum: without options it must print what
# this machine's GNU cksum prints, for files and for standard input.
set -u
ours=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
: > "$dir/empty"
printf 'a' > "$dir/one"
printf '123456789' > "$dir/check"
head -c 255 /dev/urandom > "$dir/odd"
head -c 256 /dev/urandom > "$dir/len256"
head -c 65537 /dev/urandom > "$dir/chunk+1"
head -c 3000000 /dev/urandom > "$dir/large"
printf 'x' > "$dir/name with blanks"

for f in "$dir"/*; do
    [ "$("$ours" "$f")" = "$(cksum "$f")" ] || fail "file $(basename "$f"): $("$ours" "$f") vs $(cksum "$f")"
    [ "$("$ours" < "$f")" = "$(cksum < "$f")" ] || fail "stdin $(basename "$f")"
done
[ "$("$ours" "$dir/one" "$dir/odd")" = "$(cksum "$dir/one" "$dir/odd")" ] || fail "two files"

"$ours" "$dir/missing" >/dev/null 2>&1; [ $? -eq 1 ] || fail "missing file: status not 1"
"$ours" -o 2 "$dir/one" >/dev/null 2>&1; [ $? -eq 2 ] || fail "-o 2 accepted"

[ "$failures" -eq 0 ] && echo "cksum host-side checks passed"
exit $((failures > 0))
