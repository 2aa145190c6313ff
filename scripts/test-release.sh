#!/usr/bin/env bash
# Release build of everything, then every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
