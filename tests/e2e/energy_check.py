#!/usr/bin/env python3
"""Checks the day energy VEL stored in Inverters.ini against the energy the
simulator's reported power implies.

VEL adds acPower/3600 Wh once a second to each record, from the second after
the record was created (its first packet after the port opened) until it
shuts down, always with the last reported power; Inverters.ini keeps the
whole Wh (truncated). The expected value is the same integral of the
simulator's power, held from one report to the next, over the same span.

usage: energy_check.py SIM_CSV INVERTERS_INI T_OPEN T_STOP [PREVIOUS_INI]
  T_OPEN, T_STOP  seconds of simulator time when VEL opened the port and
                  when it was told to stop
  PREVIOUS_INI    an earlier run's Inverters.ini of the same day: its ACW
                  is the starting energy of each inverter
Prints one line per inverter and exits non-zero on a mismatch.
"""
import csv
import math
import re
import sys

UPPER_MAC = 0x34C69A00
# Within 2% or 0.5 Wh, whichever is larger.
REL_TOL = 0.02
ABS_TOL = 0.5


def read_ini(path):
    entries = {}
    section = None
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            m = re.match(r"^\[(.+)\]$", line)
            if m:
                section = {}
                continue
            m = re.match(r"^(\w+)\s*=\s*(.*)$", line)
            if m and section is not None:
                section[m.group(1)] = m.group(2).strip()
                if m.group(1) == "DCW":  # last key of an entry
                    serial = int(section.get("Serial", "0"))
                    if serial:
                        entries[serial] = {k: section[k] for k in section}
    return entries


def read_reports(path):
    reports = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            if row["delivered"] != "1" or row["kind"] not in ("WS", "2018"):
                continue
            reports.setdefault(int(row["serial"]), []).append(
                (float(row["t"]), int(row["power_w"])))
    return reports


def held_energy(reports, t_open, t_stop):
    """Wh of the power held from report to report over [start, t_stop], where
    the record starts at its first report after t_open (or at t_open with
    the last power reported before, which VEL reads from the line's buffer)."""
    power = None
    start = None
    wh = 0.0
    last_t = None
    for t, p in reports:
        if t > t_stop:
            break
        if t <= t_open:
            power = p  # still in the terminal's buffer when VEL opens it
            continue
        if start is None:
            start = t_open if power is not None else t
            last_t = start
        if power is not None:
            wh += power * (t - last_t) / 3600.0
        power, last_t = p, t
    if start is None:
        if power is None:
            return None
        start, last_t = t_open, t_open
    wh += power * (t_stop - last_t) / 3600.0
    return wh


def main():
    sim_csv, ini_path, t_open, t_stop = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    previous = read_ini(sys.argv[5]) if len(sys.argv) > 5 else {}
    stored = read_ini(ini_path)
    reports = read_reports(sim_csv)
    failures = 0
    print(f"{'serial':>10} {'start':>6} {'expected':>9} {'stored':>6} {'error':>7}")
    for serial in sorted(reports):
        run = held_energy(reports[serial], t_open, t_stop)
        if run is None:
            continue
        entry = stored.get(serial)
        if entry is None:
            print(f"{serial:>10} missing from Inverters.ini")
            failures += 1
            continue
        if int(entry["UMAC"]) != UPPER_MAC:
            print(f"{serial:>10} UMAC {entry['UMAC']} is not {UPPER_MAC}")
            failures += 1
        base = int(previous[serial]["ACW"]) if serial in previous else 0
        expected = base + run
        tol = max(REL_TOL * expected, ABS_TOL)
        acw = int(entry["ACW"])
        # The file keeps whole Wh: any value the truncation of the band gives.
        ok = math.floor(expected - tol) <= acw <= math.floor(expected + tol)
        print(f"{serial:>10} {base:>6} {expected:>9.3f} {acw:>6} {acw - expected:>+7.3f}"
              f"{'' if ok else '  <-- outside ' + format(tol, '.2f') + ' Wh'}")
        failures += 0 if ok else 1
    if not reports:
        print("no reports in the simulator's log")
        failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
