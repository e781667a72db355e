#!/usr/bin/env bash
# Validates AppStream metainfo pedantically: scripts/validate-metainfo.sh FILE. Fails on any
# finding but the two this component cannot avoid: its id has capitals (it is the D-Bus name
# and the launcher entry's name), and Debian 12's appstreamcli 0.16 predates the <developer>
# element of AppStream 1.0 and notes it as unknown.
set -euo pipefail
file="$1"
if ! report="$(appstreamcli validate --pedantic --no-net "$file" 2>&1)"; then
    printf '%s\n' "$report" >&2
    echo "validate-metainfo: $file does not validate" >&2
    exit 1
fi
unexpected="$(printf '%s\n' "$report" | grep -E '^[EWIP]: ' |
    grep -v -e ' cid-contains-uppercase-letter ' -e ' unknown-tag developer$' || true)"
if [ -n "$unexpected" ]; then
    printf '%s\n' "$unexpected" >&2
    echo "validate-metainfo: $file has the findings above" >&2
    exit 1
fi
echo "validate-metainfo: $file is clean"
