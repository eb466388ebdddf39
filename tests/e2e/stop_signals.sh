#!/usr/bin/env bash
# Every way a run is ended from outside saves what VEL has:
#  - SIGTERM in the middle of a flood of telemetry (a pseudo-terminal written
#    at full speed with 1,000 inverters) ends it at once, exit 0;
#  - SIGHUP, as when the terminal goes, runs the same shut-down;
#  - a stdout pipe whose reader has gone does not end it: the status lines
#    are dropped and a later SIGTERM still saves;
#  - a second VEL in the same folder exits 1 and changes nothing.
# Each time Inverters.ini must hold the inverters VEL had heard.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

# How long a stop may take under the flood; the time is printed either way.
readonly kStopLimit=1.0

# A stream of 1,000 inverters, each reporting ten times a second.
"$velsim" --inverters 1000 --znet 0 --interval 0.1 --duration 3 --seed 5 --out flood.bin
[ -s flood.bin ] || { echo "no flood stream"; exit 1; }

# Plays the stream into a pseudo-terminal, again and again, as fast as the
# reader takes it; the terminal is reached through the link "radio".
start_pump() {
    python3 - "$scratch/flood.bin" "$scratch/radio" <<'PY' &
import os, sys, time
data = open(sys.argv[1], "rb").read()
master, slave = os.openpty()
tmp = sys.argv[2] + ".new"
os.symlink(os.ttyname(slave), tmp)
os.rename(tmp, sys.argv[2])
os.close(slave)
while True:
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(master, view):]
        except OSError:  # no reader for a moment
            time.sleep(0.01)
PY
    pump_pid=$!
    pids+=("$pump_pid")
    wait_for "$scratch/radio" 5
}

serials_saved() {
    python3 -c '
import re, sys
t = open(sys.argv[1], encoding="latin-1").read()
print(len({s for s in re.findall(r"Serial = (\d+)", t) if s != "0"}))' Inverters.ini
}

# Waits until VEL has made at least $1 inverter records (its debug log says
# " Add <serial>" for each), up to $2 seconds.
wait_adds() {
    local i
    for ((i = 0; i < $2 * 10; ++i)); do
        [ "$(grep -c ' Add ' VEL/Log/VEL-Debug.log 2>/dev/null || true)" -ge "$1" ] && return 0
        sleep 0.1
    done
    echo "fewer than $1 inverters heard"
    return 1
}

stop_with() {
    local sig=$1
    local t0 rc=0
    t0=$(now)
    kill "-$sig" "$vel_pid"
    wait "$vel_pid" || rc=$?
    stop_secs=$(elapsed "$t0" "$(now)")
    echo "SIG$sig: VEL ended with status $rc after ${stop_secs}s"
    [ "$rc" -eq 0 ]
}

# 1. SIGTERM during the flood.
start_pump
start_vel vel1.out --device "$scratch/radio"
wait_adds 200 60
sleep 3
stop_with TERM
python3 -c "import sys; sys.exit(0 if $stop_secs <= $kStopLimit else 1)" ||
    { echo "the stop took longer than ${kStopLimit}s"; exit 1; }
heard=$(grep -c ' Add ' VEL/Log/VEL-Debug.log)
saved=$(serials_saved)
echo "flood: $heard inverters heard, $saved saved"
[ "$saved" -ge 200 ] && [ "$saved" -ge "$heard" ] ||
    [ "$saved" -eq 1000 ] || { echo "inverters lost"; exit 1; }

# 2. SIGHUP.
rm -f Inverters.ini VEL/Log/VEL-Debug.log
start_vel vel2.out --device "$scratch/radio"
wait_adds 50 60
stop_with HUP
saved=$(serials_saved)
echo "SIGHUP: $saved inverters saved"
[ "$saved" -ge 50 ] || { echo "inverters lost"; exit 1; }

# 3. A stdout pipe that closes: the reader takes one byte and goes; the
# status line every 10 s then meets a closed pipe.
rm -f Inverters.ini VEL/Log/VEL-Debug.log
vel_t0=$(now)
"$vel" --headless --device "$scratch/radio" 2>vel3.err > >(head -c 1 >/dev/null) &
vel_pid=$!
pids+=("$vel_pid")
wait_adds 50 60
sleep 12
kill -0 "$vel_pid" || { echo "VEL died of the closed pipe"; cat vel3.err; exit 1; }

# 4. Meanwhile a second VEL in the same folder: exit 1, no file changed.
# Every file but the logs and this script's own output files.
snapshot() { find . -path ./VEL/Log -prune -o -type f ! -name 'vel[0-9]*' -printf '%p %s %T@\n' | sort; }
before=$(snapshot)
rc=0
"$vel" --headless --device "$scratch/radio" >vel4.out 2>vel4.err || rc=$?
echo "second VEL: status $rc: $(cat vel4.err)"
[ "$rc" -eq 1 ] || { echo "the second VEL did not exit 1"; exit 1; }
grep -q "already running" vel4.err
[ "$(snapshot)" = "$before" ] || { echo "the second VEL changed files"; exit 1; }
kill -0 "$vel_pid" || { echo "the first VEL is gone"; exit 1; }

stop_with TERM
saved=$(serials_saved)
echo "closed stdout: $saved inverters saved"
[ "$saved" -ge 50 ] || { echo "inverters lost"; exit 1; }
echo "stop signals: OK"
