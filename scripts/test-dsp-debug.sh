#!/usr/bin/env bash
# The DSP library alone (no JUCE) in Debug, and its tests. Nothing is inlined
# there, so a kernel that reached a function compiled for another instruction
# set would crash, and the linkage test reads the objects as they are. A
# minute or so.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"

cmake --preset dsp-debug
cmake --build --preset dsp-debug -j "$jobs"
ctest --preset dsp-debug -j "$jobs"
