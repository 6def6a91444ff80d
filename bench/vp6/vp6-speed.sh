#!/usr/bin/env bash
# Coding speed and memory of brisk-vp6-rd at its three efforts beside libvpx
# VP8 (-deadline good -cpu-used 4 and 1) and ffmpeg's flv1 (-mbd rd), every
# encoder on one thread.  The runs are interleaved (round after round, each
# round one run of every encoder on every clip and size, never two at once),
# so a busy machine slows every encoder alike; each figure is the median of
# the rounds.
#
#   vp6-speed.sh [options] CLIPDIR OUTDIR
#
#   --runs N         rounds (default 3)
#   --rate K         bit rate of every run in kbit/s (default 800)
#   --clips "C ..."  clips (default "handheld pan": make-clips.sh)
#   --sizes "S ..."  sizes (default "640x360 1280x720")
#   --encoders "E ..."  (default "brisk-q1 brisk brisk-q3 vp8-good-cpu4
#                    vp8-good-cpu1 flv1-rd"; names as in vp6-bench-lib.sh)
#   --rd PATH        the brisk-vp6-rd program (as vp6-quality.sh)
#   --no-memory      skip the peak-memory table
#   -- ARGS          further options for every brisk-vp6-rd run
#
# Table 1: frames per second ("fps": frames / whole-process seconds, reading
# the Y4M and writing the file included, for every encoder alike; brisk's
# "enc_fps" counts the encoder calls only), the stream's kbit/s and PSNR-Y
# (from the last round's stream), and fps against vp8-good-cpu4 on the same
# clip and size.  brisk is quality 2 (good, the default), brisk-q1 quality 1
# (speed), brisk-q3 quality 3 (best).
# Table 2: peak resident memory (/usr/bin/time -v) of brisk-vp6-rd on the
# 10-second pan and its 60-second sweep (make-clips.sh), one pass.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=vp6-bench-lib.sh
. "$here/vp6-bench-lib.sh"

runs=3 rate=800 memory=1
clips="handheld pan"
sizes="640x360 1280x720"
encoders="brisk-q1 brisk brisk-q3 vp8-good-cpu4 vp8-good-cpu1 flv1-rd"
rd=${BRISK_VP6_RD:-$here/../../build/vp6bench/bench/vp6/brisk-vp6-rd}
extra=()
usage() { sed -n '2,29p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]?$ ]] || usage; runs=$2; shift 2 ;;
    --rate) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; rate=$2; shift 2 ;;
    --clips) [ $# -ge 2 ] || usage; clips=$2; shift 2 ;;
    --clip) [ $# -ge 2 ] || usage; clips=$2; shift 2 ;;
    --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
    --encoders) [ $# -ge 2 ] || usage; encoders=$2; shift 2 ;;
    --rd) [ $# -ge 2 ] || usage; rd=$2; shift 2 ;;
    --no-memory) memory=0; shift ;;
    --) shift; extra=("$@"); set --; break ;;
    -h|--help) usage ;;
    -*) echo "vp6-speed.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
