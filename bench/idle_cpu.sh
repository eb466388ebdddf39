#!/usr/bin/env bash
# CPU used by VEL in headless mode, from utime + stime in /proc/PID/stat:
#   idle       no radio and no traffic          limit 0.1% of one core
#   saturated  a simulated site filling the 115,200 bit/s radio line
#              (200 inverters reporting every second, heartbeats every 10 s:
#              about 12.5 kB/s against the line's 11.5 kB/s)   limit 5%
#   overload   the same site every 0.05 s, 20 times what the line could carry
#              (a pseudo-terminal has no speed; for information only)
# usage: bench/idle_cpu.sh [BUILD_DIR]   (default build; BENCH_SECS=60)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vel="$build/src/vel"
velsim="$build/tools/velsim"
secs=${BENCH_SECS:-60}
warmup=3
source "$(dirname "$0")/bench_lib.bash"

# Runs VEL headless in its own folder for $secs seconds after a warm-up and
# prints its CPU use in percent of one core.
measure() {
    local name=$1; shift
    local dir="$scratch/$name"
    mkdir -p "$dir"
    (cd "$dir" && exec "$vel" --headless "$@" >vel.out 2>&1) &
    local vp=$!
    pids+=("$vp")
    sleep "$warmup"
    local t0 c0 t1 c1
    t0=$(date +%s.%N); c0=$(ticks "$vp")
    sleep "$secs"
    t1=$(date +%s.%N); c1=$(ticks "$vp")
    kill -TERM "$vp"
    wait "$vp" || true
    python3 -c "print(f'{100.0 * ($c1 - $c0) / $hz / ($t1 - $t0):.3f}')"
}

start_sim() {
    "$velsim" --seed 5 --link "$scratch/radio-$1" "${@:2}" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$scratch/radio-$1" ] && return 0; sleep 0.05; done
    echo "velsim did not start"; exit 1
}

status=0
check() {
    local name=$1 value=$2 limit=$3
    local verdict
    verdict=$(python3 -c "print('ok' if $value < $limit else 'OVER')")
    printf '%-10s %7s %% of one core over %ss (limit %s %%) %s\n' "$name" "$value" "$secs" "$limit" "$verdict"
    [ "$verdict" = ok ] || status=1
}

idle=$(measure idle)
check idle "$idle" 0.1

start_sim line --inverters 200 --interval 1
line=$(measure saturated --device "$scratch/radio-line")
check saturated "$line" 5
grep -h "Inverters:" "$scratch/saturated/vel.out" | tail -1

start_sim flood --inverters 200 --interval 0.05
flood=$(measure overload --device "$scratch/radio-flood")
printf '%-10s %7s %% of one core over %ss (no limit)\n' overload "$flood" "$secs"
exit $status
