#!/usr/bin/env bash
# Picture quality per bit of brisk-vp6-rd beside ffmpeg's flv1 and libvpx VP8
# on the bench clips (make-clips.sh), every encoder on one thread.
#
#   vp6-quality.sh [options] CLIPDIR OUTDIR
#
#   --quick          640x360 only, the first 90 frames of each clip
#   --two-pass       also brisk-vp6-rd with two passes (brisk-2pass)
#   --efforts        also brisk-vp6-rd at quality 1 and 3 (brisk-q1, brisk-q3)
#   --clips "A B"    clip names (default "pan motion")
#   --sizes "S ..."  sizes (default "640x360 1280x720")
#   --ladder "M ..." rate multipliers for the peers' runs around each target
#                    (default "0.7 1 1.4"; "1" alone disables the equal-rate
#                    table)
#   --no-match       no second round of peer runs at brisk's achieved rate
#   --jobs N         encodes run in parallel (default 4; 1 for clean fps)
#   --rd PATH        the brisk-vp6-rd program (default: $BRISK_VP6_RD, else
#                    build/vp6bench/bench/vp6/brisk-vp6-rd under the checkout)
#   --keep           keep the coded streams in OUTDIR/streams
#   --tables-only    print the tables of an earlier run's OUTDIR/results.tsv
#   -- ARGS          further options for every brisk-vp6-rd run
#
# Rates: 640x360 at 400 and 800 kbit/s, 1280x720 at 400, 800 and 1500.
# "achieved" is the video payload (the coded frames, no container bytes, as
# ffprobe lists the packets) x 8 / (frames / fps), in kbit/s of 1000 bit/s.
# PSNR-Y is ffmpeg's summary figure (from the mean squared error over all
# frames), SSIM-Y the mean over frames; frames are paired by index.
#
# Table 1 lists every run at its target.  Table 2 compares at equal achieved
# rate: each peer's PSNR-Y is interpolated at brisk's achieved rate from its
# runs on the ladder, linearly in log(rate) between the two runs that bracket
# it (marked "~" when brisk's rate lies outside the ladder and the end pair is
# extrapolated, at most 25 % beyond the ladder's ends).  Where brisk's
# achieved rate lies outside 0.8 to 1.25 times the target, a second round
# runs every peer at 0.8, 1 and 1.25 times brisk's achieved rate, so the
# comparison has runs to interpolate between.  OUTDIR/results.tsv holds every
# run (mult = requested rate / target).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=vp6-bench-lib.sh
. "$here/vp6-bench-lib.sh"

quick=0 twopass=0 efforts=0 keep=0 jobs=4 one=0 match=1 tables_only=0
clips="pan motion"
sizes="640x360 1280x720"
ladder="0.7 1 1.4"
rd=${BRISK_VP6_RD:-$here/../../build/vp6bench/bench/vp6/brisk-vp6-rd}
extra=()
usage() { sed -n '2,32p' "$0" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --two-pass) twopass=1; shift ;;
    --efforts) efforts=1; shift ;;
    --keep) keep=1; shift ;;
    --no-match) match=0; shift ;;
    --tables-only) tables_only=1; shift ;;
    --clips) [ $# -ge 2 ] || usage; clips=$2; shift 2 ;;
    --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
    --ladder) [ $# -ge 2 ] || usage; ladder=$2; shift 2 ;;
    --jobs) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]?$ ]] || usage; jobs=$2; shift 2 ;;
    --rd) [ $# -ge 2 ] || usage; rd=$2; shift 2 ;;
    --one) one=1; shift; break ;;  # internal: one line of the job list
    --) shift; extra=("$@"); set --; break ;;
    -h|--help) usage ;;
    -*) echo "vp6-quality.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done

