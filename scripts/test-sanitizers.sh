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
picture="$root/build/resources/Orisanto_EQ_UI.jpg"

if [[ ! -f "$picture" ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build --target korvane_filmstrip_jpg -j "$jobs"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_SANITIZERS=address,undefined -DKORVANE_BUILD_FUZZERS=ON -DKORVANE_BUILD_BENCHMARKS=OFF \
    -DKORVANE_PLUGIN_FORMATS=VST3 -DKORVANE_PREBUILT_FILMSTRIP="$picture"
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 1800

echo "== ThreadSanitizer"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_SANITIZERS=thread -DKORVANE_BUILD_BENCHMARKS=OFF -DKORVANE_PLUGIN_FORMATS=VST3 \
    -DKORVANE_PREBUILT_FILMSTRIP="$picture"
cmake --build build-tsan --target concurrency_tests -j "$jobs"
build-tsan/tests/concurrency_tests
