#!/usr/bin/env bash
# A simulated site of 8 inverters reporting every second at midday: after a
# stop by SIGTERM, Inverters.ini holds every inverter with its upper MAC and
# the day energy its reported power implies; a second run the same day goes
# on from that energy. The inverters send text telemetry: a 2018 block
# carries no AC power into the record, so its day energy stays 0.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

# VEL opens the port at its first once-a-second pass, a second after start.
readonly kOpenDelay=1.0

run_site() {
    local n=$1 secs=$2
    start_sim "sim$n.out" --inverters 8 --interval 1 --seed 7 --znet 0 --day-phase 0.5 \
        --day-seconds 3600 --log "sim$n.csv" --link "$scratch/radio"
    wait_for "$scratch/radio" 5
    start_vel "vel$n.out" --device "$scratch/radio"
    sleep "$secs"
    stop_vel
    stop_sim
    rm -f "$scratch/radio"
    t_open=$(python3 -c "print(f'{$vel_t0 - $sim_t0 + $kOpenDelay:.3f}')")
    t_stop=$(elapsed "$sim_t0" "$vel_stop")
    echo "== run $n: port open at ${t_open}s, stop at ${t_stop}s of the simulation"
    grep -q "Starting initialization." "vel$n.out"
    grep -q "Inverters: 8 " "vel$n.out" || { cat "vel$n.out"; return 1; }
}

run_site 1 28
python3 "$here/energy_check.py" sim1.csv Inverters.ini "$t_open" "$t_stop"
cp Inverters.ini Inverters-run1.ini

run_site 2 16
python3 "$here/energy_check.py" sim2.csv Inverters.ini "$t_open" "$t_stop" Inverters-run1.ini

# Both settings files were written whole at each stop.
grep -q '^\[Inverter1000\]' Inverters.ini
grep -q '^ThemeStyle' VEL.INI
echo "site energy: OK"
