#!/usr/bin/env bash
# Intake ceiling: a recorded stream of INVERTERS inverters' telemetry (no
# heartbeats) replayed through a pseudo-terminal at set rates, then as fast
# as VEL takes it; for each, the rate reached, the lines lost (the stream's
# lines against VEL's day log) and VEL's CPU, user and system apart.
#   fixed rates  velsim lets 64 kB wait unread, like the kernel's tty buffer;
#                what VEL does not take in time is dropped and counts as lost
#   fastest      velsim waits for room instead: the rate is VEL's ceiling
# Limit: no loss up to at least 50,000 lines a second.
# The us/line column is the whole program's CPU per telemetry line.
# usage: bench/intake.sh [BUILD_DIR]   RATES="20000 50000 80000" LINES (200000)
#        INVERTERS (10000; 1000 gives the cost per line of a 1,000-inverter site)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vel="$build/src/vel"
velsim="$build/tools/velsim"
rates=${RATES:-20000 50000 80000}
lines=${LINES:-200000}
inverters=${INVERTERS:-10000}
source "$(dirname "$0")/bench_lib.bash"

# Every inverter reports 50,000 / INVERTERS times per simulated second.
secs=$(python3 -c "print($lines / 50000)")
interval=$(python3 -c "print($inverters / 50000)")
"$velsim" --inverters "$inverters" --interval "$interval" --heartbeat 100000 --znet 0 --seed 9 \
    --out "$scratch/stream.bin" --duration "$secs" >/dev/null 2>&1
# Telemetry lines only: the coordinator's first heartbeat opens the stream.
sent=$(tr -cd '\r' <"$scratch/stream.bin" | wc -c)
sent=$((sent - $(grep -ac 'WZ=' "$scratch/stream.bin" || true)))
echo "stream: $sent lines, $(stat -c %s "$scratch/stream.bin") bytes"

logged_lines() {
    cat "$1"/VEL/Log/Month/*/*Day-Time.log 2>/dev/null | grep -c '^[0-9][0-9]/[0-9][0-9]/[0-9][0-9] ' || true
}

status=0
run() {
    local name=$1 rate=$2 backlog=$3
    local dir="$scratch/$name"
    mkdir -p "$dir"
    cd "$dir"
    "$velsim" --replay "$scratch/stream.bin" --rate "$rate" --backlog "$backlog" \
        --link "$dir/radio" >sim.out 2>&1 &
    local sp=$!
    pids+=("$sp")
    for _ in $(seq 200); do [ -e radio ] && break; sleep 0.05; done
    "$vel" --headless --device "$dir/radio" >vel.out 2>&1 &
    local vp=$!
    pids+=("$vp")
    # From here VEL's time is the replay's (its start-up takes a few ms).
    local u0 s0 u1 s1
    read -r u0 s0 < <(awk '{ print $14, $15 }' "/proc/$vp/stat")
    wait "$sp" || true
    read -r u1 s1 < <(awk '{ print $14, $15 }' "/proc/$vp/stat")
    sleep 1
    kill -TERM "$vp"
    wait "$vp" || true
    local got summary
    got=$(logged_lines "$dir")
    summary=$(grep "replayed" sim.out || echo "velsim: replay failed")
    python3 - "$name" "$sent" "$got" "$u1" "$u0" "$s1" "$s0" "$hz" "$summary" "$rate" <<'PY' || status=1
import re, sys
name, sent, got, u1, u0, s1, s0, hz, summary, rate = sys.argv[1:11]
sent, got, hz = int(sent), int(got), float(hz)
m = re.search(r"in ([\d.]+) s \((\d+) lines/s\)", summary)
secs, reached = (float(m.group(1)), int(m.group(2))) if m else (0.0, 0)
user = (int(u1) - int(u0)) / hz
system = (int(s1) - int(s0)) / hz
lost = sent - got
cpu = 100.0 * (user + system) / secs if secs else 0.0
per_line = 1e6 * (user + system) / got if got else 0.0
print(f"{name:10s} asked {rate:>6s}/s reached {reached:6d}/s  lost {lost:6d} of {sent}  "
      f"cpu {cpu:5.1f}% (user {user:.2f} s, system {system:.2f} s, {per_line:.1f} us/line)")
if rate != "0" and int(rate) <= 50000 and lost > 0:
    sys.exit(1)
PY
    cd "$scratch"
}

for r in $rates; do
    run "rate-$r" "$r" 65536
done
run fastest 0 0
exit $status
