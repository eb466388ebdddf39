#!/usr/bin/env bash
# The demo: a recorded radio stream fed through the receive front end, which
# prints every line and frame it decoded.
set -euo pipefail
build="$1"; shift
exec "$build/tools/veldecode" "$(dirname "$0")/../tools/data/demo-stream.txt" "$@"
