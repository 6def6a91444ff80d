#include "bench/vp6/vp6_rd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "flvcore/amf.h"
#include "flvcore/destination.h"
#include "flvcore/flv_packet.h"
#include "flvcore/muxer.h"
#include "flvcore/video_codec_vp6.h"
#include "flvcore/video_stream.h"
#include "host/media/y4m.h"
#include "platform/foundation/output_file.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "settings/encoder_settings.h"
#include "vp6/encoder/vp6e.h"
#include "vp6/encoder/vp6e_internal.h"

namespace briskbench {

namespace {

using brisk::FileIdentity;
using brisk::OutputFile;
using brisk::Y4MInfo;
using brisk::Y4MReader;

constexpr char kUsage[] =
    "usage: brisk-vp6-rd IN.y4m OUT.flv --kbps N [options]\n"
    "  --kbps N             video bit rate in kbit/s (1000 bit/s), 1 to 100000 (required)\n"
    "  --passes 1|2         one pass (default) or two passes\n"
    "  --alpha A.y4m        VP6 with alpha: the alpha stream from this Y4M's luma plane\n"
    "  --alpha-bgra A.bgra  VP6 with alpha: the alpha stream from byte 3 of each BGRA pixel\n"
    "                       (raw frames of width x height x 4 bytes)\n"
    "  --quality 1|2|3      speed, good (default), best\n"
    "  --key-distance N     frames between key frames, 0 = automatic (2 x frame rate, default)\n"
    "  --vbr                variable bit rate (default: constant, as the codec settings start)\n"
    "  --undershoot P       undershoot percentage, 0 to 100 (default 90)\n"
    "  --variability P      two passes: bit-rate variability, 0 to 100 (default 80)\n"
    "  --max-rate-pct P     two passes: maximum bit rate in % of the target (default 120)\n"
    "  --min-rate-pct P     two passes: minimum bit rate in % of the target (default 80)\n"
    "  --simple-profile     the simple profile (no loop filter, Huffman tokens allowed)\n"
    "  --fixed-q N          fixed quantiser index 0 to 63 instead of rate control\n"
    "  --speed-level N      the encoder's speed level (overrides what the mode derives)\n"
    "  --set FIELD=VALUE    sets one integer field of the encoder record after the mapping\n"
    "                       (--set list shows the names)\n"
    "  --frames N           code only the first N frames\n"
    "  --picture-size       hand the encoder the picture at its own size instead of\n"
    "                       planes padded to whole macroblocks as the FLV core does\n"
    "  --stats-dir DIR      folder of the first-pass statistics files (default: the\n"
    "                       temporary folder)\n"
    "  --keep-stats         leave the statistics files in place (their names are printed)\n"
    "  --stats-file PATH    two passes: this statistics file (PATH, PATH.sst; the alpha's\n"
    "                       PATH.alpha and PATH.alpha.sst) instead of a temporary one; kept\n"
    "  --second-pass-only   two passes: only the second pass, reading --stats-file\n"
    "  --frame-log FILE     one CSV line per frame: pass,frame,bytes,key,alpha_bytes,alpha_key,\n"
    "                       q, mode_bytes (modes and vectors coded alone), target_bits,\n"
    "                       golden (the frame refreshed the golden frame), inter_error,\n"
    "                       intra_error, buffer_bits, m0..m9 (macroblocks per mode)\n"
    "Prints one JSON line.  Exit codes: 0 ok, 2 bad usage or input (a refused option, clip,\n"
    "frame rate or statistics file), 1 encode or output failure.  A failed run leaves an\n"
    "earlier OUT.flv or frame log as it was: both are written under temporary names and\n"
    "put in place at the end; a device or FIFO is written as it is.\n";

// Integer fields of the encoder record that --set may change.
struct ConfigField {
  const char* name;
  int32_t VP6EncoderConfig::*field;
};
const ConfigField kConfigFields[] = {
    {"target_kbps", &VP6EncoderConfig::target_kbps},
    {"frame_rate", &VP6EncoderConfig::frame_rate},
    {"key_frame_frequency", &VP6EncoderConfig::key_frame_frequency},
    {"key_frame_max_kbit", &VP6EncoderConfig::key_frame_max_kbit},
    {"quality", &VP6EncoderConfig::quality},
    {"allow_rate_reduction", &VP6EncoderConfig::allow_rate_reduction},
    {"speed_level", &VP6EncoderConfig::speed_level},
    {"auto_key_frames", &VP6EncoderConfig::auto_key_frames},
    {"key_frame_threshold", &VP6EncoderConfig::key_frame_threshold},
    {"min_key_distance", &VP6EncoderConfig::min_key_distance},
    {"max_key_distance", &VP6EncoderConfig::max_key_distance},
    {"prefilter_level", &VP6EncoderConfig::prefilter_level},
    {"resampling_auto", &VP6EncoderConfig::resampling_auto},
    {"fixed_quantiser", &VP6EncoderConfig::fixed_quantiser},
    {"buffer_initial_s", &VP6EncoderConfig::buffer_initial_s},
    {"buffer_optimal_s", &VP6EncoderConfig::buffer_optimal_s},
    {"buffer_drop_pct", &VP6EncoderConfig::buffer_drop_pct},
    {"buffer_resize_down_pct", &VP6EncoderConfig::buffer_resize_down_pct},
    {"buffer_resize_up_pct", &VP6EncoderConfig::buffer_resize_up_pct},
    {"mode_decision_level", &VP6EncoderConfig::mode_decision_level},
    {"fixed_scan_order", &VP6EncoderConfig::fixed_scan_order},
    {"profile", &VP6EncoderConfig::profile},
    {"disable_golden_boost", &VP6EncoderConfig::disable_golden_boost},
    {"max_q_offset", &VP6EncoderConfig::max_q_offset},
    {"undershoot_pct", &VP6EncoderConfig::undershoot_pct},
    {"peak_rate_pct", &VP6EncoderConfig::peak_rate_pct},
    {"buffer_max_s", &VP6EncoderConfig::buffer_max_s},
    {"two_pass_vbr", &VP6EncoderConfig::two_pass_vbr},
    {"variability_pct", &VP6EncoderConfig::variability_pct},
    {"max_rate_pct", &VP6EncoderConfig::max_rate_pct},
    {"min_rate_pct", &VP6EncoderConfig::min_rate_pct},
    {"mode", &VP6EncoderConfig::mode},
    {"constrained_buffer", &VP6EncoderConfig::constrained_buffer},
    {"sensitivity_index", &VP6EncoderConfig::sensitivity_index},
};

struct Override {
  int32_t VP6EncoderConfig::*field;
  int32_t value;
};

struct Options {
  std::string input, output;
  int64_t kbps = -1;
  int32_t passes = 1;
  std::string alphaY4M, alphaBGRA;
  int32_t quality = 2;
  int32_t keyDistance = 0;
  bool vbr = false;
  int32_t undershoot = 90;
  int32_t variability = 80;
  int32_t maxRatePct = 120;
  int32_t minRatePct = 80;
  bool simpleProfile = false;
  int32_t fixedQ = -1;
  std::vector<Override> overrides;
  int64_t maxFrames = -1;
  bool pictureSize = false;
  std::string statsDir;
  bool keepStats = false;
  std::string statsFile;
  bool secondPassOnly = false;
  std::string frameLog;
};

class Messages {
 public:
  explicit Messages(std::FILE* err) : err_(err) {}
  int Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    std::va_list args;
    va_start(args, format);
    Print("", format, args);
    va_end(args);
    return code;
  }
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::va_list args;
    va_start(args, format);
    Print("note: ", format, args);
    va_end(args);
  }
  std::FILE* Stream() const { return err_; }

