#!/usr/bin/env bash
# The Debian package as a site box gets it: built from the build folder, its
# contents listed against the expected files, installed (the system user vel
# made, the unit verified), veld run as vel against the simulator for a few
# seconds in a scratch working folder and stopped with SIGTERM, then purged,
# leaving no file of the package behind.
#
# It changes the machine, so it runs only as root and restores what it
# changed: the package is purged, a user or group it made is deleted again,
# no service is started (with systemd running, starts are refused through
# policy-rc.d for the while) and nothing is left enabled. Firewall and
# network settings are never touched. One run at a time per machine.
#   package_test.sh BUILD_DIR
set -euo pipefail

readonly kSkip=77
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "skipped: $*"; exit "$kSkip"; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in apt-get dpkg-query cpack setpriv; do
    command -v "$tool" >/dev/null || skip "no $tool"
done
if grep -qE '^(VEL_SANITIZE:BOOL=ON|CMAKE_CXX_FLAGS:STRING=.*-fsanitize)' "$build/CMakeCache.txt"; then
    skip "a sanitizer build is not packaged"
fi

# Other checkouts on the machine may run this test at the same moment.
exec 9>/tmp/vel-package-test.lock
flock -w 300 9 || { echo "another package test held the lock for 5 minutes"; exit 1; }

if dpkg-query -W -f='${Status}' vel 2>/dev/null | grep -q 'installed'; then
    skip "a package vel is installed on this machine; it is not this test's to remove"
fi

scratch=$(mktemp -d /tmp/vel-package-XXXXXX)
chmod 755 "$scratch"
installed=0
made_user=0
made_group=0
made_policy=0
pids=()
getent passwd vel >/dev/null || made_user=1
getent group vel >/dev/null || made_group=1
readonly policy=/usr/sbin/policy-rc.d

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=120 "$@"
}

cleanup() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ "$installed" = 1 ]; then
        apt_get purge vel >/dev/null 2>&1 || dpkg --purge vel >/dev/null 2>&1 || true
    fi
    if [ "$made_user" = 1 ] && getent passwd vel >/dev/null; then
        userdel vel 2>/dev/null || true
    fi
    if [ "$made_group" = 1 ] && getent group vel >/dev/null; then
        groupdel vel 2>/dev/null || true
    fi
    [ "$made_policy" = 1 ] && rm -f "$policy"
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# 1. Build.
t0=$(date +%s)
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/pkg/vel_*.deb)
echo "built $(basename "$deb") in $(($(date +%s) - t0)) s"

# 2. Contents: exactly the expected files.
expected=(
    /usr/bin/vel /usr/bin/velsim /usr/sbin/veld
    /usr/lib/systemd/system/veld.service
    /usr/lib/udev/rules.d/60-vel-radio.rules
    /usr/lib/sysusers.d/vel.conf
    /usr/share/applications/vel.desktop
    /usr/share/icons/hicolor/scalable/apps/vel.svg
    /usr/share/vel/VEL-pass.wav
    /usr/share/doc/vel/copyright /usr/share/doc/vel/changelog.gz
    /usr/share/man/man1/vel.1.gz /usr/share/man/man1/velsim.1.gz /usr/share/man/man8/veld.8.gz
)
if [ -f "$build/tools/velfw" ] && [ -x "$build/tools/velfw" ]; then
    expected+=(/usr/bin/velfw)
    [ -f "$here/../../packaging/man/velfw.1" ] && expected+=(/usr/share/man/man1/velfw.1.gz)
fi
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$scratch/files"
printf '%s\n' "${expected[@]}" | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" || fail "package contents differ from the expected files"

# 3. Install, with no service started on a machine where systemd runs.
if [ -d /run/systemd/system ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made_policy=1
fi
installed=1
apt_get install --no-install-recommends "$deb" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "install"; }
getent passwd vel >/dev/null || fail "no user vel after the installation"
id -nG vel | tr ' ' '\n' | grep -qx dialout || fail "vel is not in group dialout"
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify /usr/lib/systemd/system/veld.service || fail "systemd-analyze verify"
fi
if ldd /usr/sbin/veld | grep -E 'libQt6(Gui|Widgets)'; then
    fail "veld links a window library"
fi

# 4. Run the installed veld as vel against the installed simulator.
work="$scratch/work"
install -d -o vel -g vel "$work"
# Started directly (no function or subshell around them), so $! is the
# program itself and the clean-up ends it; the lock stays with this script.
setpriv --reuid vel --regid vel --init-groups /usr/bin/velsim --inverters 6 --interval 1 \
    --seed 3 --znet 0 --link "$work/radio" >"$scratch/sim.out" 2>&1 9>&- &
pids+=($!)
for ((i = 0; i < 100; ++i)); do [ -e "$work/radio" ] && break; sleep 0.1; done
[ -e "$work/radio" ] || { cat "$scratch/sim.out"; fail "the simulator made no terminal"; }
(cd / && exec setpriv --reuid vel --regid vel --init-groups /usr/sbin/veld \
    --workdir "$work" --device "$work/radio" >"$scratch/veld.out" 2>&1 9>&-) &
veld_pid=$!
pids+=("$veld_pid")
# Six inverters heard and listed in a status line (one every 10 s).
seen=""
for ((i = 0; i < 300; ++i)); do
    if grep -q 'Inverters: 6 ' "$scratch/veld.out"; then seen=1; break; fi
    kill -0 "$veld_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$seen" ] || { cat "$scratch/veld.out"; fail "veld never listed the 6 inverters"; }
[ "$(stat -c %U "/proc/$veld_pid")" = vel ] || fail "veld does not run as vel"
kill -TERM "$veld_pid"
rc=0
wait "$veld_pid" || rc=$?
[ "$rc" -eq 0 ] || { cat "$scratch/veld.out"; fail "veld ended with status $rc"; }
grep -c 'Inverter' "$work/Inverters.ini" >/dev/null || fail "no Inverters.ini in the working folder"
for f in VEL.INI Inverters.ini; do
    [ "$(stat -c %U "$work/$f")" = vel ] || fail "$f is not vel's"
done
echo "veld as vel: $(grep -m1 'Inverters: 6 ' "$scratch/veld.out")"

# 5. Purge: no file of the package, no unit link, no enabled state left.
apt_get purge vel >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log"; fail "purge"; }
installed=0
for f in "${expected[@]}"; do
    [ ! -e "$f" ] || fail "$f is still there after the purge"
done
for f in /etc/systemd/system/multi-user.target.wants/veld.service /etc/systemd/system/veld.service \
    /var/lib/systemd/deb-systemd-helper-enabled/veld.service.dsh-also \
    /var/lib/systemd/deb-systemd-helper-enabled/multi-user.target.wants/veld.service; do
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after the purge"
done
! dpkg-query -W vel >/dev/null 2>&1 || dpkg-query -W -f='${Status}' vel | grep -q not-installed ||
    fail "vel still known to dpkg"
echo "installed, ran as vel, purged: $(($(date +%s) - t0)) s"
