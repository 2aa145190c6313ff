#!/usr/bin/env bash
# Fuzzes the saved-state loader with libFuzzer for a bounded time.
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

corpus="$root/build-asan/fuzz/corpus"
rm -rf "$corpus" && mkdir -p "$corpus"
build-asan/fuzz/korvane_state_seeds "$corpus"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build-asan/fuzz/korvane_state_fuzzer "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=70000 -print_final_stats=1 -artifact_prefix="$root/build-asan/fuzz/"
