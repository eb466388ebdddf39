#!/usr/bin/env bash
# Installs what is missing, builds VEL and runs it.
#   ./run.sh --demo      runs VEL against a simulated site
#   ./run.sh [ARGS...]   runs VEL with ARGS (for example --device /dev/ttyUSB0)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

vel_install_deps
vel_build build -DCMAKE_BUILD_TYPE=Release >/dev/null

if [ "${1:-}" = "--demo" ]; then
  shift
  exec scripts/demo.sh build "$@"
fi
exec build/src/vel "$@"
