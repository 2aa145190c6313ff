#!/usr/bin/env bash
# The editor's cost on screen: the share of a core that the standalone
# application takes at rest, and its resident memory, under Xvfb with openbox
# as the window manager; with --scale 2 the display is of scale 2 (xsettingsd
# serving Gdk/WindowScalingFactor 2). With --meters the VST3 runs in
# korvane-host instead, with noise on an audio thread of its own and every
# band driven, so the meters move; then the message thread alone is measured.
#
# Usage: scripts/editor-idle-cost.sh ARTEFACTS [--scale 2] [--seconds N] [--meters] [--host HOST]
#   ARTEFACTS  a folder holding Standalone/ and VST3/, such as
#              build/plugin/OrisantoEQ_artefacts/Release or /work/baseline/Release
# Needs xvfb-run, openbox and xsettingsd (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != --inner ]]; then
    artefacts="$(realpath "$1")"
    shift
    exec xvfb-run -a -s "-screen 0 3000x1400x24" "$0" --inner "$artefacts" "$@"
fi

artefacts="$2"
shift 2
scale=1 seconds=10 meters=0 host="build/host/korvane-host"
while (($#)); do
    case "$1" in
        --scale) scale="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --meters) meters=1; shift ;;
        --host) host="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

work="$(mktemp -d)"
pids=()
cleanup()
{
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

printf 'Gdk/WindowScalingFactor %s\nGdk/UnscaledDPI 98304\nXft/DPI %s\n' "$scale" $((98304 * scale)) > "$work/xsettingsd.conf"
xsettingsd -c "$work/xsettingsd.conf" >/dev/null 2>&1 &
pids+=($!)
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# measure LABEL STAT-FILE-OF COMMAND...: starts the command, lets it open,
# decode and paint, then prints its share of a core and its resident memory.
measure()
{
    local label="$1" thread="$2"
    shift 2
    "$@" >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 3
    local stat_file="/proc/$pid/stat"
    [[ "$thread" == main ]] && stat_file="/proc/$pid/task/$pid/stat"
    local first last resident
    first=$(awk '{ print $14 + $15 }' "$stat_file")
    sleep "$seconds"
    last=$(awk '{ print $14 + $15 }' "$stat_file")
    resident=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v t=$((last - first)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v rss="$resident" -v label="$label" \
        'BEGIN { printf "%s: %.2f %% of a core, %.0f MiB resident\n", label, 100 * t / hz / s, rss / 1024 }'
}

if ((meters)); then
    # The host's message thread has work of its own: measured first with the
    # editor open and no audio, so that the difference is the meters'.
    drives=()
    for band in 1 2 3 4; do drives+=(--set "drive$band=0.8" --set "level$band=0.9"); done
    bundle="$artefacts/VST3/Korvane Orisanto EQ.vst3"
    show=$(((seconds + 4) * 1000))
    measure "korvane-host message thread, editor at rest" main "$host" editor "$bundle" --show-ms "$show" "${drives[@]}"
    measure "korvane-host message thread, meters moving" main "$host" editor "$bundle" --show-ms "$show" \
        --audio-block 512 "${drives[@]}"
else
    HOME="$work" measure "standalone at rest, display scale $scale" process "$artefacts/Standalone/Korvane Orisanto EQ"
fi
