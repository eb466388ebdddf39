#!/usr/bin/env python3
"""Checks the serial logs and the daily log VEL wrote during a site run
against what the simulator sent (its --log CSV with --log-detail 1).

Every log file must start with its column header (an empty line, the
titles, the dash line) and repeat it after every HEADER_LINES lines; every
line must end in CR LF. Each report line is cut into its fields by the
line's own layout: two blanks between fields, each field right-aligned in
its width (a longer text kept whole; the lifetime has no width). The
header's dash line does not line up with every field and is not used.

Daily log: per inverter, its lines are the simulator's "WS=" lines, one
each, in order and without a gap, from about the moment VEL opened the port
until it was stopped. A line's fields must be what that simulator line
carried (power, volts, frequency, lifetime, temperature, run time, status),
its day energy the energy the powers imply since VEL first heard the
inverter (whole Wh, truncated), and its time stamp the time VEL received
that line (allowing one interval of skew).

Serial logs: one per inverter, each line the same text as one of that
inverter's daily-log lines; two lines at least 60 s apart, and a line
written with the first telemetry once 60 s have passed since the last one.

usage: log_check.py --sim SIM_CSV --log-root DIR --t0 EPOCH --open T
                    --stop T --interval S --header-lines N
  EPOCH    wall-clock time (seconds since the epoch) of the simulator's t=0
  --open   simulator time when VEL opened the port
  --stop   simulator time when VEL was told to stop
Prints a summary per inverter and every fault found; exits non-zero on any.
"""
import argparse
import csv
import datetime
import glob
import os
import re
import sys

# The status texts the logs give for the state byte (its low five bits).
STATE_NAMES = {0: "RUN-OK", 1: "INIT", 2: "DC-LOW", 3: "GEO-DELAY", 4: "STANDBY",
               5: "INHIBIT", 7: "FAIL", 8: "BOOTLOAD"}
TITLES = ["Serial-No", "ACW", "ACV", "FRQ", "AC-Wh", "Life-Kwh", "Temp", "Hardware",
          "Firmware-Ver", "Run-Time", "Status", "Alarm-Mnemonic-Codes"]
# Widths of the fields in order (None: no width), after the 17-character
# time stamp; the alarm codes take the rest of the line.
WIDTHS = {"stamp": 17, "Serial-No": 9, "ACW": 3, "ACV": 3, "FRQ": 2, "AC-Wh": 5,
          "Life-Kwh": None, "Temp": 4, "Hardware": 8, "Firmware-Ver": 8, "Run-Time": 6,
          "Status": 8}
SERIAL_LOG_SECONDS = 60
# Beyond the interval: the simulator starts a moment after its t0 is taken,
# and a loaded machine delays VEL's reads and once-a-second passes.
SLACK = 0.75

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text)


class Layout:
    """The column header of one log file: titles and their dash spans."""

    def __init__(self, title, dash, where):
        self.ok = False
        names = re.split(r"\s{2,}", title.strip())
        spans = [(m.start(), m.end()) for m in re.finditer(r"-+", dash)]
        if len(names) != len(spans) or names[1:] != TITLES or \
                names[0] not in ("Date-MDY Time", "Date-DMY Time"):
            fault(f"{where}: header titles {names} do not pair with {len(spans)} dash columns")
            return
        self.title, self.dash = title, dash
        self.day_first = names[0] == "Date-DMY Time"
        self.columns = dict(zip(["stamp"] + TITLES, spans))
        self.order = ["stamp"] + TITLES
        self.ok = True

    def fields(self, line, where):
        out = {}
        pos = 0
        for name in self.order:
            if name == "Alarm-Mnemonic-Codes":
                out[name] = line[pos:].strip()
                break
            width = WIDTHS[name]
            if width is None:  # up to the separator after its first non-blank
                start = len(line[pos:]) - len(line[pos:].lstrip(" "))
                end = line.find("  ", pos + start)
            elif line[pos + width:pos + width + 2] == "  ":
                end = pos + width
            else:  # longer than its width: kept whole up to the separator
                end = line.find("  ", pos + width)
            if end < 0:
                fault(f"{where}: '{name}' has no separator after it: {line!r}")
                return None
            text = line[pos:end]
            if width is not None and len(text) < width:
                fault(f"{where}: '{name}' is not right-aligned in {width}: {line!r}")
                return None
            out[name] = text.strip()
            pos = end + 2
        fmt = "%d/%m/%y %H:%M:%S" if self.day_first else "%m/%d/%y %H:%M:%S"
        try:
            out["when"] = datetime.datetime.strptime(out["stamp"], fmt).timestamp()
        except ValueError:
            fault(f"{where}: bad time stamp {out['stamp']!r}")
            return None
        return out


