#!/usr/bin/env bash
# The LV2 in Debian's command-line LV2 processors, which offer no options and
# connect no atom ports: lv2file (also in blocks longer than the plug-in
# prepares for) and lv2apply (lilv-utils) render a tone with the same settings
# as korvane-host renders through the VST3, compared by level. Also the built
# bundle's Turtle files through sord_validate against lv2-dev's vocabularies.
#
# Usage: scripts/lv2-tools-test.sh LV2_BUNDLE VST3_BUNDLE [KORVANE_HOST]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bundle="$(realpath "$1")"
vst3="$(realpath "$2")"
host="$(realpath "${3:-$here/build/host/korvane-host}")"
uri="https://korvane.example/plugins/orisanto-eq"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL (LV2 tools): $*" >&2; exit 1; }

for tool in lv2file lv2apply sord_validate python3; do
    command -v "$tool" >/dev/null || fail "missing $tool; scripts/setup.sh installs it"
done

# The description keeps to the LV2 vocabularies (lv2-dev's Turtle files).
mapfile -t vocabularies < <(dpkg-query -L lv2-dev | grep -E '^/usr/lib/lv2/.*\.ttl$' | sort)
((${#vocabularies[@]} > 20)) || fail "lv2-dev's vocabularies are missing"
sord_validate -l "${vocabularies[@]}" "$bundle"/*.ttl >"$work/validate.log" 2>&1 \
    || fail "sord_validate: $(grep -m3 '^error' "$work/validate.log")"
grep -q '^Found 0 errors' "$work/validate.log" || fail "sord_validate: $(grep -m3 '^error' "$work/validate.log")"

# A 1417.74 Hz tone (the High mid band's centre) at -12 dBFS, two seconds of stereo.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
rate, seconds, freq = 48000, 2, 1417.7447
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * seconds):
        v = int(round(0.25 * math.sin(2 * math.pi * freq * i / rate) * 32767))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY

# The same settings: plain port values for the LV2, normalised for the VST3
# (+6 dB, 40 % drive through "Comp. fast", the band's centre frequency, -6 dB in the bass).
plain=(level3 6 drive3 40 mode3 2 freq3 1417.7447 level1 -6)
normalised=(--set level3=0.75 --set drive3=0.4 --set mode3=0.22222222 --set freq3=0.5 --set level1=0.25)

export LV2_PATH="$(dirname "$bundle")"
lv2file_args=() lv2apply_args=()
for ((i = 0; i < ${#plain[@]}; i += 2)); do
    lv2file_args+=(-p "${plain[i]}:${plain[i + 1]}")
    lv2apply_args+=(-c "${plain[i]}" "${plain[i + 1]}")
done

timeout 60 lv2file -i "$work/tone.wav" -o "$work/lv2file.wav" "${lv2file_args[@]}" "$uri" >"$work/lv2file.log" 2>&1 \
    || fail "lv2file: $(tail -3 "$work/lv2file.log")"
timeout 60 lv2file -b 20000 -i "$work/tone.wav" -o "$work/lv2file-long-blocks.wav" "${lv2file_args[@]}" "$uri" \
    >"$work/lv2file-long.log" 2>&1 || fail "lv2file -b 20000: $(tail -3 "$work/lv2file-long.log")"
timeout 60 lv2apply -i "$work/tone.wav" -o "$work/lv2apply.wav" "${lv2apply_args[@]}" "$uri" >"$work/lv2apply.log" 2>&1 \
    || fail "lv2apply: $(tail -3 "$work/lv2apply.log")"
timeout 60 "$host" process "$vst3" --in "$work/tone.wav" --out "$work/reference.wav" "${normalised[@]}" \
    >"$work/host.log" 2>&1 || fail "korvane-host: $(tail -3 "$work/host.log")"

# The oversampling port at 2x: an impulse comes out later by the latency that
# korvane-host prints for the VST3 at 2x (neither tool compensates latency).
python3 - "$work/impulse.wav" <<'PY'
import struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", *(2 * [16000 if i == 300 else 0])) for i in range(4800)))
PY
timeout 60 lv2file -i "$work/impulse.wav" -o "$work/lv2file-2x.wav" -p oversampling:2 "$uri" >"$work/lv2file-2x.log" 2>&1 \
    || fail "lv2file at 2x: $(tail -3 "$work/lv2file-2x.log")"
timeout 60 lv2apply -i "$work/impulse.wav" -o "$work/lv2apply-2x.wav" -c oversampling 2 "$uri" >"$work/lv2apply-2x.log" 2>&1 \
    || fail "lv2apply at 2x: $(tail -3 "$work/lv2apply-2x.log")"
timeout 60 "$host" process "$vst3" --in "$work/impulse.wav" --out "$work/reference-2x.wav" --oversampling 2 \
    >"$work/host-2x.log" 2>&1 || fail "korvane-host at 2x: $(tail -3 "$work/host-2x.log")"

python3 - "$here/tests/daw" "$work" <<'PY' || fail "see above"
import math, re, sys
sys.path.insert(0, sys.argv[1])
from wav import read
work = sys.argv[2]

def level(name):
    _, rate, chans = read(f"{work}/{name}.wav")
    xs = [x for c in chans for x in c[rate // 2: 2 * rate]]
    return 10 * math.log10(sum(x * x for x in xs) / max(len(xs), 1) + 1e-30)

dry, reference = level("tone"), level("reference")
faults = []
if reference - dry < 3:
    faults.append(f"the settings made too little difference: dry {dry:.3f} dB, korvane-host {reference:.3f} dB")
for name in ("lv2file", "lv2file-long-blocks", "lv2apply"):
    got = level(name)
    print(f"LV2 tools: {name} {got:.3f} dB, korvane-host (VST3) {reference:.3f} dB, dry {dry:.3f} dB")
    if abs(got - reference) > 0.05:
        faults.append(f"{name}'s render ({got:.3f} dB) is not korvane-host's ({reference:.3f} dB)")

def peak(name):
    _, _, chans = read(f"{work}/{name}.wav")
    return max(range(len(chans[0])), key=lambda i: abs(chans[0][i]))

printed = re.search(r"^latency (\d+) frames", open(f"{work}/host-2x.log").read(), re.M)
latency = int(printed.group(1)) if printed else -1
for name in ("lv2file-2x", "lv2apply-2x", "reference-2x"):
    print(f"LV2 tools: {name} puts the impulse {peak(name) - 300} frames later; korvane-host prints {latency}")
    if latency <= 0 or peak(name) != 300 + latency:
        faults.append(f"{name}: the impulse at {peak(name)}, not at 300 + the printed latency {latency}")
for f in faults:
    print("FAIL:", f)
sys.exit(1 if faults else 0)
PY
echo "PASS (LV2 tools): sord_validate finds no error; lv2file and lv2apply render as korvane-host does, also at 2x"
