#!/usr/bin/env bash
# veld as a service manager sees it: its libraries hold no window toolkit;
# --help, --version and a bad option start nothing;
# on a notification socket the test owns it says READY once (after its first
# status line), pings the watchdog while it runs, says STOPPING on SIGTERM
# and nothing after; with its output on the journal's stream its status
# lines carry no time stamp of their own. It ends with status 0.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
veld="$bindir/veld"
[ -x "$veld" ] || { echo "no veld at $veld"; exit 1; }

if ldd "$veld" | grep -E 'libQt6(Gui|Widgets)'; then
    echo "veld links a window library"
    exit 1
fi

# The same command line as vel: answered without starting or writing.
mkdir empty
for args in "--version:0" "--help:0" "--bogus:2"; do
    rc=0
    (cd empty && "$veld" "${args%%:*}" >/dev/null 2>&1) || rc=$?
    [ "$rc" = "${args##*:}" ] || { echo "veld ${args%%:*} ended with $rc"; exit 1; }
done
[ -z "$(ls -A empty)" ] || { echo "veld wrote into its folder: $(ls -A empty)"; exit 1; }

start_sim sim.out --inverters 4 --interval 1 --seed 5 --znet 0 --link "$scratch/radio"
wait_for "$scratch/radio" 5

python3 - "$veld" "$scratch" <<'PY'
import os, signal, socket, subprocess, sys, time

veld, scratch = sys.argv[1], sys.argv[2]
path = os.path.join(scratch, "notify")
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
sock.settimeout(0.2)

out = open(os.path.join(scratch, "veld.out"), "wb")
st = os.fstat(out.fileno())
env = dict(os.environ, NOTIFY_SOCKET=path, WATCHDOG_USEC="1000000",
           JOURNAL_STREAM=f"{st.st_dev}:{st.st_ino}")
env.pop("WATCHDOG_PID", None)
work = os.path.join(scratch, "work")
os.mkdir(work)
proc = subprocess.Popen([veld, "--device", os.path.join(scratch, "radio")],
                        cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)

messages = []  # (time, text)
def drain(until):
    while time.monotonic() < until:
        try:
            messages.append((time.monotonic(), sock.recv(4096).decode()))
        except socket.timeout:
            pass

def fail(why):
    print(why)
    print("messages:", [m for _, m in messages])
    print(open(os.path.join(scratch, "veld.out")).read())
    proc.kill()
    sys.exit(1)

deadline = time.monotonic() + 30
while not any(m == "READY=1" for _, m in messages) and time.monotonic() < deadline:
    drain(time.monotonic() + 0.2)
if not any(m == "READY=1" for _, m in messages):
    fail("no READY within 30 s")
drain(time.monotonic() + 3.5)  # the loop runs: pings at half the second
proc.send_signal(signal.SIGTERM)
try:
    rc = proc.wait(timeout=60)
except subprocess.TimeoutExpired:
    fail("veld did not end within 60 s of SIGTERM")
drain(time.monotonic() + 1.0)
if rc != 0:
    fail(f"veld ended with status {rc}")

texts = [m for _, m in messages]
if texts.count("READY=1") != 1:
    fail("READY not exactly once")
if texts.count("STOPPING=1") != 1:
    fail("STOPPING not exactly once")
ready, stopping = texts.index("READY=1"), texts.index("STOPPING=1")
pings = [i for i, m in enumerate(texts) if m == "WATCHDOG=1"]
running = [i for i in pings if ready < i < stopping]
if len(running) < 3:
    fail(f"only {len(running)} watchdog pings in 3.5 s of running")
if any(i > stopping for i in pings):
    fail("a watchdog ping after STOPPING")
status = [m for m in texts if m.startswith("STATUS=")]
if not status or not status[0].startswith("STATUS=Inverters: "):
    fail("no status text")

lines = open(os.path.join(scratch, "veld.out")).read().splitlines()
status_lines = [l for l in lines if "Inverters: " in l]
if not status_lines or not all(l.startswith("Inverters: ") for l in status_lines):
    fail("status lines on the journal's stream carry their own stamp")
print(f"READY once, {len(running)} pings while running, STOPPING once; "
      f"first status line: {status_lines[0]}")

# A problem said on standard error: unstamped on the journal's stream,
# stamped anywhere else.
import re
def problem_line(journal):
    name = os.path.join(scratch, f"problem{int(journal)}.out")
    with open(name, "wb") as f:
        st = os.fstat(f.fileno())
        env = dict(os.environ)
        env.pop("NOTIFY_SOCKET", None)
        env.pop("JOURNAL_STREAM", None)
        if journal:
            env["JOURNAL_STREAM"] = f"{st.st_dev}:{st.st_ino}"
        w = os.path.join(scratch, f"work{int(journal)}")
        os.mkdir(w)
        p = subprocess.Popen([veld, "--device", os.path.join(scratch, "no-radio")], cwd=w,
                             env=env, stdout=f, stderr=subprocess.STDOUT)
    lines, deadline = [], time.monotonic() + 30
    while not lines and time.monotonic() < deadline:
        lines = [l for l in open(name).read().splitlines() if "veld: " in l]
        time.sleep(0.1)
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=60)
    return lines[0] if lines else None

journal_line, plain_line = problem_line(True), problem_line(False)
if journal_line is None or not journal_line.startswith("veld: "):
    fail(f"problem line on the journal's stream: {journal_line!r}")
if plain_line is None or not re.match(r"\d\d/\d\d/\d\d \d\d:\d\d:\d\d veld: ", plain_line):
    fail(f"problem line elsewhere: {plain_line!r}")
print(f"problem on the journal: {journal_line}")
PY
stop_sim
