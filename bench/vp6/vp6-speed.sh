#!/usr/bin/env bash
# Coding speed and memory of brisk-vp6-rd beside libvpx VP8 (-deadline good
# -cpu-used 4) and ffmpeg's flv1 (-mbd rd), every encoder on one thread, runs
# one after another (never in parallel), medians of several runs.
#
#   vp6-speed.sh [options] CLIPDIR OUTDIR
#
#   --runs N         runs per figure (default 5)
#   --rate K         bit rate of every run in kbit/s (default 800)
#   --clip NAME      clip for the speed tables (default motion)
#   --sizes "S ..."  sizes (default "640x360 1280x720")
#   --rd PATH        the brisk-vp6-rd program (as vp6-quality.sh)
#   --no-memory      skip the peak-memory table
#   -- ARGS          further options for every brisk-vp6-rd run
#
# Table 1: frames per second.  "fps" is frames / whole-process seconds
# (reading the Y4M and writing the file included, for every encoder alike);
# brisk's "enc_fps" counts the encoder calls only.
# Table 2: brisk-vp6-rd's effort settings (quality 1 speed, 2 good = the
# default, 3 best; speed level 0 to 2 forced over quality 2): speed, rate
# and PSNR-Y.
# Table 3: peak resident memory (/usr/bin/time -v) of brisk-vp6-rd on the
# 10-second pan and its 60-second sweep (make-clips.sh), one pass.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=vp6-bench-lib.sh
. "$here/vp6-bench-lib.sh"

runs=5 rate=800 clip=motion memory=1
sizes="640x360 1280x720"
rd=${BRISK_VP6_RD:-$here/../../build/vp6bench/bench/vp6/brisk-vp6-rd}
extra=()
usage() { sed -n '2,24p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]?$ ]] || usage; runs=$2; shift 2 ;;
    --rate) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; rate=$2; shift 2 ;;
    --clip) [ $# -ge 2 ] || usage; clip=$2; shift 2 ;;
    --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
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
BRISK_VP6_RD=$(cd "$(dirname "$rd")" && pwd)/$(basename "$rd")
mkdir -p -- "$out"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# speed ENCODER SRC FRAMES [brisk options] -> "fps enc_fps achieved psnr ssim"
speed() {
  local enc=$1 src=$2 frames=$3
  shift 3
  local stream i line elapsed efps fps_list="" efps_list="" m
  stream="$out/speed-$enc.$(stream_ext "$enc")"
  for i in $(seq 1 "$runs"); do
    line=$(run_encoder "$enc" "$src" "$stream" "$rate" "$frames" "$@") || return 1
    elapsed=${line%% *}
    line=${line#* }
    efps=${line%% *}
    fps_list+="$(awk -v n="$frames" -v e="$elapsed" 'BEGIN { printf "%.2f", (e > 0 ? n / e : 0) }')"$'\n'
    [ "$efps" = "-" ] || efps_list+="$efps"$'\n'
  done
  m=$(measure "$stream" "$src" "$frames" "$Y4M_FPS")
  echo "$(printf '%s' "$fps_list" | median) $(printf '%s' "$efps_list" | median) $(stream_kbps "$stream" "$frames" "$Y4M_FPS") $m"
  rm -f -- "$stream"
}

echo "vp6-speed.sh: $runs runs per figure, one at a time, $rate kbit/s" >&2
table1="" table2=""
for size in $sizes; do
  src="$clipdir/$clip-$size.y4m"
  [ -r "$src" ] || { echo "vp6-speed.sh: $src is missing (make-clips.sh $clipdir)" >&2; exit 2; }
  y4m_info "$src"
  frames=$(y4m_frames "$src")
  for enc in brisk vp8-good-cpu4 flv1-rd; do
    if [[ "$enc" == brisk* ]]; then r=$(speed "$enc" "$src" "$frames" "${extra[@]}"); else r=$(speed "$enc" "$src" "$frames"); fi
    read -r fps efps ach psnr ssim _ _ <<<"$r"
    table1+=$(printf '%-14s %-7s %-9s %8s %8s %9s %7.2f' "$enc" "$clip" "$size" "$fps" "$efps" "$ach" "$psnr")$'\n'
  done
  for effort in "quality-1:--quality 1" "quality-2:--quality 2" "quality-3:--quality 3" \
                "speed-level-0:--speed-level 0" "speed-level-1:--speed-level 1" "speed-level-2:--speed-level 2"; do
    name=${effort%%:*}
    read -r -a opts <<<"${effort#*:}"
    r=$(speed brisk "$src" "$frames" "${opts[@]}" "${extra[@]}")
    read -r fps efps ach psnr ssim _ _ <<<"$r"
    table2+=$(printf '%-14s %-7s %-9s %8s %8s %9s %7.2f %8.4f' "$name" "$clip" "$size" "$fps" "$efps" "$ach" "$psnr" "$ssim")$'\n'
  done
done

echo
echo "Table 1: speed at $rate kbit/s, one thread, median of $runs runs (fps: whole process; enc_fps: encoder calls only)"
printf '%-14s %-7s %-9s %8s %8s %9s %7s\n' encoder clip size fps enc_fps achieved PSNR-Y
printf '%s' "$table1"
echo
echo "Table 2: brisk-vp6-rd effort settings at $rate kbit/s (speed level forced over quality 2), median of $runs runs"
printf '%-14s %-7s %-9s %8s %8s %9s %7s %8s\n' setting clip size fps enc_fps achieved PSNR-Y SSIM-Y
printf '%s' "$table2"

if [ "$memory" = 1 ]; then
  echo
  echo "Table 3: peak resident memory of brisk-vp6-rd, one pass at $rate kbit/s"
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
