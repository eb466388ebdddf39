#!/usr/bin/env bash
# Many IP site gateways at once: GATEWAYS velsim gateways on loopback (each
# from an address of its own, 127.0.2.N), each streaming RATE telemetry lines
# a second for BENCH_SECS seconds into headless VEL with no radio. Figures:
#   lost         telemetry lines the gateways delivered that are missing from
#                VEL's day logs (one folder per gateway)       limit 0
#   lateness     the main loop's lateness at a 10 ms probe, p99 and max
#                                                               limit max 50 ms
#   cpu          VEL's share of one core while the gateways run (goal: under
#                one core at 100 x 500 lines/s)
#   cost         VEL's CPU per logged line, and how long after the gateways
#                stopped it had worked off what they sent
#   rss          VEL's peak resident memory
# usage: bench/gateway_load.sh [BUILD_DIR]
#   GATEWAYS (default 100), RATE (500), BENCH_SECS (60), INVERTERS per
#   gateway (50; each reports every INVERTERS/RATE seconds), PRIORITY (VEL's
#   own ProcessPriority setting, 0-3; default 0: the main thread competes
#   with the 100 velsim processes on equal terms)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vel="$build/src/vel"
velsim="$build/tools/velsim"
gateways=${GATEWAYS:-100}
rate=${RATE:-500}
secs=${BENCH_SECS:-60}
inverters=${INVERTERS:-50}
source "$(dirname "$0")/bench_lib.bash"
cd "$scratch"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# No radio, no version reads of our own: the gateways' lines alone.
printf '[TCP-Listen]\r\nPort-1 = %d\r\n[USB]\r\nAUTO = 0\r\nPORT = 0\r\n[OS-Settings]\r\nProcessPriority = %d\r\n[Pic24]\r\nAutoReadVersion = 0\r\n[Zigbee]\r\nAutoReadVersion = 0\r\n' \
    "$port" "${PRIORITY:-0}" >VEL.INI
VEL_LOOP_STATS="$scratch/loop.txt" "$vel" --headless --device "$scratch/no-radio" >vel.out 2>&1 &
vp=$!
pids+=("$vp")
sleep 1

interval=$(python3 -c "print($inverters / $rate)")
sims=()
for ((g = 1; g <= gateways; ++g)); do
    "$velsim" --gateway "127.0.0.1:$port" --gateway-from "127.0.2.$g" --inverters "$inverters" \
        --interval "$interval" --heartbeat 3600 --znet 0 --seed "$((1000 + g))" \
        --log "sim$g.csv" --duration "$secs" >"sim$g.out" 2>&1 &
    sims+=($!)
    pids+=($!)
done
t0=$(date +%s.%N); c0=$(ticks "$vp")
for p in "${sims[@]}"; do wait "$p" || true; done
t1=$(date +%s.%N); c1=$(ticks "$vp")
rss_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$vp/status")
fds=$(ls "/proc/$vp/fd" | wc -l)
# VEL may still be working off what the gateways sent (the kernel and the
# engine's queue hold it): stop it only once it has gone quiet, so "lost"
# counts lines VEL lost, not lines it had not reached yet.
catchup=0
prev=$(ticks "$vp")
while ((catchup < 120)); do
    sleep 1
    catchup=$((catchup + 1))
    now=$(ticks "$vp")
    ((now - prev <= hz / 20)) && break # under 5% of a core for a second
    prev=$now
done
c2=$(ticks "$vp")
sleep 1 # the last step's lines reach the logs
kill -TERM "$vp"
wait "$vp" || true

python3 - "$scratch" "$c0" "$c1" "$hz" "$t0" "$t1" "$rss_kb" "$gateways" "$rate" "$secs" "$fds" "$c2" "$catchup" <<'PY'
import csv, glob, os, re, sys
root, c0, c1, hz, t0, t1, rss_kb, gateways, rate, secs, fds, c2, catchup = sys.argv[1:14]
delivered = 0
for path in glob.glob(os.path.join(root, "sim*.csv")):
    with open(path, newline="") as f:
        delivered += sum(1 for r in csv.DictReader(f) if r["kind"] == "WS" and r["delivered"] == "1")
stamp = re.compile(rb"^\d\d/\d\d/\d\d \d\d:\d\d:\d\d ")
logged = 0
for path in glob.glob(os.path.join(root, "VEL/Log/TCP/IP */Month/*/* Day-Time.log")):
    with open(path, "rb") as f:
        logged += sum(1 for line in f if stamp.match(line))
loop = dict(l.split() for l in open(os.path.join(root, "loop.txt")))
wall = float(t1) - float(t0)
cpu = 100.0 * (float(c1) - float(c0)) / float(hz) / wall
lost = delivered - logged
print(f"{gateways} gateways x {rate} lines/s for {secs} s: {delivered / wall:.0f} telemetry lines/s delivered")
print(f"  lost          {lost} of {delivered} (logged {logged})  {'ok' if lost <= 0 else 'OVER'}")
print(f"  lateness p99  {float(loop['p99_ms']):.2f} ms, max {float(loop['max_ms']):.2f} ms  "
      f"{'ok' if float(loop['max_ms']) < 50 else 'OVER'}")
print(f"  cpu           {cpu:.1f} % of one core over {wall:.1f} s")
per_line = (float(c2) - float(c0)) / float(hz) / max(logged, 1) * 1e6
print(f"  cost          {per_line:.1f} us of CPU per line (receive threads included), "
      f"caught up {catchup} s after the gateways stopped")
print(f"  rss           {int(rss_kb) / 1024:.1f} MB peak; {fds} open files at the end of the run")
sys.exit(0 if lost <= 0 and float(loop['max_ms']) < 50 else 1)
PY
