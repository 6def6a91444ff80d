// brisk-vp6-rd's report: what a pass counted and measured, and the one
// JSON line the tool prints at the end of a run.
#pragma once

#include <cstdint>
#include <string>

#include "bench/vp6/vp6_rd_options.h"
#include "host/media/y4m.h"
#include "vp6/encoder/vp6e.h"

namespace briskbench {

// A buffer level over a pass: lowest, highest, last, and how many frames
// left it above a limit or below zero.
struct LevelTrack {
  double min = 0, max = 0, end = 0;
  int64_t overLimit = 0, negative = 0;
  void Start(double level) { min = max = end = level; }
  void Add(double level, double limit) {
    min = std::min(min, level);
    max = std::max(max, level);
    end = level;
    overLimit += level > limit ? 1 : 0;
    negative += level < 0 ? 1 : 0;
  }
};

struct PassStats {
  int64_t frames = 0, coded = 0, dropped = 0, keys = 0;
  // Of the dropped frames: those the frame-rate reduction skips, and those
  // the buffer model drops.
  int64_t skipped = 0, bufferDrops = 0;
  int64_t pictureBytes = 0, alphaBytes = 0, tagBytes = 0;
  int64_t alphaDropped = 0, alphaKeyMismatch = 0;
  int64_t maxFrameBytes = 0;
  double encodeSeconds = 0;
  // The bench's buffer model of each stream: starts at buffer_initial_s of
  // the target rate, gains target / fps each source frame, loses the
  // stream's bits (each stream has the whole target of its own).
  LevelTrack bench, alphaBench;
  // The encoder's own buffer level after each frame it codes or drops, and
  // its maximum level (bits).
  LevelTrack encoder, alphaEncoder;
  double encoderLimit = 0;
};

// What the JSON line reports: the run's options and clip, the record the
// last pass started its encoders with, and the passes' counts.
struct RunReport {
  const Options& options;
  const brisk::Y4MInfo& info;
  bool alpha;
  const VP6EncoderConfig& config;
  const PassStats& last;       // the pass that wrote the file
  const PassStats& pass1;      // two passes: the first (its frames 0 with --second-pass-only)
  std::string temporaryStats;  // two passes without --stats-file: the statistics file made for the run
};

// The JSON line, with its newline.
std::string RdJsonLine(const RunReport& r);

}  // namespace briskbench
