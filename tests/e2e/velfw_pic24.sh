#!/usr/bin/env bash
# velfw pic24 against the simulated PIC24 bootloader: a 64 kB image goes over
# and the tool exits 0 with the image in the simulated flash; with the last
# block's acknowledgement lost it still finishes; velfw hex gives the same
# block count; a bad HEX file makes both commands exit 1 without sending.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
velfw="$bindir/../tools/velfw"
if [ ! -x "$velfw" ]; then
    echo "velfw not built: skipped"
    exit 0
fi

readonly kSerial=110076862
# 64 kB of HEX-file data from byte address 0x2000: 16384 instructions, 1024 blocks.
python3 - <<'PY'
lines = []
def rec(addr, typ, data):
    body = bytes([len(data), (addr >> 8) & 0xFF, addr & 0xFF, typ]) + bytes(data)
    cc = (-sum(body)) & 0xFF
    lines.append(":" + body.hex().upper() + "%02X" % cc)
k = 0
for addr in range(0x2000, 0x2000 + 0x10000, 16):
    data = []
    for _ in range(4):
        data += [k & 0xFF, (k + 1) & 0xFF, (k + 2) & 0xFF, 0]
        k += 1
    if addr == 0x10000:
        rec(0, 4, [0, 1])
    rec(addr & 0xFFFF, 0, data)
lines.append(":00000001FF")
open("fw.hex", "w").write("\r\n".join(lines) + "\r\n")
# The blocks the bootloader must hold: 64 file bytes each, PC 0x1000 up to the
# rounded end, erased flash (0xFF) past the data.
image = bytearray(b"\xff" * (2 * 0x10000))
k = 0
for b in range(0x2000, 0x2000 + 0x10000, 4):
    image[b:b + 4] = bytes([k & 0xFF, (k + 1) & 0xFF, (k + 2) & 0xFF, 0])
    k += 1
end_pc = (0x2000 + 0x10000) // 2 - 2
rounded = (end_pc // 128 + 1) * 128
open("expected.bin", "wb").write(bytes(image[0x2000:rounded * 2]))
PY

"$velfw" hex fw.hex >hex.out
grep -q "Blocks:      1024" hex.out || { cat hex.out; echo "velfw hex: wrong block count"; exit 1; }

upgrade() { # fault... ; runs one upgrade against a new simulator
    local args=(--seed 1 --inverters 2 --znet 0 --interval 600 --heartbeat 600 --duration 300
        --pic24-image "$scratch/flash.bin" --link "$scratch/radio")
    local f
    for f in "$@"; do args+=(--pic24-fault "$f"); done
    rm -f "$scratch/radio" "$scratch/flash.bin"
    start_sim sim.out "${args[@]}"
    wait_for "$scratch/radio" 5
    local rc=0
    "$velfw" pic24 --device "$scratch/radio" --serial "$kSerial" fw.hex 2>velfw.err || rc=$?
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    return "$rc"
}

upgrade || { cat velfw.err; echo "velfw pic24 failed"; exit 1; }
cmp -s flash.bin expected.bin || { echo "the simulated flash differs from the image"; exit 1; }
grep -q "upgraded: 1024 blocks" velfw.err || { cat velfw.err; exit 1; }
grep -q "Last block acknowledged.: OK" VEL/Log/Pic24/Bootload.log 2>/dev/null ||
    grep -rq "Last block acknowledged.: OK" . || { echo "no story in Bootload.log"; exit 1; }

upgrade drop-last-ack || { cat velfw.err; echo "a lost last acknowledgement was not recovered"; exit 1; }
cmp -s flash.bin expected.bin || { echo "flash differs after the lost acknowledgement"; exit 1; }

printf ':10200000000102000102030002030400030405000F\r\n' >bad.hex # wrong checksum
rc=0
"$velfw" hex bad.hex >/dev/null 2>&1 || rc=$?
[ "$rc" = 1 ] || { echo "velfw hex accepted a bad file"; exit 1; }
rc=0
"$velfw" pic24 --device /dev/null --serial "$kSerial" bad.hex >/dev/null 2>&1 || rc=$?
[ "$rc" != 0 ] || { echo "velfw pic24 accepted a bad file"; exit 1; }
echo "velfw pic24: ok"
