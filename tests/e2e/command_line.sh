#!/usr/bin/env bash
# The command line and failures said where people look, as a user meets them:
#  - --help, --version and a bad option in an empty folder leave it empty,
#    with exit statuses 0, 0 and 2 and their texts on the right stream;
#  - --workdir DIR --headless writes only under DIR;
#  - a radio held by another program is said once on standard error and in
#    the status line while VEL keeps trying it; SIGTERM still ends VEL with 0;
#  - with the Debug option on, headless debug lines go to standard error.
# (A device the user may not open is tested where the test is not root, in
# the port's own tests: root opens any device.)
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
unset DISPLAY WAYLAND_DISPLAY

fail() { echo "FAIL: $*"; exit 1; }
empty_here() { [ -z "$(ls -A .)" ] || fail "$1 left files: $(ls -A .)"; }

# ---- --help, --version, a bad option: nothing started, nothing written ------
mkdir empty && cd empty
rc=0; "$vel" --help >out 2>err || rc=$?
[ "$rc" -eq 0 ] || fail "--help exit $rc"
head -1 out | grep -q '^Usage: vel ' || fail "--help: $(head -1 out)"
[ -s err ] && fail "--help wrote to stderr: $(cat err)"
rm out err; empty_here --help

rc=0; "$vel" --version >out 2>err || rc=$?
[ "$rc" -eq 0 ] || fail "--version exit $rc"
[ "$(cat out)" = "VEL 2.59.1" ] || fail "--version said '$(cat out)'"
rm out err; empty_here --version

rc=0; "$vel" --bogus --headless >out 2>err || rc=$?
[ "$rc" -eq 2 ] || fail "--bogus exit $rc"
[ -s out ] && fail "--bogus wrote to stdout: $(cat out)"
[ "$(cat err)" = "vel: unknown option '--bogus'
Try 'vel --help' for more information." ] || fail "--bogus said: $(cat err)"
rm out err; empty_here --bogus
cd ..

# ---- --workdir DIR --headless: everything under DIR --------------------------
mkdir -p started work
cd started
"$vel" --workdir ../work --headless --device /nonexistent/radio >../workdir.out 2>../workdir.err &
vel_pid=$!
pids+=("$vel_pid")
cd ..
wait_for work/VEL.INI 10
sleep 1
stop_vel
[ -z "$(ls -A started)" ] || fail "--workdir: files in the starting folder: $(ls -A started)"
[ -f work/Inverters.ini ] || fail "--workdir: no Inverters.ini in DIR"
[ -f work/VEL/Log/VEL-Debug.log ] || fail "--workdir: no debug log under DIR"

# ---- a radio held by another program -----------------------------------------
# The holder opens a pseudo-terminal and locks it as serial programs do.
python3 - >holder.out <<'PY' &
import fcntl, os, sys, time
master, slave = os.openpty()
fcntl.flock(slave, fcntl.LOCK_EX)
print(os.ttyname(slave), flush=True)
time.sleep(120)
PY
pids+=("$!")
deadline=$((SECONDS + 20))
until [ -s holder.out ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
held=$(head -1 holder.out)
[ -n "$held" ] || fail "the holder did not start"

mkdir held && cd held
start_vel ../held.out --device "$held"
cd ..
# Tried every second; the status line comes every 10 seconds.
deadline=$((SECONDS + 60))
until grep -q 'USB IDLE' held.out 2>/dev/null || [ $SECONDS -ge $deadline ]; do
    sleep 0.1
done
sleep 2
stop_vel
said="vel: USB $held: in use by another program"
n=$(grep -cF "$said" held.out || true)
[ "$n" -eq 1 ] || fail "said $n times on stderr, not once: $(cat held.out)"
grep -qF "USB IDLE | USB $held: in use by another program" held.out ||
    fail "no reason in the status line: $(cat held.out)"

# ---- Debug = On: debug lines on standard error ---------------------------------
mkdir debug
printf '[General]\r\nDebug = On ; x\r\n[Config1]\r\nComPortDebug = On ; x\r\n' >debug/VEL.INI
"$vel" --workdir debug --headless --device /nonexistent/radio >debug.out 2>debug.err &
vel_pid=$!
pids+=("$vel_pid")
deadline=$((SECONDS + 30))
until grep -q 'ERROR: Could not open /nonexistent/radio' debug.err 2>/dev/null ||
    [ $SECONDS -ge $deadline ]; do
    sleep 0.1
done
stop_vel
grep -qx 'open 0 baud115200 /nonexistent/radio' debug.err || fail "no debug lines: $(cat debug.err)"
grep -qF 'vel: USB /nonexistent/radio: No such file or directory (plug the radio in, or set DEVICE' debug.err ||
    fail "the reason is not said: $(cat debug.err)"
echo "command line and failures: OK"
