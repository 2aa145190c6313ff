#!/usr/bin/env bash
# Renders docs/response.png, the response plot in the README: korvane-host
# measures the built VST3 with a sweep at settings a person would use (a warm
# low boost with drive, a cut in the low mids, a bright top; they are listed in
# cmake/ResponsePlot.cmake) and draws it. The table goes to build/docs/response.csv.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target korvane_response_plot -j "${KORVANE_JOBS:-$(nproc)}"
echo "docs/response.png: $(du -k docs/response.png | cut -f1) KB"
