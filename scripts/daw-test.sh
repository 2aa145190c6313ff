#!/usr/bin/env bash
# The plug-in in a real DAW: Ardour 7 headless (ardour7-lua, Dummy backend,
# private HOME) for one format. A stereo track with Ardour's SinGen (1 kHz,
# -18 dBFS) as the test signal and the plug-in after it: the names and values
# Ardour reads are checked against korvane-host's; settings are made and one
# control automated; renders (Ardour's session export, 32-bit float WAV) are
# compared with korvane-host's render of the same settings; Ardour's own
# preset of the settings is saved and loaded back over a moved control; the
# session is saved, reopened, and its values and automation read back;
# Ardour's bypass (the plug-in deactivated) must give the dry signal.
#
# Usage: scripts/daw-test.sh VST3|LV2 BUNDLE [HOST]
#   BUNDLE  the built .vst3 or .lv2 bundle
#   HOST    korvane-host (default build/host/korvane-host)
# Every Ardour run is bounded (timeout); the first fault ends the run with one
# "FAIL:" line. Nothing is retried.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
format="$1"
built="$(realpath "$2")"
host="$(realpath "${3:-$here/build/host/korvane-host}")"
work="$(mktemp -d)"
if [[ -z "${KORVANE_DAW_KEEP:-}" ]]; then trap 'rm -rf "$work"' EXIT; else echo "work folder: $work"; fi

fail() { echo "FAIL ($format): $*" >&2; exit 1; }

export HOME="$work/home"
mkdir -p "$HOME/.config/ardour7/export" "$work/out"
# The Dummy backend is hidden unless asked for; the VST3 folder is named
# explicitly (the headless tool finds nothing in its default VST3 path), and
# the VST3 scanner must have cached the bundle before the tool starts.
cat > "$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$HOME/.vst3"/>
  </Config>
</Ardour>
XML
cp "$here/tests/daw/korvane-float-wav.preset" "$HOME/.config/ardour7/export/"

case "$format" in
    VST3)
        mkdir -p "$HOME/.vst3"
        # Ardour takes the scanner's cache only when it is newer than the module
        # (by whole seconds): the copy is dated a minute back.
        cp -r "$built" "$HOME/.vst3/Korvane Orisanto EQ.vst3"
        find "$HOME/.vst3" -exec touch -h -d "@$(($(date +%s) - 60))" {} +
        bundle="$HOME/.vst3/Korvane Orisanto EQ.vst3"
        LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >"$work/scan.log" 2>&1 \
            || fail "ardour-vst3-scanner failed: $(tail -3 "$work/scan.log")"
        plugin="Korvane Orisanto EQ"
        ;;
    LV2)
        bundle="$built"
        # The bundle and LV2's core and units vocabularies (for the plug-in
        # classes' names and the units' formats) alone: no other LV2 plug-in
        # of the machine is scanned.
        mkdir -p "$work/lv2"
        ln -s "$built" "$work/lv2/"
        ln -s /usr/lib/lv2/core.lv2 /usr/lib/lv2/units.lv2 "$work/lv2/"
        export LV2_PATH="$work/lv2"
        plugin="https://korvane.example/plugins/orisanto-eq"
        ;;
    *) fail "format must be VST3 or LV2" ;;
esac

# Ardour 7.3's AVX-512 buffer routines corrupt its heap in about every second
# VST3 run (see tests/daw/ardour-avx512-workaround.cpp); on processors that
# have AVX-512, Ardour runs with its AVX routines in their place.
ardour_preload=""
if grep -qw avx512f /proc/cpuinfo; then
    g++ -O2 -shared -fPIC -o "$work/libardour-avx512-workaround.so" "$here/tests/daw/ardour-avx512-workaround.cpp" \
        || fail "could not build the workaround for Ardour's AVX-512 routines"
    ardour_preload="$work/libardour-avx512-workaround.so"
fi

ardour() # stage expected-last-word
{
    local log="$work/ardour-$1.log"
    if ! LD_PRELOAD="$ardour_preload" KORVANE_STAGE="$1" KORVANE_FORMAT="$format" KORVANE_PLUGIN="$plugin" \
         KORVANE_SESSION_DIR="$work/session" KORVANE_OUT="$work/out" \
         timeout -k 10 240 ardour7-lua "$here/tests/daw/ardour-session.lua" >"$log" 2>&1; then
        fail "ardour7-lua ($1) did not finish: $(grep -m1 '^FAIL' "$log" || tail -3 "$log")"
    fi
    grep -qx "$2" "$log" || fail "ardour7-lua ($1): $(tail -3 "$log")"
}

ardour create created
ardour reopen reopened

# The plug-in's own view of its parameters and of the rendered settings.
timeout 120 "$host" params "$bundle" >"$work/params.txt" 2>&1 || fail "korvane-host params: $(tail -3 "$work/params.txt")"
settings=(--set level1=0.75 --set drive1=0.4 --set level2=0.3 --set level4=0.7 --set freq4=0.6
          --set mode3=0.11111111 --set mode2=0.33333334 --set drive2=0.5 --set solo3=0)
if [[ "$format" == LV2 ]]; then
    # JUCE's LV2 hosting spans each port's plain range linearly: the same
    # settings (9057.3 Hz, "Tube", "Comp. slow", ...) as the Lua script's.
    settings=(--set level1=0.75 --set drive1=0.4 --set level2=0.3 --set level4=0.7 --set freq4=0.26516842
              --set mode3=0.33333334 --set mode2=1 --set drive2=0.5 --set solo3=0 --oversampling 4)
fi
timeout 120 "$host" process "$bundle" --signal sine --freq 1000 --amplitude 0.12589254 --seconds 2 \
    "${settings[@]}" --out "$work/out/reference.wav" >"$work/out/process.log" 2>&1 \
    || fail "korvane-host process: $(tail -3 "$work/out/process.log")"

python3 "$here/tests/daw/check.py" "$format" "$work/out" "$work/params.txt" || fail "see above"
echo "PASS ($format): Ardour 7 reads, sets, automates, renders, saves and reopens the plug-in as it should"
