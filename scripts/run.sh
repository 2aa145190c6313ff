#!/usr/bin/env bash
# The plug-in's main job, end to end: builds it in Release, installs the VST3
# bundle into ~/.vst3, loads the installed bundle through the project's host,
# prints its identity and parameters, and renders audio through it.
#
# Usage: scripts/run.sh [INPUT.wav] [--set ID=VALUE ...]
#   Without INPUT.wav a four-second stereo sweep at 48000 Hz is rendered.
#   Without --set a warm, driven low boost and a bright top are applied.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

input=""
if [[ $# -gt 0 && "$1" != --* ]]; then
    input="$(realpath "$1")"
    shift
fi

scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release --target OrisantoEQ_VST3 korvane-host -j "$(nproc)"

bundle="Korvane Orisanto EQ.vst3"
install_dir="${VST3_PATH:-$HOME/.vst3}"
mkdir -p "$install_dir"
rm -rf "${install_dir:?}/$bundle"
cp -r "build/plugin/OrisantoEQ_artefacts/Release/VST3/$bundle" "$install_dir/"
installed="$install_dir/$bundle"
echo "Installed: $installed"

host="$root/build/host/korvane-host"

echo
"$host" info "$installed"
echo
"$host" params "$installed"

settings=("$@")
if [[ ${#settings[@]} -eq 0 ]]; then
    settings=(--set level1=0.75 --set drive1=0.4 --set level4=0.66 --set freq4=0.6)
fi

mkdir -p out
output="$root/out/orisanto-render.wav"
if [[ -n "$input" ]]; then
    "$host" process "$installed" --in "$input" --out "$output" "${settings[@]}"
else
    "$host" process "$installed" --signal sweep --from 20 --to 20000 --seconds 4 --rate 48000 --channels 2 \
        --out "$output" "${settings[@]}"
fi

echo
echo "Rendered: $output"
