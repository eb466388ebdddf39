#!/usr/bin/env bash
# bench/http_load.sh [BUILD_DIR]: a headless VEL with its HTTP endpoint on,
# over a simulated site of INVERTERS inverters (default 200); after a few
# seconds, BURSTS bursts (default 3) of REQUESTS requests at once (default
# 1,000), each on its own connection, spread over /metrics, /api/inverters
# and /api/status. Reports the requests' outcome and latency, and the main
# loop's lateness at a 10 ms probe over the whole run (VEL_LOOP_STATS).
# Limit: the loop's lateness at most 50 ms. The server's threads run at
# nice 19 against the loop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "${1:-$here/../build}" && pwd)
vel="$bindir/src/vel"
velsim="$bindir/tools/velsim"
inverters=${INVERTERS:-200}
requests=${REQUESTS:-1000}
bursts=${BURSTS:-3}
# The client shares this machine's cores with VEL; it runs nicer by
# CLIENT_NICE (default 10) so that what is measured is VEL's own loop
# against its own server threads, not a thousand client threads beside it.
client_nice=${CLIENT_NICE:-10}
scratch=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[TCP-Listen]\r\nPort-1 = 0\r\n[HTTP]\r\nEnable = On\r\nPort = %s\r\n' "$port" > VEL.INI

"$velsim" --inverters "$inverters" --interval 5 --seed 3 --znet 0 --day-phase 0.5 \
    --link "$scratch/radio" >sim.out 2>&1 &
pids+=($!)
for ((i = 0; i < 100; ++i)); do [ -e "$scratch/radio" ] && break; sleep 0.05; done
VEL_LOOP_STATS="$scratch/loop.txt" "$vel" --headless --device "$scratch/radio" >vel.out 2>&1 &
vel_pid=$!
pids+=($vel_pid)

# Serving once the first snapshot is out.
for ((i = 0; i < 200; ++i)); do
    python3 -c "import urllib.request as u; u.urlopen('http://127.0.0.1:$port/api/status', timeout=2)" \
        2>/dev/null && break
    sleep 0.1
done
sleep 3
rc=0
for ((b = 1; b <= bursts; ++b)); do
    nice -n "$client_nice" python3 "$here/http_load.py" "$port" "$requests" || rc=1
    sleep 2
done
kill -TERM "$vel_pid"
wait "$vel_pid" || true
python3 - "$scratch/loop.txt" <<'PY' || rc=1
import sys
loop = {}
for line in open(sys.argv[1]):
    k, _, v = line.partition(" ")
    try:
        loop[k] = float(v)
    except ValueError:
        pass
ok = loop["max_ms"] <= 50.0
print(f"loop lateness: p50 {loop['p50_ms']:.2f} ms, p99 {loop['p99_ms']:.2f} ms, "
      f"max {loop['max_ms']:.2f} ms (limit 50): {'OK' if ok else 'OVER'}")
sys.exit(0 if ok else 1)
PY
exit $rc
