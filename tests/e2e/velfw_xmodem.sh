#!/usr/bin/env bash
# velfw loads a 100 kB image into the simulated USB radio's bootloader over a
# pseudo-terminal and exits 0, and the radio holds the file; against a radio
# that refuses every block it exits 1 with the failure text. Its command line
# behaves: --help documents xmodem, a wrong command line exits 2.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
velfw="$bindir/../tools/velfw"
[ -x "$velfw" ] || { echo "no velfw at $velfw"; exit 1; }

"$velfw" --help | grep -q 'velfw xmodem --device PATH' || { echo "--help lacks xmodem"; exit 1; }
"$velfw" --version | grep -q '^velfw ' || { echo "--version"; exit 1; }
rc=0; "$velfw" xmodem --bogus x.ebl 2>usage.err || rc=$?
[ "$rc" -eq 2 ] || { echo "bad option gave $rc"; exit 1; }
[ ! -e VEL ] || { echo "a bad command line wrote files"; exit 1; }

head -c 100000 /dev/urandom >fw.ebl

start_sim sim.out --usb-bootloader none --received got.bin --link "$scratch/radio"
wait_for "$scratch/radio" 5
rc=0; "$velfw" xmodem --device "$scratch/radio" fw.ebl 2>velfw.err || rc=$?
cat velfw.err
[ "$rc" -eq 0 ] || { echo "velfw xmodem exited $rc"; exit 1; }
grep -q 'Success: xmodem completed OK.' velfw.err
grep -q 'USB XModem result=\[SENT OK\]' velfw.err
python3 - <<'PY'
sent = open('fw.ebl', 'rb').read()
got = open('got.bin', 'rb').read()
assert len(got) == (len(sent) + 127) // 128 * 128, (len(sent), len(got))
assert got[:len(sent)] == sent, 'the radio holds other bytes'
assert set(got[len(sent):]) <= {0xFF}, 'padding is not 0xFF'
PY
grep -q 'Start XModem' VEL/Log/EM250/Xmodem.log
stop_sim

start_sim sim2.out --usb-bootloader nak-always --link "$scratch/radio2"
sim_pid2=$sim_pid
wait_for "$scratch/radio2" 5
rc=0; "$velfw" xmodem --device "$scratch/radio2" fw.ebl 2>velfw2.err || rc=$?
cat velfw2.err
[ "$rc" -eq 1 ] || { echo "a refused transfer exited $rc"; exit 1; }
grep -q 'Error: xmodem file transfer failed.' velfw2.err
grep -q 'USB XModem result=\[ERROR\]' velfw2.err
grep -q "sendBlock() error : status=0x15" XModem-Error.log
kill -TERM "$sim_pid2" 2>/dev/null || true
echo "velfw xmodem: ok"