def read_log(path, header_lines):
    """The report lines of one log file as (fields, text), after checking its
    line ends and that its header starts it and repeats as it should."""
    name = os.path.relpath(path)
    data = open(path, "rb").read().decode("latin-1")
    if not data.endswith("\r\n") or "\n" in data.replace("\r\n", ""):
        fault(f"{name}: lines do not all end in CR LF")
    lines = data.split("\r\n")[:-1]
    if len(lines) < 3 or lines[0] != "":
        fault(f"{name}: does not start with its header")
        return []
    layout = Layout(lines[1], lines[2], name)
    if not layout.ok:
        return []
    out = []
    run = None  # lines since the last header
    i = 0
    while i < len(lines):
        if lines[i] == "":
            if lines[i + 1:i + 3] != [layout.title, layout.dash]:
                fault(f"{name}:{i + 1}: an empty line that does not start a header")
                return out
            if run is not None and run != header_lines:
                fault(f"{name}:{i + 1}: header after {run} lines, not {header_lines}")
            run = 0
            i += 3
            continue
        run += 1
        f = layout.fields(lines[i], f"{name}:{i + 1}")
        if f is not None:
            out.append((f, lines[i]))
        i += 1
    if run is not None and run > header_lines:
        fault(f"{name}: {run} lines after the last header, more than {header_lines}")
    return out


def read_sim(path):
    """Per serial, the delivered "WS=" lines in the order they were sent."""
    sent = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            if row["kind"] != "WS" or row["delivered"] != "1":
                continue
            r = {k: row[k] for k in ("power_w", "lifetime_wh", "ac_volt", "freq", "state",
                                     "temp_c", "up_min")}
            r = {k: int(v) for k, v in r.items()}
            r["t"] = float(row["t"])
            sent.setdefault(int(row["serial"]), []).append(r)
    return sent


def expected_fields(serial, s):
    wh, up = s["lifetime_wh"], s["up_min"]
    return {
        "Serial-No": str(serial),
        "ACW": str(s["power_w"]),
        "ACV": str(s["ac_volt"]),
        "FRQ": str(s["freq"]),
        "Life-Kwh": f"{wh // 1000}.{wh % 1000 // 10:02d}",
        "Temp": f"{s['temp_c'] * 9 // 5 + 32}F",
        "Run-Time": f"{up // 60}h {up % 60:2d}m",
        "Status": STATE_NAMES.get(s["state"] & 0x1F, "ERRO"),
    }


def differences(fields, serial, s):
    want = expected_fields(serial, s)
    return [f"{k} {fields[k]!r} != {v!r}" for k, v in want.items() if fields[k] != v]


def align(lines, sent, serial):
    """The index of the simulator line matching the first log line, such that
    every log line matches the simulator lines that follow it, one each."""
    for k in range(len(sent) - len(lines) + 1):
        if all(not differences(f, serial, sent[k + i]) for i, (f, _) in enumerate(lines)):
            return k
    return None


def explain_misalignment(lines, sent, serial, args):
    # Show the first log line that matches no simulator line sent near its time.
    for f, text in lines:
        near = [s for s in sent if abs(args.t0 + s["t"] - f["when"]) <= args.interval + 2]
        if not any(not differences(f, serial, s) for s in near):
            diff = differences(f, serial, near[0]) if near else ["no simulator line near"]
            fault(f"{serial}: daily-log line matches nothing the simulator sent near its "
                  f"time: {text!r} ({'; '.join(diff)})")
            return
    fault(f"{serial}: daily-log lines match the simulator's, but not one each in order")


def check_daily(serial, lines, sent, args):
    """Checks one inverter's daily-log lines against what it sent; gives a
    summary, or None when they do not match what it sent one each."""
    k = align(lines, sent, serial)
    if k is None:
        explain_misalignment(lines, sent, serial, args)
        return
    matched = sent[k:k + len(lines)]
    skew = args.interval + SLACK
    # Lines sent before VEL opened the port reach it when it opens.
    recv = [max(s["t"], args.open) for s in matched]
    if matched[0]["t"] > args.open + skew:
        fault(f"{serial}: first daily-log line is the one sent at {matched[0]['t']:.3f} s; "
              f"lines sent after the port opened ({args.open:.3f} s) are missing")
    missing_end = [s for s in sent[k + len(lines):] if s["t"] < args.stop - skew]
    if missing_end:
        fault(f"{serial}: {len(missing_end)} lines sent from {missing_end[0]['t']:.3f} s on "
              f"(before the stop at {args.stop:.3f} s) are not in the daily log")
    lags = []
    for i, ((f, text), s, r) in enumerate(zip(lines, matched, recv)):
        # The stamp is whole seconds of the moment VEL took the line.
        lag = f["when"] - (args.t0 + r)
        lags.append(lag)
        if lag < -1.0 - 0.05 or lag > skew:
            fault(f"{serial}: line stamped {f['stamp']} is for the line sent at "
                  f"{s['t']:.3f} s (received about {args.t0 + r:.3f}): {lag:+.2f} s off")
        # Day energy: the powers held from one received line to the next,
        # since the first; VEL adds them once a second and keeps whole Wh.
        wh = sum(p["power_w"] * (r1 - r0) for p, r0, r1 in
                 zip(matched[:i], recv[:i], recv[1:i + 1])) / 3600.0
        tol = max(0.03 * wh, 2.0 * max(p["power_w"] for p in matched[:i + 1]) / 3600.0 + 0.02)
        got = int(f["AC-Wh"]) if f["AC-Wh"].isdigit() else None
        lo, hi = int(wh - tol) if wh > tol else 0, int(wh + tol)
        if got is None or not lo <= got <= hi:
            fault(f"{serial}: line stamped {f['stamp']} gives {f['AC-Wh']!r} Wh for the day, "
                  f"expected {wh:.3f} Wh (whole {lo}..{hi})")
    return {"first": matched[0]["t"], "last": matched[-1]["t"], "lags": (min(lags), max(lags)),
            "day_wh": lines[-1][0]["AC-Wh"]}


