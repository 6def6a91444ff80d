#!/usr/bin/env bash
# Build and run Brisk.
#   ./dev.sh run    build (Release) and encode the built-in test pattern with a
#                   tone into brisk-default.flv
#   ./dev.sh test   build Release and an ASan/UBSan build, run every test in both,
#                   then replay and briefly run the fuzz targets (clang)
#   ./dev.sh build [DIR] [cmake options...]   configure and build one tree
# Each first installs the Debian packages of .ci/packages.sh that are missing
# (apt-get, through sudo when not root); when all are there it starts at once.
# BRISK_JOBS=N caps the parallel compile and test jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${BRISK_JOBS:-$(nproc 2>/dev/null || echo 4)}
. .ci/packages.sh

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run | test | build) brisk_install_packages ;;
esac

case "${1:-}" in
  run)
    build build/release -DCMAKE_BUILD_TYPE=Release
    if [ -x build/release/host/brisk-encode ]; then
      exec build/release/host/brisk-encode -o brisk-default.flv
    fi
    echo "brisk-encode was not built (see the build output above)." >&2
    exit 2
    ;;
  test)
    build build/release -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build/release --output-on-failure -j "$jobs"
    build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISK_SANITIZE=ON -DBRISK_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build/asan --output-on-failure -j "$jobs"
    tests/fuzz/run.sh "${BRISK_FUZZ_SECONDS:-20}"
    ;;
  build)
    shift
    dir=${1:-build/release}; shift || true
    build "$dir" "$@"
    ;;
  *)
    sed -n '2,10p' "$0"
    exit 2
    ;;
esac
