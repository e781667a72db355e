#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: a plain build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Tests that need audio run inside a private
# headless PipeWire that is started for them and stopped afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

jobs="${JOBS:-$(nproc)}"
werror=OFF
if [ "${CI:-}" = "true" ]; then
    werror=ON
fi

suite() {
    local dir="$1"
    shift
    echo "== building $dir"
    "$root/scripts/build.sh" "$dir" -DMURMURLINE_WERROR="$werror" "$@"
    echo "== testing $dir"
    (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" -LE pipewire)
    # Audio tests share one daemon, so they run one at a time.
    "$root/scripts/pipewire-env.sh" bash -c \
        "cd '$dir' && ctest --output-on-failure --timeout 600 -L pipewire --no-tests=ignore"
}

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
suite "$root/build"
# The OpenGL drivers that Qt Quick loads are unloaded before the leak check can name them, so
# the sanitized windows draw with Qt Quick's software renderer.
QT_QUICK_BACKEND=software suite "$root/build-asan" -DMURMURLINE_SANITIZE=ON -DMURMURLINE_BENCH=OFF
echo "== package"
"$root/scripts/package-test.sh" "$root/build"
echo "== all tests passed"
