#!/usr/bin/env bash
# veld takes only the radio it is given:
#  - with no DEVICE it opens no serial device (none of its descriptors leads
#    to a terminal, it holds no port lock) and says what to set: once on
#    standard error, in its status lines and in /api/status;
#  - with a DEVICE that is not there it says so with the same hint, and
#    opens the device once it appears;
#  - --list-ports lists the devices and writes nothing.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
veld="$bindir/veld"
[ -x "$veld" ] || { echo "no veld at $veld"; exit 1; }
fail() { echo "FAIL: $*"; for f in veld*.out veld*.err; do echo "== $f"; cat "$f"; done; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
status() {
    python3 - "$port" "$1" <<'PY'
import json, sys, urllib.request
port, want = sys.argv[1], sys.argv[2]
try:
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/status", timeout=5) as r:
        s = json.loads(r.read())
except Exception as e:
    sys.exit(f"no status: {e}")
radio = [p["text"] for p in s["problems"] if p["cause"] == "usb"]
if want == "none":
    sys.exit(f"a radio problem: {radio}" if radio or not s["radio"]["open"] else 0)
if not radio or want not in radio[0] or s["problems"][0]["cause"] != "usb":
    sys.exit(f"problems: {s['problems']}")
PY
}
# Waits up to $2 seconds for the status of $1 ("none": the radio open).
wait_status() {
    local i
    for ((i = 0; i < $2 * 4; ++i)); do
        status "$1" 2>/dev/null && return 0
        sleep 0.25
    done
    status "$1"
}

start_veld() {
    "$veld" "$@" </dev/null >"veld$run.out" 2>"veld$run.err" &
    veld_pid=$!
    pids+=("$veld_pid")
}
stop_veld() {
    kill -TERM "$veld_pid"
    local rc=0
    wait "$veld_pid" || rc=$?
    [ "$rc" -eq 0 ] || fail "veld ended with status $rc"
}

cat >VEL.INI <<INI
[TCP-Listen]
Port-1 = 0
[HTTP]
Enable = On
Port = $port
INI

# ---- no DEVICE: nothing opened, what to set said ----------------------------
run=1
start_veld
hint='set DEVICE in section [USB] of VEL.INI; veld --list-ports lists the serial devices'
wait_status "no radio device set: $hint" 20 || fail "no radio problem in /api/status"
# Two status lines, ten seconds apart: the problem is in both and said once.
for ((i = 0; i < 200; ++i)); do
    [ "$(grep -c 'Inverters: ' veld1.out)" -ge 2 ] && break
    sleep 0.1
done
[ "$(grep -c 'Inverters: ' veld1.out)" -ge 2 ] || fail "fewer than two status lines"
grep 'Inverters: ' veld1.out | grep -qvF "USB IDLE | USB: no radio device set: $hint" &&
    fail "a status line without the hint"
[ "$(grep -c 'no radio device set' veld1.err)" -eq 1 ] || fail "not said exactly once on stderr"
grep -qF "veld: USB: no radio device set: $hint" veld1.err || fail "stderr: $(cat veld1.err)"
for fd in /proc/"$veld_pid"/fd/*; do
    target=$(readlink "$fd" || true)
    case "$target" in
    /dev/tty* | /dev/pts/* | /dev/serial/* | /dev/vel-radio) fail "veld holds $target" ;;
    esac
done
if grep -ls "^ *$veld_pid\$" /run/lock/LCK..* 2>/dev/null; then
    fail "veld holds a port lock"
fi
stop_veld

# ---- a DEVICE that is not there yet --------------------------------------------
run=2
sed -i "s#^DEVICE = \"\"#DEVICE = \"$scratch/vel-radio\"#" VEL.INI
grep -q "^DEVICE = \"$scratch/vel-radio\"" VEL.INI || fail "no DEVICE key written: $(grep -n USB -A9 VEL.INI)"
start_veld
wait_status "$scratch/vel-radio: No such file or directory (plug the radio in, or $hint)" 20 ||
    fail "no missing-device problem"
start_sim sim.out --inverters 2 --interval 1 --seed 4 --znet 0 --link "$scratch/vel-radio"
wait_status none 20 || fail "the device that appeared was not opened"
stop_veld
stop_sim
[ "$(grep -c 'No such file' veld2.err)" -eq 1 ] || fail "missing device not said exactly once"

# ---- --list-ports: a listing, nothing written ----------------------------------
mkdir empty
rc=0
(cd empty && "$veld" --list-ports >../list.out 2>../list.err) || rc=$?
[ "$rc" -eq 0 ] || fail "--list-ports ended with $rc: $(cat list.err)"
[ -z "$(ls -A empty)" ] || fail "--list-ports wrote $(ls -A empty)"
grep -qE '^(COM[0-9]+  |No serial devices found)' list.out || fail "--list-ports said: $(cat list.out)"
echo "veld with no radio set: $(head -1 veld1.err)"