 private:
  void Print(const char* kind, const char* format, std::va_list args) __attribute__((format(printf, 3, 0))) {
    std::fprintf(err_, "brisk-vp6-rd: %s", kind);
    std::vfprintf(err_, format, args);
    std::fputc('\n', err_);
  }

  std::FILE* err_;
};

// What a negative encoder result means, for the messages.
const char* ResultText(int32_t r) {
  switch (r) {
    case VP6E_ERR_NULL: return "a required pointer is null";
    case VP6E_ERR_HANDLE: return "no instance";
    case VP6E_ERR_SIZE: return "picture or frame size refused";
    case VP6E_ERR_OUTPUT: return "the frame does not fit the output buffer";
    case VP6E_ERR_MEMORY: return "out of memory";
    case VP6E_ERR_PARAM: return "a configuration or control value refused";
    case VP6E_ERR_FAILED: return "the instance failed earlier";
    case VP6E_ERR_STATS: return "statistics file not writable, or missing, malformed or too short";
    default: return r == 0 ? "refused" : "unknown result";
  }
}

void Appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string* out, const char* format, ...) {
  char b[512];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(b, sizeof b, format, args);
  va_end(args);
  if (n > 0) out->append(b, size_t(std::min<int>(n, int(sizeof b) - 1)));
}

