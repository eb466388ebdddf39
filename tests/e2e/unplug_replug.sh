#!/usr/bin/env bash
# The radio is unplugged for 4 seconds and plugged in again (a new terminal
# behind the same link): VEL opens the new port, empties its inverter table
# and takes the site's traffic again within two seconds of the replug; it
# keeps running, stops cleanly on SIGTERM and loses no Inverters.ini entry.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

readonly kUnplugAfter=8 kReplugAfter=4 kPickUpLimit=2.0

start_sim sim.out --inverters 8 --interval 1 --seed 11 --znet 0 \
    --unplug-after "$kUnplugAfter" --replug-after "$kReplugAfter" \
    --log sim.csv --link "$scratch/radio"
wait_for "$scratch/radio" 5
start_vel vel.out --device "$scratch/radio"

debug_log="$scratch/VEL/Log/VEL-Debug.log"
# Every record VEL creates writes " Add <serial>" to its debug log.
adds() { grep -c ' Add ' "$debug_log" 2>/dev/null || true; }

# The simulator prints a terminal's path each time it plugs one in.
for ((i = 0; i < 400; ++i)); do
    [ "$(wc -l <sim.out)" -ge 2 ] && break
    sleep 0.05
done
t_replug=$(now)
[ "$(wc -l <sim.out)" -ge 2 ] || { echo "the simulator never plugged in again"; exit 1; }
before=$(adds)
[ "$before" -ge 8 ] || { echo "only $before inverters before the unplug"; exit 1; }

t_back=""
for ((i = 0; i < 100; ++i)); do
    if [ "$(adds)" -gt "$before" ]; then
        t_back=$(now)
        break
    fi
    sleep 0.05
done
[ -n "$t_back" ] || { echo "no traffic taken within 5 s of the replug"; exit 1; }
delay=$(elapsed "$t_replug" "$t_back")
echo "first inverter back ${delay}s after the replug"
python3 -c "import sys; sys.exit(0 if $delay <= $kPickUpLimit else 1)" ||
    { echo "later than ${kPickUpLimit}s"; exit 1; }

sleep 4
kill -0 "$vel_pid" || { echo "VEL is gone"; cat vel.out; exit 1; }
stop_vel
stop_sim

# The table was emptied: every inverter was created again after the replug.
python3 - "$debug_log" <<'PY'
import collections, re, sys
counts = collections.Counter(re.findall(r" Add (\d+)", open(sys.argv[1]).read()))
once = [s for s, n in counts.items() if n < 2]
print(f"{len(counts)} inverters, created again after the replug: {len(counts) - len(once)}")
sys.exit(1 if len(counts) != 8 or once else 0)
PY

# No entry lost: every simulated inverter is in Inverters.ini with its upper MAC.
python3 - sim.csv Inverters.ini <<'PY'
import csv, re, sys
serials = {int(r["serial"]) for r in csv.DictReader(open(sys.argv[1]))}
text = open(sys.argv[2]).read()
stored = {int(s): int(u) for s, u in
          re.findall(r"Serial = (\d+).*?\nUMAC = (\d+)", text, re.S) if s != "0"}
missing = sorted(s for s in serials if stored.get(s) != 0x34C69A00)
print(f"Inverters.ini: {len(stored)} entries, missing or wrong: {missing}")
sys.exit(1 if missing else 0)
PY
echo "unplug and replug: OK"
