#!/usr/bin/env bash
# Headless VEL publishing a simulated site to a real MQTT broker started here
# on a free loopback port: discovery documents, state values against what the
# simulator sent, retained flags, the last will after SIGKILL, and a broker
# restarted under a running VEL (reconnect and discovery sent again).
set -euo pipefail
source "$(dirname "$0")/e2e_lib.bash"
e2e_setup "$1"
command -v mosquitto >/dev/null || [ -x /usr/sbin/mosquitto ] || {
    echo "mosquitto is not installed (scripts/deps.sh installs it)"; exit 1; }
# The Debian package's module lives with the system's interpreter, which a
# python3 earlier on PATH may not see.
py=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import paho.mqtt.client' 2>/dev/null; then py=$candidate; break; fi
done
[ -n "$py" ] || { echo "python3-paho-mqtt is not installed"; exit 1; }
"$py" "$here/mqtt_check.py" --vel "$vel" --velsim "$velsim" --dir "$scratch"
