#!/usr/bin/env bash
# Instruction counts per frame of the VST3, per drive mode: counts, not times,
# which neither the load on a shared machine nor its clock moves, so a change
# to the kernels can be weighed to the instruction.
#
#   arm64          the arm64 build under qemu (there is no arm64 processor here
#                  to time it); the counter is a qemu plug-in built here for
#                  the build machine (tools/qemu-instruction-count). Needs
#                  scripts/build-arm64.sh first.
#   sse2 | avx2    the native Release build on that kernel, under valgrind's
#                  callgrind (which has no AVX-512). Needs scripts/run.sh or
#                  scripts/test.sh first.
#
# The host renders two lengths of stereo noise through the VST3 for each row
# of settings; the difference between the two counts, over the frames between
# them, is what one frame costs, free of start-up. The "bypassed" row is the
# host's own share (reading, writing, the plug-in's frame); the last column is
# each row less that.
#
# Usage: scripts/instructions-per-frame.sh arm64|sse2|avx2
# Set KORVANE_BUILD_DIR to count another build folder of the same layout (an
# earlier commit's, to weigh a change).
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-}"
case "$target" in
    arm64) build="${KORVANE_BUILD_DIR:-build-arm64}" ;;
    sse2 | avx2) build="${KORVANE_BUILD_DIR:-build}" ;;
    *)
        echo "usage: $0 arm64|sse2|avx2" >&2
        exit 2
        ;;
esac

host="$build/host/korvane-host"
vst3="$build/plugin/OrisantoEQ_artefacts/Release/VST3/Korvane Orisanto EQ.vst3"
rate=48000
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [[ "$target" == arm64 ]]; then
    counter="$build/qemu-instruction-count.so"
    cc -O2 -Wall -Wextra -shared -fPIC -fvisibility=hidden -o "$counter" tools/qemu-instruction-count/InstructionCount.c
else
    scripts/install-packages.sh instructions-per-frame valgrind
fi

# shellcheck source=scripts/lib/drive-rows.sh
source scripts/lib/drive-rows.sh
rows=(
    "bypassed|--set enable=0"
    "${settings_rows[@]}"
)

count() # SECONDS SETTINGS...: instructions of one whole run
{
    local seconds="$1"
    shift
    local render=("$host" process "$vst3" --signal noise --seconds "$seconds" --rate "$rate" --channels 2 --block 512
                  --out "$work/out.wav" "$@")

    if [[ "$target" == arm64 ]]; then
        qemu-aarch64 -L / -plugin "$counter" "${render[@]}" 2>&1 >/dev/null | sed -n 's/^instructions: //p'
    else
        KORVANE_KERNEL="$target" valgrind --tool=callgrind --callgrind-out-file=/dev/null "${render[@]}" 2>&1 >/dev/null |
            sed -n 's/^==[0-9]*== Collected : //p'
    fi
}

printf '%-30s %22s %22s\n' "settings" "instructions/frame" "less the bypassed"
bypassed=""
for row in "${rows[@]}"; do
    name="${row%%|*}"
    read -r -a settings <<< "${row#*|}"
    short="$(count 1 "${settings[@]}")"
    long="$(count 3 "${settings[@]}")"
    per_frame=$(((long - short) / (2 * rate)))
    [[ -n "$bypassed" ]] || bypassed=$per_frame
    printf '%-30s %22d %22d\n' "$name" "$per_frame" $((per_frame - bypassed))
done
