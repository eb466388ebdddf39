#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest.
#   ./test.sh              release build with tests, in build/
#   ./test.sh --sanitize   the same under AddressSanitizer and UBSan, in build-asan/
#   ./test.sh --tsan       the network and upload-worker tests under ThreadSanitizer, in build-tsan/
#   ./test.sh --fuzz SECS  builds the libFuzzer targets with clang and runs each for SECS seconds
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

mode=release
fuzz_secs=60
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --tsan) mode=tsan ;;
  --fuzz) mode=fuzz; fuzz_secs="${2:-60}" ;;
  "") ;;
  *) echo "usage: $0 [--sanitize | --tsan | --fuzz SECONDS]" >&2; exit 2 ;;
esac

case "$mode" in
  release)
    vel_install_deps
    vel_build build -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  sanitize)
    vel_install_deps
    vel_build build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DVEL_SANITIZE=ON -DVEL_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -LE 'e2e|package'
    ;;
  tsan)
    vel_install_deps
    # Only the threaded tests (network engines, the upload worker):
    # configure once, build just them.
    if [ ! -f build-tsan/build.ninja ]; then
      launcher=()
      command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
      cmake -S . -B build-tsan -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DVEL_TSAN=ON -DVEL_BUILD_BENCH=OFF
    fi
    cmake --build build-tsan -j "$(nproc)" --target test_net test_firmware
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
      ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -L '^net$'
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
      ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -L '^firmware$' -R '^XModem'
    ;;
  fuzz)
    vel_install_deps clang libclang-rt-14-dev
    CXX=clang++ vel_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEL_BUILD_FUZZ=ON
    for target in build-fuzz/fuzz/fuzz_*; do
      [ -x "$target" ] || continue
      name=$(basename "$target")
      corpus="fuzz/corpus/${name#fuzz_}"
      work=$(mktemp -d)
      echo "== $name for ${fuzz_secs}s"
      # The seed corpus is read-only input; new finds go to a scratch folder.
      "$target" -max_total_time="$fuzz_secs" -timeout=10 -print_final_stats=1 "$work" $( [ -d "$corpus" ] && echo "$corpus" )
      rm -rf "$work"
    done
    ;;
esac
