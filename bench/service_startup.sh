#!/usr/bin/env bash
# Start-up time and memory of the service program veld beside the window
# program vel:
#   start-up   from exec to the first status line ("Inverters: "), the radio
#              a simulated one on a pseudo-terminal; for the window, from
#              exec to the end of its initialisation (the "Increasing files
#              handles" line, written once the window and the core exist),
#              on Qt's offscreen platform. Median of RUNS runs (default 5).
#   RSS        resident memory (VmRSS, and its peak VmHWM) once 1,000
#              simulated inverters are listed.
# usage: bench/service_startup.sh [BUILD_DIR]   (default build; RUNS=5)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
veld="$build/src/veld"
vel="$build/src/vel"
velsim="$build/tools/velsim"
runs=${RUNS:-5}
source "$(dirname "$0")/bench_lib.bash"

now() { date +%s.%N; }

# Waits up to $3 seconds for a line matching $2 in file $1; prints the time.
wait_line() {
    local i
    for ((i = 0; i < $3 * 200; ++i)); do
        if grep -q -- "$2" "$1" 2>/dev/null; then
            now
            return 0
        fi
        sleep 0.005
    done
    echo "timed out waiting for '$2' in $1" >&2
    return 1
}

median() { python3 -c "import statistics, sys; print(f'{statistics.median(map(float, sys.argv[1:])) * 1000:.0f}')" "$@"; }

"$velsim" --inverters 24 --seed 5 --link "$scratch/radio" >/dev/null 2>&1 &
pids+=($!)
for ((i = 0; i < 100; ++i)); do [ -e "$scratch/radio" ] && break; sleep 0.05; done

# One start of a program in a fresh folder until a line; prints the seconds.
startup() {
    local name=$1 line=$2; shift 2
    local dir="$scratch/$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    local t0 t1
    t0=$(now)
    (cd "$dir" && exec "$@" >out 2>&1) &
    local p=$!
    t1=$(wait_line "$dir/out" "$line" 30)
    kill -TERM "$p"
    wait "$p" || true
    python3 -c "print($t1 - $t0)"
}

times_of() {
    local out=() i
    for ((i = 0; i < runs; ++i)); do out+=("$(startup "$@")"); done
    median "${out[@]}"
}

echo "start-up, median of $runs (ms):"
echo "  veld, to the first status line:          $(times_of veld 'Inverters: ' "$veld" --device "$scratch/radio")"
echo "  vel --headless, to the first status line: $(times_of velh 'Inverters: ' "$vel" --headless --device "$scratch/radio")"
echo "  veld, to the end of initialisation:      $(times_of veldi 'Increasing files' "$veld" --device "$scratch/radio")"
echo "  vel window, to the end of initialisation: $(times_of velw 'Increasing files' env DISPLAY=:99 QT_QPA_PLATFORM=offscreen "$vel" --device "$scratch/radio")"

# Memory once 1,000 inverters are listed: one report each every 10 s, about
# half of what the 115,200 bit/s line carries.
"$velsim" --inverters 1000 --interval 10 --heartbeat 60 --znet 0 --seed 7 \
    --link "$scratch/radio1000" >/dev/null 2>&1 &
pids+=($!)
for ((i = 0; i < 100; ++i)); do [ -e "$scratch/radio1000" ] && break; sleep 0.05; done

rss() {
    local name=$1; shift
    local dir="$scratch/rss-$name"
    mkdir -p "$dir"
    (cd "$dir" && exec "$@" >out 2>&1) &
    local p=$!
    pids+=("$p")
    # The status line comes every 10 s; the window prints none, so it gets
    # the same time as the headless run took.
    if [ "$name" = window ]; then
        sleep "$window_wait"
    else
        local t0
        t0=$(now)
        wait_line "$dir/out" 'Inverters: 1000 ' 90 >/dev/null
        window_wait=$(python3 -c "print(round($(now) - $t0 + 5))")
    fi
    local kb hwm
    kb=$(awk '/^VmRSS/ { print $2 }' "/proc/$p/status")
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$p/status")
    kill -TERM "$p"
    wait "$p" || true
    echo "  $name: RSS $((kb / 1024)) MiB (peak $((hwm / 1024)) MiB)"
}
window_wait=40
echo "memory with 1,000 inverters listed:"
rss veld "$veld" --device "$scratch/radio1000"
rss headless "$vel" --headless --device "$scratch/radio1000"
rss window env DISPLAY=:99 QT_QPA_PLATFORM=offscreen "$vel" --device "$scratch/radio1000"
