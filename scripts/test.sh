#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: a plain build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Each test that needs audio starts a private
# headless PipeWire of its own and stops it afterwards, so they all run side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

jobs="${JOBS:-$(nproc)}"
# Most tests spend their time waiting: for audio played in real time, for the program to start,
# for a timer of the code under test. On 2 cores the whole plain suite kept the cores a sixth
# busy, so several tests run per core; the bound keeps a large machine's memory in reach.
test_jobs="${TEST_JOBS:-$((4 * jobs < 16 ? 4 * jobs : 16))}"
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
    (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$test_jobs")
}

# The sanitized build compiles while the plain build's tests run, at the lowest priority, so that
# it takes only the time those tests leave over and never slows what they wait for.
background_build=""
asan_log=""
stop_background_build() {
    if [ -n "$background_build" ] && kill -0 "$background_build" 2>/dev/null; then
        kill -TERM -- "-$background_build" 2>/dev/null
        wait "$background_build" 2>/dev/null
    fi
    [ -z "$asan_log" ] || rm -f "$asan_log"
}
trap stop_background_build EXIT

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
asan_log="$(mktemp "${TMPDIR:-/tmp}/murmurline-asan-build.XXXXXX")"
# setsid: its own process group, so that stopping it stops the compilers too.
setsid nice -n 19 "$root/scripts/build.sh" "$root/build-asan" -DMURMURLINE_WERROR="$werror" \
    -DMURMURLINE_SANITIZE=ON -DMURMURLINE_BENCH=OFF >"$asan_log" 2>&1 &
background_build=$!
run_tests "$root/build"
echo "== building $root/build-asan (begun beside the plain build's tests)"
# Alone now, it may take its full share again (where this user is allowed to raise it).
renice -n 0 -g "$background_build" >/dev/null 2>&1 || true
if ! wait "$background_build"; then
    background_build=""
    cat "$asan_log"
    exit 1
fi
background_build=""
tail -n 3 "$asan_log"
# Until it has timed its own, the plain build's test times let ctest start the longest first.
costs="Testing/Temporary/CTestCostData.txt"
if [ ! -e "$root/build-asan/$costs" ] && [ -e "$root/build/$costs" ]; then
    mkdir -p "$root/build-asan/Testing/Temporary"
    cp "$root/build/$costs" "$root/build-asan/$costs"
fi
# The OpenGL drivers that Qt Quick loads are unloaded before the leak check can name them, so
# the sanitized windows draw with Qt Quick's software renderer.
QT_QUICK_BACKEND=software run_tests "$root/build-asan"
echo "== package"
"$root/scripts/package-test.sh" "$root/build"
echo "== all tests passed"
