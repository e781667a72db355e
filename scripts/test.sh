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

build() {
    local dir="$1"
    shift
    echo "== building $dir"
    "$root/scripts/build.sh" "$dir" -DMURMURLINE_WERROR="$werror" "$@"
}

run_tests() {
    local dir="$1"
    echo "== testing $dir"
    (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" -LE pipewire)
    # Audio tests share one daemon, so they run one at a time.
    "$root/scripts/pipewire-env.sh" bash -c \
        "cd '$dir' && ctest --output-on-failure --timeout 600 -L pipewire --no-tests=ignore"
}

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build "$root/build"
# The tests' own model cache, filled with the real tiny Whisper model by the program's own
# downloader (once; later runs find it there).
echo "== speech model for the tests"
export MURMURLINE_TEST_HUB="${MURMURLINE_TEST_HUB:-$root/.cache/test-hub}"
HF_HUB_CACHE="$MURMURLINE_TEST_HUB" "$root/build/src/murmurline" \
    --download-speech-model openai/whisper-tiny
# Unformatted code or any qmllint warning fails the run before the tests take their time.
echo "== house checks"
"$root/scripts/check.sh" "$root/build"
run_tests "$root/build"
# The OpenGL drivers that Qt Quick loads are unloaded before the leak check can name them, so
# the sanitized windows draw with Qt Quick's software renderer.
build "$root/build-asan" -DMURMURLINE_SANITIZE=ON -DMURMURLINE_BENCH=OFF
QT_QUICK_BACKEND=software run_tests "$root/build-asan"
echo "== package"
"$root/scripts/package-test.sh" "$root/build"
echo "== all tests passed"
