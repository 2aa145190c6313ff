"""Checks what Ardour read, saved, reopened and rendered (tests/daw/ardour-session.lua)
against the plug-in's own view (korvane-host). One line per fault; exit 1 on any."""
import math, re, sys
sys.path.insert(0, __file__.rsplit('/', 1)[0])
from wav import read

fmt, out, params_txt = sys.argv[1:4]
faults = []

def tsv(name):
    """label -> (value, kind); the control's range, unit and curve in `ranges`."""
    rows = {}
    for line in open(f"{out}/{name}"):
        label, value, kind, lower, upper, unit, curve = line.rstrip("\n").split("\t")
        rows[label] = (float(value), kind)
        ranges[label] = (float(lower), float(upper), unit, curve)
    return rows

ranges = {}

plugin = {}
for line in open(params_txt):
    m = re.match(r"^\d+\s+\d+\s+(.+?)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(.*)$", line)
    if m and m.group(1) != "Bypass":
        plugin[m.group(1)] = float(m.group(3))
# The 28 parameters, and on the LV2 its oversampling port after them.
settings_ports = ["Oversampling"] if fmt == "LV2" else []
if len(plugin) != 28 + len(settings_ports) or list(plugin)[28:] != settings_ports:
    faults.append(f"korvane-host listed {len(plugin)} parameters, not 28 and then {settings_ports}: {list(plugin)[28:]}")

at_insert = tsv("at-insert.tsv")

def tolerance(name):
    """korvane-host prints 4 decimals of the value normalised over the control's range."""
    lower, upper = ranges[name][:2]
    return 0.6e-4 * (upper - lower)

def shown(name, value):
    """A value of korvane-host's, normalised over the control's range (the
    VST3's 0..1, an LV2 port's plain range), as Ardour shows it."""
    lower, upper = ranges[name][:2]
    return lower + (upper - lower) * value

for name, value in plugin.items():
    if name not in at_insert:
        faults.append(f"at insert Ardour shows no control '{name}'")
    elif abs(at_insert[name][0] - shown(name, value)) > tolerance(name):
        faults.append(f"at insert Ardour reads '{name}' = {at_insert[name][0]}, the plug-in holds {shown(name, value)}")

# The settings the Lua script made (the VST3's normalised, the LV2's plain values).
expected = {"Bass level": 0.75, "Bass drive": 0.4, "Low mid level": 0.3, "Treble level": 0.7, "Treble frequency": 0.6,
            "High mid mode": 1 / 9, "Low mid mode": 3 / 9, "Low mid drive": 0.5, "High mid solo": 0}
if fmt == "LV2":
    expected = {"Bass level": 6, "Bass drive": 40, "Low mid level": -4.8, "Treble level": 4.8, "Treble frequency": 9057.3,
                "High mid mode": 1, "Low mid mode": 3, "Low mid drive": 50, "High mid solo": 0, "Oversampling": 4}
after_set = tsv("after-set.tsv")
for name, value in plugin.items():
    want = expected.get(name, shown(name, value))
    if abs(after_set[name][0] - want) > (1e-6 * max(1, abs(want)) if name in expected else tolerance(name)):
        faults.append(f"after setting, Ardour reads '{name}' = {after_set[name][0]}, not {want}")

category = open(f"{out}/category.txt").read().strip()
print(f"{fmt}: Ardour's category for the plug-in: {category!r}")
if fmt == "LV2" and "EQ" not in category:
    faults.append(f"Ardour files the LV2 under {category!r}, not as an equaliser")
if fmt == "LV2":
    for name in ["Enable plugin"] + [f"{b} solo" for b in ("Bass", "Low mid", "High mid", "Treble")]:
        if at_insert[name][1] != "toggled":
            faults.append(f"Ardour shows '{name}' as {at_insert[name][1]}, not as a switch")
    if at_insert["Oversampling"][1] != "enumeration[1x=1;2x=2;4x=4;8x=8]":
        faults.append(f"Ardour shows 'Oversampling' as {at_insert['Oversampling'][1]}")
    modes = "enumeration[Comp. fast=2;Comp. slow=3;Transistor=0;Tube=1]"
    for b in ("Bass", "Low mid", "High mid", "Treble"):
        if at_insert[f"{b} mode"][1] != modes:
            faults.append(f"Ardour shows '{b} mode' as {at_insert[f'{b} mode'][1]}")
    # Ardour's units (in the format it prints the value with) and scales.
    for name, (lower, upper, fmt_, curve) in ranges.items():
        want = ("Hz", "log") if name.endswith("frequency") else ("dB", "lin") if name.endswith("level") \
            else ("%", "lin") if name.endswith("drive") else ("", "log") if name.endswith("bandwidth") else None
        if want and (want[0] not in fmt_ or curve != want[1]):
            faults.append(f"Ardour prints '{name}' as {fmt_!r} on a {curve} scale; not in {want[0]!r} on a {want[1]} one")
    print(f"{fmt}: Ardour prints " + ", ".join(f"{n} as {ranges[n][2]!r}" for n in ("Bass frequency", "Bass level", "Bass drive")))

