#!/usr/bin/env bash
# The DSP library alone (no JUCE) with the drive curves from libm, and its
# tests: with libm's curves every kernel must give the frame-by-frame path's
# bits in every scenario, the driven curves included. A minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"

cmake --preset dsp-libm
cmake --build --preset dsp-libm -j "$jobs"
ctest --preset dsp-libm -j "$jobs"
