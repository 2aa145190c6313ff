"""What a callgrind profile (written with --dump-instr=yes) counted, and the
instructions behind it: shared by hot_loop.py and run_cycles.py."""

import collections
import functools
import re
import subprocess


def instruction_counts(profile):
    """{(object, function): {address: executions}}; calls' inclusive costs left out."""
    counts = collections.defaultdict(lambda: collections.defaultdict(int))
    names = {"ob": {}, "fn": {}}  # callgrind names each object and function in full once, then by number
    obj = fn = None
    last = 0
    skip_next = False

    for line in open(profile, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(ob|cob|fn|cfn|fl|fi|fe|cfi|cfl)=\((\d+)\)(?: (.*))?$", line)
        if m:
            kind = "ob" if m.group(1) in ("ob", "cob") else "fn" if m.group(1) in ("fn", "cfn") else None
            if kind and m.group(3):
                names[kind][m.group(2)] = m.group(3)
            if m.group(1) == "ob":
                obj = names["ob"].get(m.group(2))
            elif m.group(1) == "fn":
                fn = names["fn"].get(m.group(2))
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
        counts[(obj, fn)][address] += int(m.group(2))

    return counts


@functools.lru_cache(maxsize=None)
def disassemble(obj, first, last, left_out):
    """{address: instruction} of obj from `first` to the instruction at `last`,
    without those that match the regular expression `left_out`."""
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", f"--start-address={first:#x}",
                              f"--stop-address={last + 16:#x}", obj],
                             check=True, capture_output=True, text=True).stdout
    found = {}
    for line in listing.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
        if not m:
            continue
        instruction = re.sub(r"<[^>]*>|#.*$", "", m.group(2)).strip()
        if instruction and not re.match(left_out, instruction):
            found[int(m.group(1), 16)] = instruction
    return found
