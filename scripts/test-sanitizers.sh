#!/usr/bin/env bash
# The whole test suite again, built with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run), then the concurrency
# test under ThreadSanitizer. Reuses the picture the Release build rendered.
# Only the VST3 is built here: the other formats wrap the same code, and the
# Release suite tests them.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

jobs="${KORVANE_JOBS:-$(nproc)}"
scripts/filmstrip-picture.sh

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

# The presets are in CMakePresets.json: build-asan and build-tsan, clang, the
# VST3 alone, and the picture above.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== ThreadSanitizer"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
build-tsan/tests/concurrency_tests
