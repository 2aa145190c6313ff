#!/usr/bin/env bash
# Cycles per frame of a kernel's busy loop on processors this machine is not,
# as llvm-mca's models of them see it: the loop is taken from a callgrind
# profile of the VST3 (the instructions that ran once per pass), and the model
# simulates its passes back to back, each step's dependencies and each
# processor's ports and window included. A model, not a timing: it weighs a
# change to the kernels for processors without AVX-512 (Zen 3, Skylake and
# its successors, Haswell) where none is at hand to time it on.
#
# Usage: scripts/kernel-cycles.sh sse2|avx2 [CPU...]   (default: znver3 skylake)
# Needs scripts/run.sh or scripts/test.sh first. Set KORVANE_BUILD_DIR to
# weigh another build folder of the same layout (an earlier commit's).
set -euo pipefail
cd "$(dirname "$0")/.."

kernel="${1:-}"
case "$kernel" in
    sse2 | avx2) shift ;;
    *)
        echo "usage: $0 sse2|avx2 [CPU...]" >&2
        exit 2
        ;;
esac
cpus=("$@")
((${#cpus[@]})) || cpus=(znver3 skylake)

scripts/install-packages.sh kernel-cycles valgrind llvm binutils python3

build="${KORVANE_BUILD_DIR:-build}"
host="$build/host/korvane-host"
vst3="$build/plugin/OrisantoEQ_artefacts/Release/VST3/Korvane Orisanto EQ.vst3"
module="$(readlink -f "$vst3/Contents/x86_64-linux/Korvane Orisanto EQ.so")"
mca="$(command -v llvm-mca || command -v llvm-mca-14)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=48000
seconds=2
block=512
lag=12 # frames that fill the pipeline at the start of each block's run
frames=$((rate * seconds))
rest=$((frames % block))
steps=$((frames / block * (block - lag) + (rest > lag ? rest - lag : 0)))

# shellcheck source=scripts/lib/drive-rows.sh
source scripts/lib/drive-rows.sh
rows=("${settings_rows[@]}")

printf '%-30s' "settings"
for cpu in "${cpus[@]}"; do printf '%14s' "$cpu"; done
printf '%14s\n' "instructions"

for row in "${rows[@]}"; do
    name="${row%%|*}"
    read -r -a settings <<< "${row#*|}"
    KORVANE_KERNEL="$kernel" valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$work/profile" \
        "$host" process "$vst3" --signal noise --seconds "$seconds" --rate "$rate" --channels 2 --block "$block" \
        --out "$work/out.wav" "${settings[@]}" > /dev/null 2>&1
    per_pass="$(python3 tools/kernel-cycles/hot_loop.py "$work/profile" "$module" "$steps" "$work/loop.s")"

    printf '%-30s' "$name"
    for cpu in "${cpus[@]}"; do
        cycles="$("$mca" -mtriple=x86_64 -mcpu="$cpu" -iterations=200 "$work/loop.s" 2>/dev/null |
            sed -n 's/^Total Cycles: *//p')"
        printf '%14s' "$(python3 -c "print(f'{$cycles / 200 / $per_pass:.1f}')")"
    done
    printf '%14s\n' "$(($(wc -l < "$work/loop.s") / per_pass))"
done
echo "(cycles and instructions per frame in the busy loop of the $kernel kernel, stereo, 512-frame blocks)"