bool ParseInt(const char* text, int64_t lo, int64_t hi, int64_t* value) {
  if (!text || !*text) return false;
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (!*p) return false;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > int64_t(1) << 40) return false;
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// 0 ok; a usage failure prints its message and returns kRdBadInput.
int ParseOptions(int argc, const char* const* argv, Options* o, Messages& m, bool* listFields) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto number = [&](int64_t lo, int64_t hi, int64_t* out) -> bool {
      const char* v = nullptr;
      return value(&v) && ParseInt(v, lo, hi, out);
    };
    int64_t n = 0;
    const char* text = nullptr;
    if (a == "--kbps") {
      if (!number(1, 100000, &o->kbps)) return m.Fail(kRdBadInput, "--kbps needs a number from 1 to 100000");
    } else if (a == "--passes") {
      if (!number(1, 2, &n)) return m.Fail(kRdBadInput, "--passes needs 1 or 2");
      o->passes = int32_t(n);
    } else if (a == "--alpha") {
      if (!value(&text)) return m.Fail(kRdBadInput, "--alpha needs a file");
      o->alphaY4M = text;
    } else if (a == "--alpha-bgra") {
      if (!value(&text)) return m.Fail(kRdBadInput, "--alpha-bgra needs a file");
      o->alphaBGRA = text;
    } else if (a == "--quality") {
      if (!number(1, 3, &n)) return m.Fail(kRdBadInput, "--quality needs 1 (speed), 2 (good) or 3 (best)");
      o->quality = int32_t(n);
    } else if (a == "--key-distance") {
      if (!number(0, 9999, &n)) return m.Fail(kRdBadInput, "--key-distance needs 0 (automatic) to 9999");
      o->keyDistance = int32_t(n);
    } else if (a == "--vbr") {
      o->vbr = true;
    } else if (a == "--undershoot") {
      if (!number(0, 100, &n)) return m.Fail(kRdBadInput, "--undershoot needs 0 to 100");
      o->undershoot = int32_t(n);
    } else if (a == "--variability") {
      if (!number(0, 100, &n)) return m.Fail(kRdBadInput, "--variability needs 0 to 100");
      o->variability = int32_t(n);
    } else if (a == "--max-rate-pct") {
      if (!number(100, 400, &n)) return m.Fail(kRdBadInput, "--max-rate-pct needs 100 to 400");
      o->maxRatePct = int32_t(n);
    } else if (a == "--min-rate-pct") {
      if (!number(25, 100, &n)) return m.Fail(kRdBadInput, "--min-rate-pct needs 25 to 100");
      o->minRatePct = int32_t(n);
    } else if (a == "--simple-profile") {
      o->simpleProfile = true;
    } else if (a == "--fixed-q") {
      if (!number(0, 63, &n)) return m.Fail(kRdBadInput, "--fixed-q needs a quantiser index from 0 to 63");
      o->fixedQ = int32_t(n);
    } else if (a == "--speed-level") {
      if (!number(0, 2, &n)) return m.Fail(kRdBadInput, "--speed-level needs 0 to 2");
      o->overrides.push_back({&VP6EncoderConfig::speed_level, int32_t(n)});
    } else if (a == "--set") {
      if (!value(&text)) return m.Fail(kRdBadInput, "--set needs FIELD=VALUE (--set list names them)");
      const std::string s = text;
      if (s == "list") {
        *listFields = true;
        continue;
      }
      const size_t eq = s.find('=');
      const ConfigField* f = nullptr;
      for (const ConfigField& c : kConfigFields)
        if (eq != std::string::npos && s.compare(0, eq, c.name) == 0 && std::strlen(c.name) == eq) f = &c;
      if (!f) return m.Fail(kRdBadInput, "--set: unknown field in \"%s\" (--set list names them)", text);
      if (!ParseInt(s.c_str() + eq + 1, INT32_MIN, INT32_MAX, &n))
        return m.Fail(kRdBadInput, "--set: \"%s\" needs a 32-bit integer value", text);
      o->overrides.push_back({f->field, int32_t(n)});
    } else if (a == "--frames") {
      if (!number(1, int64_t(1) << 31, &o->maxFrames)) return m.Fail(kRdBadInput, "--frames needs a positive number");
    } else if (a == "--picture-size") {
      o->pictureSize = true;
    } else if (a == "--stats-dir") {
      if (!value(&text) || !*text) return m.Fail(kRdBadInput, "--stats-dir needs a folder");
      o->statsDir = text;
    } else if (a == "--keep-stats") {
      o->keepStats = true;
    } else if (a == "--stats-file") {
      if (!value(&text) || !*text) return m.Fail(kRdBadInput, "--stats-file needs a path");
      o->statsFile = text;
    } else if (a == "--second-pass-only") {
      o->secondPassOnly = true;
    } else if (a == "--frame-log") {
      if (!value(&text) || !*text) return m.Fail(kRdBadInput, "--frame-log needs a file");
      o->frameLog = text;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, m.Stream());
      return kRdBadInput;
    } else if (a.size() > 1 && a[0] == '-') {
      return m.Fail(kRdBadInput, "unknown option %s (see --help)", a.c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (*listFields) return kRdOk;
  if (positional.size() != 2) {
    std::fputs(kUsage, m.Stream());
    return kRdBadInput;
  }
  o->input = positional[0];
  o->output = positional[1];
  if (o->kbps < 0) return m.Fail(kRdBadInput, "--kbps is required");
  if ((!o->statsFile.empty() || o->secondPassOnly) && o->passes != 2)
    return m.Fail(kRdBadInput, "--stats-file and --second-pass-only need --passes 2");
  if (o->secondPassOnly && o->statsFile.empty())
    return m.Fail(kRdBadInput, "--second-pass-only needs --stats-file");
  if (!o->alphaY4M.empty() && !o->alphaBGRA.empty())
    return m.Fail(kRdBadInput, "--alpha and --alpha-bgra exclude each other");
  return kRdOk;
}

// The alpha stream's source: a Y4M's luma plane or a BGRA file's alpha bytes.
class AlphaSource {
 public:
  bool Open(const Options& o, const Y4MInfo& picture, std::string* error) {
    width_ = picture.width;
    height_ = picture.height;
    if (!o.alphaY4M.empty()) {
      y4m_ = std::make_unique<Y4MReader>();
      if (!y4m_->Open(o.alphaY4M, o.passes == 2)) return Set(error, y4m_->Error());
      identity_ = y4m_->Identity();
      if (y4m_->Info().width != width_ || y4m_->Info().height != height_)
        return Set(error, o.alphaY4M + ": " + std::to_string(y4m_->Info().width) + "x" +
                              std::to_string(y4m_->Info().height) + " does not match the picture's " +
                              std::to_string(width_) + "x" + std::to_string(height_));
      return true;
    }
    path_ = o.alphaBGRA;
    // The frame count comes from the size: a regular file only.
    const int fd = brisk::OpenForReading(path_, true, false, error);
    if (fd < 0) return false;
    identity_ = FileIdentity::OfDescriptor(fd);
    file_ = fdopen(fd, "rb");
    if (!file_) {
      close(fd);
      return Set(error, path_ + ": cannot open: " + std::strerror(errno));
    }
    if (fseeko(file_, 0, SEEK_END) != 0) return Set(error, path_ + ": cannot seek");
    const int64_t bytes = int64_t(ftello(file_));
    const int64_t frame = int64_t(width_) * height_ * 4;
    if (bytes <= 0 || bytes % frame != 0)
      return Set(error, path_ + ": " + std::to_string(bytes) + " bytes is not a whole number of " +
                            std::to_string(width_) + "x" + std::to_string(height_) + " BGRA frames (" +
                            std::to_string(frame) + " bytes each)");
    bgraFrames_ = bytes / frame;
    bgra_.resize(size_t(frame));
    return Rewind(error);
  }
  ~AlphaSource() {
    if (file_) std::fclose(file_);
  }
  const FileIdentity& Identity() const { return identity_; }
  bool Rewind(std::string* error) {
    frames_ = 0;
    if (y4m_) return y4m_->Rewind() || Set(error, y4m_->Error());
    return fseeko(file_, 0, SEEK_SET) == 0 || Set(error, path_ + ": cannot seek");
  }
  // The next alpha plane into plane (width x height).  False at the end or
  // on a damaged frame, with error set.
  bool Next(std::vector<uint8_t>& plane, std::string* error) {
    if (y4m_) {
      const int r = y4m_->Next(plane, u_, v_);
      if (r < 0) return Set(error, y4m_->Error());
      if (r == 0) return Set(error, "the alpha clip has fewer frames than the picture");
      return true;
    }
    if (frames_ >= bgraFrames_) return Set(error, path_ + ": fewer BGRA frames than the picture has");
    if (std::fread(bgra_.data(), 1, bgra_.size(), file_) != bgra_.size())
      return Set(error, path_ + ": read failed");
    plane.resize(size_t(width_) * size_t(height_));
    FLVVideoCodecVP6::ExtractAlphaPlane(width_, height_, bgra_.data(), plane.data(), width_ * 4, width_);
    ++frames_;
    return true;
  }

 private:
  static bool Set(std::string* error, const std::string& message) {
    *error = message;
    return false;
  }
  int32_t width_ = 0, height_ = 0;
  std::unique_ptr<Y4MReader> y4m_;
  std::vector<uint8_t> u_, v_;
  std::string path_;
  std::FILE* file_ = nullptr;
  FileIdentity identity_;
  int64_t bgraFrames_ = 0, frames_ = 0;
  std::vector<uint8_t> bgra_;
};

// The statistics files of a two-pass run: the picture's name is reserved in
// the folder through the platform's unique-name function; the encoder adds
// ".sst", the alpha instance has its own pair.  Removed when the run ends.
class StatsFiles {
 public:
  bool Create(const std::string& folder) {
    const std::u16string dir =
        folder.empty() ? Quarry::PathUtilities::RookGetTempFolder() : Quarry::StringUtils::VUTF8ToUTF16(folder.c_str());
    const std::u16string name = Quarry::PathUtilities::GetAutoFileName(dir, u"brisk-vp6-rd-", u".fpf");
    if (name.empty()) return false;
    picture_ = Quarry::StringUtils::VUTF16ToUTF8(name);
    return true;
  }
  ~StatsFiles() {
    if (keep_ || picture_.empty()) return;
    const std::string alpha = FLVCore::AlphaStatsPath(picture_);
    for (const std::string& p : {picture_, picture_ + ".sst", alpha, alpha + ".sst"}) std::remove(p.c_str());
  }
  void Keep() { keep_ = true; }
  const std::string& Picture() const { return picture_; }

 private:
  std::string picture_;
  bool keep_ = false;
};

struct Planes {
  std::vector<uint8_t> y, u, v;
};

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

std::string JsonString(const std::string& s) {
  std::string out = "\"";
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
  if (!std::isfinite(v)) return "null";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// The FLV core's byte sink over the run's output file, which keeps the
// first write error with its errno.
class OutputDestination final : public FLVCore::Destination {
 public:
  explicit OutputDestination(OutputFile& file) : file_(file) {}
  FLVCore::Status Write(uint32_t length, const void* bytes) override {
    if (length == 0) return FLVCore::kOk;
    if (!file_.Write(bytes, length)) return file_.ErrorNumber() == ENOSPC ? FLVCore::kDiskFull : FLVCore::kShortWrite;
    position_ += length;
    return FLVCore::kOk;
  }
  uint8_t GetUserFlag() const override { return 1; }

 private:
  OutputFile& file_;
};

// The FLV file of the run: header, onMetaData, one VP6 tag per coded frame.
class FlvOutput {
 public:
  explicit FlvOutput(OutputFile& file) : destination_(file) {}
  FLVCore::Status Open(const Y4MInfo& info, const Options& o, bool alpha, double seconds) {
    FLVCore::Status s = muxer_.SetDestination(&destination_);
    if (s != FLVCore::kOk) return s;
    muxer_.BeginFile();
    muxer_.SetHasVideo(true);
    if ((s = muxer_.WriteHeader()) != FLVCore::kOk) return s;
    FLVCore::AMFWriter w;
    w.PutU8(FLVCore::kAmfString);
    w.PutString("onMetaData", FLVCore::kAmfString);
    const int32_t array = w.BeginEcmaArray();
    w.PutNumberProperty("duration", seconds);
    w.PutNumberProperty("width", info.width);
    w.PutNumberProperty("height", info.height);
    w.PutNumberProperty("videodatarate", double(o.kbps));
    w.PutNumberProperty("framerate", info.Fps());
    w.PutNumberProperty("videocodecid", alpha ? kFLVCodecVP6Alpha : kFLVCodecVP6);
    w.PutBooleanProperty("canSeekToEnd", true);
    w.EndEcmaArray(array, 7);
    if (w.Failed()) return FLVCore::kOutOfMemory;
    FLVPacketPtr meta(CreateFLVScriptTag(w.Data(), w.Length(), 0, true));
    if (!meta) return FLVCore::kOutOfMemory;
    return muxer_.QueuePacket(std::move(meta), true);
  }
  FLVCore::Status Add(FLVPacketPtr packet) { return muxer_.QueuePacket(std::move(packet), true); }
  // Every queued tag into the file (which the run then finishes and commits).
  FLVCore::Status Flush() { return muxer_.Flush(); }

 private:
  OutputDestination destination_;
  FLVCore::Muxer muxer_;
};

// A frame's FLV time in milliseconds, rounded to nearest, in 64-bit
// integers: frame x 1000 x den / num as whole milliseconds per frame plus
// the remainder's share.  With a rate the FLV core takes (at most 65536 s a
// frame), neither product leaves 64 bits for any 32-bit frame number.
int64_t FrameTimeMs(int64_t frame, int64_t num, int64_t den) {
  const int64_t perFrame = 1000 * den;
  return frame * (perFrame / num) + (frame * (perFrame % num) + num / 2) / num;
}

class Run {
 public:
  Run(const Options& o, Messages& m) : o_(o), m_(m) {}

  // What the encoder decided for the frame just coded, for the frame log:
  // its quantiser, the bytes its modes and vectors take when coded alone
  // with the models the frame used, its target and its mode counts.
  void WriteFrameDetails(VP6EncoderInstance* e, int32_t size, const uint8_t* frame) {
    if (size <= 0) {
      Appendf(&logLine_, "-1,0,%d,0,0,0,%lld,0,0,0,0,0,0,0,0,0,0\n", e->rc.frame_target,
              (long long)e->rc.buffer_level);
      return;
    }
    const int32_t q = (frame[0] >> 1) & 63;
    const bool inter = (frame[0] & 0x80) != 0;
    uint32_t modeBytes = 0;
    if (inter) {
      // The mode writer codes into the first-partition encoder: give it a
      // scratch one and put everything it touches back afterwards.
      const VP6BoolEncoder saved = e->bool1;
      const VP6MotionVector nearest[2] = {e->nearest_mv[0], e->nearest_mv[1]};
      const VP6MotionVector near[2] = {e->near_mv[0], e->near_mv[1]};
      const int32_t index[2] = {e->nearest_index[0], e->nearest_index[1]};
      const uint32_t previous = e->previous_coded_mode;
      std::vector<uint8_t> scratch(size_t(e->mb_total) * 64 + 64);
      vp6e_bool_start(&e->bool1, scratch.data(), uint32_t(scratch.size()));
      e->previous_coded_mode = 0;
      for (int32_t row = 0; row < e->mb_rows; ++row)
        for (int32_t col = 0; col < e->mb_cols; ++col) vp6e_write_mb_mode(e, row, col);
      vp6e_bool_stop(&e->bool1);
      modeBytes = e->bool1.pos;
      e->bool1 = saved;
      for (int k = 0; k < 2; ++k) {
        e->nearest_mv[k] = nearest[k];
        e->near_mv[k] = near[k];
        e->nearest_index[k] = index[k];
      }
      e->previous_coded_mode = previous;
    }
    const bool golden = !inter || e->golden_countdown + 1 == e->golden_interval;
    Appendf(&logLine_, "%d,%u,%d,%d,%u,%u,%lld", q, modeBytes, e->rc.frame_target, golden ? 1 : 0,
            e->previous_inter_error, e->previous_intra_error, (long long)e->rc.buffer_level);
    for (int m = 0; m < 10; ++m) Appendf(&logLine_, ",%u", inter ? e->decision.mode_count[m] : 0u);
    logLine_ += '\n';
  }

  int Execute(std::FILE* out) {
    // Everything that can be checked is checked before any output is
    // opened; the outputs are then written under temporary names, so a run
    // that fails later still leaves every earlier file as it was.
    if (!picture_.Open(o_.input, o_.passes == 2)) return m_.Fail(kRdBadInput, "%s", picture_.Error().c_str());
    info_ = picture_.Info();
    if (info_.width > VP6E_MAX_DIMENSION || info_.height > VP6E_MAX_DIMENSION)
      return m_.Fail(kRdBadInput, "%s: %dx%d is larger than the encoder codes (%d x %d at most)",
                     o_.input.c_str(), info_.width, info_.height, VP6E_MAX_DIMENSION, VP6E_MAX_DIMENSION);
    if (!info_.Is420())
      return m_.Fail(kRdBadInput, "%s: chroma \"C%s\" is not coded: only 4:2:0", o_.input.c_str(),
                     info_.chroma.c_str());
    rate16_ = double(info_.rateNum) * 65536.0 / double(info_.rateDen);
    if (!FLVCore::IsKnownSourceRate(rate16_))
      return m_.Fail(kRdBadInput,
                     "%s: frame rate %lld:%lld (%.6g frames per second) is outside what the FLV core takes "
                     "(1/65536 to below 32768 frames per second)",
                     o_.input.c_str(), (long long)info_.rateNum, (long long)info_.rateDen, info_.Fps());
    inputs_.push_back(picture_.Identity());
    alpha_ = !o_.alphaY4M.empty() || !o_.alphaBGRA.empty();
    std::string error;
    if (alpha_) {
      if (!alphaSource_.Open(o_, info_, &error)) return m_.Fail(kRdBadInput, "%s", error.c_str());
      inputs_.push_back(alphaSource_.Identity());
    }
    codedW_ = RoundUp16(info_.width);
    codedH_ = RoundUp16(info_.height);
    BuildSettings();
    if (o_.passes == 2 && !o_.statsFile.empty()) {
      settings_.firstPassFile = o_.statsFile;
    } else if (o_.passes == 2) {
      if (!stats_.Create(o_.statsDir))
        return m_.Fail(kRdEncodeFailure, "cannot create a statistics file in %s",
                       o_.statsDir.empty() ? "the temporary folder" : o_.statsDir.c_str());
      if (o_.keepStats) stats_.Keep();
      settings_.firstPassFile = stats_.Picture();
    }
    // The configuration of every pass, --set included, as the encoder will
    // judge it.
    for (int32_t pass = o_.passes == 2 && !o_.secondPassOnly ? 1 : o_.passes; pass <= o_.passes; ++pass)
      if (int r = CheckConfig(pass); r != kRdOk) return r;
    if (int r = CheckStatisticsFiles(); r != kRdOk) return r;

    OutputFile::Rules rules;
    rules.inputs = inputs_;
    if (!o_.frameLog.empty()) {
      rules.what = "frame log";
      if (!log_.Open(o_.frameLog, rules)) return m_.Fail(kRdBadInput, "%s", log_.Error().c_str());
      logLine_ = "pass,frame,bytes,key,alpha_bytes,alpha_key,q,mode_bytes,target_bits,golden,inter_error,"
                 "intra_error,buffer_bits,m0,m1,m2,m3,m4,m5,m6,m7,m8,m9\n";
    }
    rules.what = "output";
    if (!output_.Open(o_.output, rules)) return m_.Fail(kRdBadInput, "%s", output_.Error().c_str());
    if (log_.IsOpen() && output_.SameFileAs(log_))
      return m_.Fail(kRdBadInput, "%s: the frame log and the output are one file", o_.output.c_str());

    int r = kRdOk;
    if (o_.passes == 2 && !o_.secondPassOnly) {
      r = EncodePass(1, nullptr, &pass1_);
      if (r != kRdOk) return r;
      if (!picture_.Rewind()) return m_.Fail(kRdBadInput, "%s", picture_.Error().c_str());
      if (alpha_ && !alphaSource_.Rewind(&error)) return m_.Fail(kRdBadInput, "%s", error.c_str());
    }
    FlvOutput flv(output_);
    PassStats& last = o_.passes == 2 ? pass2_ : pass1_;
    r = EncodePass(o_.passes, &flv, &last);
    if (r != kRdOk) return r;
    if (FLVCore::Status s = flv.Flush(); s != FLVCore::kOk) return OutputFailure(output_, s);
    if (log_.IsOpen() && !FlushLog()) return OutputFailure(log_, FLVCore::kOk);
    // Both files whole on disk before either is put in place.
    if (!output_.Finish()) return OutputFailure(output_, FLVCore::kOk);
    if (log_.IsOpen() && !log_.Finish()) return OutputFailure(log_, FLVCore::kOk);
    if (!output_.Commit()) return OutputFailure(output_, FLVCore::kOk);
    if (log_.IsOpen() && !log_.Commit()) return OutputFailure(log_, FLVCore::kOk);
    PrintJson(out, last);
    return kRdOk;
  }

 private:
  // A write failure, with the system's own words for it.
  int OutputFailure(const OutputFile& f, FLVCore::Status s) {
    if (f.Failed()) return m_.Fail(kRdEncodeFailure, "%s", f.Error().c_str());
    return m_.Fail(kRdEncodeFailure, "%s: writing failed (status 0x%08x)", f.Path().c_str(), uint32_t(s));
  }

  bool FlushLog() {
    const bool ok = log_.Write(logLine_);
    logLine_.clear();
    return ok;
  }

  // The configuration a pass would start its encoders with, checked by
  // the encoder's own rules before anything is opened.
  int CheckConfig(int32_t pass) {
    VP6EncoderConfig picture, alpha;
    if (int r = FillConfig(pass, &picture, &alpha); r != kRdOk) return r;
    VP6ConfigRefusal why{};
    if (vp6e_check_config(&picture, &why) != VP6E_OK) {
      if (!why.field) return m_.Fail(kRdBadInput, "the encoder refuses the configuration");
      return m_.Fail(kRdBadInput, "the encoder refuses %s = %d (it takes %d to %d)%s", why.field, why.value, why.lo,
                     why.hi, o_.overrides.empty() ? "" : "; see the --set values");
    }
    // The pass the record would code must be the pass the run is in: a
    // --set that turns a one-pass run into a first or second pass would
    // read or write statistics files the run never named.
    int32_t mode = picture.pass_mode;
    if (mode == VP6E_DERIVE) mode = picture.mode == 3 ? 1 : picture.mode >= 4 && picture.mode <= 5 ? 2 : 0;
    const int32_t want = o_.passes == 2 ? pass : 0;
    if (mode != want)
      return m_.Fail(kRdBadInput, "--set: mode %d and pass_mode %d make pass %d of the encoder, but this run codes %s",
                     picture.mode, picture.pass_mode, mode,
                     want == 0 ? "one pass" : want == 1 ? "a first pass" : "a second pass");
    return kRdOk;
  }

  // Statistics files named on the command line: never one of the run's
  // other files, regular files only, and for --second-pass-only whole files
  // of this picture, checked before anything is opened.
  int CheckStatisticsFiles() {
    if (o_.passes != 2 || o_.statsFile.empty()) return kRdOk;
    const std::string alpha = FLVCore::AlphaStatsPath(o_.statsFile);
    std::vector<std::string> paths = {o_.statsFile, o_.statsFile + ".sst"};
    if (alpha_) {
      paths.push_back(alpha);
      paths.push_back(alpha + ".sst");
    }
    const FileIdentity output = FileIdentity::OfPath(o_.output), log = FileIdentity::OfPath(o_.frameLog);
    for (const std::string& p : paths) {
      const FileIdentity id = FileIdentity::OfPath(p);
      bool clash = p == o_.output || p == o_.frameLog || id.SameAs(output) || id.SameAs(log);
      for (const FileIdentity& in : inputs_) clash = clash || id.SameAs(in);
      if (clash) return m_.Fail(kRdBadInput, "%s: the statistics file is one of the run's other files", p.c_str());
      struct stat st;
      if (stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return m_.Fail(kRdBadInput, "%s: is %s; statistics files must be regular files", p.c_str(),
                       brisk::DescribeFileType(st.st_mode));
    }
    if (!o_.secondPassOnly) return kRdOk;
    VP6EncoderConfig picture, alphaConfig;
    if (int r = FillConfig(2, &picture, &alphaConfig); r != kRdOk) return r;
    for (const VP6EncoderConfig* c : {&picture, &alphaConfig}) {
      if (c == &alphaConfig && !alpha_) break;
      VP6StatsCheck check{};
      if (vp6e_check_stats(c, &check) == VP6E_OK) continue;
      if (check.line > 0)
        return m_.Fail(kRdBadInput, "%s: line %d: %s", check.file, check.line, check.message);
      return m_.Fail(kRdBadInput, "%s: %s", check.file[0] ? check.file : c->stats_file, check.message);
    }
    return kRdOk;
  }

  // What the frame count will be, for onMetaData's duration: the header
  // gives no count, so the pass-one count, the --frames bound or the file
  // size.
  int64_t FrameCountHint() const {
    if (pass1_.frames > 0) return pass1_.frames;
    int64_t n = std::max<int64_t>(picture_.FrameCountHint(), 0);
    if (o_.maxFrames > 0) n = std::min(n, o_.maxFrames);
    return n;
  }
  double SecondsFor(int64_t frames) const { return double(frames) * double(info_.rateDen) / double(info_.rateNum); }

  void BuildSettings() {
    settings_.encodeVideo = true;
    settings_.videoCodec = kVideoCodecVP6;
    settings_.encodeAlpha = alpha_;
    rate16_ = double(info_.rateNum) * 65536.0 / double(info_.rateDen);
    settings_.frameRate = uint32_t(rate16_);
    // Automatic key-frame distance as the engine derives it: twice the rate.
    settings_.keyFrameDistance = o_.keyDistance;
    if (settings_.keyFrameDistance == 0) {
      settings_.keyFrameDistance = int32_t(double(float(settings_.frameRate) / 65536.0f) * 2.0);
      if (settings_.keyFrameDistance == 0) settings_.keyFrameDistance = 1;
    }
    settings_.videoDataRate = uint32_t(o_.kbps * 1000);
    settings_.simpleProfile = o_.simpleProfile;
    settings_.undershootPercent = o_.undershoot;
    settings_.quality = o_.quality;
    settings_.minBitratePercent = o_.minRatePct;
    settings_.maxBitratePercent = o_.maxRatePct;
    settings_.bitrateVariability = o_.variability;
    settings_.bitrateMode = o_.vbr ? 0 : 1;
    settings_.passCount = o_.passes;
  }

  // The record the FLV core's wrapper would start the instances with, plus
  // the bench's own overrides.
  int FillConfig(int32_t pass, VP6EncoderConfig* picture, VP6EncoderConfig* alpha) {
    FLVCore::VideoStream stream;
    stream.width = info_.width;
    stream.height = info_.height;
    stream.sourceRate = rate16_;
    stream.timeScale = int32_t(info_.rateNum);
    stream.settings = settings_;
    stream.pass = pass;
    if (FLVVideoCodecVP6::FillConfig(stream, picture) != FLVCore::kOk)
      return m_.Fail(kRdBadInput, "the statistics path does not fit the encoder's record");
    if (o_.fixedQ >= 0) {
      picture->fixed_quantiser = 1;
      picture->quality = 63 - o_.fixedQ;
    }
    for (const Override& ov : o_.overrides) picture->*ov.field = ov.value;
    *alpha = *picture;
    if (o_.passes == 2) {
      const std::string path = FLVCore::AlphaStatsPath(settings_.firstPassFile);
      if (path.size() >= sizeof alpha->stats_file)
        return m_.Fail(kRdBadInput, "the statistics path does not fit the encoder's record");
      std::memcpy(alpha->stats_file, path.c_str(), path.size() + 1);
    }
    return kRdOk;
  }

  void LoadPicture(const Planes& src, Planes& dst, VP6InputImage* image, bool alphaPlane) {
    const int32_t w = info_.width, h = info_.height;
    if (o_.pictureSize) {
      dst.y = src.y;
      dst.u = alphaPlane ? std::vector<uint8_t>(src.u.size(), 0) : src.u;
      dst.v = alphaPlane ? std::vector<uint8_t>(src.v.size(), 0) : src.v;
      const int32_t cw = info_.ChromaWidth(), ch = info_.ChromaHeight();
      *image = VP6InputImage{w, h, w, cw, ch, cw, dst.y.data(), dst.u.data(), dst.v.data()};
      return;
    }
    // The FLV core's planes: whole macroblocks, the margin left at luma 0 and
    // chroma 128 (the alpha picture's chroma at 0).
    const int32_t cw = codedW_, ch = codedH_;
    if (dst.y.size() != size_t(cw) * ch) {
      dst.y.assign(size_t(cw) * ch, 0);
      dst.u.assign(size_t(cw / 2) * (ch / 2), alphaPlane ? 0 : 128);
      dst.v.assign(size_t(cw / 2) * (ch / 2), alphaPlane ? 0 : 128);
    }
    for (int32_t r = 0; r < h; ++r) std::memcpy(&dst.y[size_t(r) * cw], &src.y[size_t(r) * w], size_t(w));
    if (!alphaPlane) {
      const int32_t sw = info_.ChromaWidth(), sh = info_.ChromaHeight();
      for (int32_t r = 0; r < sh; ++r) {
        std::memcpy(&dst.u[size_t(r) * (cw / 2)], &src.u[size_t(r) * sw], size_t(sw));
        std::memcpy(&dst.v[size_t(r) * (cw / 2)], &src.v[size_t(r) * sw], size_t(sw));
      }
    }
    *image = VP6InputImage{cw, ch, cw, cw / 2, ch / 2, cw / 2, dst.y.data(), dst.u.data(), dst.v.data()};
  }

  int EncodePass(int32_t pass, FlvOutput* flv, PassStats* st) {
    VP6EncoderConfig pictureConfig, alphaConfig;
    if (int r = FillConfig(pass, &pictureConfig, &alphaConfig); r != kRdOk) return r;
    if (pass == o_.passes) config_ = pictureConfig;
    vp6e_global_init();
    VP6EncoderInstance* picture = nullptr;
    VP6EncoderInstance* alpha = nullptr;
    struct Stopper {
      VP6EncoderInstance** a;
      VP6EncoderInstance** b;
      ~Stopper() {
        vp6e_stop_encoder(a);
        vp6e_stop_encoder(b);
      }
    } stopper{&picture, &alpha};
    if (int32_t r = vp6e_start_encoder(&picture, &pictureConfig); r != 1 || !picture) {
      if (r == VP6E_ERR_STATS && pass == 1)
        return m_.Fail(kRdEncodeFailure, "%s: the first pass cannot create its statistics files there",
                       pictureConfig.stats_file);
      return m_.Fail(kRdEncodeFailure, "the encoder refused to start (pass %d): %s (%d)", pass, ResultText(r), r);
    }
    if (alpha_) {
      if (int32_t r = vp6e_start_encoder(&alpha, &alphaConfig); r != 1 || !alpha)
        return m_.Fail(kRdEncodeFailure, "the alpha encoder refused to start (pass %d): %s (%d)", pass,
                       ResultText(r), r);
      // The picture decides key frames and drops; the alpha stream follows,
      // as the FLV core sets it up.
      if (int32_t r = vp6e_control(alpha, VP6E_CTRL_FOLLOW, 1); r != 0)
        return m_.Fail(kRdEncodeFailure, "the alpha encoder refused to follow the picture (%d)", r);
    }
    // The file starts once its encoders have taken their configuration and
    // statistics.
    if (flv)
      if (FLVCore::Status s = flv->Open(info_, o_, alpha_, SecondsFor(FrameCountHint())); s != FLVCore::kOk)
        return OutputFailure(output_, s);

    const uint32_t capacity = vp6e_frame_capacity(codedW_, codedH_);
    std::vector<uint8_t> buffer(size_t(FLVVideoCodecVP6::OutputBufferSize(codedW_, codedH_, alpha_)));
    const double target = double(pictureConfig.target_kbps) * 1024.0;
    const double perFrame = target * double(info_.rateDen) / double(info_.rateNum);
    double level = double(pictureConfig.buffer_initial_s) * target, alphaLevel = level;
    // No limit of the bench's own: a level above the start is a stream that
    // spent less than its rate.
    const double noLimit = std::numeric_limits<double>::infinity();
    st->bench.Start(level);
    st->alphaBench.Start(level);
    st->encoder.Start(double(picture->rc.buffer_level));
    if (alpha) st->alphaEncoder.Start(double(alpha->rc.buffer_level));
    st->encoderLimit = double(picture->rc.buffer_maximum);
    Planes src, pic, alphaSrc, alphaPic;
    std::string error;
    using Clock = std::chrono::steady_clock;
    for (int64_t i = 0; o_.maxFrames < 0 || i < o_.maxFrames; ++i) {
      const int r = picture_.Next(src.y, src.u, src.v);
      if (r < 0) return m_.Fail(kRdBadInput, "%s", picture_.Error().c_str());
      if (r == 0) break;
      VP6InputImage image{}, alphaImage{};
      LoadPicture(src, pic, &image, false);
      if (alpha_) {
        if (!alphaSource_.Next(alphaSrc.y, &error)) return m_.Fail(kRdBadInput, "%s", error.c_str());
        LoadPicture(alphaSrc, alphaPic, &alphaImage, true);
      }
      ++st->frames;
      const size_t offset = alpha_ ? 3 : 0;
      int32_t key = 0, alphaKey = 0, alphaSize = 0;
      // A frame call with the frame-rate reduction's countdown running codes
      // nothing and leaves every level as it is.
      const bool skip = picture->rc.drop_countdown != 0;
      const auto t0 = Clock::now();
      const int32_t size = vp6e_compress_frame(picture, &image, buffer.data() + offset, capacity, &key);
      if (size > 0 && alpha_) {
        // The picture decides key frames and drops; the alpha follows.
        if (key) vp6e_control(alpha, VP6E_CTRL_FORCE_KEY, 0);
        alphaSize = vp6e_compress_frame(alpha, &alphaImage, buffer.data() + 3 + size, capacity, &alphaKey);
      }
      st->encodeSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      // A second pass that runs out of statistics lines: the clip has more
      // frames than the first pass coded.
      if (pass == 2 && (size == VP6E_ERR_STATS || alphaSize == VP6E_ERR_STATS))
        return m_.Fail(kRdBadInput, "pass 2, frame %lld: %s holds only %d frame records: the clip has more frames "
                       "than the first pass coded", (long long)i + 1, settings_.firstPassFile.c_str(),
                       int(picture->tp.frames_in_file));
      if (pass == 1 && (size == VP6E_ERR_STATS || alphaSize == VP6E_ERR_STATS))
        return StatisticsWriteFailure(size == VP6E_ERR_STATS ? picture : alpha, i + 1);
      if (size < 0)
        return m_.Fail(kRdEncodeFailure, "pass %d, frame %lld: the encoder failed: %s (%d)", pass, (long long)i + 1,
                       ResultText(size), size);
      if (alphaSize < 0)
        return m_.Fail(kRdEncodeFailure, "pass %d, frame %lld: the alpha encoder failed: %s (%d)", pass,
                       (long long)i + 1, ResultText(alphaSize), alphaSize);
      if (log_.IsOpen()) {
        Appendf(&logLine_, "%d,%lld,%d,%d,%d,%d,", pass, (long long)i + 1, size, key, alphaSize, alphaKey);
        WriteFrameDetails(picture, size, buffer.data() + offset);
        if (logLine_.size() >= 65536 && !FlushLog()) return OutputFailure(log_, FLVCore::kOk);
      }
      level += perFrame - 8.0 * double(size);
      alphaLevel += perFrame - 8.0 * double(alphaSize);
      st->bench.Add(level, noLimit);
      if (alpha_) st->alphaBench.Add(alphaLevel, noLimit);
      if (!skip) {
        st->encoder.Add(double(picture->rc.buffer_level), st->encoderLimit);
        if (alpha_ && size > 0) st->alphaEncoder.Add(double(alpha->rc.buffer_level), double(alpha->rc.buffer_maximum));
      }
      if (size == 0) {
        ++st->dropped;  // a dropped frame leaves no tag, as in the FLV core
        ++(skip ? st->skipped : st->bufferDrops);
        continue;
      }
      ++st->coded;
      if (key) ++st->keys;
      st->pictureBytes += size;
      st->maxFrameBytes = std::max<int64_t>(st->maxFrameBytes, size);
      if (alpha_) {
        st->alphaBytes += alphaSize;
        if (alphaSize == 0) ++st->alphaDropped;
        if ((alphaKey != 0) != (key != 0)) ++st->alphaKeyMismatch;
        buffer[0] = uint8_t(size >> 16);
        buffer[1] = uint8_t(size >> 8);
        buffer[2] = uint8_t(size);
      }
      const int32_t payload = int32_t(offset) + size + alphaSize;
      st->tagBytes += payload;
      if (flv) {
        const int64_t ts = FrameTimeMs(i, info_.rateNum, info_.rateDen);
        if (ts > INT32_MAX)
          return m_.Fail(kRdBadInput, "frame %lld: its time (%lld ms) is past the last an FLV tag can carry "
                         "(%d ms, 24.8 days)", (long long)i + 1, (long long)ts, INT32_MAX);
        FLVPacketPtr p(CreateFLVVideoTag(3, key != 0, buffer.data(), payload, int32_t(ts), info_.width,
                                         info_.height, alpha_, true));
        if (!p) return m_.Fail(kRdEncodeFailure, "out of memory");
        if (FLVCore::Status s = flv->Add(std::move(p)); s != FLVCore::kOk) return OutputFailure(output_, s);
      }
    }
    if (st->frames == 0) return m_.Fail(kRdBadInput, "%s: no frames", o_.input.c_str());
    // A second pass may end before the statistics do (a host can end a pass
    // early): taken, but said.
    if (pass == 2 && picture->tp.frames_remaining > 0)
      m_.Note("%s holds %d frame records; the second pass read %d of them", settings_.firstPassFile.c_str(),
              int(picture->tp.frames_in_file), int(picture->tp.frames_in_file - picture->tp.frames_remaining));
    // Stopping finishes the first pass's statistics: its result counts.
    const std::string pictureStats = picture->tp.summary_path, alphaStats = alpha ? alpha->tp.summary_path : "";
    const int32_t pictureErrno = picture->tp.error_number, alphaErrno = alpha ? alpha->tp.error_number : 0;
    const int32_t stopPicture = vp6e_stop_encoder(&picture);
    const int32_t stopAlpha = vp6e_stop_encoder(&alpha);
    if (stopPicture == VP6E_ERR_STATS || stopAlpha == VP6E_ERR_STATS) {
      const bool p = stopPicture == VP6E_ERR_STATS;
      const int32_t e = p ? pictureErrno : alphaErrno;
      return m_.Fail(kRdEncodeFailure, "%s: writing the first pass's summary failed%s%s",
                     (p ? pictureStats : alphaStats).c_str(), e ? ": " : "", e ? std::strerror(e) : "");
    }
    if (stopPicture != 1 || stopAlpha != 1)
      return m_.Fail(kRdEncodeFailure, "pass %d: stopping the encoder failed (%d, %d)", pass, stopPicture, stopAlpha);
    return kRdOk;
  }

  // A first pass whose statistics lines could not be written, with the
  // system's reason.
  int StatisticsWriteFailure(const VP6EncoderInstance* e, int64_t frame) {
    const int32_t error = e->tp.error_number;
    return m_.Fail(kRdEncodeFailure, "%s: writing the first pass's statistics failed at frame %lld%s%s",
                   e->tp.frame_path, (long long)frame, error ? ": " : "", error ? std::strerror(error) : "");
  }

  void PrintJson(std::FILE* out, const PassStats& st) {
    const double seconds = SecondsFor(st.frames);
    const double kbps = double(st.pictureBytes + st.alphaBytes) * 8.0 / seconds / 1000.0;
    const double pictureKbps = double(st.pictureBytes) * 8.0 / seconds / 1000.0;
    const double alphaKbps = double(st.alphaBytes) * 8.0 / seconds / 1000.0;
    // The encoder's target rate: the configured kbit/s times 1024 bit/s.
    const double encoderTarget = double(config_.target_kbps) * 1.024;
    const double encodeSeconds = st.encodeSeconds + pass1_.encodeSeconds * (o_.passes == 2 ? 1 : 0);
    std::string j = "{";
    auto add = [&](const char* key, const std::string& value) {
      if (j.size() > 1) j += ",";
      j += "\"";
      j += key;
      j += "\":";
      j += value;
    };
    auto num = [&](const char* key, int64_t v) { add(key, std::to_string(v)); };
    add("tool", JsonString("brisk-vp6-rd"));
    add("input", JsonString(o_.input));
    add("output", JsonString(o_.output));
    num("width", info_.width);
    num("height", info_.height);
    add("fps_source", Fixed(info_.Fps(), 3));
    num("passes", o_.passes);
    num("quality", o_.quality);
    add("alpha", alpha_ ? "true" : "false");
    num("target_kbps", o_.kbps);
    add("encoder_target_kbps", Fixed(encoderTarget, 3));
    add("achieved_kbps", Fixed(kbps, 3));
    add("rate_error_pct", Fixed((kbps / encoderTarget - 1.0) * 100.0, 2));
    add("rate_definition", JsonString("VP6 frame bytes (picture + alpha, no FLV tag bytes) x 8 / (frames / fps) / 1000; "
                                      "encoder target = target_kbps x 1024 bit/s"));
    if (alpha_) {
      add("picture_kbps", Fixed(pictureKbps, 3));
      add("alpha_kbps", Fixed(alphaKbps, 3));
      // Both instances start from the same record, so each has the whole
      // target of its own.
      add("picture_rate_error_pct", Fixed((pictureKbps / encoderTarget - 1.0) * 100.0, 2));
      add("alpha_rate_error_pct", Fixed((alphaKbps / encoderTarget - 1.0) * 100.0, 2));
      num("alpha_dropped_frames", st.alphaDropped);
      num("alpha_key_mismatches", st.alphaKeyMismatch);
    }
    add("tag_payload_kbps", Fixed(double(st.tagBytes) * 8.0 / seconds / 1000.0, 3));
    num("frames", st.frames);
    num("coded_frames", st.coded);
    num("dropped_frames", st.dropped);
    num("rate_reduction_skips", st.skipped);
    num("buffer_drops", st.bufferDrops);
    num("key_frames", st.keys);
    num("max_frame_bytes", st.maxFrameBytes);
    // Levels in seconds of the target rate.
    const double rate = double(config_.target_kbps) * 1024.0;
    auto levels = [&](const char* prefix, const LevelTrack& t, bool counts) {
      const std::string p = prefix;
      add((p + "min_s").c_str(), Fixed(t.min / rate, 3));
      add((p + "max_s").c_str(), Fixed(t.max / rate, 3));
      add((p + "end_s").c_str(), Fixed(t.end / rate, 3));
      if (!counts) return;
      num((p + "over_limit_frames").c_str(), t.overLimit);
      num((p + "negative_frames").c_str(), t.negative);
    };
    levels("buffer_", st.bench, false);
    levels("encoder_buffer_", st.encoder, true);
    add("encoder_buffer_limit_s", Fixed(st.encoderLimit / rate, 3));
    if (alpha_) {
      levels("alpha_buffer_", st.alphaBench, false);
      levels("alpha_encoder_buffer_", st.alphaEncoder, true);
    }
    add("encode_s", Fixed(encodeSeconds, 3));
    // Two passes: the frames of the clip over the time of both passes.
    add("encode_fps", Fixed(encodeSeconds > 0 ? double(st.frames) / encodeSeconds : 0.0, 2));
    if (o_.passes == 2) {
      if (pass1_.frames > 0) {
        add("pass1_encode_s", Fixed(pass1_.encodeSeconds, 3));
        add("pass1_kbps", Fixed(double(pass1_.pictureBytes + pass1_.alphaBytes) * 8.0 / SecondsFor(pass1_.frames) / 1000.0, 3));
      }
      add("pass2_encode_s", Fixed(st.encodeSeconds, 3));
      if (!o_.statsFile.empty()) add("stats_file", JsonString(o_.statsFile));
      else if (o_.keepStats) add("stats_file", JsonString(stats_.Picture()));
      else add("stats_files_removed", "true");
    }
    std::string cfg = "{";
    auto field = [&](const char* key, int32_t v) {
      if (cfg.size() > 1) cfg += ",";
      cfg += "\"";
      cfg += key;
      cfg += "\":" + std::to_string(v);
    };
    field("mode", config_.mode);
    field("speed_level", config_.speed_level);
    field("pass_mode", config_.pass_mode);
    field("frame_rate", config_.frame_rate);
    field("key_frame_frequency", config_.key_frame_frequency);
    field("min_key_distance", config_.min_key_distance);
    field("max_key_distance", config_.max_key_distance);
    field("key_frame_max_kbit", config_.key_frame_max_kbit);
    field("profile", config_.profile);
    field("constrained_buffer", config_.constrained_buffer);
    field("undershoot_pct", config_.undershoot_pct);
    field("fixed_quantiser", config_.fixed_quantiser);
    field("quality", config_.quality);
    cfg += "}";
    add("config", cfg);
    j += "}\n";
    std::fputs(j.c_str(), out);
    std::fflush(out);
  }

  const Options& o_;
  Messages& m_;
  Y4MReader picture_;
  Y4MInfo info_;
  bool alpha_ = false;
  AlphaSource alphaSource_;
  StatsFiles stats_;
  EncoderSettings settings_;
  double rate16_ = 0;
  int32_t codedW_ = 0, codedH_ = 0;
  std::vector<FileIdentity> inputs_;
  OutputFile output_, log_;
  std::string logLine_;  // frame-log text not yet handed to the file
  PassStats pass1_, pass2_;
  VP6EncoderConfig config_{};
};

}  // namespace

int Vp6RdMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Messages m(err);
  Options o;
  bool listFields = false;
  if (int r = ParseOptions(argc, argv, &o, m, &listFields); r != kRdOk) return r;
  if (listFields) {
    for (const ConfigField& f : kConfigFields) std::fprintf(out, "%s\n", f.name);
    return kRdOk;
  }
  Run run(o, m);
  return run.Execute(out);
}

}  // namespace briskbench
