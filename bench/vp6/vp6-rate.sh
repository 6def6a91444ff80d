#!/usr/bin/env bash
# Rate accuracy of brisk-vp6-rd on the bench clips (make-clips.sh): every run
# against the encoder's own target (target kbit/s x 1024 bit/s), one and two
# passes, with the buffer levels and the dropped frames.
#
#   vp6-rate.sh [options] CLIPDIR OUTDIR
#
#   --passes "P ..."  passes to run (default "1 2")
#   --clips "A B"     clip names (default "pan motion")
#   --long            also the 60-second pan clips (pan60-*) at 800 kbit/s,
#                     one pass, with the rate of the first 10 seconds and of
#                     the rest (the buffer starts below its optimal level and
#                     fills in the first seconds)
#   --jobs N          encodes run in parallel (default 4, at most 6)
#   --rd PATH         the brisk-vp6-rd program (default: $BRISK_VP6_RD, else
#                     build/vp6bench/bench/vp6/brisk-vp6-rd under the checkout)
#   -- ARGS           further options for every brisk-vp6-rd run
#
# Rates: 640x360 at 400 and 800 kbit/s, 1280x720 at 400, 800 and 1500.
# "target" is target kbit/s x 1.024 (the encoder's rate in kbit/s of 1000
# bit/s), "achieved" the coded frames' bytes x 8 / seconds / 1000, "err" their
# difference in per cent; "ok" marks a one-pass run within 5 % and a two-pass
# run within 2 %.  "buf" is the encoder's own buffer level in seconds of the
# target rate (lowest, highest, last; the limit is its maximum level);
# "over"/"neg" count the frames that left it above the limit or below zero.
# OUTDIR holds each run's JSON line and frame log.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=vp6-bench-lib.sh
. "$here/vp6-bench-lib.sh"

passes="1 2"
clips="pan motion"
long=0 jobs=4
rd=${BRISK_VP6_RD:-$here/../../build/vp6bench/bench/vp6/brisk-vp6-rd}
extra=() args=()
usage() { sed -n '2,27p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --passes) [ $# -ge 2 ] || usage; passes=$2; shift 2 ;;
    --clips) [ $# -ge 2 ] || usage; clips=$2; shift 2 ;;
    --long) long=1; shift ;;
    --jobs) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
    --rd) [ $# -ge 2 ] || usage; rd=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -*) usage ;;
    *) args+=("$1"); shift ;;
  esac
done
[ "${#args[@]}" -eq 2 ] || usage
clipdir=${args[0]} outdir=${args[1]}
case "$jobs" in '' | *[!0-9]*) usage ;; esac
[ "$jobs" -ge 1 ] && [ "$jobs" -le 6 ] || { echo "--jobs: 1 to 6" >&2; exit 2; }
[ -x "$rd" ] || { echo "$rd: no brisk-vp6-rd (build it, or give --rd)" >&2; exit 2; }
mkdir -p -- "$outdir"

# One run: NAME CLIP KBPS PASSES.
run_one() {
  local name=$1 clip=$2 kbps=$3 p=$4
  if ! "$rd" "$clip" "$outdir/$name.flv" --kbps "$kbps" --passes "$p" --stats-dir "$outdir" \
    --frame-log "$outdir/$name.csv" "${extra[@]}" >"$outdir/$name.json" 2>"$outdir/$name.err"; then
    echo "$name: brisk-vp6-rd failed (see $outdir/$name.err)" >&2
    return 1
  fi
  rm -f -- "$outdir/$name.flv"
}

runs=()
for p in $passes; do
  for c in $clips; do
    for sr in 640x360:400 640x360:800 1280x720:400 1280x720:800 1280x720:1500; do
      runs+=("$c-${sr%%:*}-${sr##*:}-p$p $clipdir/$c-${sr%%:*}.y4m ${sr##*:} $p")
    done
  done
done
if [ "$long" = 1 ]; then
  for s in 640x360 1280x720; do runs+=("pan60-$s-800-p1 $clipdir/pan60-$s.y4m 800 1"); done
fi
for r in "${runs[@]}"; do
  # shellcheck disable=SC2086
  set -- $r
  [ -f "$2" ] || { echo "$2: no such clip" >&2; exit 2; }
done

failed=0
pids=()
for r in "${runs[@]}"; do
  # shellcheck disable=SC2086
  run_one $r &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done

printf '%-7s %-9s %5s %2s %8s %9s %7s %4s %-21s %5s %4s %4s %5s %4s\n' clip size kbps p target achieved err ok \
  "buf min/max/end" limit over neg drops keys
for r in "${runs[@]}"; do
  # shellcheck disable=SC2086
  set -- $r
  name=$1 p=$4
  [ -s "$outdir/$name.json" ] || continue
  j=$(cat "$outdir/$name.json")
  err=$(json_field "$j" rate_error_pct)
  ok=$(awk -v e="$err" -v p="$p" 'BEGIN { b = p == 1 ? 5 : 2; print (e <= b && e >= -b) ? "yes" : "no" }')
  IFS=- read -r clip size kbps _ <<<"$name"
  printf '%-7s %-9s %5s %2s %8s %9s %+7.2f %4s %-21s %5s %4s %4s %5s %4s\n' "$clip" "$size" "$kbps" "$p" \
    "$(json_field "$j" encoder_target_kbps)" "$(json_field "$j" achieved_kbps)" "$err" "$ok" \
    "$(json_field "$j" encoder_buffer_min_s)/$(json_field "$j" encoder_buffer_max_s)/$(json_field "$j" encoder_buffer_end_s)" \
    "$(json_field "$j" encoder_buffer_limit_s)" "$(json_field "$j" encoder_buffer_over_limit_frames)" \
    "$(json_field "$j" encoder_buffer_negative_frames)" "$(json_field "$j" dropped_frames)" "$(json_field "$j" key_frames)"
done

if [ "$long" = 1 ]; then
  echo
  echo "60-second runs: rate of the first 10 s and of the rest (kbit/s of 1000 bit/s)"
  for s in 640x360 1280x720; do
    name=pan60-$s-800-p1
    [ -s "$outdir/$name.csv" ] || continue
    fps=$(json_field "$(cat "$outdir/$name.json")" fps_source)
    awk -F, -v n="$name" -v fps="$fps" -v t=819.2 '
      $1 == 1 { b = $3 * 8; if ($2 <= 10 * fps) a += b; else r += b; last = $2 }
      END {
        rest = (last - 10 * fps) / fps
        printf "%-18s target %6.1f  first 10 s %7.1f (%+.2f %%)  rest %7.1f (%+.2f %%)\n", n, t,
          a / 10 / 1000, (a / 10 / 1000 / t - 1) * 100, r / rest / 1000, (r / rest / 1000 / t - 1) * 100
      }' "$outdir/$name.csv"
  done
fi
exit "$failed"
