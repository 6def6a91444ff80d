# Shared by vp6-quality.sh and vp6-speed.sh: one encode of a clip by one
# encoder, and the measurement of a coded stream against its source.
# Sourced, not run.  Every encoder runs on one thread.
#
# Encoders (names used in the tables):
#   brisk          brisk-vp6-rd, one pass, its defaults (quality good)
#   brisk-2pass    brisk-vp6-rd --passes 2
#   brisk-q1/q3    brisk-vp6-rd --quality 1 (speed) / 3 (best)
#   flv1           ffmpeg -c:v flv (Sorenson H.263)
#   flv1-rd        ffmpeg -c:v flv -mbd rd
#   vp8-good       ffmpeg -c:v libvpx -deadline good
#   vp8-good-cpu4  ffmpeg -c:v libvpx -deadline good -cpu-used 4
#   vp8-good-cpu1  ffmpeg -c:v libvpx -deadline good -cpu-used 1
# The peers get the same key-frame distance as brisk-vp6-rd's automatic one
# (two seconds) and a target bit rate (-b:v), nothing else.

# Header fields of a Y4M file: sets Y4M_W, Y4M_H, Y4M_FPS (num/den as "N/D").
y4m_info() {
  local header
  header=$(head -c 512 -- "$1" | head -n 1 | tr -d '\r') || return 1
  case "$header" in YUV4MPEG2\ *) ;; *) echo "$1: not a Y4M file" >&2; return 1 ;; esac
  Y4M_W=$(sed -n 's/.* W\([0-9]*\).*/\1/p' <<<"$header")
  Y4M_H=$(sed -n 's/.* H\([0-9]*\).*/\1/p' <<<"$header")
  local f
  f=$(sed -n 's/.* F\([0-9]*:[0-9]*\).*/\1/p' <<<"$header")
  if [ -z "$Y4M_W" ] || [ -z "$Y4M_H" ] || [ -z "$f" ]; then
    echo "$1: the Y4M header lacks W, H or F" >&2
    return 1
  fi
  Y4M_FPS="${f%:*}/${f#*:}"
}

# Number of frames of a Y4M file (from its size; all frame headers are the
# plain "FRAME\n" that ffmpeg writes).
y4m_frames() {
  local bytes header_len frame
  bytes=$(stat -c %s -- "$1")
  header_len=$(($(head -c 512 -- "$1" | head -n 1 | wc -c)))
  frame=$((Y4M_W * Y4M_H + 2 * ((Y4M_W + 1) / 2) * ((Y4M_H + 1) / 2) + 6))
  echo $(((bytes - header_len) / frame))
}

# A field of brisk-vp6-rd's JSON line (numbers and literals only).
json_field() {
  sed -n "s/.*\"$2\":\([^,}]*\).*/\1/p" <<<"$1" | head -n 1
}

now() { date +%s.%N; }

# The file extension of an encoder's output.
stream_ext() {
  case "$1" in
    brisk*|flv1*) echo flv ;;
    vp8*) echo ivf ;;
    *) return 1 ;;
  esac
}

