#!/usr/bin/env bash
# The local HTTP endpoint of a headless VEL over a simulated site: /metrics
# parses as the Prometheus text format and its figures are the ones velsim
# last sent (and those of /api/inverters), /api/inverters validates against
# the schema kept beside this script, the counters agree with /api/status,
# writing methods are refused, and a peer outside the allowed networks is
# refused. Off by default: a VEL without [HTTP] Enable listens on nothing.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"

readonly inverters=6
# The parsers come as Debian packages, for Debian's own Python (another
# python3 first on PATH would not see them).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Off by default: the default VEL.INI enables nothing.
grep -q '^Enable = Off .*HTTP' "$here/../data/VEL.INI.default"

# Only 127.0.0.1 itself is allowed, so 127.0.0.2 stands for any other peer.
cat > VEL.INI <<INI
[TCP-Listen]
Port-1 = 0
[HTTP]
Enable = On
Port = $port
Allow = "127.0.0.1/32"
INI

start_sim sim.out --inverters "$inverters" --interval 1 --seed 11 --znet 0 --day-phase 0.5 \
    --crc-errors 0.2 --log sim.csv --log-detail 1 --link "$scratch/radio"
wait_for "$scratch/radio" 5
start_vel vel.out --device "$scratch/radio"

"$py" "$here/http_check.py" wait "$port" "$inverters" || { cat vel.out; exit 1; }
# The site goes quiet, so the table holds velsim's last reports; a later
# second's snapshot carries them. velsim is paused, not ended: ending it
# closes the terminal, and a last line VEL had not read yet (a loaded
# machine) would be lost with it.
kill -STOP "$sim_pid"
for ((try = 1; ; ++try)); do
    sleep 2.5
    "$py" "$here/http_check.py" check "$port" sim.csv "$here/http_inverters.schema.json" \
        >check.out && break
    [ "$try" -lt 8 ] || { cat check.out vel.out; exit 1; }
done
cat check.out
kill -CONT "$sim_pid"
stop_sim
"$py" "$here/http_check.py" refused "$port" 127.0.0.2
stop_vel
# The endpoint closed with VEL.
if "$py" "$here/http_check.py" refused "$port" 127.0.0.1 2>/dev/null; then
    echo "still answering after the stop"; exit 1
fi
echo "http endpoint: OK"
