#!/usr/bin/env python3
"""Drives the MQTT end-to-end test: a broker of its own on a free loopback
port, velsim playing a site, headless VEL publishing it, and subscribers
checking what the broker holds. Every process it starts is stopped on exit.
"""
import argparse
import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

import paho.mqtt.client as mqtt

INVERTERS = 5
SENSORS = {
    # key: (device_class, state_class, unit)
    "ac_power": ("power", "measurement", "W"),
    "ac_voltage": ("voltage", "measurement", "V"),
    "frequency": ("frequency", "measurement", "Hz"),
    "temperature": ("temperature", "measurement", "\u00b0C"),
    "day_energy": ("energy", "total_increasing", "Wh"),
    "lifetime_energy": ("energy", "total_increasing", "kWh"),
    "status": (None, None, None),
    "alarm_codes": (None, None, None),
    "link_quality": (None, "measurement", None),
    "last_report": ("timestamp", None, None),
}
SITE = ("inverter_count", "ac_power", "day_energy")
DEADLINE = 60  # seconds for anything to show up on a loaded machine


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    def __init__(self, folder, port):
        self.conf = os.path.join(folder, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        self.port = port
        self.log = open(os.path.join(folder, "mosquitto.out"), "ab")
        self.proc = None

    def start(self):
        exe = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        self.proc = subprocess.Popen([exe, "-c", self.conf], stdout=self.log, stderr=self.log)
        end = time.time() + DEADLINE
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        fail("the broker did not start")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)


class Watcher:
    """A subscriber to everything, remembering the last message per topic."""

    def __init__(self, port, name):
        self.lock = threading.Lock()
        self.msgs = {}
        self.history = []
        self.client = mqtt.Client(client_id=name, clean_session=True)
        self.client.on_message = self._on_message
        self.client.on_connect = lambda c, u, f, rc: c.subscribe("#", qos=1)
        self.client.connect("127.0.0.1", port, keepalive=30)
        self.client.loop_start()

    def _on_message(self, client, userdata, msg):
        with self.lock:
            self.msgs[msg.topic] = (msg.payload.decode("utf-8"), bool(msg.retain))
            self.history.append((time.time(), msg.topic, msg.payload.decode("utf-8")))

    def get(self, topic):
        with self.lock:
            return self.msgs.get(topic)

    def wait(self, what, predicate):
        end = time.time() + DEADLINE
        while time.time() < end:
            with self.lock:
                if predicate(self):
                    return
            time.sleep(0.1)
        fail("timed out waiting for " + what)

    def topics(self):
        with self.lock:
            return dict(self.msgs)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


def sim_values(path):
    """Every value velsim reported for each serial, by column."""
    seen = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            if row["kind"] != "WS" or row["delivered"] != "1":
                continue
            v = seen.setdefault(int(row["serial"]), {k: set() for k in
                                                     ("ac_power", "ac_voltage", "frequency",
                                                      "temperature", "lifetime_energy")})
            v["ac_power"].add(row["power_w"])
            v["ac_voltage"].add(row["ac_volt"])
            v["frequency"].add(row["freq"])
            v["temperature"].add(row["temp_c"])
            v["lifetime_energy"].add("%.3f" % (int(row["lifetime_wh"]) / 1000.0))
    return seen


