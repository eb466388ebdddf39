#!/usr/bin/env bash
# A large site through a pseudo-terminal: velsim plays INVERTERS inverters at
# its default pace (a report every 5 s, a heartbeat every 10 s) for
# BENCH_SECS seconds, VEL takes them headless (or in its window with
# WINDOW=1, on Xvfb when it is installed, else offscreen), and the script
# compares both sides:
#   lost         telemetry lines velsim delivered that are missing from VEL's
#                day log                                        limit 0
#   ini          inverters velsim heard from that Inverters.ini lacks at exit
#                                                               limit 0
#   lateness     the main loop's lateness at a 10 ms probe, p99 and max
#                                 limit p99 20 ms, max 50 ms (window: p99 30 ms)
#   cpu          VEL's share of one core while the site runs    limit 15 %
#   rss          VEL's peak resident memory                     limit 100 MB
# velsim lets the terminal hold 64 kB unread (a real radio's bytes wait in
# the kernel's tty buffer while the host is busy; velsim's default of 2 kB
# plays a radio with nobody reading) and starts once VEL has opened the port.
# usage: bench/scale_site.sh [BUILD_DIR]
#   BENCH_SECS (default 60; the full bar is 300), INVERTERS (10000), WINDOW (0)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vel="$build/src/vel"
velsim="$build/tools/velsim"
secs=${BENCH_SECS:-60}
inverters=${INVERTERS:-10000}
window=${WINDOW:-0}
here=$(cd "$(dirname "$0")" && pwd)
source "$(dirname "$0")/bench_lib.bash"
cd "$scratch"

"$velsim" --inverters "$inverters" --znet 0 --seed 7 --log sim.csv --link "$scratch/radio" \
    --backlog 65536 --start-on-reader 60 --duration "$secs" >sim.out 2>&1 &
sim=$!
pids+=("$sim")
for _ in $(seq 200); do [ -e radio ] && break; sleep 0.05; done

mode=(--headless)
if [ "$window" = 1 ]; then
    mode=()
    if command -v Xvfb >/dev/null; then
        Xvfb :57 -screen 0 1600x1000x24 >/dev/null 2>&1 &
        pids+=($!)
        export DISPLAY=:57 QT_QPA_PLATFORM=xcb
        sleep 1
        display="Xvfb"
    else
        export QT_QPA_PLATFORM=offscreen
        display="offscreen (no Xvfb installed)"
    fi
fi
VEL_LOOP_STATS="$scratch/loop.txt" "$vel" "${mode[@]}" --device "$scratch/radio" >vel.out 2>&1 &
vp=$!
pids+=("$vp")

# The run starts when velsim has seen VEL open the port.
for _ in $(seq 600); do grep -q "reader" sim.out 2>/dev/null && break; sleep 0.1; done
t0=$(date +%s.%N); c0=$(ticks "$vp")
wait "$sim" || true
t1=$(date +%s.%N); c1=$(ticks "$vp")
rss_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$vp/status")
sleep 2 # the last lines of the run reach the logs
kill -TERM "$vp"
wait "$vp" || true

python3 "$here/scale_check.py" sim.csv . loop.txt "$c0" "$c1" "$hz" "$t0" "$t1" "$rss_kb" \
    "$window" "$secs" "${display:-headless}"
