#!/usr/bin/env bash
# velfw looks at the firmware file before it touches the radio's port: a FIFO
# is refused at once (never waited on), a folder "is a folder", an empty file
# is refused, and velfw pic24 refuses a HEX file without its end-of-file
# record unless --allow-truncated is given. Every refusal exits 1 and names
# the file, never the port (which here does not exist).
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
velfw="$bindir/../tools/velfw"
[ -x "$velfw" ] || { echo "no velfw at $velfw"; exit 1; }

readonly port="$scratch/no-such-radio"
mkfifo image.fifo
mkdir a-folder
: >empty.img
python3 - <<'PY'
def rec(addr, typ, data):
    body = bytes([len(data), (addr >> 8) & 0xFF, addr & 0xFF, typ]) + bytes(data)
    return ":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF)
lines = [rec(0x2000 + 16 * i, 0, list(range(16))) for i in range(8)]
open("cut.hex", "w").write("\r\n".join(lines) + "\r\n")  # no end-of-file record
PY

# refused CASE EXPECTED-TEXT COMMAND...: exit 1 within the time limit, the
# text on stderr, and no word about the port.
refused() {
    local name="$1" text="$2"; shift 2
    local rc=0
    timeout 20 "$@" >out.txt 2>err.txt || rc=$?
    [ "$rc" -ne 124 ] || { echo "$name: velfw waited on the file"; exit 1; }
    [ "$rc" -eq 1 ] || { cat err.txt; echo "$name: exit $rc, not 1"; exit 1; }
    grep -q -- "$text" err.txt || { cat err.txt; echo "$name: no '$text'"; exit 1; }
    if grep -q "no-such-radio" err.txt; then
        cat err.txt; echo "$name: the port was opened before the file was checked"; exit 1
    fi
}

for file in image.fifo a-folder empty.img; do
    case "$file" in
        image.fifo) text="is a FIFO" ;;
        a-folder) text="is a folder" ;;
        *) text="empty" ;;
    esac
    refused "hex $file" "$text" "$velfw" hex "$file"
    refused "pic24 $file" "$text" "$velfw" pic24 --device "$port" --serial 110076862 "$file"
    refused "ebl $file" "$text" "$velfw" ebl --device "$port" --mac 34C69A0006AFA1BE "$file"
    refused "xmodem $file" "$text" "$velfw" xmodem --device "$port" "$file"
done

refused "hex cut short" "no end-of-file record: the file may be cut short" "$velfw" hex cut.hex
refused "pic24 cut short" "no end-of-file record: the file may be cut short" \
    "$velfw" pic24 --device "$port" --serial 110076862 cut.hex
# Allowed, the file passes and the missing port is what stops it.
rc=0
"$velfw" pic24 --device "$port" --serial 110076862 --allow-truncated cut.hex 2>err.txt || rc=$?
[ "$rc" -eq 1 ] && grep -q "cannot open $port" err.txt ||
    { cat err.txt; echo "--allow-truncated did not let the file through"; exit 1; }
echo "velfw files: ok"
