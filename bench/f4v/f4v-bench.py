#!/usr/bin/env python3
"""Times the F4V writer beside ffmpeg's MP4 muxer on the same samples.

Usage: bench/f4v/f4v-bench.py [--build build/release] [--work DIR] [--runs 7]
                              [--seconds 60] [--size 1280x720]

Prepares (once per work folder) SECONDS of 30 fps H.264 and stereo AAC with
the host's encoders, then runs, interleaved A B A B ...:
  A  brisk-f4v-bench mux: our container, samples handed over as the
     multiplexer does; "moov" reserved before "mdat", tables rewritten in place
  B  ffmpeg -c copy -movflags +faststart: "moov" written after "mdat", then
     the file rewritten to move it to the front
Prints the median wall time, user+system time and bytes written (wchar of
/proc/PID/io, read before the child is reaped) of each, and checks both
outputs with ffprobe.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run(argv):
    """Runs argv; returns (wall seconds, cpu seconds, bytes written)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Wait without reaping, so /proc/PID/io still tells what the child wrote.
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - start
    written = 0
    try:
        with open(f"/proc/{proc.pid}/io") as f:
            for line in f:
                if line.startswith("wchar:"):
                    written = int(line.split()[1])
    except OSError:
        pass
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err}")
    return wall, usage.ru_utime + usage.ru_stime, written


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--work", default="build/release/bench-f4v")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--size", default="1280x720")
    a = ap.parse_args()
    tool = os.path.join(a.build, "bench/f4v/brisk-f4v-bench")
    os.makedirs(a.work, exist_ok=True)
    samples = os.path.join(a.work, "samples.bin")
    if not os.path.exists(samples):
        w, h = a.size.split("x")
        subprocess.run([tool, "prepare", a.work, str(a.seconds), w, h], check=True)
    ours = os.path.join(a.work, "out.f4v")
    peer = os.path.join(a.work, "peer.mp4")
    cmd_a = [tool, "mux", a.work, ours]
    cmd_b = ["ffmpeg", "-v", "error", "-y", "-framerate", "30", "-i", os.path.join(a.work, "source.h264"),
             "-i", os.path.join(a.work, "source.aac"), "-c", "copy", "-movflags", "+faststart", peer]
    results = {"brisk F4V": [], "ffmpeg +faststart": []}
    run(cmd_a), run(cmd_b)  # warm the page cache for both
    for _ in range(a.runs):
        results["brisk F4V"].append(run(cmd_a))
        results["ffmpeg +faststart"].append(run(cmd_b))
    for path in (ours, peer):
        probe = subprocess.run(["ffprobe", "-v", "error", path], capture_output=True, text=True)
        if probe.stderr:
            sys.exit(f"ffprobe complains about {path}: {probe.stderr}")
    print(f"{a.runs} interleaved runs, {a.seconds:g} s of {a.size} H.264 + AAC "
          f"({os.path.getsize(samples) / 1e6:.1f} MB of samples)")
    print(f"{'writer':<20} {'wall median s':>14} {'cpu median s':>13} {'bytes written':>14} {'file bytes':>12}")
    for (name, rows), path in zip(results.items(), (ours, peer)):
        print(f"{name:<20} {statistics.median(r[0] for r in rows):>14.4f} "
              f"{statistics.median(r[1] for r in rows):>13.4f} {rows[0][2]:>14} {os.path.getsize(path):>12}")


if __name__ == "__main__":
    main()
