#!/usr/bin/env bash
# Installs what the LV2 comparison benchmark needs beyond the build itself:
# lilv's development files (the benchmark is a small lilv host) and the two
# peer equalisers it measures ours against. The plug-in never needs them.
# Only missing packages are installed; on a ready machine this does nothing.
set -euo pipefail

packages=(
    liblilv-dev
    # x42 fil4 (http://gareus.org/oss/lv2/fil4#stereo)
    x42-plugins
    # LSP Parametric Equalizer x16 Stereo
    lsp-plugins-lv2
)

"$(dirname "$0")/install-packages.sh" benchmark-setup "${packages[@]}"
