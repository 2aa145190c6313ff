#!/usr/bin/env python3
"""Cycles that everything a callgrind profile counted would take on a modelled
processor, as llvm-mca sees it: a whole plug-in's processing, not one loop.

Usage: run_cycles.py [--by-function] CALLGRIND_OUT CPU [CPU...]

CALLGRIND_OUT was written with --dump-instr=yes (and, for one plug-in's
processing only, with collection toggled on around its run callback). The
instructions of each function that ran equally often are taken as one path,
run that often: a loop's body, or a stretch between branches. llvm-mca
simulates each path back to back, as a loop runs it, and the cycles of a pass
times the passes are summed over the paths. Paths too small to matter (under
0.02 % of all instructions together) are counted at one cycle an instruction.
Prints one line: the instructions, then the cycles for each CPU; with
--by-function, first the functions that took the most of the first CPU's.

A model, not a timing (no caches, no mispredicted branches, no front end), but
the same model for every plug-in it weighs.
"""

import collections
import os
import re
import subprocess
import sys
import tempfile

from callgrind_code import disassemble, instruction_counts

MCA = next((c for c in ("llvm-mca", "llvm-mca-14") if subprocess.run(["sh", "-c", f"command -v {c}"],
                                                                      capture_output=True).returncode == 0), None)


def cycles_per_pass(lines, cpu):
    """llvm-mca's cycles for one pass of the path, run back to back; drops what it cannot read."""
    lines = list(lines)
    while lines:
        with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
            f.write("\n".join(lines) + "\n")
            name = f.name
        result = subprocess.run([MCA, "-mtriple=x86_64", f"-mcpu={cpu}", "-iterations=100", name],
                                capture_output=True, text=True)
        os.unlink(name)
        m = re.search(r"^Total Cycles:\s+(\d+)", result.stdout, re.M)
        if m:
            return int(m.group(1)) / 100.0
        bad = re.search(r":(\d+):\d+: error", result.stderr)
        if not bad:
            return float(len(lines))
        del lines[int(bad.group(1)) - 1]
    return 0.0


def main():
    arguments = sys.argv[1:]
    by_function = arguments[:1] == ["--by-function"]
    if by_function:
        arguments = arguments[1:]
    profile, cpus = arguments[0], arguments[1:]
    counts = instruction_counts(profile)
    total = sum(c for f in counts.values() for c in f.values())
    threshold = 0.0002 * total

    cycles = {cpu: 0.0 for cpu in cpus}
    functions = collections.defaultdict(lambda: [0, 0.0])  # name -> [instructions, first CPU's cycles]
    for (obj, fn), addresses in counts.items():
        before = cycles[cpus[0]]
        paths = collections.defaultdict(list)
        for address, n in addresses.items():
            if n > 0:
                paths[n].append(address)

        for n, path in paths.items():
            if n * len(path) < threshold or obj is None or not os.path.exists(obj):
                for cpu in cpus:
                    cycles[cpu] += n * len(path)
                continue
            code = disassemble(obj, min(addresses), max(addresses), r"^(j|call|ret|bnd|notrack|endbr|nop|data16|cs nop)")
            lines = [code[a] for a in sorted(path) if a in code]
            for cpu in cpus:
                cycles[cpu] += n * (cycles_per_pass(lines, cpu) if lines else len(path))
        functions[fn][0] += sum(addresses.values())
        functions[fn][1] += cycles[cpus[0]] - before

    if by_function:
        for fn, (instructions, spent) in sorted(functions.items(), key=lambda f: -f[1][1])[:12]:
            print(f"{spent / cycles[cpus[0]]:6.1%} {spent:14.0f} {instructions:12d}  {(fn or '?')[:110]}")

    print(total, *(f"{cycles[cpu]:.0f}" for cpu in cpus))


if __name__ == "__main__":
    main()
