#!/usr/bin/env python3
"""Counts what a broker hands a subscriber of the site's topics until told to
stop (SIGTERM), then writes key=value figures: messages a second over the
steady part of the run, and how many inverters had their AC power published
in each full 10-second window (the smallest count).
usage: mqtt_count.py PORT OUT_FILE
"""
import signal
import sys
import threading
import time

import paho.mqtt.client as mqtt

port, out = int(sys.argv[1]), sys.argv[2]
lock = threading.Lock()
total = 0
first = None
last = None
windows = {}  # 10-second window -> serials whose ac_power arrived in it
stop = threading.Event()


def on_message(client, userdata, msg):
    global total, first, last
    now = time.time()
    with lock:
        total += 1
        if first is None:
            first = now
        last = now
        parts = msg.topic.split("/")
        if len(parts) == 3 and parts[2] == "ac_power" and parts[1].isdigit():
            windows.setdefault(int(now // 10), set()).add(parts[1])


client = mqtt.Client(client_id="bench-count", clean_session=True)
client.on_message = on_message
client.on_connect = lambda c, u, f, rc: c.subscribe([("vel/#", 0), ("homeassistant/#", 0)])
client.connect("127.0.0.1", port, keepalive=60)
client.loop_start()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
stop.wait()
client.loop_stop()
with lock:
    span = (last - first) if first and last and last > first else 1.0
    keys = sorted(windows)
    # Whole windows only: the first and last are cut by the run's ends.
    full = keys[1:-1] if len(keys) > 2 else []
    covered = min((len(windows[k]) for k in full), default=0)
    with open(out, "w") as f:
        f.write(f"messages={total}\nseconds={span:.1f}\nmsgs_per_s={total / span:.0f}\n"
                f"full_windows={len(full)}\nmin_covered={covered}\n")
