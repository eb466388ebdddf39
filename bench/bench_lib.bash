# Shared by the benchmark scripts: a scratch folder removed at exit (kept
# with BENCH_KEEP=1), the processes started into `pids` killed at exit, and
# a process's CPU time.
# shellcheck shell=bash
hz=$(getconf CLK_TCK)
scratch=$(mktemp -d)
pids=()
bench_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ "${BENCH_KEEP:-}" = 1 ]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap bench_cleanup EXIT

# utime + stime of a process, in clock ticks ($hz a second).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
