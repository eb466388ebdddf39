#!/usr/bin/env bash
# A site of 24 inverters behind an IP site gateway (velsim --gateway) on
# loopback, against headless VEL with no radio: every inverter appears, its
# logs go to the gateway's own folders, VEL's automatic firmware read goes
# out over the gateway's connection and the answer comes back (the firmware
# text shows in the day's log), and a second gateway from another address is
# served beside the first.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

readonly kRunSeconds=16
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# No radio: commands can only go back through a gateway.
printf '[TCP-Listen]\r\nPort-1 = %d\r\n[USB]\r\nAUTO = 0\r\nPORT = 0\r\n' "$port" >VEL.INI

start_vel vel.out --device "$scratch/no-radio"
start_sim sim.out --gateway "127.0.0.1:$port" --gateway-from 127.0.0.5 --inverters 24 \
    --znet 0 --interval 3 --seed 31 --log sim.csv --duration "$kRunSeconds"
sim1=$sim_pid
start_sim sim2.out --gateway "127.0.0.1:$port" --gateway-from 127.0.0.6 --inverters 3 \
    --znet 0 --interval 1 --seed 32 --duration "$kRunSeconds"
wait "$sim1" || { echo "velsim failed:"; cat sim.out; exit 1; }
wait "$sim_pid" || { echo "second velsim failed:"; cat sim2.out; exit 1; }
stop_vel

cat sim.out
python3 - "$scratch" <<'PY'
import csv, glob, os, re, sys
root = sys.argv[1]
serials = {int(r["serial"]) for r in csv.DictReader(open(os.path.join(root, "sim.csv")))
           if r["kind"] == "WS" and r["delivered"] == "1"}
assert len(serials) == 24, f"velsim delivered for {len(serials)} inverters"
base = os.path.join(root, "VEL", "Log", "TCP", "IP 127.0.0.5")
day = glob.glob(os.path.join(base, "Month", "*", "* Day-Time.log"))
assert day, "no day log under " + base
text = "".join(open(p, encoding="latin-1").read() for p in day)
seen = {int(s) for s in re.findall(r"\b(\d{9,10})\b", text)} & serials
assert seen == serials, f"missing in the day log: {sorted(serials - seen)}"
serial_logs = glob.glob(os.path.join(base, "Serial", "VEL Serial *.log"))
assert len(serial_logs) == 24, f"{len(serial_logs)} serial logs"
assert " HV" in text, "no firmware text came back through the gateway"
other = glob.glob(os.path.join(root, "VEL", "Log", "TCP", "IP 127.0.0.6", "Month", "*", "*"))
assert other, "the second gateway's lines were not logged"
print("gateway site: 24 inverters logged, firmware read answered, second gateway served")
PY
grep -Eq "answered [1-9][0-9]* reads" sim.out || { echo "no VID read reached the gateway"; exit 1; }
echo "gateway site: OK"