def check_serial_log(serial, path, daily, header_lines):
    lines = read_log(path, header_lines)
    if not lines:
        fault(f"{serial}: serial log has no lines")
        return 0
    texts = [t for _, t in daily]
    pos = -1
    for f, text in lines:
        try:
            pos = texts.index(text, pos + 1)
        except ValueError:
            fault(f"{serial}: serial-log line is not one of its daily-log lines: {text!r}")
            return len(lines)
    # The serial log takes the first update once 60 s of the day have passed
    # since its last line (a block never written is due once the time of day
    # reaches 60 s). Stamps are whole seconds: a line stamped 61 s after the
    # last one was surely due, one stamped 60 s after may not have been.
    prev = None
    for f, text in lines:
        if prev is not None and f["when"] - prev < SERIAL_LOG_SECONDS:
            fault(f"{serial}: serial-log lines {f['when'] - prev:.0f} s apart: {text!r}")
        prev = f["when"]
    written = set(t for _, t in lines)
    last = None
    for f, text in daily:
        if last is None:
            midnight = datetime.datetime.fromtimestamp(f["when"]).replace(
                hour=0, minute=0, second=0).timestamp()
            due = f["when"] - midnight >= SERIAL_LOG_SECONDS + 1
        else:
            due = f["when"] - last >= SERIAL_LOG_SECONDS + 1
        if text in written:
            last = f["when"]
        elif due:
            fault(f"{serial}: serial log skipped a due update: {text!r}")
            break
    return len(lines)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--log-root", required=True)
    p.add_argument("--t0", type=float, required=True)
    p.add_argument("--open", type=float, required=True)
    p.add_argument("--stop", type=float, required=True)
    p.add_argument("--interval", type=float, required=True)
    p.add_argument("--header-lines", type=int, required=True)
    p.add_argument("--min-serial-lines", type=int, default=2)
    args = p.parse_args()

    sent = read_sim(args.sim)
    if not sent:
        fault("no telemetry lines in the simulator's log")
    # The day's files in date order; a run over midnight starts a new one.
    day_files = sorted(glob.glob(os.path.join(args.log_root, "Month", "*", "* Day-Time.log")))
    if not day_files:
        fault("no daily log")
    daily = []
    for path in day_files:
        daily += read_log(path, args.header_lines)
    by_serial = {}
    for f, text in daily:
        by_serial.setdefault(int(f["Serial-No"]), []).append((f, text))
    stamps = [f["when"] for f, _ in daily]
    if stamps != sorted(stamps):
        fault("daily-log time stamps go backwards")

    serial_dir = os.path.join(args.log_root, "Serial")
    found = set(glob.glob(os.path.join(serial_dir, "*")))
    # lag: time stamp minus the time the line was sent (or the port opened)
    print(f"{'serial':>10} {'daily':>5} {'first':>7} {'last':>7} {'lag':>11} {'Wh':>3} "
          f"{'serial-log':>10}")
    for serial in sorted(sent):
        lines = by_serial.pop(serial, [])
        if not lines:
            fault(f"{serial}: no daily-log lines")
            continue
        summary = check_daily(serial, lines, sent[serial], args)
        path = os.path.join(serial_dir, f"VEL Serial {serial}.log")
        if path not in found:
            fault(f"{serial}: no serial log {path}")
            continue
        found.discard(path)
        n = check_serial_log(serial, path, lines, args.header_lines)
        if n < args.min_serial_lines:
            fault(f"{serial}: {n} serial-log lines, expected at least {args.min_serial_lines}")
        if summary:
            print(f"{serial:>10} {len(lines):>5} {summary['first']:>7.3f} {summary['last']:>7.3f}"
                  f" {summary['lags'][0]:>+5.2f}/{summary['lags'][1]:>+5.2f} {summary['day_wh']:>3}"
                  f" {n:>10}")
    for serial in by_serial:
        fault(f"{serial}: daily-log lines of an inverter the simulator never sent")
    for path in found:
        fault(f"serial log of an unknown inverter: {path}")
    print(f"{len(daily)} daily-log lines in {len(day_files)} file(s); "
          f"{sum(len(v) for v in sent.values())} telemetry lines sent")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
