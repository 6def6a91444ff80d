#!/usr/bin/env bash
# Whole encodes through brisk-encode beside ffmpeg's flv1 (Sorenson H.263)
# on the same clip, in one run: the 10-second 640x360 pan clip of the VP6
# bench (made here when missing), VP6 at 400 and 800 kbit/s in one and two
# passes, flv1 at the same rates.  Every encoder runs on one thread (the
# plug-in makes no threads of its own; ffmpeg gets -threads 1).  Prints one
# table: encode speed (frames over the whole process's time), the video
# rate reached, and PSNR-Y / SSIM-Y of each decoded file against the source
# with frames paired by index.  Every run stays in OUTDIR (results.tsv and
# the coded files).
#
#   encode-bench.sh [--brisk-encode PATH] [--clip FILE.y4m] CLIPDIR OUTDIR
#
# Needs brisk-encode (built, or given) and ffmpeg.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../vp6/vp6-bench-lib.sh
. "$here/../vp6/vp6-bench-lib.sh"

brisk=${BRISK_ENCODE:-}
clip=""
while [ $# -gt 0 ]; do
  case "$1" in
    --brisk-encode)
      [ $# -ge 2 ] || { echo "encode-bench.sh: --brisk-encode needs a path" >&2; exit 2; }
      brisk=$2; shift 2 ;;
    --clip)
      [ $# -ge 2 ] || { echo "encode-bench.sh: --clip needs a Y4M file" >&2; exit 2; }
      clip=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "encode-bench.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  sed -n '2,15p' "$0" >&2
  exit 2
fi
clipdir=$1
out=$2
if [ -z "$brisk" ]; then
  for candidate in "$here/../../build/release/host/brisk-encode" "$here/../../build/vp6bench/host/brisk-encode"; do
    if [ -x "$candidate" ]; then brisk=$candidate; break; fi
  done
fi
[ -n "$brisk" ] && [ -x "$brisk" ] || { echo "encode-bench.sh: brisk-encode not found (build it, or give --brisk-encode)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "encode-bench.sh: ffmpeg is not installed" >&2; exit 2; }
mkdir -p -- "$out"

# Can brisk-encode encode at all?  A tenth of a second of the pattern.
probe_log="$out/probe.txt"
set +e
"$brisk" --no-audio --duration 0.1 --size 64x64 -q -o "$out/probe.flv" 2>"$probe_log"
probe=$?
set -e
rm -f -- "$out/probe.flv"
if [ "$probe" != 0 ]; then
  echo "encode-bench.sh: brisk-encode failed on the pattern (exit $probe): $(cat "$probe_log")" >&2
  exit 2
fi

if [ -z "$clip" ]; then
  clip="$clipdir/pan-640x360.y4m"
  [ -r "$clip" ] || "$here/../vp6/make-clips.sh" --no-long --sizes 640x360 "$clipdir" >&2
fi
y4m_info "$clip"
frames=$(y4m_frames "$clip")

results="$out/results.tsv"
printf 'encoder\tpasses\ttarget_kbps\tseconds\tfps\tkbps\tpsnr_y\tssim_y\tframes\tdecoder_messages\n' >"$results"
run() {
  local name=$1 passes=$2 rate=$3 file=$4 t0 t1
  shift 4
  t0=$(now)
  "$@" || { echo "encode-bench.sh: $name at $rate kbit/s failed" >&2; return 1; }
  t1=$(now)
  local secs fps kbps m
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  fps=$(awk -v n="$frames" -v s="$secs" 'BEGIN { printf "%.1f", n / s }')
  kbps=$(stream_kbps "$file" "$frames" "$Y4M_FPS")
  m=$(measure "$file" "$clip" "$frames" "$Y4M_FPS")
  read -r psnr ssim decoded msgs <<<"$m"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$passes" "$rate" "$secs" "$fps" "$kbps" "$psnr" "$ssim" \
    "$decoded" "$msgs" >>"$results"
}

for rate in 400 800; do
  for passes in 1 2; do
    f="$out/brisk-vp6-${passes}pass-${rate}k.flv"
    run brisk-vp6 "$passes" "$rate" "$f" "$brisk" "$clip" --video vp6 --kbps "$rate" --passes "$passes" --no-audio -q -o "$f"
  done
  f="$out/ffmpeg-flv1-${rate}k.flv"
  run ffmpeg-flv1 1 "$rate" "$f" ffmpeg -nostdin -hide_banner -v error -y -threads 1 -filter_threads 1 -i "$clip" -an \
    -threads 1 -c:v flv -b:v "${rate}k" -g 60 -f flv "$f"
done

echo "$clip: $Y4M_W x $Y4M_H, $frames frames at $Y4M_FPS fps; one thread each"
column -t -s $'\t' "$results"
