"""Checks a jalv console run (scripts/jalv-test.sh): the values jalv listed
against korvane-host's (which spans each port's range as 0..1), the value set
from the console (a plain value: -12 dB), and the sound before and after it.
One line per fault; exit 1 on any."""
import math, re, sys
sys.path.insert(0, __file__.rsplit('/', 1)[0])
from wav import read

jalv_out, params_txt, dsp_ttl, before_wav, after_wav, process_txt, latency_1x, latency_4x = sys.argv[1:9]
faults = []
ports = 29  # the 28 parameters, then the oversampling setting

# Each input control port's range, in port order, from the bundle's description.
ranges = [(float(lo), float(hi)) for lo, hi in re.findall(
    r'lv2:index (?:9|[1-9]\d) ;.*?lv2:minimum (-?[\d.]+) ;\s+lv2:maximum (-?[\d.]+)', open(dsp_ttl).read(), re.S)]

plugin = []
for line in open(params_txt):
    m = re.match(r"^\d+\s+\d+\s+(.+?)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(.*)$", line)
    if m and m.group(1) != "Bypass":
        lo, hi = ranges[len(plugin)] if len(plugin) < len(ranges) else (0.0, 1.0)
        plugin.append((m.group(1), lo + (hi - lo) * float(m.group(3)), hi - lo))

values = [(m.group(2), float(m.group(3)))
          for m in (re.match(r"^((?:> )*)([A-Za-z_][A-Za-z0-9_]*) = (-?\d+\.\d+)$", l.rstrip("\n")) for l in open(jalv_out)) if m]
# Each full listing starts at "enable"; the echo of a set value stands alone.
listings = [values[i:i + ports] for i in range(len(values)) if values[i][0] == "enable" and len(values[i:i + ports]) == ports]
if len(ranges) != ports:
    faults.append(f"{dsp_ttl} gives the range of {len(ranges)} input control ports, not {ports}")
if len(listings) < 2 or len(plugin) != ports or listings[0][-1][0] != "oversampling":
    faults.append(f"jalv listed {len(listings)} full sets of values (korvane-host {len(plugin)} parameters):\n" + open(jalv_out).read())
else:
    first, last = listings[0], listings[-1]
    # korvane-host prints 4 decimals of the value normalised over the port's range.
    for (symbol, value), (name, expected, span) in zip(first, plugin):
        if abs(value - expected) > 0.6e-4 * span:
            faults.append(f"jalv lists {symbol} = {value}, the plug-in holds {expected} ({name})")
    changed = {s: v for (s, v), (_, w) in zip(last, first) if v != w}
    if changed != {"level2": -12.0, "oversampling": 4.0}:
        faults.append(f"after 'level2 = -12' and 'oversampling = 4' jalv lists these changes: {changed}")
    if ("level2", -12.0) not in values:
        faults.append("jalv did not take 'level2 = -12'")

# The latency port's value, which jalv hands on to JACK as its output ports'
# latency (jack_lsp -l): none at 1x, then korvane-host's at 4x.
def jack_latency(path):
    pairs = re.findall(r"latency = \[ (\d+) (\d+) \]", open(path).read())
    return max((int(n) for pair in pairs for n in pair), default=-1)
printed = re.search(r"^latency (\d+) frames", open(process_txt).read(), re.M)
expected_latency = int(printed.group(1)) if printed else -1
at_1x, at_4x = jack_latency(latency_1x), jack_latency(latency_4x)
print(f"jalv: the plug-in's latency in JACK: {at_1x} frames, {at_4x} after 'oversampling = 4'; korvane-host's at 4x {expected_latency}")
if expected_latency <= 0 or (at_1x, at_4x) != (0, expected_latency):
    faults.append(f"jalv gave JACK a latency of {at_1x} and then {at_4x} frames, not 0 and then {expected_latency}")

def rms_db(path):
    _, _, chans = read(path)
    xs = [x for c in chans for x in c[4800:]]
    return 10 * math.log10(sum(x * x for x in xs) / max(len(xs), 1) + 1e-30)

before, after = rms_db(before_wav), rms_db(after_wav)
print(f"jalv: 240 Hz sine through the plug-in: {before:.2f} dB, with level2 = -12 {after:.2f} dB")
if before < -40:
    faults.append(f"no sound came through the plug-in ({before:.2f} dB)")
if before - after < 2:  # a steady sine: 2 dB is far above any measuring error
    faults.append(f"'level2 = -12' set from jalv was not heard ({before:.2f} dB before, {after:.2f} dB after)")

for f in faults:
    print("FAIL:", f)
sys.exit(1 if faults else 0)
