#!/usr/bin/env bash
# Fuzzes the saved-state loader, then the state reader against expat's
# verdict and JUCE's XML reader, with libFuzzer; the two share the time given.
# Usage: scripts/fuzz.sh [SECONDS]   (default 120; needs the build-asan tree
# that scripts/test-sanitizers.sh makes, and builds it if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-120}"
jobs="${KORVANE_JOBS:-$(nproc)}"

if [[ ! -d build-asan ]]; then
    scripts/test-sanitizers.sh
fi
cmake --build --preset fuzz -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# fuzz NAME CORPUS SECONDS MAX_LEN: runs one target from freshly written seeds.
fuzz() {
    local corpus="$root/build-asan/fuzz/$2"
    rm -rf "$corpus" && mkdir -p "$corpus"
    build-asan/fuzz/korvane_state_seeds "$corpus"
    "build-asan/fuzz/$1" "$corpus" -max_total_time="$3" -timeout=10 -rss_limit_mb=4096 \
        -max_len="$4" -print_final_stats=1 -artifact_prefix="$root/build-asan/fuzz/$1-"
}

# The loader takes blocks past its 64 KiB limit. The differential target
# stays short: JUCE's reader is quadratic on some texts of its own accord.
fuzz korvane_state_fuzzer corpus "$((seconds - seconds / 2))" 70000
fuzz korvane_state_reader_fuzzer reader-corpus "$((seconds / 2))" 4096