# run_encoder ENCODER IN.y4m OUT RATE_KBPS FRAMES [extra brisk-vp6-rd options...]
# Prints "ELAPSED_S ENCODE_FPS JSON_OR_-" ; ENCODE_FPS is brisk-vp6-rd's
# encode-only figure (frames / seconds inside the encoder), "-" for ffmpeg,
# whose figure is the whole process.  Needs BRISK_VP6_RD (the program).
run_encoder() {
  local enc=$1 in=$2 out=$3 rate=$4 frames=$5
  shift 5
  local gop=60 t0 t1 json="-" efps="-" rc=0
  # -threads before -i is the reader's, after it the encoder's.
  local ff=(ffmpeg -nostdin -hide_banner -v error -y -threads 1 -filter_threads 1 -i "$in" -frames:v "$frames" -an -threads 1)
  t0=$(now)
  case "$enc" in
    brisk) json=$("$BRISK_VP6_RD" "$in" "$out" --kbps "$rate" --frames "$frames" "$@") || rc=$? ;;
    brisk-2pass) json=$("$BRISK_VP6_RD" "$in" "$out" --kbps "$rate" --frames "$frames" --passes 2 "$@") || rc=$? ;;
    brisk-q1) json=$("$BRISK_VP6_RD" "$in" "$out" --kbps "$rate" --frames "$frames" --quality 1 "$@") || rc=$? ;;
    brisk-q3) json=$("$BRISK_VP6_RD" "$in" "$out" --kbps "$rate" --frames "$frames" --quality 3 "$@") || rc=$? ;;
    flv1) "${ff[@]}" -c:v flv -b:v "${rate}k" -g "$gop" -f flv "$out" || rc=$? ;;
    flv1-rd) "${ff[@]}" -c:v flv -mbd rd -b:v "${rate}k" -g "$gop" -f flv "$out" || rc=$? ;;
    vp8-good) "${ff[@]}" -c:v libvpx -deadline good -b:v "${rate}k" -g "$gop" -f ivf "$out" || rc=$? ;;
    vp8-good-cpu4) "${ff[@]}" -c:v libvpx -deadline good -cpu-used 4 -b:v "${rate}k" -g "$gop" -f ivf "$out" || rc=$? ;;
    vp8-good-cpu1) "${ff[@]}" -c:v libvpx -deadline good -cpu-used 1 -b:v "${rate}k" -g "$gop" -f ivf "$out" || rc=$? ;;
    *) echo "unknown encoder $enc" >&2; return 2 ;;
  esac
  t1=$(now)
  if [ "$rc" != 0 ]; then
    echo "$enc failed on $in at $rate kbit/s (exit $rc)" >&2
    return 1
  fi
  if [ "$json" != "-" ]; then efps=$(json_field "$json" encode_fps); fi
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') $efps $json"
}

# Video payload rate of a coded stream in kbit/s: the bytes of its video
# packets as ffprobe reports them, x 8 / (frames / fps).
stream_kbps() {
  local file=$1 frames=$2 fps=$3 bytes
  bytes=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 -- "$file" |
    awk -F, '{ s += $1 } END { printf "%d", s }')
  awk -v b="$bytes" -v n="$frames" -v f="$fps" 'BEGIN { split(f, r, "/"); printf "%.1f\n", b * 8 / (n * r[2] / r[1]) / 1000 }'
}

# measure STREAM SOURCE.y4m FRAMES FPS
# Prints "PSNR_Y SSIM_Y DECODED_FRAMES DECODER_MESSAGES".  The decode check
# runs ffmpeg at -v error: any line it prints is a decoder message.  PSNR-Y
# is ffmpeg's summary figure (from the mean squared error over all frames);
# SSIM-Y the mean over frames.  Frames are paired by index (settb/setpts on
# both); a stream with fewer frames than the source (dropped frames) is
# first brought to the source rate by ffmpeg's fps filter, so each source
# frame meets the frame a player would show at its time.
measure() {
  local stream=$1 src=$2 frames=$3 fps=$4 tmp decoded msgs hold="" log psnr ssim tb
  tb="${fps#*/}/${fps%/*}"
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/vp6-measure.XXXXXX")
  ffmpeg -nostdin -hide_banner -v error -threads 1 -i "$stream" -map 0:v:0 -f framecrc - \
    >"$tmp/crc" 2>"$tmp/msgs" || true
  decoded=$(grep -vc '^#' "$tmp/crc" || true)
  msgs=$(wc -l <"$tmp/msgs")
  if [ "$decoded" -lt "$frames" ]; then hold="fps=$fps:start_time=0:round=near,"; fi
  log="$tmp/log"
  ffmpeg -nostdin -hide_banner -v info -filter_threads 2 -filter_complex_threads 2 -threads 1 -i "$stream" -i "$src" -lavfi "\
[0:v]${hold}format=yuv420p,settb=$tb,setpts=N,split[d1][d2];\
[1:v]trim=end_frame=$frames,settb=$tb,setpts=N,split[r1][r2];\
[d1][r1]psnr=shortest=1[p];[d2][r2]ssim=shortest=1[s]" \
    -map "[p]" -f null - -map "[s]" -f null - >"$log" 2>&1 || true
  psnr=$(sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' "$log" | tail -n 1)
  ssim=$(sed -n 's/.*SSIM Y:\([0-9.]*\).*/\1/p' "$log" | tail -n 1)
  rm -rf -- "$tmp"
  echo "${psnr:-nan} ${ssim:-nan} $decoded $msgs"
}