clipdir=$1 out=$2
[ -x "$rd" ] || { echo "vp6-speed.sh: $rd is not built (ninja -C build/vp6bench brisk-vp6-rd, or --rd PATH)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "vp6-speed.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
for enc in $encoders; do stream_ext "$enc" >/dev/null || { echo "vp6-speed.sh: unknown encoder $enc" >&2; exit 2; }; done
BRISK_VP6_RD=$(cd "$(dirname "$rd")" && pwd)/$(basename "$rd")
mkdir -p -- "$out"
times="$out/times.tsv"
: >"$times"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for clip in $clips; do
  for size in $sizes; do
    [ -r "$clipdir/$clip-$size.y4m" ] || { echo "vp6-speed.sh: $clipdir/$clip-$size.y4m is missing (make-clips.sh $clipdir)" >&2; exit 2; }
  done
done

echo "vp6-speed.sh: $runs rounds, one encode at a time, $rate kbit/s" >&2
for round in $(seq 1 "$runs"); do
  for clip in $clips; do
    for size in $sizes; do
      src="$clipdir/$clip-$size.y4m"
      y4m_info "$src"
      frames=$(y4m_frames "$src")
      for enc in $encoders; do
        stream="$out/speed-$clip-$size-$enc.$(stream_ext "$enc")"
        if [[ "$enc" == brisk* ]]; then
          line=$(run_encoder "$enc" "$src" "$stream" "$rate" "$frames" "${extra[@]}")
        else
          line=$(run_encoder "$enc" "$src" "$stream" "$rate" "$frames")
        fi
        elapsed=${line%% *}
        line=${line#* }
        efps=${line%% *}
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$round" "$clip" "$size" "$enc" "$frames" "$elapsed" "$efps" >>"$times"
        echo "  round $round $clip $size $enc: ${elapsed}s" >&2
      done
    done
  done
done

echo
echo "Table 1: speed at $rate kbit/s, one thread, median of $runs interleaved rounds"
echo "(fps: whole process; enc_fps: encoder calls only; x vp8-cpu4: fps against vp8-good-cpu4, same clip and size)"
printf '%-14s %-9s %-9s %8s %8s %9s %7s %11s\n' encoder clip size fps enc_fps kbit/s PSNR-Y "x vp8-cpu4"
for clip in $clips; do
  for size in $sizes; do
    src="$clipdir/$clip-$size.y4m"
    y4m_info "$src"
    frames=$(y4m_frames "$src")
    ref=$(awk -F'\t' -v c="$clip" -v s="$size" '$2 == c && $3 == s && $4 == "vp8-good-cpu4" && $6 > 0 { print $5 / $6 }' "$times" | median)
    for enc in $encoders; do
      fps=$(awk -F'\t' -v c="$clip" -v s="$size" -v e="$enc" '$2 == c && $3 == s && $4 == e && $6 > 0 { printf "%.2f\n", $5 / $6 }' "$times" | median)
      efps=$(awk -F'\t' -v c="$clip" -v s="$size" -v e="$enc" '$2 == c && $3 == s && $4 == e && $7 != "-" { print $7 }' "$times" | median)
      stream="$out/speed-$clip-$size-$enc.$(stream_ext "$enc")"
      read -r psnr _ <<<"$(measure "$stream" "$src" "$frames" "$Y4M_FPS")"
      kbps=$(stream_kbps "$stream" "$frames" "$Y4M_FPS")
      ratio=$(awk -v a="$fps" -v b="$ref" 'BEGIN { if (b == "-" || b <= 0) print "-"; else printf "%.2f", a / b }')
      printf '%-14s %-9s %-9s %8s %8s %9s %7.2f %11s\n' "$enc" "$clip" "$size" "$fps" "$efps" "$kbps" "$psnr" "$ratio"
    done
  done
done

if [ "$memory" = 1 ]; then
  echo
  echo "Table 2: peak resident memory of brisk-vp6-rd, one pass at $rate kbit/s"
  printf '%-7s %-9s %8s %10s %10s\n' clip size frames maxrss_kB elapsed_s
  for size in $sizes; do
    for c in pan pan60; do
      src="$clipdir/$c-$size.y4m"
      if [ ! -r "$src" ]; then
        printf '%-7s %-9s %8s %10s %10s\n' "$c" "$size" - missing -
        continue
      fi
      y4m_info "$src"
      frames=$(y4m_frames "$src")
      /usr/bin/time -v -o "$out/time-$c-$size.txt" "$BRISK_VP6_RD" "$src" "$out/mem-$c-$size.flv" --kbps "$rate" \
        "${extra[@]}" >/dev/null
      rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$out/time-$c-$size.txt")
      el=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): *//p' "$out/time-$c-$size.txt")
      printf '%-7s %-9s %8s %10s %10s\n' "$c" "$size" "$frames" "$rss" "$el"
      rm -f -- "$out/mem-$c-$size.flv"
    done
  done
fi
