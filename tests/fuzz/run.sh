#!/usr/bin/env bash
# Build the libFuzzer targets with clang, replay each seed corpus, then fuzz
# each target for a bounded time.  Usage: tests/fuzz/run.sh [SECONDS_EACH]
# (default 20; BRISK_JOBS caps the compile jobs).  New inputs found while
# fuzzing go to the build tree, never into the checked-in corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
jobs=${BRISK_JOBS:-$(nproc 2>/dev/null || echo 4)}
cc=$(command -v clang-14 || command -v clang || true)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "fuzz: clang is not installed" >&2
  exit 1
fi
dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISK_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
targets=$(cut -d= -f1 "$dir/fuzzers.txt" | tr '\n' ' ')
if [ -z "${targets// /}" ]; then
  echo "fuzz: no targets"
  exit 0
fi
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" --target $targets
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
while IFS='=' read -r name corpus; do
  [ -n "$name" ] || continue
  exe=$(find "$dir" -type f -name "$name" -perm -u+x | head -n 1)
  work="$dir/fuzz-work/$name"
  rm -rf "$work" && mkdir -p "$work"
  echo "fuzz: $name: replaying $(find "$corpus" -type f | wc -l) seeds"
  "$exe" -runs=0 "$corpus" >"$work.replay.log" 2>&1 || { cat "$work.replay.log"; status=1; continue; }
  echo "fuzz: $name: fuzzing for ${seconds}s"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" "$corpus" >"$work.log" 2>&1 || { tail -n 60 "$work.log"; status=1; continue; }
  grep -E '^stat::number_of_executed_units' "$work.log" || true
done < "$dir/fuzzers.txt"
exit $status
