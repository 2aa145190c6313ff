#!/usr/bin/env bash
# The LV2 in jalv (Debian's console jalv) on a dummy JACK server of its own:
# the values jalv lists must be the plug-in's (as korvane-host reads them), a
# value set from jalv's console must be taken, and heard: jack_simple_client's
# 240 Hz sine runs through the plug-in into jack_rec, before and after
# "level2 = 0" ("Low mid level" at -12 dB, around 320 Hz).
#
# Usage: scripts/jalv-test.sh BUNDLE [HOST]
#   BUNDLE  the built .lv2 bundle
#   HOST    korvane-host (default build/host/korvane-host)
# Every step is bounded; the first fault ends the run with one "FAIL:" line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bundle="$(realpath "$1")"
host="$(realpath "${2:-$here/build/host/korvane-host}")"
uri="https://korvane.example/plugins/orisanto-eq"
work="$(mktemp -d)"
pids=()

# Clients first, the server last; whatever has not ended after 5 s is killed
# (a JACK client can hang in its own shutdown once the server is gone).
cleanup()
{
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do
        pkill -KILL -P "$pid" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL (jalv): $*" >&2; exit 1; }

export LV2_PATH="$(dirname "$bundle")"
export HOME="$work"

# A server of our own, so that nothing else on the machine is touched. JACK's
# registry holds eight servers and keeps a killed server's entry until one of
# the same name starts, so the names come from a pool of eight, each taken
# again once its server is gone; a name whose server runs (another run's) is
# passed over.
start_server()
{
    local n server
    for n in 0 1 2 3 4 5 6 7; do
        export JACK_DEFAULT_SERVER="korvane-jalv-$n"
        [[ "$(jack_wait -c 2>/dev/null)" == running ]] && continue
        timeout 120 jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
        server=$!
        for _ in $(seq 100); do
            kill -0 "$server" 2>/dev/null || break # refused: the name was taken meanwhile
            if [[ "$(jack_wait -c 2>/dev/null)" == running ]]; then
                sleep 0.3
                kill -0 "$server" 2>/dev/null || break
                pids+=("$server")
                return 0
            fi
            sleep 0.1
        done
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    done
    return 1
}
start_server || fail "the dummy JACK server did not start: $(tail -3 "$work/jackd.log")"

mkfifo "$work/console"
timeout 90 jalv -n korvane "$uri" <"$work/console" >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/console"

wait_for_port() # port
{
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    fail "no JACK port $1 (jalv: $(tail -3 "$work/jalv.err"))"
}

wait_for_port korvane:audio_out_2
timeout 90 jack_simple_client korvane-sine >"$work/sine.log" 2>&1 &
pids+=($!)
wait_for_port korvane-sine:output2
for c in 1 2; do
    jack_connect "korvane-sine:output$c" "korvane:audio_in_$c" || fail "cannot connect the sine to the plug-in"
done

record() # file
{
    timeout 20 jack_rec -f "$1" -d 1 -b 16 korvane:audio_out_1 korvane:audio_out_2 >"$work/rec.log" 2>&1 \
        || fail "jack_rec failed: $(tail -3 "$work/rec.log")"
}

echo "controls" >&3
sleep 0.5
record "$work/before.wav"
echo "level2 = -12" >&3
sleep 0.5
record "$work/after.wav"
# jalv hands the latency port's value on to JACK as its output ports' latency.
jack_lsp -l korvane:audio_out_1 >"$work/latency-1x.txt"
echo "oversampling = 4" >&3
sleep 0.5
jack_lsp -l korvane:audio_out_1 >"$work/latency-4x.txt"
echo "controls" >&3
sleep 0.5
# jalv ends (and writes out what it printed) on SIGINT, as on Ctrl-C.
kill -INT "$jalv_pid"
timeout 10 tail --pid="$jalv_pid" -f /dev/null || fail "jalv did not end on SIGINT"
exec 3>&-

timeout 60 "$host" params "$bundle" >"$work/params.txt" 2>&1 || fail "korvane-host params failed"
timeout 60 "$host" process "$bundle" --signal sine --seconds 0.1 --oversampling 4 --out "$work/4x.wav" >"$work/process.txt" 2>&1 \
    || fail "korvane-host process failed"
python3 "$here/tests/daw/check_jalv.py" "$work/jalv.out" "$work/params.txt" "$bundle/dsp.ttl" "$work/before.wav" "$work/after.wav" \
    "$work/process.txt" "$work/latency-1x.txt" "$work/latency-4x.txt" || fail "see above"
echo "PASS (jalv): jalv lists the plug-in's 28 values and its oversampling, sets them from its console, hears one and reads the latency"
