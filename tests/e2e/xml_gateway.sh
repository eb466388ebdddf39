#!/usr/bin/env bash
# VEL without a radio, polling the simulated site's Ethernet gateway page on
# loopback: every inverter of the site appears in the table headless, and
# the poll thread ends cleanly with VEL.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

readonly kInverters=24

start_sim sim.out --inverters "$kInverters" --interval 1 --seed 21 --znet 0 \
    --xml-gateway 127.0.0.1:0 --log sim.csv
for ((i = 0; i < 100; ++i)); do
    [ -s sim.out ] && break
    sleep 0.05
done
url=$(head -1 sim.out)
port=$(python3 -c "import sys, urllib.parse; print(urllib.parse.urlsplit(sys.argv[1]).port)" "$url")
echo "gateway page at $url"

# The client on, the search off, the gateway's address and port set; no
# listening port, so nothing else on this machine is touched.
printf '[TCP-Listen]\r\nPort-1 = 0\r\n\r\n[TCP-XML]\r\nIP-4 = "127.0.0.1"\r\nAuto = Off\r\nEnable = On\r\nPort = %s\r\n' \
    "$port" >VEL.INI
start_vel vel.out --device "$scratch/no-radio"

debug_log="$scratch/VEL/Log/VEL-Debug.log"
adds() { grep -c ' Add ' "$debug_log" 2>/dev/null || true; }
for ((i = 0; i < 600; ++i)); do
    [ "$(adds)" -ge "$kInverters" ] && break
    sleep 0.05
done
kill -0 "$vel_pid" || { echo "VEL is gone"; cat vel.out; exit 1; }
stop_vel
stop_sim

python3 - sim.csv "$debug_log" <<'PY'
import csv, re, sys
sent = {int(r["serial"]) for r in csv.DictReader(open(sys.argv[1])) if r["delivered"] == "1"}
added = {int(s) for s in re.findall(r" Add (\d+)", open(sys.argv[2]).read())}
print(f"simulated {len(sent)} inverters, VEL listed {len(added)}")
sys.exit(0 if sent and added == sent else 1)
PY
echo "XML gateway: OK"
