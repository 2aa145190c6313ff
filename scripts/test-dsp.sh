#!/usr/bin/env bash
# The DSP library alone (no JUCE) and its tests, in each named preset
# (default: both): dsp-libm has the drive curves from libm, with which every
# kernel must give the frame-by-frame path's bits in every scenario, the
# driven curves included; dsp-debug is a Debug build, where nothing is
# inlined, so a kernel that reached a function compiled for another
# instruction set would crash, and the linkage test reads the objects as they
# are. A minute or two each.
#
# Usage: scripts/test-dsp.sh [dsp-libm] [dsp-debug]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"
presets=("$@")
((${#presets[@]})) || presets=(dsp-libm dsp-debug)

for preset in "${presets[@]}"; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
