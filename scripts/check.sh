#!/usr/bin/env bash
# The house tools: every tracked C++ file formatted by the project's .clang-format, and qmllint
# silent on the Desk's QML. Needs a configured build folder: scripts/check.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"

cd "$root"
unformatted=()
while IFS= read -r -d '' file; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#unformatted[@]} -ne 0 ]; then
    echo "check: not formatted by .clang-format (run clang-format -i on them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check: every C++ file is formatted"

# The lint target exits non-zero on any warning.
if ! output=$(cmake --build "$dir" --target murmurline_desk_qmllint 2>&1); then
    echo "$output" | grep -E '^(Warning|Error|Info):' -A2 >&2 || echo "$output" >&2
    echo "check: qmllint reports the warnings above" >&2
    exit 1
fi
echo "check: qmllint reports nothing"
