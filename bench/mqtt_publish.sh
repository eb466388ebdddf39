#!/usr/bin/env bash
# MQTT publishing of a large site: velsim plays INVERTERS inverters (a report
# every 5 s) for BENCH_SECS seconds into headless VEL, once with MQTT off and
# once publishing to a mosquitto broker started here on a free loopback port
# (Interval = 10: every value of every inverter at least every 10 s). A
# subscriber counts what arrives. Quoted:
#   msgs/s       messages the broker handed the subscriber, per second
#   covered      inverters whose AC power arrived in each of the last full
#                10-second windows                      limit: all of them
#   added cpu    VEL's share of one core with MQTT minus without, measured
#                after WARMUP_SECS (the site filling the table and the first
#                discovery of every inverter are not the steady state)
#                                                       limit 5 % of a core
# usage: bench/mqtt_publish.sh [BUILD_DIR]
#   BENCH_SECS (default 60), INVERTERS (default 10000), WARMUP_SECS (default 15)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vel="$build/src/vel"
velsim="$build/tools/velsim"
secs=${BENCH_SECS:-60}
warmup=${WARMUP_SECS:-15}
inverters=${INVERTERS:-10000}
here=$(cd "$(dirname "$0")" && pwd)
hz=$(getconf CLK_TCK)
scratch=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ "${BENCH_KEEP:-}" = 1 ] && echo "kept $scratch" || rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
py=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import paho.mqtt.client' 2>/dev/null; then py=$candidate; break; fi
done
[ -n "$py" ] || { echo "python3-paho-mqtt is not installed (scripts/deps.sh)"; exit 1; }
broker_bin=$(command -v mosquitto || echo /usr/sbin/mosquitto)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# One run; $1 is the case name, MQTT on when $2 = 1. Sets cpu_<name>.
run_case() {
    local name=$1 mqtt=$2
    mkdir -p "$name"
    (
        cd "$name"
        if [ "$mqtt" = 1 ]; then
            printf '[MQTT]\r\nEnable = 1\r\nHost = "127.0.0.1"\r\nPort = %s\r\nInterval = 10\r\n' \
                "$port" >VEL.INI
        fi
    )
    "$velsim" --inverters "$inverters" --znet 0 --seed 7 --link "$scratch/$name/radio" \
        --backlog 65536 --start-on-reader 60 --duration "$secs" >"$name/sim.out" 2>&1 &
    local sim=$!
    pids+=("$sim")
    for _ in $(seq 200); do [ -e "$name/radio" ] && break; sleep 0.05; done
    (cd "$name" && exec "$vel" --headless --device "$scratch/$name/radio" >vel.out 2>&1) &
    local vp=$!
    pids+=("$vp")
    for _ in $(seq 600); do grep -q "reader" "$name/sim.out" 2>/dev/null && break; sleep 0.1; done
    sleep "$warmup"
    local t0 c0 t1 c1
    t0=$(date +%s.%N); c0=$(ticks "$vp")
    wait "$sim" || true
    t1=$(date +%s.%N); c1=$(ticks "$vp")
    kill -TERM "$vp"
    wait "$vp" || true
    printf -v "cpu_$name" '%s' "$("$py" -c "print(f'{100.0 * ($c1 - $c0) / $hz / ($t1 - $t0):.2f}')")"
}

run_case plain 0

printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 0\n' \
    "$port" >mosquitto.conf
"$broker_bin" -c mosquitto.conf >broker.out 2>&1 &
pids+=("$!")
for _ in $(seq 200); do
    "$py" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.05
done
"$py" "$here/mqtt_count.py" "$port" counts.txt &
sub=$!
pids+=("$sub")
sleep 1
run_case mqtt 1
kill -TERM "$sub"
wait "$sub" || true

echo "== $inverters inverters, $secs s per case"
echo "VEL cpu without MQTT: ${cpu_plain}% of a core"
echo "VEL cpu with MQTT:    ${cpu_mqtt}% of a core"
cat counts.txt
"$py" - "$cpu_plain" "$cpu_mqtt" "$inverters" counts.txt <<'PY'
import sys
plain, mqtt, inverters = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
counts = dict(line.split("=", 1) for line in open(sys.argv[4]).read().split() if "=" in line)
added = mqtt - plain
covered = int(counts.get("min_covered", "0"))
print(f"added cpu: {added:.2f}% of a core (limit 5%)")
ok = added < 5.0 and covered >= inverters
print("mqtt publish:", "OK" if ok else "FAILED")
sys.exit(0 if ok else 1)
PY