# The latency Ardour takes from the plug-in, with the settings and in the
# reopened session: korvane-host's (the LV2 at 4x, the VST3 at 1x: none).
printed = re.search(r"^latency (\d+) frames", open(f"{out}/process.log").read(), re.M)
host_latency = int(printed.group(1)) if printed else 0
for name in ("latency-set.txt", "latency-reopened.txt"):
    ardour_latency = int(open(f"{out}/{name}").read())
    if ardour_latency != host_latency:
        faults.append(f"Ardour's latency for the plug-in ({name}) is {ardour_latency} frames, korvane-host's {host_latency}")
if fmt == "LV2" and host_latency == 0:
    faults.append("korvane-host printed no latency for the LV2 at 4x")
print(f"{fmt}: latency in Ardour {open(f'{out}/latency-set.txt').read().strip()} frames, reopened "
      f"{open(f'{out}/latency-reopened.txt').read().strip()}, korvane-host {host_latency}")

def same_values(a_name, b_name, what):
    a, b = tsv(a_name), tsv(b_name)
    if a.keys() != b.keys():
        faults.append(f"Ardour shows other controls {what}")
    for name, (value, kind) in a.items():
        again = b.get(name, (float("nan"), ""))
        if not abs(again[0] - value) <= 0.5e-4 + 1e-7 or again[1] != kind:
            faults.append(f"{what}, Ardour reads '{name}' = {again}, it had {(value, kind)}")

# The moved control must come back with the preset; the VST3's state keeps
# 4 decimals, the same rounding as for the reopened session below.
same_values("after-set.tsv", "after-preset.tsv", "after loading its preset of the settings")

# The plug-in's saved state keeps every value to 4 decimals (its state format);
# the VST3 comes back with those, while Ardour restores an LV2's port values
# exactly. Either way no value may move further than that rounding.
same_values("before-close.tsv", "after-reopen.tsv", "after reopening the session")
saved, reopened = open(f"{out}/automation-saved.tsv").read(), open(f"{out}/automation-reopened.tsv").read()
if saved != reopened:
    faults.append(f"the automation after reopening differs:\n{saved}---\n{reopened}")
if not saved.startswith("state\t4\n") or saved.count("\n") < 3:
    faults.append(f"the automation was not in Play with its points: {saved!r}")

def rms_db(path, start, end):
    ch, rate, chans = read(path)
    a, b = int(start * rate), int(end * rate)
    values = [x for c in chans for x in c[a:b]]
    return 10 * math.log10(sum(x * x for x in values) / len(values) + 1e-30)

# The generator runs freely, so renders start at different phases of its sine:
# levels over the steady second half are compared, not samples.
dry, wet = rms_db(f"{out}/dry.wav", 1, 2), rms_db(f"{out}/wet.wav", 1, 2)
bypassed, reference = rms_db(f"{out}/bypassed.wav", 1, 2), rms_db(f"{out}/reference.wav", 1, 2)
print(f"{fmt}: level dry {dry:.3f} dB, bypassed {bypassed:.3f} dB, wet {wet:.3f} dB, korvane-host {reference:.3f} dB")
if abs(bypassed - dry) > 0.01:
    faults.append(f"Ardour's bypass is not the dry signal: {bypassed:.3f} dB against {dry:.3f} dB")
if abs(wet - reference) > 0.05:
    faults.append(f"Ardour's render ({wet:.3f} dB) is not korvane-host's ({reference:.3f} dB)")
if abs(wet - dry) < 0.5:
    faults.append("the settings made no audible difference in Ardour's render")
early, late = rms_db(f"{out}/automated.wav", 0.7, 0.95), rms_db(f"{out}/automated.wav", 1.8, 2.0)
print(f"{fmt}: automated 'High mid level' from its bottom to its top: {early:.3f} dB before the ramp, {late:.3f} dB at its end")
if late - early < 3:
    faults.append(f"the automation was not heard: {early:.3f} dB before the ramp, {late:.3f} dB at its end")

for f in faults:
    print("FAIL:", f)
sys.exit(1 if faults else 0)
