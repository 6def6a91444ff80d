#!/usr/bin/env bash
# A whole programme through brisk-encode, as a user encodes one: a 1280x720
# source at 30 fps made from the mate-backgrounds photographs (the pan of
# the VP6 bench clips swept back and forth), piped from ffmpeg as Y4M, with
# a tone as WAV beside it, encoded to VP6 + MP3 FLV at 1500 kbit/s.  The same
# pipeline runs for 10 seconds first, as the memory reference.  Prints, for
# both: peak RSS of brisk-encode, the frame count and duration of the file
# (ffprobe's and onMetaData's), where the audio and the video end, and the
# video rate over the whole file against the target (kbit/s as asked, and
# the encoder's own target: the asked rate to the nearest 1024 bit/s), with
# the lowest and highest rate of any whole minute.
#
#   long-run.sh [--brisk-encode PATH] [--minutes N] [--kbps N] OUTDIR
#
# Needs ffmpeg, ffprobe, python3, GNU time (/usr/bin/time) and the
# mate-backgrounds photographs (apt-get install mate-backgrounds time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
brisk=${BRISK_ENCODE:-}
minutes=10
kbps=1500
while [ $# -gt 0 ]; do
  case "$1" in
    --brisk-encode) brisk=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --kbps) kbps=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) echo "long-run.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
out=$1
if [ -z "$brisk" ]; then brisk="$here/../../build/release/host/brisk-encode"; fi
[ -x "$brisk" ] || { echo "long-run.sh: brisk-encode not found (build it, or give --brisk-encode)" >&2; exit 2; }
for tool in ffmpeg ffprobe python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "long-run.sh: $tool is missing" >&2; exit 2; }
done
photo=${BRISK_PHOTO_DIR:-/usr/share/backgrounds/mate/nature}/Dune.jpg
[ -r "$photo" ] || { echo "long-run.sh: $photo is missing (apt-get install mate-backgrounds)" >&2; exit 2; }
mkdir -p -- "$out"

w=1280 h=720 fps=30
# The pan of make-clips.sh, forth and back every 20 seconds.
pan="scale=w='trunc($w*(1.3+0.13*(1-abs(mod(t/10,2)-1)))/2)*2':h=-2:eval=frame,crop=$w:$h:x='(iw-$w)*(0.1+0.8*(1-abs(mod(t/10,2)-1)))':y='(ih-$h)*(0.2+0.3*(1-abs(mod(t/10,2)-1)))',setsar=1,format=yuv420p"

# One encode of `seconds` seconds; prints one result line.
encode() {
  local name=$1 seconds=$2 frames=$(($2 * fps))
  local wav="$out/$name.wav" flv="$out/$name.flv" timing="$out/$name.time"
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" -ac 2 \
    -c:a pcm_s16le "$wav"
  local t0 t1
  t0=$(date +%s.%N)
  ffmpeg -nostdin -v error -loop 1 -framerate $fps -i "$photo" -frames:v $frames -filter_threads 1 \
    -sws_flags bicubic -vf "$pan" -f yuv4mpegpipe - |
    /usr/bin/time -v -o "$timing" "$brisk" - --audio "$wav" --kbps "$kbps" -q -o "$flv"
  t1=$(date +%s.%N)
  local rss
  rss=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$timing")
  local probed
  probed=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames:format=duration \
    -of default=noprint_wrappers=1:nokey=1 "$flv" | tr '\n' ' ')
  python3 - "$flv" "$name" "$seconds" "$frames" "$fps" "$kbps" "$rss" "$t0" "$t1" "$probed" <<'EOF'
import struct, sys
path, name, seconds, frames, fps, kbps, rss, t0, t1, probed = sys.argv[1:]
seconds, frames, fps, kbps = float(seconds), int(frames), float(fps), float(kbps)
d = open(path, 'rb').read()
p = 13
video_bytes = 0
video = []  # timestamps
sizes = []  # VP6 bytes of each picture
audio = []  # (timestamp, sample count)
meta_duration = None
rates = [0, 5512, 11025, 22050, 44100]
while p + 11 <= len(d):
    t = d[p] & 0x1F
    size = int.from_bytes(d[p + 1:p + 4], 'big')
    ts = int.from_bytes(d[p + 4:p + 7], 'big') | (d[p + 7] << 24)
    body = d[p + 11:p + 11 + size]
    if t == 9:
        video.append(ts)
        sizes.append(size - 1)
        video_bytes += size - 1
    elif t == 8:
        # MPEG audio frame header after the sound byte: samples per frame.
        h = body[1:5]
        version = (h[1] >> 3) & 3
        audio.append((ts, 1152 if version == 3 else 576, [44100, 48000, 32000][(h[2] >> 2) & 3] // (1 if version == 3 else 2)))
    elif t == 18 and meta_duration is None and b'duration' in body[:40]:
        i = body.index(b'duration') + 9
        meta_duration = struct.unpack('>d', body[i:i + 8])[0]
    p += 11 + size + 4
video_end = (video[-1] + 1000.0 / fps) / 1000.0
last_ts, samples, rate = audio[-1]
audio_end = last_ts / 1000.0 + samples / rate
reached = video_bytes * 8 / seconds / 1000.0
minutes = {}
for ts, size in zip(video, sizes):
    minutes[ts // 60000] = minutes.get(ts // 60000, 0) + size
whole = [b * 8 / 60 / 1000.0 for m, b in minutes.items() if (m + 1) * 60 <= seconds]
spread = f"{min(whole):.0f}-{max(whole):.0f}" if whole else "-"
nb, fmt = probed.split()
print(f"{name}\t{frames}\t{nb}\t{len(video)}\t{fmt}\t{meta_duration:.3f}\t{video_end:.4f}\t{audio_end:.4f}\t"
      f"{(audio_end - video_end) * 1000:.1f}\t{reached:.1f}\t{(reached / kbps - 1) * 100:+.2f}\t"
      f"{(reached / (round(kbps * 1000 / 1024) * 1.024) - 1) * 100:+.2f}\t{spread}\t{int(rss) / 1024:.1f}\t{float(t1) - float(t0):.1f}")
EOF
}

{
  printf 'run\tframes_pushed\tffprobe_frames\tvideo_tags\tffprobe_s\tonMetaData_s\tvideo_end_s\taudio_end_s\taudio-video_ms\tvideo_kbps\tvs_asked_%%\tvs_encoder_target_%%\tminute_kbps\tpeak_rss_MiB\twall_s\n'
  encode short 10
  encode long $((minutes * 60))
} | tee "$out/results.tsv" | column -t -s $'\t'
