#!/usr/bin/env bash
# Builds and runs every test: the Release suite, the DSP tests with libm's
# drive curves and in Debug, the host-free tests built for arm64 and run under
# qemu, the arm64 plug-in, host and package built and checked against the
# native build, the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the concurrency test under ThreadSanitizer, and a bounded fuzzing run of the
# saved-state loader.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/test-release.sh
scripts/test-dsp.sh
scripts/test-arm64.sh
scripts/build-arm64.sh
scripts/test-sanitizers.sh
scripts/fuzz.sh "${KORVANE_FUZZ_SECONDS:-120}"
