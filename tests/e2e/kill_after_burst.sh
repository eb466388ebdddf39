#!/usr/bin/env bash
# A burst of telemetry from 300 inverters, then VEL is killed with SIGKILL
# while it runs: every line it handled is already in the day's log, because
# a poll step writes the lines it gathered before it ends; nothing waits in
# memory for a later step, a timer or the shut-down.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

# Keep clear of midnight: the day's log changes its name there.
secs_of_day=$((10#$(date +%H) * 3600 + 10#$(date +%M) * 60 + 10#$(date +%S)))
if [ "$secs_of_day" -ge $((86400 - 40)) ]; then
    sleep $((86400 - secs_of_day + 2))
fi

start_sim sim.out --inverters 300 --znet 0 --interval 0.5 --heartbeat 3 --seed 31 \
    --log sim.csv --link "$scratch/radio" --backlog 0 --start-on-reader 60 --duration 4
wait_for "$scratch/radio" 5
start_vel vel.out --device "$scratch/radio"
wait "$sim_pid" || { echo "velsim failed:"; cat sim.out; exit 1; }

delivered=$(awk -F, '$3 == "WS" && $7 == 1' sim.csv | wc -l)
logged() { cat VEL/Log/Month/*/*Day-Time.log 2>/dev/null | grep -c '^[0-9][0-9]/' || true; }
# Generous: the machine may be loaded; the lines arrive within a step.
for _ in $(seq 300); do
    [ "$(logged)" -ge "$delivered" ] && break
    sleep 0.1
done
kill -KILL "$vel_pid"
wait "$vel_pid" 2>/dev/null || true
got=$(logged)
echo "== delivered $delivered telemetry lines, $got in the day's log after SIGKILL"
[ "$delivered" -gt 1000 ] || { echo "too few lines sent"; exit 1; }
[ "$got" -eq "$delivered" ] || { echo "lines missing after SIGKILL"; exit 1; }
