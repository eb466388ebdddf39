#!/usr/bin/env bash
# The demo: a simulated site of 24 inverters on a pseudo-terminal and VEL
# reading it, in its window when a display is available and headless
# otherwise. VEL keeps its VEL.INI, Inverters.ini and logs in BUILD/demo, so
# a second demo on the same day goes on from the day's energy. The simulator
# stops when VEL exits (File > Exit, Ctrl-C or SIGTERM).
#   scripts/demo.sh BUILD [VEL ARGS...]     for example --headless
set -euo pipefail
build=$(cd "$1" && pwd)
shift
work="$build/demo"
mkdir -p "$work"
link="$work/radio"
rm -f "$link"

"$build/tools/velsim" --inverters 24 --usb-radio-reports 5 --link "$link" >"$work/velsim.out" 2>"$work/velsim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$link"' EXIT
for _ in $(seq 100); do
    [ -e "$link" ] && break
    sleep 0.05
done
[ -e "$link" ] || { echo "the site simulator did not start:"; cat "$work/velsim.err"; exit 1; }

cd "$work"
echo "Simulated site of 24 inverters on $(head -1 "$work/velsim.out"); VEL works in $work"
"$build/src/vel" --device "$link" "$@" &
vel=$!
# A stop asked of the demo is VEL's to carry out: it saves and closes first.
trap 'kill -TERM "$vel" 2>/dev/null || true' TERM INT
status=0
while kill -0 "$vel" 2>/dev/null; do
    wait "$vel" || status=$?
done
exit "$status"
