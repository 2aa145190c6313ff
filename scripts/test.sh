#!/usr/bin/env bash
# Builds and runs every test: the Release suite, the DSP tests with libm's
# drive curves, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency test under ThreadSanitizer, and a
# bounded fuzzing run of the saved-state loader.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/test-release.sh
scripts/test-dsp-libm.sh
scripts/test-sanitizers.sh
scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-120}"
