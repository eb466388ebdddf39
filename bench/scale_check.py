#!/usr/bin/env python3
"""Figures of one scale_site.sh run: what velsim delivered against what VEL
logged and stored, the loop's lateness, CPU and memory; exit 1 when a limit
is passed."""
import csv
import glob
import os
import re
import sys


def main():
    (sim_csv, root, loop_file, c0, c1, hz, t0, t1, rss_kb, window, secs,
     display) = sys.argv[1:13]
    window = window == "1"
    delivered = 0
    serials = set()
    with open(sim_csv, newline="") as f:
        for row in csv.DictReader(f):
            if row["kind"] == "WS" and row["delivered"] == "1":
                delivered += 1
                serials.add(int(row["serial"]))

    stamp = re.compile(r"^\d\d/\d\d/\d\d \d\d:\d\d:\d\d ")
    logged = 0
    for path in glob.glob(os.path.join(root, "VEL/Log/Month/*/* Day-Time.log")):
        with open(path, "rb") as f:
            logged += sum(1 for line in f if stamp.match(line.decode("latin-1")))

    stored = set()
    try:
        with open(os.path.join(root, "Inverters.ini"), "rb") as f:
            for line in f:
                m = re.match(rb"Serial = (\d+)", line)
                if m and int(m.group(1)) != 0:
                    stored.add(int(m.group(1)))
    except FileNotFoundError:
        pass

    loop = {}
    with open(loop_file) as f:
        for line in f:
            k, v = line.split()
            loop[k] = float(v)

    worst = sorted(((v, k[len("late_at_s_"):]) for k, v in loop.items()
                    if k.startswith("late_at_s_")), reverse=True)
    wall = float(t1) - float(t0)
    cpu = 100.0 * (float(c1) - float(c0)) / float(hz) / wall
    rss_mb = int(rss_kb) / 1024.0
    lost = delivered - logged
    missing = len(serials - stored)
    p99_limit = 30.0 if window else 20.0

    checks = [
        ("lost lines", lost, f"{lost} of {delivered} delivered (logged {logged})", lost <= 0),
        ("not in Inverters.ini", missing, f"{missing} of {len(serials)} inverters", missing == 0),
        ("lateness p99", loop["p99_ms"], f"{loop['p99_ms']:.2f} ms (limit {p99_limit:.0f})",
         loop["p99_ms"] < p99_limit),
        ("lateness max", loop["max_ms"], f"{loop['max_ms']:.2f} ms" +
         ("" if window else " (limit 50)"), window or loop["max_ms"] < 50.0),
        ("cpu", cpu, f"{cpu:.2f} % of one core over {wall:.1f} s (limit 15)", cpu < 15.0),
        ("rss", rss_mb, f"{rss_mb:.1f} MB peak (limit 100)", rss_mb < 100.0),
    ]
    print(f"{'window on ' + display if window else 'headless'}, {secs} s, "
          f"{len(serials)} inverters, {delivered / wall:.0f} telemetry lines/s")
    ok = True
    for name, _, text, good in checks:
        print(f"  {name:22s} {text:50s} {'ok' if good else 'OVER'}")
        ok = ok and good
    if worst:
        print("  worst lateness         " +
              ", ".join(f"{v:.1f} ms at {float(at):.1f} s" for v, at in worst))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
