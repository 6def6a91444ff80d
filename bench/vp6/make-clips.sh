#!/usr/bin/env bash
# Makes the VP6 bench clips from the photographs of the mate-backgrounds
# package: real picture content moved by a camera, written as 4:2:0 Y4M.
#
#   make-clips.sh [--force] [--no-long] [--sizes "640x360 1280x720"] OUTDIR
#
#   pan-WxH.y4m     10 s at 30 fps: a slow pan with a slight zoom over one
#                   photograph (Dune: grass against the sea, fine detail)
#   motion-WxH.y4m  10 s at 30 fps: four photographs (LadyBird, Blinds, Wood,
#                   RainDrops with a detail of LadyBird), 2.5 s each, cut hard
#                   from one to the next: a fast pan, a diagonal pan, a fast
#                   zoom, and a slow pan with a second photograph's detail
#                   moving across it
#   handheld-WxH.y4m  the motion clip as a hand-held camera would take it:
#                   light grain that changes from frame to frame and a slow
#                   turn of the camera (from -5 to +5 degrees over the 10 s)
#   pan60-WxH.y4m   60 s at 30 fps: the pan swept back and forth three
#                   times (the same motion per frame as pan), for the
#                   memory check; skipped with --no-long
#
# The clips are deterministic for one ffmpeg build (fixed inputs, fixed
# filter expressions, one filter thread).  Existing clips are kept unless
# --force is given.  Needs ffmpeg.
set -euo pipefail

photos=${BRISK_PHOTO_DIR:-/usr/share/backgrounds/mate/nature}
sizes="640x360 1280x720"
force=0
long=1
while [ $# -gt 0 ]; do
  case "$1" in
    --force) force=1; shift ;;
    --no-long) long=0; shift ;;
    --sizes)
      [ $# -ge 2 ] || { echo "make-clips.sh: --sizes needs a list such as \"640x360 1280x720\"" >&2; exit 2; }
      sizes=$2; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    -*) echo "make-clips.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ]; then
  sed -n '2,25p' "$0" >&2
  exit 2
fi
out=$1

command -v ffmpeg >/dev/null || { echo "make-clips.sh: ffmpeg is not installed" >&2; exit 2; }
for p in LadyBird Dune Blinds Wood RainDrops; do
  if [ ! -r "$photos/$p.jpg" ]; then
    echo "make-clips.sh: $photos/$p.jpg is missing (apt-get install mate-backgrounds)" >&2
    exit 2
  fi
done
for s in $sizes; do
  case "$s" in
    [1-9]*x[1-9]*) ;;
    *) echo "make-clips.sh: bad size \"$s\" (WxH)" >&2; exit 2 ;;
  esac
  w=${s%x*}; h=${s#*x}
  if ! [[ "$w" =~ ^[0-9]+$ && "$h" =~ ^[0-9]+$ ]] || [ $((w % 2)) -ne 0 ] || [ $((h % 2)) -ne 0 ] ||
     [ "$w" -gt 1920 ] || [ "$h" -gt 1200 ]; then
    echo "make-clips.sh: bad size \"$s\" (even width and height, at most 1920x1200)" >&2
    exit 2
  fi
done
mkdir -p -- "$out"

ff=(ffmpeg -nostdin -hide_banner -v error -y -filter_threads 1 -sws_flags bicubic)

# Writes $1 from the remaining ffmpeg arguments through a temporary name, so
# an interrupted run never leaves a clip that looks complete.
make() {
  local dest=$1; shift
  if [ -s "$dest" ] && [ "$force" = 0 ]; then
    echo "kept     $dest"
    return
  fi
  local tmp="$dest.part"
  "${ff[@]}" "$@" -pix_fmt yuv420p -f yuv4mpegpipe "$tmp"
  mv -f -- "$tmp" "$dest"
  echo "made     $dest"
}

# The pan: the photograph scaled to 1.3 times the clip width, growing by a
# tenth over the sweep (a slight zoom in), the window moving across 80 % of
# the free width and 30 % of the free height.  u is the position in the
# sweep (0 to 1).
pan_filter() {
  local w=$1 h=$2 u=$3
  echo "scale=w='trunc($w*(1.3+0.13*($u))/2)*2':h=-2:eval=frame,crop=$w:$h:x='(iw-$w)*(0.1+0.8*($u))':y='(ih-$h)*(0.2+0.3*($u))',setsar=1,format=yuv420p"
}

for s in $sizes; do
  w=${s%x*}; h=${s#*x}

  make "$out/pan-${w}x${h}.y4m" -loop 1 -framerate 30 -i "$photos/Dune.jpg" -frames:v 300 \
    -vf "$(pan_filter "$w" "$h" 't/10')"

  # Four shots of 75 frames; t restarts at 0 in each.
  seg="setsar=1,format=yuv420p,trim=end_frame=75,setpts=N/30/TB"
  make "$out/motion-${w}x${h}.y4m" \
    -loop 1 -framerate 30 -t 3 -i "$photos/LadyBird.jpg" \
    -loop 1 -framerate 30 -t 3 -i "$photos/Blinds.jpg" \
    -loop 1 -framerate 30 -t 3 -i "$photos/Wood.jpg" \
    -loop 1 -framerate 30 -t 3 -i "$photos/RainDrops.jpg" \
    -loop 1 -framerate 30 -t 3 -i "$photos/LadyBird.jpg" \
    -filter_complex "\
[0:v]scale=w=$((w * 2)):h=-2,crop=$w:$h:x='(iw-$w)*t/2.5':y='(ih-$h)/2',$seg[a];\
[1:v]scale=w=$((w * 9 / 5)):h=-2,crop=$w:$h:x='(iw-$w)*0.8*(1-t/2.5)':y='(ih-$h)*t/2.5',$seg[b];\
[2:v]scale=w='trunc($w*(1.2+1.0*t/2.5)/2)*2':h=-2:eval=frame,crop=$w:$h:x='(iw-$w)/2':y='(ih-$h)/2',$seg[c];\
[3:v]scale=w=$((w * 8 / 5)):h=-2,crop=$w:$h:x='(iw-$w)/3':y='(ih-$h)*(1-t/2.5)',$seg[d0];\
[4:v]scale=w=$((w * 2)):h=-2,crop=$((w / 3)):$((h / 3)):x='iw*0.55':y='ih*0.35',$seg[fg];\
[d0][fg]overlay=x='-w+(W+w)*t/2.5':y='(H-h)/2+H/6*sin(2*PI*t)':eof_action=pass,$seg[d];\
[a][b][c][d]concat=n=4:v=1:a=0[v]" \
    -map "[v]" -frames:v 300

  # The motion clip enlarged by a fifth so the turned window never leaves
  # the picture, turned by 0.0006 radians a frame, with temporal grain.
  make "$out/handheld-${w}x${h}.y4m" -i "$out/motion-${w}x${h}.y4m" -frames:v 300 \
    -vf "scale=w=$((w * 6 / 5 / 2 * 2)):h=$((h * 6 / 5 / 2 * 2)),rotate=a='0.0006*n-0.09':ow=$w:oh=$h:bilinear=1,noise=c0s=7:c0f=t+u:c1s=3:c1f=t:c2s=3:c2f=t,setsar=1"

  if [ "$long" = 1 ]; then
    # The same sweep as pan, forth and back three times: 1 - |(t/10 mod 2) - 1|.
    make "$out/pan60-${w}x${h}.y4m" -loop 1 -framerate 30 -i "$photos/Dune.jpg" -frames:v 1800 \
      -vf "$(pan_filter "$w" "$h" '1-abs(mod(t/10,2)-1)')"
  fi
done
