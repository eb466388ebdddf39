#!/usr/bin/env bash
# The simulated site through the serial port, forwarded by headless VEL to
# two destinations on loopback, one in each mode: every telemetry line the
# site sent once the destinations are connected arrives at both, 60
# characters and a CR each. The firmware read is off: its answers are
# forwarded too, in mode 1.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

# Two receivers on free loopback ports; each writes what it gets to a file
# and its port to another.
for n in 1 2; do
    python3 - "$scratch/dest$n" <<'PY' &
import socket, sys
base = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
open(base + ".port", "w").write(str(s.getsockname()[1]))
with open(base + ".bytes", "wb") as out:
    while True:
        c, _ = s.accept()
        while True:
            b = c.recv(4096)
            if not b:
                break
            out.write(b)
            out.flush()
PY
    pids+=($!)
done
wait_for "$scratch/dest1.port" 10
wait_for "$scratch/dest2.port" 10
sleep 0.2
p1=$(cat dest1.port)
p2=$(cat dest2.port)

start_sim sim.out --inverters 12 --interval 2 --seed 31 --znet 0 --log sim.csv \
    --link "$scratch/radio" --start-on-reader 30
wait_for "$scratch/radio" 5
printf '[TCP-Listen]\r\nPort-1 = 0\r\n\r\n[TCP-Fwd]\r\nIP-1 = "127.0.0.1"\r\nPort-1 = %s\r\nActive-1 = 1\r\nMode-1 = 0\r\nIP-2 = "127.0.0.1"\r\nPort-2 = %s\r\nActive-2 = 1\r\nMode-2 = 1\r\nActive-3 = 0\r\n\r\n[Pic24]\r\nAutoReadVersion = 0\r\n' \
    "$p1" "$p2" >VEL.INI
start_vel vel.out --device "$scratch/radio"

sleep 12
stop_sim
sleep 2
kill -0 "$vel_pid" || { echo "VEL is gone"; cat vel.out; exit 1; }
stop_vel

python3 - sim.csv dest1.bytes dest2.bytes <<'PY'
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1])) if r["kind"] == "WS" and r["delivered"] == "1"]
sent = len(rows)
# The destinations are connected by VEL's first once-a-second pass; what
# the site sent before that has nowhere to go yet.
settled = sum(1 for r in rows if float(r["t"]) >= 2.0)
ok = settled > 0
for name in sys.argv[2:]:
    data = open(name, "rb").read()
    lines = data.split(b"\r")[:-1]
    ws = [l for l in lines if l.startswith(b"WS=")]
    bad = [l for l in lines if len(l) != 59]
    print(f"{name}: {len(ws)} telemetry lines of {sent} sent ({settled} after the first 2 s), "
          f"{len(lines)} lines in all, {len(bad)} not 60 characters")
    ok = ok and settled <= len(ws) <= sent and not bad
sys.exit(0 if ok else 1)
PY
echo "forwarding to two destinations: OK"
