#!/usr/bin/env bash
# Installs the Debian 12 packages VEL needs, only those that are missing.
# Sourced by run.sh and test.sh.
vel_packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev qt6-charts-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libsystemd-dev
  libcurl4-openssl-dev libpugixml-dev libcpp-httplib-dev
  libmosquitto-dev
  mosquitto mosquitto-clients python3-paho-mqtt # the MQTT tests start their own broker
  python3
  python3-prometheus-client python3-jsonschema # the HTTP endpoint's tests check /metrics and /api/inverters
  xvfb # bench/scale_site.sh WINDOW=1 runs the window on it
)

vel_install_deps() {
  local extra=("$@") missing=() p
  for p in "${vel_packages[@]}" "${extra[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Another install (a second checkout, unattended upgrades) may hold the
  # package lock: wait for it rather than fail.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null || return 1
}

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1

# Configures (once) and builds one build folder; extra arguments go to cmake.
vel_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    local launcher=()
    # A compiler cache makes rebuilds in other checkouts and folders cheap.
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" || return 1
  fi
  cmake --build "$dir" -j "$(nproc)" || return 1
}
