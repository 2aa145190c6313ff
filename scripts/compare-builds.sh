#!/usr/bin/env bash
# Shows that two builds of the plug-in behave the same: renders a table of
# settings through both VST3 bundles (and both LV2 bundles when given), saves
# their states and takes editor screenshots, all through ONE host, then
# compares the files byte for byte. The state's time stamp is the only field
# masked, since it is the moment of saving.
#
# Usage: scripts/compare-builds.sh OLD_ARTEFACTS NEW_ARTEFACTS [HOST]
#   *_ARTEFACTS  a folder holding VST3/ (and optionally LV2/), such as
#                build/plugin/OrisantoEQ_artefacts/Release
#   HOST         the korvane-host used for both (default build/host/korvane-host)
# Set KORVANE_COMPARE_EDITOR=0 to skip the screenshots (they need xvfb-run).
# Set KORVANE_COMPARE_NEW_HOST to a host command for the new side alone, to
# compare builds for two architectures: for an arm64 build against a native
# one, "qemu-aarch64 -L / build-arm64/host/korvane-host".
# Exit status 0 when everything is identical, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

old="$(realpath "$1")"
new="$(realpath "$2")"
host="$(realpath "${3:-build/host/korvane-host}")"
old_host=("$host")
read -r -a new_host <<< "${KORVANE_COMPARE_NEW_HOST:-$host}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bundle_name="Korvane Orisanto EQ"
differences=0

# name | settings: the shared rows (scripts/lib/settings-rows.txt: every
# drive mode driven hard at +6 dB, every band in a mode of its own, "Tube" and
# "Transistor" in one band, the two curves by turns), then the rows of this
# comparison's own: the modes with the cuts and the internal gain, a curve in
# another band and in two, the modes past the named ones, the solos, switched
# off and the extremes of the ranges.
# shellcheck source=scripts/lib/drive-rows.sh
source scripts/lib/drive-rows.sh
mixed_with_cuts="mixed, gain and cuts|--set int.gain=0.8 --set level1=1 --set drive1=1 --set mode1=0.3333 --set level2=0.2 --set drive2=0.7 --set mode2=0 --set level3=0.9 --set drive3=0.3 --set mode3=0.2222 --set level4=0.1 --set drive4=0.9 --set mode4=0.1111 --set lowcut=0.4 --set highcut=0.3"
for row in "${settings_rows[@]}"; do
    [[ "${row%%|*}" == "Transistor and Tube by turns" ]] && by_turns="$row"
done
cases=(
    "${settings_rows[@]}"
    "$mixed_with_cuts"
    "Transistor in the High mid|--set level3=0.75 --set drive3=0.6 --set mode3=0"
    "Transistor in two bands|--set drive1=0.7 --set mode1=0 --set level4=0.9 --set drive4=0.4 --set mode4=0"
    "Tube in two bands|--set drive1=0.7 --set mode1=0.1111 --set level3=0.9 --set drive3=0.4 --set mode3=0.1111"
    "unnamed modes|--set drive1=0.8 --set mode1=0.5 --set drive4=0.8 --set mode4=1"
    "solo|--set solo2=1 --set solo4=1 --set drive4=0.6 --set level2=0"
    "disabled|--set enable=0 --set level1=1"
    "extremes|--set freq1=0 --set freq4=1 --set bandw1=0 --set bandw4=1 --set level1=1 --set level4=0 --set int.gain=0 --set lowcut=1 --set highcut=0"
)

pick_side() # old|new: sets artefacts and side_host to that side's
{
    artefacts="$old"
    side_host=("${old_host[@]}")
    if [[ "$1" == new ]]; then
        artefacts="$new"
        side_host=("${new_host[@]}")
    fi
}

compare() # label old-file new-file
{
    if cmp -s "$2" "$3"; then
        echo "same       $1"
    else
        echo "DIFFERENT  $1"
        differences=$((differences + 1))
    fi
}

for format in VST3 LV2; do
    suffix="vst3"
    [[ "$format" == LV2 ]] && suffix="lv2"
    [[ -d "$old/$format" && -d "$new/$format" ]] || continue

    for row in "${cases[@]}"; do
        name="${row%%|*}"
        read -r -a settings <<< "${row#*|}"

        for side in old new; do
            pick_side "$side"
            bundle="$artefacts/$format/$bundle_name.$suffix"
            out="$work/$format-$name-$side"

            # JUCE's LV2 hosting offers the plug-in stereo only.
            channel_counts=(2 1)
            [[ "$format" == LV2 ]] && channel_counts=(2)
            for channels in "${channel_counts[@]}"; do
                "${side_host[@]}" process "$bundle" --signal noise --seconds 3 --amplitude 0.7 --channels "$channels" \
                    --block 480 --out "$out-noise$channels.wav" "${settings[@]}" >/dev/null
            done
            "${side_host[@]}" process "$bundle" --signal sweep --seconds 2 --block 64 --out "$out-sweep.wav" "${settings[@]}" >/dev/null

            if [[ "$format" == VST3 ]]; then
                "${side_host[@]}" process "$bundle" --signal sine --seconds 0.1 --out "$out-state.wav" \
                    --save-state "$out.vstpreset" "${settings[@]}" >/dev/null
                # The time stamp is the moment of saving; every other byte must match.
                perl -0pi -e 's/date_modified="[^"]*"/date_modified="masked-time-stamp..."/' "$out.vstpreset"
            fi
        done

        kinds=(noise2 sweep)
        [[ "$format" == VST3 ]] && kinds+=(noise1)
        for kind in "${kinds[@]}"; do
            compare "$format $name $kind samples" "$work/$format-$name-old-$kind.wav" "$work/$format-$name-new-$kind.wav"
        done
        if [[ "$format" == VST3 ]]; then
            compare "$format $name saved state bytes" "$work/$format-$name-old.vstpreset" "$work/$format-$name-new.vstpreset"
        fi
    done
done

if [[ "${KORVANE_COMPARE_EDITOR:-1}" != 0 ]]; then
    for row in "defaults|" "$mixed_with_cuts" "$by_turns"; do
        name="${row%%|*}"
        read -r -a settings <<< "${row#*|}"
        for side in old new; do
            pick_side "$side"
            xvfb-run -a -s "-screen 0 1600x900x24" "${side_host[@]}" editor "$artefacts/VST3/$bundle_name.vst3" \
                --screenshot "$work/editor-$name-$side.png" "${settings[@]}" >/dev/null
        done
        compare "editor $name pixels" "$work/editor-$name-old.png" "$work/editor-$name-new.png"
    done
fi

if ((differences)); then
    echo "$differences comparison(s) differ"
    exit 1
fi
echo "all identical"
