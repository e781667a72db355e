#!/usr/bin/env bash
# Runs one part of a Qt Test executable's test functions: every COUNT-th, from the INDEX-th on
# (counted from 0), so that ctest can run the parts of one long executable side by side. Every
# function is in exactly one part, also one added later.
#
#   scripts/test-part.sh INDEX COUNT EXECUTABLE [QT TEST OPTIONS...]
set -euo pipefail

if [ $# -lt 3 ] || ! [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[1-9][0-9]*$ ]] || [ "$1" -ge "$2" ]; then
    echo "usage: $0 INDEX COUNT EXECUTABLE [QT TEST OPTIONS...] (0 <= INDEX < COUNT)" >&2
    exit 2
fi
index=$1
count=$2
executable=$3
shift 3

listing=$("$executable" -functions) || {
    echo "test-part: $executable cannot list its test functions" >&2
    exit 1
}
part=()
number=0
while IFS= read -r line; do
    name=${line%"()"}
    [ -n "$name" ] || continue
    if [ $((number % count)) -eq "$index" ]; then
        part+=("$name")
    fi
    number=$((number + 1))
done <<<"$listing"
# Without names the executable would run every function; a part with none is a mistake.
if [ ${#part[@]} -eq 0 ]; then
    echo "test-part: $executable has $number test functions, too few for part $index of $count" >&2
    exit 1
fi
exec "$executable" "${part[@]}" "$@"
