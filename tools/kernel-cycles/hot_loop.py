#!/usr/bin/env python3
"""The busy loop of a kernel, as llvm-mca reads it, from a callgrind profile.

Usage: hot_loop.py CALLGRIND_OUT MODULE STEPS OUT_ASM

CALLGRIND_OUT was written with --dump-instr=yes. MODULE is the plug-in's
shared object (its instructions are the ones counted). STEPS is how many busy
steps the render took. The loop is the set of the module's instructions that
ran as often as its hottest one (within 10 %): in address order, without its
jumps, they are the path that each pass of the loop takes. Prints how many
steps one pass makes.
"""

import sys

from callgrind_code import disassemble, instruction_counts


def main():
    profile, module, steps, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    counts = {}
    for (obj, _), addresses in instruction_counts(profile).items():
        if obj == module:
            for address, n in addresses.items():
                counts[address] = counts.get(address, 0) + n
    passes = max(counts.values())
    hot = sorted(a for a, c in counts.items() if c > 0.9 * passes)

    code = disassemble(module, hot[0], hot[-1], r"^j")
    loop = [code[a] for a in hot if a in code]

    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(loop) + "\n")
    print(max(1, round(steps / passes)))


if __name__ == "__main__":
    main()
