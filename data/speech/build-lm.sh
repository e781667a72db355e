#!/usr/bin/env bash
# Builds the client-call language model from its corpus with IRSTLM:
#   build-lm.sh CORPUS OUTPUT.lm
# The corpus is one sentence a line, lower case, numbers spelled out; the output is a trigram
# model in ARPA text, which PocketSphinx reads and interpolates with the general model.
set -euo pipefail
corpus=$1
output=$2
export IRSTLM=${IRSTLM:-/usr/lib/irstlm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One sentence a line between sentence marks; anything but letters, apostrophes and spaces goes.
grep -v '^[[:space:]]*$' "$corpus" | tr 'A-Z' 'a-z' | sed "s/[^a-z' ]/ /g; s/^/<s> /; s/\$/ <\/s>/" \
    >"$work/corpus.txt"
# Witten-Bell discounting: it needs no counts of counts, which a corpus of a few hundred
# sentences is too small to estimate well.
"$IRSTLM/bin/build-lm.sh" -i "$work/corpus.txt" -o "$work/calls.ilm.gz" -n 3 -s witten-bell \
    -t "$work/tmp" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
"$IRSTLM/bin/compile-lm" --text=yes "$work/calls.ilm.gz" "$work/calls.lm" >>"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }
mv "$work/calls.lm" "$output"
