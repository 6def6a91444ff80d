/*
 * Builds the tool's result as one line of JSON text. RdJsonLine passes a single JsonObject through
 * the Add functions, and their order fixes the order of the keys. Values become JSON text before
 * they are added, through JsonString, Fixed or Number. Rates and buffer times are derived here
 * from the counts and levels in RunReport, mostly those of the last pass.
 */
#include "bench/vp6/vp6_rd_report.h"

#include <cmath>
#include <cstdio>

namespace briskbench {

namespace {

// Returns the text with its quotes. Bytes from 0x80 up pass through unchanged, so UTF-8 file names
// stay as they are.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // The loop variable must be unsigned: where char is signed, a UTF-8 byte would be negative and
  // fall under the c < 0x20 test.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Fixed(double v, int digits) {
  // JSON has no infinity or NaN, so a rate over zero seconds is written as null and the line still
  // parses.
  if (!std::isfinite(v)) return "null";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// A JSON object written key by key, in the order the keys are added.
class JsonObject {
 public:
  // Both key and value are copied in as they are. The value must already be valid JSON, and the
  // key must need no escaping.
  void Add(const char* key, const std::string& value) {
    // text_ starts as "{", so a length above 1 means a member is already there and a comma is due.
    if (text_.size() > 1) text_ += ",";
    text_ += "\"";
    text_ += key;
    text_ += "\":";
    text_ += value;
  }
  void Add(const std::string& key, const std::string& value) { Add(key.c_str(), value); }
  void Number(const char* key, int64_t v) { Add(key, std::to_string(v)); }
  void Number(const std::string& key, int64_t v) { Add(key.c_str(), std::to_string(v)); }
  std::string Close() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

// The frame rate is rateNum / rateDen, so the duration multiplies by rateDen: 300 frames at
// 30000/1001 last 10.01 s.
double SecondsFor(const brisk::Y4MInfo& info, int64_t frames) {
  return double(frames) * double(info.rateDen) / double(info.rateNum);
}

// Uses 1000 bit/s to the kbit: 125000 bytes over 10 s are 100 kbit/s. Zero seconds gives infinity
// or NaN, which Fixed turns into null.
double Kbps(int64_t bytes, double seconds) { return double(bytes) * 8.0 / seconds / 1000.0; }

// The encoder's target rate: the configured kbit/s times 1024 bit/s.
double EncoderTargetKbps(const RunReport& r) { return double(r.config.target_kbps) * 1.024; }

// What was coded, from what, and how.
void AddRun(JsonObject& j, const RunReport& r) {
  const Options& o = r.options;
  j.Add("tool", JsonString("brisk-vp6-rd"));
  j.Add("input", JsonString(o.input));
  j.Add("output", JsonString(o.output));
  j.Number("width", r.info.width);
  j.Number("height", r.info.height);
  j.Add("fps_source", Fixed(r.info.Fps(), 3));
  j.Number("passes", o.passes);
  j.Number("quality", o.quality);
  j.Add("alpha", r.alpha ? "true" : "false");
  // This is the rate from the command line; AddRates and AddLevels take theirs from r.config.
  j.Number("target_kbps", o.kbps);
}

// The rates the last pass achieved against the encoder's target.
void AddRates(JsonObject& j, const RunReport& r) {
  const PassStats& st = r.last;
  const double seconds = SecondsFor(r.info, st.frames);
  const double kbps = Kbps(st.pictureBytes + st.alphaBytes, seconds);
  const double encoderTarget = EncoderTargetKbps(r);
  j.Add("encoder_target_kbps", Fixed(encoderTarget, 3));
  j.Add("achieved_kbps", Fixed(kbps, 3));
  // With target_kbps 500 the encoder aims at 512 kbit/s, so an achieved 500 reports -2.34, not 0.
  j.Add("rate_error_pct", Fixed((kbps / encoderTarget - 1.0) * 100.0, 2));
  j.Add("rate_definition",
        JsonString("VP6 frame bytes (picture + alpha, no FLV tag bytes) x 8 / (frames / fps) / 1000; "
                   "encoder target = target_kbps x 1024 bit/s"));
  if (r.alpha) {
    const double pictureKbps = Kbps(st.pictureBytes, seconds);
    const double alphaKbps = Kbps(st.alphaBytes, seconds);
    j.Add("picture_kbps", Fixed(pictureKbps, 3));
    j.Add("alpha_kbps", Fixed(alphaKbps, 3));
    // Both instances start from the same record, so each has the whole
    // target of its own.
    j.Add("picture_rate_error_pct", Fixed((pictureKbps / encoderTarget - 1.0) * 100.0, 2));
    j.Add("alpha_rate_error_pct", Fixed((alphaKbps / encoderTarget - 1.0) * 100.0, 2));
    j.Number("alpha_dropped_frames", st.alphaDropped);
    j.Number("alpha_key_mismatches", st.alphaKeyMismatch);
  }
  j.Add("tag_payload_kbps", Fixed(Kbps(st.tagBytes, seconds), 3));
}

void AddCounts(JsonObject& j, const PassStats& st) {
  j.Number("frames", st.frames);
  j.Number("coded_frames", st.coded);
  j.Number("dropped_frames", st.dropped);
  j.Number("rate_reduction_skips", st.skipped);
  j.Number("buffer_drops", st.bufferDrops);
  j.Number("key_frames", st.keys);
  j.Number("max_frame_bytes", st.maxFrameBytes);
}

// Buffer levels in seconds of the target rate.
void AddLevels(JsonObject& j, const RunReport& r) {
  const PassStats& st = r.last;
  // Bits per second with the encoder's 1024-bit kilobit, matching EncoderTargetKbps. At
  // target_kbps 500 the rate is 512000, so a level of 256000 reads as 0.5 s.
  const double rate = double(r.config.target_kbps) * 1024.0;
  auto levels = [&](const std::string& p, const LevelTrack& t, bool counts) {
    j.Add(p + "min_s", Fixed(t.min / rate, 3));
    j.Add(p + "max_s", Fixed(t.max / rate, 3));
    j.Add(p + "end_s", Fixed(t.end / rate, 3));
    // The two frame counts are written for the encoder's own levels only; the bench tracks stop
    // here.
    if (!counts) return;
    j.Number(p + "over_limit_frames", t.overLimit);
    j.Number(p + "negative_frames", t.negative);
  };
  levels("buffer_", st.bench, false);
  levels("encoder_buffer_", st.encoder, true);
  j.Add("encoder_buffer_limit_s", Fixed(st.encoderLimit / rate, 3));
  if (r.alpha) {
    levels("alpha_buffer_", st.alphaBench, false);
    levels("alpha_encoder_buffer_", st.alphaEncoder, true);
  }
}

// Coding times, and with two passes each pass's and the statistics file.
void AddTimes(JsonObject& j, const RunReport& r) {
  const Options& o = r.options;
  const PassStats &st = r.last, &pass1 = r.pass1;
  // The first pass's time counts only when two passes were asked for.
  const double encodeSeconds = st.encodeSeconds + pass1.encodeSeconds * (o.passes == 2 ? 1 : 0);
  j.Add("encode_s", Fixed(encodeSeconds, 3));
  // Two passes: the frames of the clip over the time of both passes.
  j.Add("encode_fps", Fixed(encodeSeconds > 0 ? double(st.frames) / encodeSeconds : 0.0, 2));
  if (o.passes != 2) return;
  // With no first-pass frames both keys are left out, so a reader of the line must not rely on
  // them.
  if (pass1.frames > 0) {
    j.Add("pass1_encode_s", Fixed(pass1.encodeSeconds, 3));
    j.Add("pass1_kbps", Fixed(Kbps(pass1.pictureBytes + pass1.alphaBytes, SecondsFor(r.info, pass1.frames)), 3));
  }
  j.Add("pass2_encode_s", Fixed(st.encodeSeconds, 3));
  // A named statistics file takes precedence over keepStats, and the key changes to
  // stats_files_removed when neither applies.
  if (!o.statsFile.empty())
    j.Add("stats_file", JsonString(o.statsFile));
  else if (o.keepStats)
    j.Add("stats_file", JsonString(r.temporaryStats));
  else
    j.Add("stats_files_removed", "true");
}

// The fields of the encoder record that tell how the last pass coded.
std::string ConfigObject(const VP6EncoderConfig& c) {
  // Closed into text of its own, which RdJsonLine adds as a nested object without quotes.
  JsonObject cfg;
  cfg.Number("mode", c.mode);
  cfg.Number("speed_level", c.speed_level);
  cfg.Number("pass_mode", c.pass_mode);
  cfg.Number("frame_rate", c.frame_rate);
  cfg.Number("key_frame_frequency", c.key_frame_frequency);
  cfg.Number("min_key_distance", c.min_key_distance);
  cfg.Number("max_key_distance", c.max_key_distance);
  cfg.Number("key_frame_max_kbit", c.key_frame_max_kbit);
  cfg.Number("profile", c.profile);
  cfg.Number("constrained_buffer", c.constrained_buffer);
  cfg.Number("undershoot_pct", c.undershoot_pct);
  cfg.Number("fixed_quantiser", c.fixed_quantiser);
  cfg.Number("quality", c.quality);
  return cfg.Close();
}

}  // namespace

// The newline is part of the returned string, so the caller need not add one.
std::string RdJsonLine(const RunReport& r) {
  JsonObject j;
  AddRun(j, r);
  AddRates(j, r);
  AddCounts(j, r.last);
  AddLevels(j, r);
  AddTimes(j, r);
  j.Add("config", ConfigObject(r.config));
  return j.Close() + "\n";
}

}  // namespace briskbench
