#!/usr/bin/env bash
# Builds everything in Release and runs every test with ctest.
# Usage: scripts/test.sh            (build directory: build/)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs="${KORVANE_JOBS:-$(nproc)}"
build_dir="${KORVANE_BUILD_DIR:-build}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 900
