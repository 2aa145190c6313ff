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

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    echo "benchmark-setup: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
