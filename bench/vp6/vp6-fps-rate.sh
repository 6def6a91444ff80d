#!/usr/bin/env bash
# One-pass rate of brisk-vp6-rd on sources of the common frame rates: the
# pan of make-clips.sh (10 s) made at 23.976, 25, 29.97, 30 and 59.94 fps,
# coded at each bit rate, the achieved rate against the asked one and
# against the encoder's own target (target_kbps x 1024 bit/s).  The "truncated" rows
# code the same clip with the record's frame rate cut to whole frames per
# second (--set frame_rate=N), as the configuration mapping once did.
#
#   vp6-fps-rate.sh [--size WxH] [--rates "400 800"] [--rd PATH] OUTDIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
photos=${BRISK_PHOTO_DIR:-/usr/share/backgrounds/mate/nature}
size=640x360
rates="400 800"
rd=${BRISK_VP6_RD:-$here/../../build/vp6bench/bench/vp6/brisk-vp6-rd}
usage() { sed -n '2,10p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --size) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || usage; size=$2; shift 2 ;;
    --rates) [ $# -ge 2 ] || usage; rates=$2; shift 2 ;;
    --rd) [ $# -ge 2 ] || usage; rd=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "vp6-fps-rate.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
out=$1
[ -x "$rd" ] || { echo "vp6-fps-rate.sh: $rd is not built (or --rd PATH)" >&2; exit 2; }
[ -r "$photos/Dune.jpg" ] || { echo "vp6-fps-rate.sh: $photos/Dune.jpg is missing (apt-get install mate-backgrounds)" >&2; exit 2; }
for r in $rates; do [[ "$r" =~ ^[1-9][0-9]*$ ]] || usage; done
mkdir -p -- "$out"
w=${size%x*} h=${size#*x}

field() { sed -n "s/.*\"$2\":\([^,}]*\).*/\1/p" <<<"$1" | head -n 1; }

printf '%-8s %6s %-10s %9s %9s %9s %9s\n' fps kbit/s record achieved "err_asked%" target "err_target%"
for fps in 24000/1001 25/1 30000/1001 30/1 60000/1001; do
  n=${fps%/*} d=${fps#*/}
  frames=$(((10 * n + d / 2) / d))
  name=$(awk -v n="$n" -v d="$d" 'BEGIN { printf "%.3f", n / d }')
  clip="$out/pan-$size-$name.y4m"
  if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -hide_banner -v error -y -filter_threads 1 -sws_flags bicubic -loop 1 -framerate "$fps" \
      -i "$photos/Dune.jpg" -frames:v "$frames" \
      -vf "scale=w='trunc($w*(1.3+0.13*(t/10))/2)*2':h=-2:eval=frame,crop=$w:$h:x='(iw-$w)*(0.1+0.8*(t/10))':y='(ih-$h)*(0.2+0.3*(t/10))',setsar=1,format=yuv420p" \
      -pix_fmt yuv420p -f yuv4mpegpipe "$clip.part"
    mv -f -- "$clip.part" "$clip"
  fi
  whole=$((n / d))
  for kbps in $rates; do
    for how in nearest truncated; do
      opts=()
      if [ "$how" = truncated ]; then
        [ $((n % d)) -ne 0 ] || continue
        opts=(--set "frame_rate=$whole")
      fi
      json=$("$rd" "$clip" "$out/out.flv" --kbps "$kbps" "${opts[@]}")
      achieved=$(field "$json" achieved_kbps)
      target=$(field "$json" encoder_target_kbps)
      record=$(field "$json" frame_rate)
      awk -v f="$name" -v k="$kbps" -v how="$how" -v rec="$record" -v a="$achieved" -v t="$target" 'BEGIN {
        printf "%-8s %6d %-10s %9.1f %+9.2f %9.1f %+9.2f\n", f, k, how " " rec, a, (a / k - 1) * 100, t, (a / t - 1) * 100 }'
    done
  done
done
rm -f -- "$out/out.flv"
