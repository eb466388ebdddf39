# Shared by the end-to-end scripts: where the programs are, a scratch folder,
# the simulator and VEL started in the background and always stopped.
# Sourced, not run (the .bash name keeps it out of the test list).

e2e_setup() {
    bindir=$(cd "$1" && pwd)
    vel="$bindir/vel"
    velsim="$bindir/../tools/velsim"
    [ -x "$vel" ] || { echo "no vel at $vel"; exit 1; }
    [ -x "$velsim" ] || { echo "no velsim at $velsim"; exit 1; }
    here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
    scratch=$(mktemp -d)
    pids=()
    trap e2e_cleanup EXIT
    cd "$scratch"
}

e2e_cleanup() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ "${E2E_KEEP:-}" = 1 ]; then
        echo "scratch folder kept: $scratch"
    else
        rm -rf "$scratch"
    fi
}

# Seconds since the epoch, with fractions.
now() { date +%s.%N; }

# Difference of two times from now(), in seconds.
elapsed() { python3 -c "print(f'{$2 - $1:.3f}')"; }

# Waits up to $2 seconds for a path to exist.
wait_for() {
    local i
    for ((i = 0; i < $2 * 20; ++i)); do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    echo "timed out waiting for $1"
    return 1
}

# Starts the simulator with the given arguments; its pid in sim_pid and its
# start time in sim_t0 (the simulator's time 0).
start_sim() {
    local out="$1"; shift
    sim_t0=$(now)
    "$velsim" "$@" >"$out" 2>&1 &
    sim_pid=$!
    pids+=("$sim_pid")
}

# Starts VEL headless against the radio link; pid in vel_pid, start in vel_t0.
start_vel() {
    local out="$1"; shift
    vel_t0=$(now)
    "$vel" --headless "$@" >"$out" 2>&1 &
    vel_pid=$!
    pids+=("$vel_pid")
}

# Stops VEL with SIGTERM and checks it ended by itself with status 0.
stop_vel() {
    vel_stop=$(now)
    kill -TERM "$vel_pid"
    local rc=0
    wait "$vel_pid" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "VEL ended with status $rc"
        return 1
    fi
}

stop_sim() {
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}
