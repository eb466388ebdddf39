#!/usr/bin/env bash
# velfw ebl updates a simulated inverter radio over a pseudo-terminal: exit 0
# after the radio reported the end of the transfer, the radio holds the file
# zero-padded to whole blocks, and a progress bar runs on a terminal's
# stderr. A radio that never reports the end makes it exit non-zero; a bad
# command line exits 2 without writing anything.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
velfw="$bindir/../tools/velfw"
[ -x "$velfw" ] || { echo "no velfw at $velfw"; exit 1; }

readonly kMac=34C69A0006AFA1BE
rc=0; "$velfw" ebl --device /dev/null fw.ebl 2>usage.err || rc=$?
[ "$rc" -eq 2 ] || { echo "a missing --mac gave $rc"; exit 1; }
[ ! -e VEL ] || { echo "a bad command line wrote files"; exit 1; }

# 300 blocks and 17 bytes: the last block goes out zero-padded.
python3 -c "
import random
random.seed(5)
open('fw.ebl', 'wb').write(bytes(random.randrange(256) for _ in range(300 * 64 + 17)))"

# Runs velfw ebl with stderr on a pseudo-terminal (its progress bar is for
# terminals only); what it wrote goes to $1, its status is returned.
run_on_pty() {
    local out="$1"; shift
    python3 - "$out" "$@" <<'PY'
import os, pty, subprocess, sys
out, args = sys.argv[1], sys.argv[2:]
master, slave = pty.openpty()
proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
data = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # the terminal closes when velfw ends
        break
    if not chunk:
        break
    data += chunk
open(out, "wb").write(data)
sys.exit(proc.wait())
PY
}

update() { # link fault... ; one update against a new simulator
    local link="$1"; shift
    local args=(--seed 1 --inverters 1 --znet 0 --interval 600 --heartbeat 600 --duration 300
        --ebl-image "$scratch/received.bin" --link "$scratch/$link")
    local f
    for f in "$@"; do args+=(--ebl-fault "$f"); done
    rm -f "$scratch/received.bin"
    start_sim "$link.out" "${args[@]}"
    wait_for "$scratch/$link" 5
    local rc=0
    run_on_pty "$link.err" "$velfw" ebl --device "$scratch/$link" --mac "$kMac" --timeout 120 \
        fw.ebl || rc=$?
    stop_sim
    return "$rc"
}

update radio1 || { cat radio1.err; echo "velfw ebl failed"; exit 1; }
python3 - <<'PY'
sent = open('fw.ebl', 'rb').read()
got = open('received.bin', 'rb').read()
assert len(got) == 301 * 64, len(got)
assert got == sent + bytes(301 * 64 - len(sent)), 'the radio holds other bytes'
PY
grep -aq 'ebl \[#*\] 100%' radio1.err || { cat radio1.err; echo "no progress bar"; exit 1; }
grep -aq 'updated: 301 blocks' radio1.err || { cat radio1.err; exit 1; }
grep -q 'EMXX OTA BOOTLOAD 301 blocks verified 100% complete' 'VEL/Log/EM250/VEL EMX EBL.log' 2>/dev/null ||
    grep -rq 'EMXX OTA BOOTLOAD 301 blocks verified 100% complete' . || { echo "no success in the EBL log"; exit 1; }

rc=0
update radio2 no-eot || rc=$?
[ "$rc" -ne 0 ] || { cat radio2.err; echo "no end of transfer, yet exit 0"; exit 1; }
grep -aq 'never reported the end of the transfer' radio2.err || { cat radio2.err; exit 1; }
echo "velfw ebl: ok"
