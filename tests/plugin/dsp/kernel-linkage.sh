#!/usr/bin/env bash
# Each kernel object is compiled for its own instruction set, so the only
# symbols of ours it may give the linker are its entry point: any other
# global or weak definition (an out-of-line template, an inline function)
# could be merged with another object's copy, and the linker would then hand
# one kernel code compiled for another instruction set.
# Usage: kernel-linkage.sh NM ENTRY=OBJECT...
set -euo pipefail

nm_tool="$1"
shift

if (($# == 0)); then
    echo "no kernel objects to read" >&2
    exit 1
fi

failed=0
for pair in "$@"; do
    entry="${pair%%=*}"
    object="${pair#*=}"

    # Defined symbols that another object can see (global: upper case but
    # for absolute and common; weak: W, V; unique: u) that name anything of
    # ours, read mangled so that a template's return type cannot hide one.
    # Type information (_ZTI, _ZTS: clang's function sanitizer emits it for
    # the entry point's type) is data that every object spells the same, and
    # holds no code; a vtable (_ZTV) points at code and still counts.
    ours="$("$nm_tool" --defined-only "$object" |
        awk '$2 ~ /^[BDGRSTWVu]$/ && $3 ~ /^_Z.*7korvane/ && $3 !~ /^_ZT[IS]/ { print $3 }')"
    entry_symbol="_ZN7korvane9pipelined${#entry}${entry}ERNS_10ChainLanesERKNS_8ChainRunE"

    if ! grep -qxF "$entry_symbol" <<<"$ours"; then
        echo "$object: does not define its entry point $entry" >&2
        failed=1
    fi

    if strays="$(grep -vxF "$entry_symbol" <<<"$ours")"; then
        echo "$object ($entry) shares symbols besides its entry point:" >&2
        c++filt <<<"$strays" | sed 's/^/    /' >&2
        failed=1
    fi
done

exit "$failed"
