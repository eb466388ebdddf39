#!/usr/bin/env bash
# A site of 5 inverters reporting every second for a little over a minute,
# one of them in 2018 blocks: every inverter that sends text telemetry gets a
# serial log of at most one line a minute and the day's log one line per
# telemetry line (the 2018 inverter neither); their lines, cut at the
# header's columns, give back what the simulator sent, and the header starts
# every file and repeats after Report-Header-Lines lines. log_check.py says
# how.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

readonly kInterval=1 kHeaderLines=5 kRunSeconds=64
# VEL opens the port at its first once-a-second pass, a second after start.
readonly kOpenDelay=1.0

# The run keeps clear of midnight: there the day's energy starts again from
# 0, and a serial log never written takes its first line only once the time
# of day reaches a minute (one line per inverter instead of two).
secs_of_day=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S)))
if [ "$secs_of_day" -ge $((86400 - kRunSeconds - 10)) ]; then
    sleep $((86400 - secs_of_day + 62))
elif [ "$secs_of_day" -lt 62 ]; then
    sleep $((62 - secs_of_day))
fi

# Only the key under test: VEL takes its defaults for the rest.
printf '[Config2]\r\nReport-Header-Lines = %d\r\n' "$kHeaderLines" >VEL.INI

start_sim sim.out --inverters 5 --znet 1 --interval "$kInterval" --seed 23 \
    --day-phase 0.3 --day-seconds 3600 --log sim.csv --log-detail 1 --link "$scratch/radio"
wait_for "$scratch/radio" 5
start_vel vel.out --device "$scratch/radio"
sleep "$kRunSeconds"
stop_vel
stop_sim

t_open=$(python3 -c "print(f'{$vel_t0 - $sim_t0 + $kOpenDelay:.3f}')")
t_stop=$(elapsed "$sim_t0" "$vel_stop")
echo "== port open at ${t_open}s, stop at ${t_stop}s of the simulation"
grep -q "Inverters: 5 " vel.out || { cat vel.out; exit 1; }

check=(--sim sim.csv --log-root VEL/Log --t0 "$sim_t0" --open "$t_open" --stop "$t_stop"
    --interval "$kInterval" --header-lines "$kHeaderLines")
echo "== log_check.py ${check[*]}"
python3 "$here/log_check.py" "${check[@]}"
echo "site logs: OK"
