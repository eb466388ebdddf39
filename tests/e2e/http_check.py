#!/usr/bin/env python3
"""Checks VEL's local HTTP endpoint against what the simulator sent.

  http_check.py wait PORT COUNT        waits until /api/inverters lists COUNT
                                       and a CRC error was counted
  http_check.py check PORT SIM_CSV SCHEMA
      /metrics must parse as the Prometheus text format and agree, inverter
      by inverter, with the last report velsim delivered and with
      /api/inverters; /api/inverters must validate against SCHEMA;
      /api/status must agree on the counters.
  http_check.py refused PORT SOURCE    a request from SOURCE gets 403
"""
import csv
import json
import socket
import sys
import time
import urllib.error
import urllib.request

import jsonschema
from prometheus_client.parser import text_string_to_metric_families


def get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as r:
        return r.status, r.headers.get("Content-Type", ""), r.read().decode("utf-8")


def wait(port, count):
    deadline = time.time() + 90
    last = None
    while time.time() < deadline:
        try:
            _, _, body = get(port, "/api/inverters")
            last = json.loads(body)
            _, _, body = get(port, "/api/status")
            status = json.loads(body)
            # velsim spoils some lines: wait until one of them was counted too.
            if last["count"] >= count and status["counters"]["crc_errors"] > 0:
                if not status["radio"]["open"]:
                    sys.exit(f"the radio is not open: {status['radio']}")
                return
        except (urllib.error.URLError, ConnectionError, ValueError, KeyError) as e:
            last = e
        time.sleep(0.5)
    sys.exit(f"/api/inverters never listed {count} inverters: {last}")


def last_reports(path):
    last = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row["kind"] == "WS" and row["delivered"] == "1":
                last[int(row["serial"])] = row
    return last


def samples(families):
    out = {}
    for fam in families:
        for s in fam.samples:
            out[(s.name, tuple(sorted(s.labels.items())))] = s.value
    return out


def check(port, sim_csv, schema_path):
    sent = last_reports(sim_csv)
    if not sent:
        sys.exit("velsim logged no delivered WS reports")

    status, ctype, text = get(port, "/metrics")
    assert status == 200 and ctype.startswith("text/plain; version=0.0.4"), ctype
    families = list(text_string_to_metric_families(text))
    names = {f.name for f in families}
    # A sample the parser could not put in its announced family comes out as
    # a family of its own of type "unknown".
    untyped = [f.name for f in families if f.type == "unknown"]
    m = samples(families)

    _, ctype, body = get(port, "/api/inverters")
    assert ctype.startswith("application/json"), ctype
    doc = json.loads(body)
    with open(schema_path) as f:
        jsonschema.validate(doc, json.load(f))
    by_serial = {i["serial"]: i for i in doc["inverters"]}

    def metric(name, serial):
        return m[(name, (("serial", str(serial)),))]

    problems = [f"sample outside its family: {n}" for n in untyped]
    total = 0
    for serial, row in sent.items():
        inv = by_serial.get(serial)
        if inv is None:
            problems.append(f"{serial}: not in /api/inverters")
            continue
        power, volt, freq = int(row["power_w"]), int(row["ac_volt"]), int(row["freq"])
        life = int(row["lifetime_wh"]) / 1000.0
        total += power
        for what, got, want in [
            ("json power", inv["ac_power_w"], power),
            ("metric power", metric("vel_inverter_ac_power_watts", serial), power),
            ("json volts", inv["ac_voltage_v"], volt),
            ("metric volts", metric("vel_inverter_ac_voltage_volts", serial), volt),
            ("json frequency", inv["frequency_hz"], freq),
            ("metric frequency", metric("vel_inverter_frequency_hertz", serial), freq),
            ("metric lifetime", metric("vel_inverter_lifetime_energy_kwh_total", serial), life),
            ("json lifetime", inv["lifetime_kwh"], life),
            ("metric day energy", metric("vel_inverter_day_energy_wh", serial),
             round(inv["day_energy_wh"], 1)),
        ]:
            if abs(float(got) - float(want)) > 0.0015:
                problems.append(f"{serial}: {what} {got}, sent {want}")
    if len(by_serial) != len(sent):
        problems.append(f"/api/inverters lists {len(by_serial)}, velsim sent {len(sent)}")
    if m[("vel_site_ac_power_watts", ())] != total:
        problems.append(f"site power {m[('vel_site_ac_power_watts', ())]}, sent {total}")
    if m[("vel_site_inverters", ())] != len(sent):
        problems.append(f"site inverters {m[('vel_site_inverters', ())]}, sent {len(sent)}")

    _, _, body = get(port, "/api/status")
    st = json.loads(body)
    counters = st["counters"]
    if counters["crc_errors"] <= 0:
        problems.append("velsim sent CRC errors; none counted")
    if m[("vel_crc_errors_total", ())] != counters["crc_errors"]:
        problems.append("CRC errors differ between /metrics and /api/status")
    if m[("vel_lines_dropped_total", (("cause", "crc"),))] != counters["crc_errors"]:
        problems.append("dropped lines by cause crc differ from the CRC count")
    if m[("vel_lines_received_total", ())] != counters["lines_received"]:
        problems.append("lines received differ between /metrics and /api/status")
    if counters["lines_received"] < sum(1 for _ in sent):
        problems.append("fewer lines received than inverters")
    for family in ["vel_tcp_connections", "vel_link_up", "vel_lines_dropped", "vel_uptime_seconds",
                   "vel_build_info"]:
        if family not in names:
            problems.append(f"no family {family}")
    if st["program"] != "VEL" or st["uptime_seconds"] <= 0:
        problems.append(f"status: {st['program']} {st['uptime_seconds']}")

    # Read-only: a write is refused.
    req = urllib.request.Request(f"http://127.0.0.1:{port}/metrics", data=b"x", method="POST")
    try:
        urllib.request.urlopen(req, timeout=10)
        problems.append("POST /metrics was accepted")
    except urllib.error.HTTPError as e:
        if e.code != 405:
            problems.append(f"POST /metrics gave {e.code}")

    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print(f"http check: {len(sent)} inverters, {len(families)} metric families, "
          f"{counters['crc_errors']} CRC errors: OK")


def refused(port, source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(10)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: vel\r\nConnection: close\r\n\r\n")
    reply = b""
    while chunk := s.recv(4096):
        reply += chunk
    s.close()
    head = reply.split(b"\r\n", 1)[0]
    if not head.startswith(b"HTTP/1.1 403"):
        sys.exit(f"a request from {source} was answered: {head!r}")
    print(f"request from {source} refused: OK")


if __name__ == "__main__":
    cmd, port = sys.argv[1], int(sys.argv[2])
    if cmd == "wait":
        wait(port, int(sys.argv[3]))
    elif cmd == "check":
        check(port, sys.argv[3], sys.argv[4])
    elif cmd == "refused":
        refused(port, sys.argv[3])
    else:
        sys.exit(__doc__)
