#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format and the style in
# .clang-format.
# Usage: scripts/format.sh [--check] [FILE ...]
#   --check   change nothing; list the files that are not formatted and how
#             many of their lines would change, and exit 1 if there are any
#   FILE      only these files (default: every tracked .cpp and .h)
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ "${1:-}" == "--check" ]]; then
    check=1
    shift
fi

formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [[ -z "$formatter" ]]; then
    echo "clang-format is not installed (apt install clang-format)" >&2
    exit 2
fi

if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if [[ $check -eq 0 ]]; then
    "$formatter" -i --style=file "${files[@]}"
    exit 0
fi

unformatted=0
changed_lines=0
for file in "${files[@]}"; do
    # Lines of the file that the formatter would replace.
    n=$("$formatter" --style=file "$file" | diff "$file" - | grep -c '^<' || true)
    if [[ $n -gt 0 ]]; then
        echo "$file: $n lines"
        unformatted=$((unformatted + 1))
        changed_lines=$((changed_lines + n))
    fi
done

if [[ $unformatted -gt 0 ]]; then
    echo "$unformatted of ${#files[@]} files not formatted; $changed_lines lines would change (scripts/format.sh formats them)"
    exit 1
fi
echo "all ${#files[@]} files formatted"
