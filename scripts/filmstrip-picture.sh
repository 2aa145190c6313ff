#!/usr/bin/env bash
# Makes sure the editor's picture that the Release build renders is there, for
# the builds that embed it without rendering it themselves (the sanitizer
# builds, the arm64 cross-build): renders it when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -f build/resources/Orisanto_EQ_UI.jpg ]]; then
    cmake --preset release
    cmake --build --preset release --target korvane_filmstrip_jpg -j "${KORVANE_JOBS:-$(nproc)}"
fi