def check_discovery(topics, serials):
    ids = set()
    for serial in serials:
        for key, (dc, sc, unit) in SENSORS.items():
            topic = f"homeassistant/sensor/vel_{serial}/{key}/config"
            if topic not in topics:
                fail("no discovery document " + topic)
            payload, retained = topics[topic]
            try:
                doc = json.loads(payload)
            except ValueError as e:
                fail(f"{topic}: not JSON ({e}): {payload}")
            if doc["unique_id"] in ids:
                fail("unique id used twice: " + doc["unique_id"])
            ids.add(doc["unique_id"])
            if doc.get("device_class") != dc or doc.get("state_class") != sc or \
                    doc.get("unit_of_measurement") != unit:
                fail(f"{topic}: classes or unit wrong: {doc}")
            if doc["state_topic"] != f"vel/{serial}/{key}":
                fail(f"{topic}: state topic {doc['state_topic']}")
            dev = doc["device"]
            if dev["identifiers"] != [f"vel_{serial}"] or dev["serial_number"] != str(serial):
                fail(f"{topic}: device {dev}")
            avail = [a["topic"] for a in doc["availability"]]
            if avail != ["vel/status", f"vel/{serial}/availability"]:
                fail(f"{topic}: availability {avail}")
    for key in SITE:
        payload, _ = topics[f"homeassistant/sensor/vel_site_vel/{key}/config"]
        doc = json.loads(payload)
        if doc["unique_id"] in ids:
            fail("unique id used twice: " + doc["unique_id"])
        ids.add(doc["unique_id"])
    print(f"== {len(ids)} discovery documents, valid JSON, unique ids")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vel", required=True)
    ap.add_argument("--velsim", required=True)
    ap.add_argument("--dir", required=True)
    args = ap.parse_args()
    os.chdir(args.dir)
    port = free_port()
    broker = Broker(args.dir, port)
    procs = []

    def start(cmd, out):
        p = subprocess.Popen(cmd, stdout=open(out, "ab"), stderr=subprocess.STDOUT)
        procs.append(p)
        return p

    try:
        broker.start()
        with open("VEL.INI", "w") as f:
            f.write("[MQTT]\r\nEnable = 1\r\nHost = \"127.0.0.1\"\r\n"
                    f"Port = {port}\r\nTopic = \"vel\"\r\nInterval = 5\r\n")
        sim = start([args.velsim, "--inverters", str(INVERTERS), "--interval", "1", "--znet", "0",
                     "--heartbeat", "5", "--seed", "19", "--log", "sim.csv", "--log-detail", "1",
                     "--link", os.path.join(args.dir, "radio")], "sim.out")
        end = time.time() + DEADLINE
        while not os.path.exists("radio") and time.time() < end:
            time.sleep(0.05)
        watcher = Watcher(port, "watch-1")
        vel = start([args.vel, "--headless", "--device", os.path.join(args.dir, "radio")],
                    "vel.out")

        # Every inverter discovered and publishing.
        def all_there(w):
            t = w.msgs
            serials = {tp.split("/")[1] for tp in t if tp.startswith("vel/1")}
            return len(serials) >= INVERTERS and all(
                f"homeassistant/sensor/vel_{s}/{k}/config" in t and f"vel/{s}/{k}" in t
                for s in serials for k in SENSORS) and t.get("vel/status", ("",))[0] == "online"
        watcher.wait("every inverter's discovery and states", all_there)
        time.sleep(2)  # a couple of passes more: values settle on the last report
        topics = watcher.topics()
        serials = sorted({int(tp.split("/")[1]) for tp in topics if tp.startswith("vel/1")})
        if len(serials) != INVERTERS:
            fail(f"inverters published: {serials}")
        check_discovery(topics, serials)

        # State values are values velsim sent for that inverter.
        sent = sim_values("sim.csv")
        for serial in serials:
            for key, values in sent[serial].items():
                got = topics[f"vel/{serial}/{key}"][0]
                if got not in values:
                    fail(f"vel/{serial}/{key} = {got}, velsim sent {sorted(values)}")
            if topics[f"vel/{serial}/status"][0] != "RUN-OK":
                fail(f"status {topics[f'vel/{serial}/status']}")
            if topics[f"vel/{serial}/availability"][0] != "online":
                fail("inverter not online")
            float(topics[f"vel/{serial}/day_energy"][0])
            time.strptime(topics[f"vel/{serial}/last_report"][0], "%Y-%m-%dT%H:%M:%SZ")
        count = topics["vel/site/inverter_count"][0]
        if count != str(INVERTERS):
            fail("site inverter count " + count)
        print(f"== state values of {len(serials)} inverters match what velsim sent")

        # A subscriber arriving now is handed everything retained.
        late = Watcher(port, "watch-late")
        late.wait("retained messages", lambda w: all(
            f"vel/{s}/ac_power" in w.msgs for s in serials) and "vel/status" in w.msgs
            and f"homeassistant/sensor/vel_{serials[0]}/ac_power/config" in w.msgs)
        for topic in ("vel/status", f"vel/{serials[0]}/ac_power", "vel/site/ac_power",
                      f"vel/{serials[0]}/availability",
                      f"homeassistant/sensor/vel_{serials[0]}/lifetime_energy/config"):
            if not late.get(topic)[1]:
                fail(topic + " is not retained")
        late.close()
        print("== states, availability and discovery are retained")

        # The headless status line says the connection.
        with open("vel.out", errors="replace") as f:
            if f"MQTT connected to 127.0.0.1:{port}" not in f.read():
                fail("the status line does not show the MQTT connection")

        # SIGKILL: the broker publishes the last will.
        vel.send_signal(signal.SIGKILL)
        vel.wait()
        watcher.wait("the last will", lambda w: w.msgs["vel/status"][0] == "offline")
        print("== last will 'offline' after SIGKILL")

        # A VEL running while its broker restarts (without persistence: every
        # retained message is gone) reconnects and publishes discovery again.
        vel = start([args.vel, "--headless", "--device", os.path.join(args.dir, "radio")],
                    "vel2.out")
        watcher.wait("online again", lambda w: w.msgs["vel/status"][0] == "online")
        watcher.close()
        broker.stop()
        time.sleep(1)
        broker.start()
        restarted = Watcher(port, "watch-restart")
        restarted.wait("discovery after the broker's restart", lambda w: all(
            f"homeassistant/sensor/vel_{s}/{k}/config" in w.msgs for s in serials for k in SENSORS)
            and w.msgs.get("vel/status", ("",))[0] == "online")
        # The home-automation side announcing itself gets discovery again.
        restarted.client.publish("homeassistant/status", "online")
        mark = time.time()
        restarted.wait("discovery after homeassistant/status online", lambda w: any(
            t > mark and tp.endswith("/config") for t, tp, _ in w.history))
        print("== reconnected after the broker's restart, discovery sent again")

        # SIGTERM: a clean stop says offline itself.
        vel.send_signal(signal.SIGTERM)
        if vel.wait(timeout=60) != 0:
            fail("VEL did not stop cleanly")
        restarted.wait("offline on a clean stop", lambda w: w.msgs["vel/status"][0] == "offline")
        restarted.close()
        with open("VEL.INI", errors="replace") as f:
            text = f.read()
            if "[MQTT]" not in text or f"Port = {port}" not in text:
                fail("VEL.INI lost the MQTT section")
        print("mqtt broker: OK")
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        broker.stop()


if __name__ == "__main__":
    main()
