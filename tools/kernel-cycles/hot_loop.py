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

import re
import subprocess
import sys


def instruction_counts(profile, module):
    """Executions of each of the module's instructions, by address."""
    counts = {}
    names = {}
    current = None
    last = 0
    skip_next = False

    for line in open(profile, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(ob|cob)=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3):
                names[m.group(2)] = m.group(3)
            if m.group(1) == "ob":
                current = names.get(m.group(2))
            continue
        if line.startswith("calls="):
            skip_next = True  # the next cost line is the call's, inclusive
            continue
        m = re.match(r"^(0x[0-9a-f]+|[+-]\d+|\*)\s+\S+\s+(\d+)", line)
        if not m:
            continue
        token = m.group(1)
        address = int(token, 16) if token.startswith("0x") else last if token == "*" else last + int(token)
        last = address
        if skip_next:
            skip_next = False
            continue
        if current == module:
            counts[address] = counts.get(address, 0) + int(m.group(2))

    return counts


def main():
    profile, module, steps, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    counts = instruction_counts(profile, module)
    passes = max(counts.values())
    hot = sorted(a for a, c in counts.items() if c > 0.9 * passes)

    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", f"--start-address={hot[0]:#x}",
                              f"--stop-address={hot[-1] + 16:#x}", module],
                             check=True, capture_output=True, text=True).stdout
    wanted = set(hot)
    loop = []
    for line in listing.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
        if not m or int(m.group(1), 16) not in wanted:
            continue
        instruction = re.sub(r"<[^>]*>|#.*$", "", m.group(2)).strip()
        if instruction and not instruction.split()[0].startswith("j"):
            loop.append(instruction)

    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(loop) + "\n")
    print(max(1, round(steps / passes)))


if __name__ == "__main__":
    main()
