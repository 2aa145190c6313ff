#!/usr/bin/env bash
# Ours against LSP's equaliser on processors this machine is not, as llvm-mca's
# models of them see it: each plug-in's processing in the LV2 comparison
# benchmark is counted with callgrind, instruction by instruction, and every
# stretch of code that ran is simulated on the model as often as it ran
# (tools/kernel-cycles/run_cycles.py). Valgrind reports no AVX-512, so both
# plug-ins take the code they take on an AVX2 processor: our AVX2 kernel, and
# whatever LSP picks there. A model, not a timing, but the same one for both,
# for the goals on processors without AVX-512 (Zen 3, Skylake and its
# successors, Haswell) where none is at hand to time them on.
#
# Usage: scripts/peer-cycles.sh [OUR_BUNDLE.lv2] [CPU...]   (default: this
# build's LV2; znver3 skylake haswell). Needs scripts/benchmark-setup.sh and a
# Release build (scripts/run.sh or scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${KORVANE_BUILD_DIR:-build}"
bundle="$build/plugin/OrisantoEQ_artefacts/Release/LV2/Korvane Orisanto EQ.lv2"
if (($#)) && [[ "$1" == *.lv2 || -d "$1" ]]; then
    bundle="$1"
    shift
fi
bundle="$(readlink -f "$bundle")"
cpus=("$@")
((${#cpus[@]})) || cpus=(znver3 skylake haswell)

scripts/install-packages.sh peer-cycles valgrind llvm binutils python3
benchmark="$build/benchmarks/lv2_comparison_benchmark"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rows=("LSP x16 stereo" "ours: defaults" "ours: Transistor" "ours: Tube" "ours: Comp. fast" "ours: Comp. slow" "ours: mixed" "ours: by turns: Transistor, Tube" "ours: one band in Tube" "ours: one band in Transistor")

printf '%-34s%14s' "plug-in" "instructions"
for cpu in "${cpus[@]}"; do printf '%16s' "$cpu"; done
echo

lsp=()
for row in "${rows[@]}"; do
    valgrind --tool=callgrind --dump-instr=yes --collect-atstart=no '--toggle-collect=*runMeasuredBlock*' \
        --callgrind-out-file="$work/profile" "$benchmark" "$bundle" --rounds 4 --only "$row" > "$work/report" 2> /dev/null
    frames="$(sed -n 's/^each plug-in ran \([0-9]*\) frames in the rounds.*/\1/p' "$work/report")"
    read -r -a counted <<< "$(python3 tools/kernel-cycles/run_cycles.py "$work/profile" "${cpus[@]}")"

    printf '%-34s%14s' "$row" "$(python3 -c "print(f'{${counted[0]} / $frames:.0f}')")"
    for k in "${!cpus[@]}"; do
        cycles="$(python3 -c "print(${counted[k + 1]} / $frames)")"
        if [[ "$row" == LSP* ]]; then
            lsp[k]="$cycles"
            printf '%16s' "$(python3 -c "print(f'{$cycles:.1f}')")"
        else
            printf '%16s' "$(python3 -c "print(f'{$cycles:.1f} {$cycles / ${lsp[k]}:.2f}x')")"
        fi
    done
    echo
done
echo "(per stereo frame of 512-frame blocks: instructions, then modelled cycles and the ratio to LSP's)"
