#!/usr/bin/env bash
# Two builds of the LV2 weighed against each other on this machine: processes
# of lv2_comparison_benchmark alternate between them, so that both see the
# same changes in the machine's state (a shared or virtual machine has them),
# and each row's ratio to LSP's equaliser is reported as the median over the
# processes, beside the median of the new/old ratios of each alternating pair
# and the new build's spread within a process (against LSP's).
#
# Every pair runs on each processor in turn, and each processor gets a table
# of its own (see below).
#
# Usage: scripts/compare-speed.sh OLD.lv2 NEW.lv2 [PAIRS]   (default 20 pairs)
# Needs scripts/benchmark-setup.sh and a Release build (scripts/run.sh or
# scripts/test.sh); KORVANE_BUILD_DIR names another build folder, and
# KORVANE_BENCHMARK_CPUS the processors to run on (default: all this may use).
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

# Every pair runs once on each processor this process may use, pinned there:
# on a shared or virtual machine the processors need not be alike (one whose
# core also runs another tenant's thread is slower, and slower still for long
# dependency chains), and a process left to the scheduler lands on either.
read -r -a cpus <<< "${KORVANE_BENCHMARK_CPUS:-$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')}"

for ((i = 0; i < pairs; ++i)); do
    for cpu in "${cpus[@]}"; do
        for side in old new; do
            bundle="$old"
            [[ "$side" == new ]] && bundle="$new"
            taskset -c "$cpu" "$benchmark" "$bundle" --rounds 51 2> /dev/null |
                sed -n "s/^\(ours.*\|LSP.*\)$/$cpu $side $i \1/p" >> "$work/rows"
        done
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
ratios = {}  # (cpu, row, side) -> {pair: ratio to LSP}
spreads = {}  # (cpu, row, side) -> [spread of each process]
order = []
cpus = []
lsp = {}  # (cpu, side, pair) -> LSP's ns/frame in that process
lsp_spreads = {}  # cpu -> LSP's spread in each process of the new side
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"^(\d+) (old|new) (\d+) (ours.*?|LSP.*?)\s+([0-9.]+)\s+[0-9.]+\s+[0-9.]+\s+([0-9.]+)\s", line)
    if not m:
        continue
    cpu, side, pair, row = int(m.group(1)), m.group(2), int(m.group(3)), m.group(4).strip()
    ns, spread = float(m.group(5)), float(m.group(6))
    if cpu not in cpus:
        cpus.append(cpu)
    if row.startswith("LSP"):
        lsp[(cpu, side, pair)] = ns
        if side == "new":
            lsp_spreads.setdefault(cpu, []).append(spread)
        continue
    spreads.setdefault((cpu, row, side), []).append(spread)
    if row not in order:
        order.append(row)
    ratios.setdefault((cpu, row, side), {})[pair] = ns / lsp[(cpu, side, pair)]

for cpu in cpus:
    lsp_ns = statistics.median(v for (c, side, _), v in lsp.items() if c == cpu)
    print(f"processor {cpu} (LSP {lsp_ns:.2f} ns/frame)")
    print(f"{'row':36} {'old x LSP':>10} {'new x LSP':>10} {'new/old':>9} {'new spread':>11}")
    for row in order:
        old, new = ratios.get((cpu, row, "old"), {}), ratios.get((cpu, row, "new"), {})
        both = sorted(set(old) & set(new))
        if not both:
            continue
        paired = statistics.median(new[p] / old[p] for p in both)
        print(f"{row:36} {statistics.median(old.values()):10.3f} {statistics.median(new.values()):10.3f} {paired:9.3f}"
              f" {statistics.median(spreads[(cpu, row, 'new')]):11.3f}")
    print(f"LSP's spread in the same processes: {statistics.median(lsp_spreads[cpu]):.3f}")
    print()
print(f"(medians over {len(both)} alternating pairs of processes on each processor, 51 rounds each)")
EOF