# One encode and its measurement; prints one result line (tab-separated):
# encoder clip size target mult rate achieved psnr ssim fps enc_fps frames decoded msgs json_achieved
run_one() {
  local enc=$1 clip=$2 size=$3 target=$4 mult=$5 src=$6 frames=$7 out=$8
  shift 8
  local rate line elapsed efps json ext stream achieved m psnr ssim decoded msgs fps jach="-"
  rate=$(awk -v t="$target" -v m="$mult" 'BEGIN { printf "%d", t * m + 0.5 }')
  ext=$(stream_ext "$enc")
  stream="$out/streams/$enc-$clip-$size-$target-$mult.$ext"
  y4m_info "$src"
  if ! line=$(run_encoder "$enc" "$src" "$stream" "$rate" "$frames" "$@"); then
    printf '%s\t%s\t%s\t%s\t%s\t%s\tFAILED\t-\t-\t-\t-\t%s\t-\t-\t-\n' "$enc" "$clip" "$size" "$target" "$mult" "$rate" "$frames"
    return 0
  fi
  elapsed=${line%% *}
  line=${line#* }
  efps=${line%% *}
  json=${line#* }
  if [ "$json" != "-" ]; then jach=$(json_field "$json" achieved_kbps); fi
  achieved=$(stream_kbps "$stream" "$frames" "$Y4M_FPS")
  m=$(measure "$stream" "$src" "$frames" "$Y4M_FPS")
  read -r psnr ssim decoded msgs <<<"$m"
  fps=$(awk -v n="$frames" -v e="$elapsed" 'BEGIN { printf "%.1f", (e > 0 ? n / e : 0) }')
  [ "$keep" = 1 ] || rm -f -- "$stream"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$enc" "$clip" "$size" "$target" "$mult" \
    "$rate" "$achieved" "$psnr" "$ssim" "$fps" "$efps" "$frames" "$decoded" "$msgs" "$jach"
}

# --one N OUTDIR: runs line N of OUTDIR/jobs.tsv (tab-separated run_one
# arguments), with the brisk-vp6-rd options kept NUL-separated in
# OUTDIR/brisk-args.
if [ "$one" = 1 ]; then
  [ $# -eq 2 ] || usage
  BRISK_VP6_RD=$rd
  IFS=$'\t' read -r j_enc j_clip j_size j_target j_mult j_src j_frames < <(sed -n "$1p" "$2/jobs.tsv")
  brisk_args=()
  if [[ "$j_enc" == brisk* ]] && [ -s "$2/brisk-args" ]; then mapfile -d '' -t brisk_args <"$2/brisk-args"; fi
  run_one "$j_enc" "$j_clip" "$j_size" "$j_target" "$j_mult" "$j_src" "$j_frames" "$2" "${brisk_args[@]}"
  exit 0
fi

[ $# -eq 2 ] || usage
clipdir=$1 out=$2
results="$out/results.tsv"
if [ "$tables_only" = 0 ]; then
[ -x "$rd" ] || { echo "vp6-quality.sh: $rd is not built (ninja -C build/vp6bench brisk-vp6-rd, or --rd PATH)" >&2; exit 2; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "vp6-quality.sh: needs ffmpeg and ffprobe" >&2; exit 2; }
if [ "$quick" = 1 ]; then sizes="640x360"; fi
mkdir -p -- "$out/streams" "$out/runs"
rd=$(cd "$(dirname "$rd")" && pwd)/$(basename "$rd")

rates_for() {
  case "$1" in
    640x360) echo "400 800" ;;
    1280x720) echo "400 800 1500" ;;
    *) echo "400 800" ;;
  esac
}

# The job list: one line per run, the arguments of run_one.
joblist="$out/jobs.tsv"
: >"$joblist"
brisk_encs="brisk"
[ "$twopass" = 1 ] && brisk_encs="$brisk_encs brisk-2pass"
[ "$efforts" = 1 ] && brisk_encs="$brisk_encs brisk-q1 brisk-q3"
peers="flv1 flv1-rd vp8-good vp8-good-cpu4"
for clip in $clips; do
  for size in $sizes; do
    src="$(cd "$clipdir" && pwd)/$clip-$size.y4m"
    [ -r "$src" ] || { echo "vp6-quality.sh: $src is missing (make-clips.sh $clipdir)" >&2; exit 2; }
    y4m_info "$src"
    frames=$(y4m_frames "$src")
    [ "$quick" = 1 ] && [ "$frames" -gt 90 ] && frames=90
    for target in $(rates_for "$size"); do
      for enc in $brisk_encs; do
        printf '%s\t%s\t%s\t%s\t1\t%s\t%s\n' "$enc" "$clip" "$size" "$target" "$src" "$frames" >>"$joblist"
      done
      for enc in $peers; do
        for mult in $ladder; do
          printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$enc" "$clip" "$size" "$target" "$mult" "$src" "$frames" >>"$joblist"
        done
      done
    done
  done
done

n=$(wc -l <"$joblist")
echo "vp6-quality.sh: $n runs, $jobs at a time; streams and results in $out" >&2
if [ ${#extra[@]} -gt 0 ]; then printf '%s\0' "${extra[@]}" >"$out/brisk-args"; else : >"$out/brisk-args"; fi
keepopt=()
[ "$keep" = 1 ] && keepopt=(--keep)
seq 1 "$n" | xargs -P "$jobs" -I{} bash "$0" --rd "$rd" "${keepopt[@]}" --one {} "$out" >"$out/runs/raw.tsv"

# Second round: the peers at brisk's achieved rate where it strayed far from
# the target.
if [ "$match" = 1 ]; then
  while IFS=$'\t' read -r enc clip size target _ _ achieved _; do
    [ "$enc" = brisk ] || continue
    src="$(cd "$clipdir" && pwd)/$clip-$size.y4m"
    y4m_info "$src"
    frames=$(awk -F'\t' -v c="$clip" -v s="$size" -v t="$target" '$2 == c && $3 == s && $4 == t && $1 == "brisk" { print $12; exit }' "$out/runs/raw.tsv")
    if awk -v a="$achieved" -v t="$target" 'BEGIN { exit !(a != "FAILED" && (a < 0.8 * t || a > 1.25 * t)) }'; then
      for enc2 in $peers; do
        for f in 0.8 1 1.25; do
          printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$enc2" "$clip" "$size" "$target" \
            "$(awk -v a="$achieved" -v t="$target" -v f="$f" 'BEGIN { printf "%.4f", a * f / t }')" "$src" "$frames" >>"$joblist"
        done
      done
    fi
  done <"$out/runs/raw.tsv"
  n2=$(wc -l <"$joblist")
  if [ "$n2" -gt "$n" ]; then
    echo "vp6-quality.sh: $((n2 - n)) more peer runs at brisk's achieved rates" >&2
    seq $((n + 1)) "$n2" | xargs -P "$jobs" -I{} bash "$0" --rd "$rd" "${keepopt[@]}" --one {} "$out" >>"$out/runs/raw.tsv"
  fi
fi
{
  printf 'encoder\tclip\tsize\ttarget\tmult\trate\tachieved\tpsnr_y\tssim_y\tfps\tenc_fps\tframes\tdecoded\tmsgs\tjson_achieved\n'
  sort -t$'\t' -k2,2 -k3,3V -k4,4n -k1,1 -k5,5g "$out/runs/raw.tsv"
} >"$results"
fi
[ -r "$results" ] || { echo "vp6-quality.sh: no $results" >&2; exit 2; }

awk -F'\t' -v ladder="$ladder" '
function lg(x) { return log(x) }
function num(x, d) { return (x ~ /^[0-9.]+$/) ? sprintf("%." d "f", x) : x }
NR == 1 { next }
{
  key = $2 SUBSEP $3 SUBSEP $4
  if ($5 == 1) {
    row[++nrow] = $0
  }
  if ($1 ~ /^brisk/) {
    if ($5 == 1) { bach[$1, key] = $7; bpsnr[$1, key] = $8; if (!($1 in bseen)) { bseen[$1] = 1; bencs[++nb] = $1 } }
  } else if ($7 != "FAILED" && $8 != "nan") {
    np[$1, key]++
    pr[$1, key, np[$1, key]] = $7
    pp[$1, key, np[$1, key]] = $8
  }
  if (!(key in seen)) { seen[key] = 1; keys[++nkeys] = key }
}
# PSNR of peer e at rate r by log-rate linear interpolation over its runs.
function at(e, key, r,    n, i, j, lo, hi, t, xr, xp, tmp) {
  n = np[e, key]
  if (n == 0) return "-"
  for (i = 1; i <= n; i++) { xr[i] = pr[e, key, i]; xp[i] = pp[e, key, i] }
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (xr[j] < xr[i]) {
    tmp = xr[i]; xr[i] = xr[j]; xr[j] = tmp; tmp = xp[i]; xp[i] = xp[j]; xp[j] = tmp }
  if (n == 1) return sprintf("%.2f~", xp[1])
  flag = ""
  lo = 0
  for (i = 1; i < n; i++) if (xr[i] <= r && r <= xr[i + 1]) { lo = i; break }
  if (lo == 0) {
    # Extrapolate a little beyond the ladder, never far, and never from two
    # runs of nearly the same rate (a peer that cannot reach other rates).
    if (r < xr[1] / 1.25 || r > xr[n] * 1.25) return (r < xr[1]) ? "<ladder" : ">ladder"
    flag = "~"; lo = (r < xr[1]) ? 1 : n - 1
    if (xr[lo + 1] < 1.1 * xr[lo]) return (r < xr[1]) ? "<ladder" : ">ladder"
  }
  hi = lo + 1
  if (xr[hi] == xr[lo]) return sprintf("%.2f%s", xp[lo], flag)
  t = (lg(r) - lg(xr[lo])) / (lg(xr[hi]) - lg(xr[lo]))
  return sprintf("%.2f%s", xp[lo] + t * (xp[hi] - xp[lo]), flag)
}
END {
  print ""
  print "Table 1: every encoder at the target rate (fps = frames / whole-process seconds; brisk enc_fps = encode calls only)"
  printf "%-14s %-7s %-9s %6s %9s %7s %8s %8s %8s %7s %5s\n", "encoder", "clip", "size", "target", "achieved", "PSNR-Y", "SSIM-Y", "fps", "enc_fps", "frames", "msgs"
  for (i = 1; i <= nrow; i++) {
    split(row[i], f, "\t")
    printf "%-14s %-7s %-9s %6s %9s %7s %8s %8s %8s %7s %5s\n", f[1], f[2], f[3], f[4], f[7], num(f[8], 2), num(f[9], 4), f[10], f[11], f[13] "/" f[12], f[14]
  }
  print ""
  print "Table 2: PSNR-Y at brisk'"'"'s achieved rate (peers interpolated in log rate over their ladder runs; ~ = extrapolated)"
  printf "%-12s %-7s %-9s %6s %9s %7s | %8s %6s | %8s %6s | %8s %6s | %8s %6s\n", "brisk", "clip", "size", "target", "achieved", "PSNR-Y", "flv1", "d", "flv1-rd", "d", "vp8-good", "d", "vp8-cpu4", "d"
  for (bi = 1; bi <= nb; bi++) for (k = 1; k <= nkeys; k++) {
    key = keys[k]
    be = bencs[bi]
    if (!((be, key) in bach) || bach[be, key] == "FAILED" || bpsnr[be, key] == "nan") continue
    split(key, kk, SUBSEP)
    r = bach[be, key]; b = bpsnr[be, key]
    line = sprintf("%-12s %-7s %-9s %6s %9s %7s", be, kk[1], kk[2], kk[3], r, num(b, 2))
    ne = split("flv1 flv1-rd vp8-good vp8-good-cpu4", es, " ")
    for (e = 1; e <= ne; e++) {
      v = at(es[e], key, r)
      d = "-"
      if (v ~ /^[0-9]/) { vv = v; sub(/~/, "", vv); d = sprintf("%+.2f", b - vv) }
      line = line sprintf(" | %8s %6s", v, d)
    }
    print line
  }
  print ""
  print "d = brisk minus peer (dB).  Goals: d >= +2.5 against flv1, d >= -1.0 against vp8-good."
  print "<ladder / >ladder: brisk'"'"'s rate lies more than 25 % outside the peer'"'"'s runs (widen --ladder), or the peer"
  print "cannot reach it (flv1 has a coarsest quantiser: at 720p on hard clips it stays far above the target)."
  print ""
  print "Table 3: brisk'"'"'s rate against the encoder'"'"'s target (the configured kbit/s x 1024 bit/s)"
  printf "%-12s %-7s %-9s %6s %9s %9s %8s\n", "brisk", "clip", "size", "target", "enc.target", "achieved", "error"
  for (bi = 1; bi <= nb; bi++) for (k = 1; k <= nkeys; k++) {
    key = keys[k]
    be = bencs[bi]
    if (!((be, key) in bach) || bach[be, key] == "FAILED") continue
    split(key, kk, SUBSEP)
    et = kk[3] * 1.024
    printf "%-12s %-7s %-9s %6s %9.1f %9s %+7.2f%%\n", be, kk[1], kk[2], kk[3], et, bach[be, key], (bach[be, key] / et - 1) * 100
  }
}' "$results"
