#!/usr/bin/env bash
# Release build of everything, then every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"

cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
