#!/usr/bin/env bash
# Two builds of the LV2 weighed against each other on this machine: processes
# of lv2_comparison_benchmark alternate between them, so that both see the
# same changes in the machine's state (a shared or virtual machine has them),
# and each row's ratio to LSP's equaliser is reported as the median over the
# processes, beside the median of the new/old ratios of each alternating pair
# and the new build's spread within a process (against LSP's).
#
# Usage: scripts/compare-speed.sh OLD.lv2 NEW.lv2 [PAIRS]   (default 20 pairs)
# Needs scripts/benchmark-setup.sh and a Release build (scripts/run.sh or
# scripts/test.sh); KORVANE_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)); then
    echo "usage: $0 OLD.lv2 NEW.lv2 [PAIRS]" >&2
    exit 2
fi
old="$(readlink -f "$1")"
new="$(readlink -f "$2")"
pairs="${3:-20}"
benchmark="${KORVANE_BUILD_DIR:-build}/benchmarks/lv2_comparison_benchmark"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for ((i = 0; i < pairs; ++i)); do
    for side in old new; do
        bundle="$old"
        [[ "$side" == new ]] && bundle="$new"
        "$benchmark" "$bundle" --rounds 51 2> /dev/null | sed -n "s/^\(ours.*\|LSP.*\)$/$side $i \1/p" >> "$work/rows"
    done
done

python3 - "$work/rows" <<'EOF'
import re
import statistics
import sys

# Each ratio is worked out from the two ns/frame figures of its process, which
# carry more digits than the benchmark's own rounded "x LSP" column.
# The spread beside them is the benchmark's (the interquartile range of a
# process's rounds over their median), as a median over the new side's
# processes, and LSP's the same way.
ratios = {}  # (row, side) -> {pair: ratio to LSP}
spreads = {}  # (row, side) -> [spread of each process]
order = []
lsp = {}  # (side, pair) -> LSP's ns/frame in that process
lsp_spreads = []  # LSP's spread in each process of the new side
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"^(old|new) (\d+) (ours.*?|LSP.*?)\s+([0-9.]+)\s+[0-9.]+\s+[0-9.]+\s+([0-9.]+)\s", line)
    if not m:
        continue
    side, pair, row, ns, spread = m.group(1), int(m.group(2)), m.group(3).strip(), float(m.group(4)), float(m.group(5))
    if row.startswith("LSP"):
        lsp[(side, pair)] = ns
        if side == "new":
            lsp_spreads.append(spread)
        continue
    spreads.setdefault((row, side), []).append(spread)
    if row not in order:
        order.append(row)
    ratios.setdefault((row, side), {})[pair] = ns / lsp[(side, pair)]

print(f"{'row':24} {'old x LSP':>10} {'new x LSP':>10} {'new/old':>9} {'new spread':>11}")
for row in order:
    old, new = ratios.get((row, "old"), {}), ratios.get((row, "new"), {})
    both = sorted(set(old) & set(new))
    if not both:
        continue
    paired = statistics.median(new[p] / old[p] for p in both)
    print(f"{row:24} {statistics.median(old.values()):10.3f} {statistics.median(new.values()):10.3f} {paired:9.3f}"
          f" {statistics.median(spreads[(row, 'new')]):11.3f}")
print(f"LSP's spread in the same processes: {statistics.median(lsp_spreads):.3f}")
print(f"(medians over {len(both)} alternating pairs of processes, 51 rounds each)")
EOF
