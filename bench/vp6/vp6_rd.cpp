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

#include "bench/vp6/vp6_rd_options.h"
#include "bench/vp6/vp6_rd_report.h"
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

// What a negative encoder result means, for the messages.
const char* ResultText(int32_t r) {
  switch (r) {
    case VP6E_ERR_NULL:
      return "a required pointer is null";
    case VP6E_ERR_HANDLE:
      return "no instance";
    case VP6E_ERR_SIZE:
      return "picture or frame size refused";
    case VP6E_ERR_OUTPUT:
      return "the frame does not fit the output buffer";
    case VP6E_ERR_MEMORY:
      return "out of memory";
    case VP6E_ERR_PARAM:
      return "a configuration or control value refused";
    case VP6E_ERR_FAILED:
      return "the instance failed earlier";
    case VP6E_ERR_STATS:
      return "statistics file not writable, or missing, malformed or too short";
    default:
      return r == 0 ? "refused" : "unknown result";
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
    if (std::fread(bgra_.data(), 1, bgra_.size(), file_) != bgra_.size()) return Set(error, path_ + ": read failed");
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
        folder.empty() ? Quarry::PathUtilities::RookGetTempFolder() : Quarry::StringUtils::VPathToUTF16(folder);
    const std::u16string name = Quarry::PathUtilities::GetAutoFileName(dir, u"brisk-vp6-rd-", u".fpf");
    if (name.empty()) return false;
    picture_ = Quarry::StringUtils::VUTF16ToPath(name);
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
      Appendf(&logLine_, "-1,0,%d,0,0,0,%lld,0,0,0,0,0,0,0,0,0,0\n", e->rc.frame_target, (long long)e->rc.buffer_level);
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
    for (int m = 0; m < VP6_MODE_COUNT; ++m) Appendf(&logLine_, ",%u", inter ? e->decision.mode_count[m] : 0u);
    logLine_ += '\n';
  }

  int Execute(std::FILE* out) {
    // Everything that can be checked is checked before any output is
    // opened; the outputs are then written under temporary names, so a run
    // that fails later still leaves every earlier file as it was.
    if (int r = OpenInputs(); r != kRdOk) return r;
    BuildSettings();
    if (int r = NameStatisticsFiles(); r != kRdOk) return r;
    // The configuration of every pass, --set included, as the encoder will
    // judge it.
    for (int32_t pass = o_.passes == 2 && !o_.secondPassOnly ? 1 : o_.passes; pass <= o_.passes; ++pass)
      if (int r = CheckConfig(pass); r != kRdOk) return r;
    if (int r = CheckStatisticsFiles(); r != kRdOk) return r;
    if (int r = OpenOutputs(); r != kRdOk) return r;
    PassStats& last = o_.passes == 2 ? pass2_ : pass1_;
    if (int r = EncodeAndCommit(&last); r != kRdOk) return r;
    std::fputs(RdJsonLine({o_, info_, alpha_, config_, last, pass1_, stats_.Picture()}).c_str(), out);
    std::fflush(out);
    return kRdOk;
  }

 private:
  // The clip and the alpha source, checked for what the encoder and the
  // FLV core take.
  int OpenInputs() {
    if (!picture_.Open(o_.input, o_.passes == 2)) return m_.Fail(kRdBadInput, "%s", picture_.Error().c_str());
    info_ = picture_.Info();
    if (info_.width > VP6E_MAX_DIMENSION || info_.height > VP6E_MAX_DIMENSION)
      return m_.Fail(kRdBadInput, "%s: %dx%d is larger than the encoder codes (%d x %d at most)", o_.input.c_str(),
                     info_.width, info_.height, VP6E_MAX_DIMENSION, VP6E_MAX_DIMENSION);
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
    return kRdOk;
  }

  // Two passes: the statistics file named on the command line, or one made
  // for the run.
  int NameStatisticsFiles() {
    if (o_.passes == 2 && !o_.statsFile.empty()) {
      settings_.firstPassFile = o_.statsFile;
    } else if (o_.passes == 2) {
      if (!stats_.Create(o_.statsDir))
        return m_.Fail(kRdEncodeFailure, "cannot create a statistics file in %s",
                       o_.statsDir.empty() ? "the temporary folder" : o_.statsDir.c_str());
      if (o_.keepStats) stats_.Keep();
      settings_.firstPassFile = stats_.Picture();
    }
    return kRdOk;
  }

  // The frame log and the output, under temporary names.
  int OpenOutputs() {
    OutputFile::Rules rules;
    rules.inputs = inputs_;
    if (!o_.frameLog.empty()) {
      rules.what = "frame log";
      if (!log_.Open(o_.frameLog, rules)) return m_.Fail(kRdBadInput, "%s", log_.Error().c_str());
      logLine_ =
          "pass,frame,bytes,key,alpha_bytes,alpha_key,q,mode_bytes,target_bits,golden,inter_error,"
          "intra_error,buffer_bits,m0,m1,m2,m3,m4,m5,m6,m7,m8,m9\n";
    }
    rules.what = "output";
    if (!output_.Open(o_.output, rules)) return m_.Fail(kRdBadInput, "%s", output_.Error().c_str());
    if (log_.IsOpen() && output_.SameFileAs(log_))
      return m_.Fail(kRdBadInput, "%s: the frame log and the output are one file", o_.output.c_str());
    return kRdOk;
  }

  // Every pass, the last into the FLV file; then both files whole on disk
  // before either is put in place.
  int EncodeAndCommit(PassStats* last) {
    std::string error;
    if (o_.passes == 2 && !o_.secondPassOnly) {
      if (int r = EncodePass(1, nullptr, &pass1_); r != kRdOk) return r;
      if (!picture_.Rewind()) return m_.Fail(kRdBadInput, "%s", picture_.Error().c_str());
      if (alpha_ && !alphaSource_.Rewind(&error)) return m_.Fail(kRdBadInput, "%s", error.c_str());
    }
    FlvOutput flv(output_);
    if (int r = EncodePass(o_.passes, &flv, last); r != kRdOk) return r;
    if (FLVCore::Status s = flv.Flush(); s != FLVCore::kOk) return OutputFailure(output_, s);
    if (log_.IsOpen() && !FlushLog()) return OutputFailure(log_, FLVCore::kOk);
    if (!output_.Finish()) return OutputFailure(output_, FLVCore::kOk);
    if (log_.IsOpen() && !log_.Finish()) return OutputFailure(log_, FLVCore::kOk);
    if (!output_.Commit()) return OutputFailure(output_, FLVCore::kOk);
    if (log_.IsOpen() && !log_.Commit()) return OutputFailure(log_, FLVCore::kOk);
    return kRdOk;
  }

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
                     want == 0   ? "one pass"
                     : want == 1 ? "a first pass"
                                 : "a second pass");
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
      if (check.line > 0) return m_.Fail(kRdBadInput, "%s: line %d: %s", check.file, check.line, check.message);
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

  // The two instances of a pass, stopped when the pass leaves early.
  struct Encoders {
    VP6EncoderInstance* picture = nullptr;
    VP6EncoderInstance* alpha = nullptr;
    Encoders() = default;
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;
    ~Encoders() {
      vp6e_stop_encoder(&picture);
      vp6e_stop_encoder(&alpha);
    }
  };

  // What a pass carries from frame to frame.
  struct PassRun {
    PassRun(int32_t pass, FlvOutput* flv, PassStats* st) : pass(pass), flv(flv), st(st) {}
    int32_t pass;
    FlvOutput* flv;  // null: no file (a first pass)
    PassStats* st;
    Encoders enc;
    uint32_t capacity = 0;
    std::vector<uint8_t> buffer;  // the tag payload: [alpha offset], picture, [alpha]
    size_t offset = 0;            // where the picture's frame starts in it
    double perFrame = 0, level = 0, alphaLevel = 0;
    Planes src, pic, alphaSrc, alphaPic;
    int64_t lastStamp = -1;  // of the last tag written, ms
  };

  // One frame as both encoders coded it.
  struct CodedFrame {
    int32_t size = 0, key = 0, alphaSize = 0, alphaKey = 0;
    bool skip = false;  // the frame-rate reduction's countdown ran: nothing coded, every level kept
  };

  int EncodePass(int32_t pass, FlvOutput* flv, PassStats* st) {
    VP6EncoderConfig pictureConfig, alphaConfig;
    if (int r = FillConfig(pass, &pictureConfig, &alphaConfig); r != kRdOk) return r;
    if (pass == o_.passes) config_ = pictureConfig;
    PassRun p(pass, flv, st);
    if (int r = StartEncoders(p, &pictureConfig, &alphaConfig); r != kRdOk) return r;
    // The file starts once its encoders have taken their configuration and
    // statistics.
    if (flv)
      if (FLVCore::Status s = flv->Open(info_, o_, alpha_, SecondsFor(FrameCountHint())); s != FLVCore::kOk)
        return OutputFailure(output_, s);
    PrepareFrames(p, pictureConfig);
    for (int64_t i = 0; o_.maxFrames < 0 || i < o_.maxFrames; ++i) {
      VP6InputImage image{}, alphaImage{};
      bool end = false;
      if (int r = ReadFrame(p, &image, &alphaImage, &end); r != kRdOk) return r;
      if (end) break;
      ++st->frames;
      CodedFrame c;
      if (int r = CodeFrame(p, i, &image, &alphaImage, &c); r != kRdOk) return r;
      if (int r = LogFrame(p, i, c); r != kRdOk) return r;
      TrackLevels(p, c);
      if (c.size == 0) {
        ++st->dropped;  // a dropped frame leaves no tag, as in the FLV core
        ++(c.skip ? st->skipped : st->bufferDrops);
        continue;
      }
      if (int r = AddFrame(p, i, c); r != kRdOk) return r;
    }
    return FinishPass(p);
  }

  // The picture's instance and, with alpha, the alpha's, which follows the
  // picture's key frames and drops as the FLV core sets it up.
  int StartEncoders(PassRun& p, VP6EncoderConfig* pictureConfig, VP6EncoderConfig* alphaConfig) {
    vp6e_global_init();
    Encoders& enc = p.enc;
    if (int32_t r = vp6e_start_encoder(&enc.picture, pictureConfig); r != 1 || !enc.picture) {
      if (r == VP6E_ERR_STATS && p.pass == 1)
        return m_.Fail(kRdEncodeFailure, "%s: the first pass cannot create its statistics files there",
                       pictureConfig->stats_file);
      return m_.Fail(kRdEncodeFailure, "the encoder refused to start (pass %d): %s (%d)", p.pass, ResultText(r), r);
    }
    if (!alpha_) return kRdOk;
    if (int32_t r = vp6e_start_encoder(&enc.alpha, alphaConfig); r != 1 || !enc.alpha)
      return m_.Fail(kRdEncodeFailure, "the alpha encoder refused to start (pass %d): %s (%d)", p.pass, ResultText(r),
                     r);
    if (int32_t r = vp6e_control(enc.alpha, VP6E_CTRL_FOLLOW, 1); r != 0)
      return m_.Fail(kRdEncodeFailure, "the alpha encoder refused to follow the picture (%d)", r);
    return kRdOk;
  }

  // The frame buffer, and the buffer levels' starts: the bench's own model
  // of each stream and the encoders' levels.
  void PrepareFrames(PassRun& p, const VP6EncoderConfig& pictureConfig) {
    p.capacity = vp6e_frame_capacity(codedW_, codedH_);
    p.buffer.resize(size_t(FLVVideoCodecVP6::OutputBufferSize(codedW_, codedH_, alpha_)));
    p.offset = alpha_ ? 3 : 0;
    const double target = double(pictureConfig.target_kbps) * 1024.0;
    p.perFrame = target * double(info_.rateDen) / double(info_.rateNum);
    p.level = p.alphaLevel = double(pictureConfig.buffer_initial_s) * target;
    PassStats* st = p.st;
    st->bench.Start(p.level);
    st->alphaBench.Start(p.level);
    st->encoder.Start(double(p.enc.picture->rc.buffer_level));
    if (p.enc.alpha) st->alphaEncoder.Start(double(p.enc.alpha->rc.buffer_level));
    st->encoderLimit = double(p.enc.picture->rc.buffer_maximum);
  }

  // The next source frame (and alpha plane) as the encoders take them;
  // *end at the clip's end.
  int ReadFrame(PassRun& p, VP6InputImage* image, VP6InputImage* alphaImage, bool* end) {
    const int r = picture_.Next(p.src.y, p.src.u, p.src.v);
    if (r < 0) return m_.Fail(kRdBadInput, "%s", picture_.Error().c_str());
    *end = r == 0;
    if (*end) return kRdOk;
    LoadPicture(p.src, p.pic, image, false);
    if (alpha_) {
      std::string error;
      if (!alphaSource_.Next(p.alphaSrc.y, &error)) return m_.Fail(kRdBadInput, "%s", error.c_str());
      LoadPicture(p.alphaSrc, p.alphaPic, alphaImage, true);
    }
    return kRdOk;
  }

  // Codes frame i through both encoders (timed), and turns a failed frame
  // into the run's message.
  int CodeFrame(PassRun& p, int64_t i, VP6InputImage* image, VP6InputImage* alphaImage, CodedFrame* c) {
    using Clock = std::chrono::steady_clock;
    VP6EncoderInstance* picture = p.enc.picture;
    VP6EncoderInstance* alpha = p.enc.alpha;
    // A frame call with the frame-rate reduction's countdown running codes
    // nothing and leaves every level as it is.
    c->skip = picture->rc.drop_countdown != 0;
    const auto t0 = Clock::now();
    c->size = vp6e_compress_frame(picture, image, p.buffer.data() + p.offset, p.capacity, &c->key);
    if (c->size > 0 && alpha_) {
      // The picture decides key frames and drops; the alpha follows.
      if (c->key) vp6e_control(alpha, VP6E_CTRL_FORCE_KEY, 0);
      c->alphaSize = vp6e_compress_frame(alpha, alphaImage, p.buffer.data() + 3 + c->size, p.capacity, &c->alphaKey);
    }
    p.st->encodeSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    const int32_t pass = p.pass, size = c->size, alphaSize = c->alphaSize;
    // A second pass that runs out of statistics lines: the clip has more
    // frames than the first pass coded.
    if (pass == 2 && (size == VP6E_ERR_STATS || alphaSize == VP6E_ERR_STATS))
      return m_.Fail(kRdBadInput,
                     "pass 2, frame %lld: %s holds only %d frame records: the clip has more frames "
                     "than the first pass coded",
                     (long long)i + 1, settings_.firstPassFile.c_str(), int(picture->tp.frames_in_file));
    if (pass == 1 && (size == VP6E_ERR_STATS || alphaSize == VP6E_ERR_STATS))
      return StatisticsWriteFailure(size == VP6E_ERR_STATS ? picture : alpha, i + 1);
    if (size < 0)
      return m_.Fail(kRdEncodeFailure, "pass %d, frame %lld: the encoder failed: %s (%d)", pass, (long long)i + 1,
                     ResultText(size), size);
    if (alphaSize < 0)
      return m_.Fail(kRdEncodeFailure, "pass %d, frame %lld: the alpha encoder failed: %s (%d)", pass, (long long)i + 1,
                     ResultText(alphaSize), alphaSize);
    return kRdOk;
  }

  // The frame's line of the frame log, handed to the file in large pieces.
  int LogFrame(PassRun& p, int64_t i, const CodedFrame& c) {
    if (!log_.IsOpen()) return kRdOk;
    Appendf(&logLine_, "%d,%lld,%d,%d,%d,%d,", p.pass, (long long)i + 1, c.size, c.key, c.alphaSize, c.alphaKey);
    WriteFrameDetails(p.enc.picture, c.size, p.buffer.data() + p.offset);
    if (logLine_.size() >= 65536 && !FlushLog()) return OutputFailure(log_, FLVCore::kOk);
    return kRdOk;
  }

  // The bench's buffer model after the frame, and the encoders' own levels
  // after every frame they coded or dropped.
  void TrackLevels(PassRun& p, const CodedFrame& c) {
    PassStats* st = p.st;
    // No limit of the bench's own: a level above the start is a stream that
    // spent less than its rate.
    const double noLimit = std::numeric_limits<double>::infinity();
    p.level += p.perFrame - 8.0 * double(c.size);
    p.alphaLevel += p.perFrame - 8.0 * double(c.alphaSize);
    st->bench.Add(p.level, noLimit);
    if (alpha_) st->alphaBench.Add(p.alphaLevel, noLimit);
    if (c.skip) return;
    st->encoder.Add(double(p.enc.picture->rc.buffer_level), st->encoderLimit);
    if (alpha_ && c.size > 0)
      st->alphaEncoder.Add(double(p.enc.alpha->rc.buffer_level), double(p.enc.alpha->rc.buffer_maximum));
  }

  // A coded frame's counts, and its tag in the file.
  int AddFrame(PassRun& p, int64_t i, const CodedFrame& c) {
    PassStats* st = p.st;
    ++st->coded;
    if (c.key) ++st->keys;
    st->pictureBytes += c.size;
    st->maxFrameBytes = std::max<int64_t>(st->maxFrameBytes, c.size);
    std::vector<uint8_t>& buffer = p.buffer;
    if (alpha_) {
      st->alphaBytes += c.alphaSize;
      if (c.alphaSize == 0) ++st->alphaDropped;
      if ((c.alphaKey != 0) != (c.key != 0)) ++st->alphaKeyMismatch;
      buffer[0] = uint8_t(c.size >> 16);
      buffer[1] = uint8_t(c.size >> 8);
      buffer[2] = uint8_t(c.size);
    }
    const int32_t payload = int32_t(p.offset) + c.size + c.alphaSize;
    st->tagBytes += payload;
    if (!p.flv) return kRdOk;
    // As the plug-in stamps them: never a stamp the stream gave already
    // (above 1000 frames a second, frames take the next millisecond).
    const int64_t ts = std::max(FrameTimeMs(i, info_.rateNum, info_.rateDen), p.lastStamp + 1);
    if (ts > INT32_MAX)
      return m_.Fail(kRdBadInput,
                     "frame %lld: its time (%lld ms) is past the last an FLV tag can carry "
                     "(%d ms, 24.8 days)",
                     (long long)i + 1, (long long)ts, INT32_MAX);
    FLVPacketPtr packet(
        CreateFLVVideoTag(3, c.key != 0, buffer.data(), payload, int32_t(ts), info_.width, info_.height, alpha_, true));
    if (!packet) return m_.Fail(kRdEncodeFailure, "out of memory");
    if (FLVCore::Status s = p.flv->Add(std::move(packet)); s != FLVCore::kOk) return OutputFailure(output_, s);
    p.lastStamp = ts;
    return kRdOk;
  }

  // The pass's end: a clip without frames is refused, a second pass that
  // ended before its statistics is noted, and the encoders are stopped
  // (which finishes a first pass's statistics: its result counts).
  int FinishPass(PassRun& p) {
    const int32_t pass = p.pass;
    VP6EncoderInstance*& picture = p.enc.picture;
    VP6EncoderInstance*& alpha = p.enc.alpha;
    if (p.st->frames == 0) return m_.Fail(kRdBadInput, "%s: no frames", o_.input.c_str());
    // A second pass may end before the statistics do (a host can end a pass
    // early): taken, but said.
    if (pass == 2 && picture->tp.frames_remaining > 0)
      m_.Note("%s holds %d frame records; the second pass read %d of them", settings_.firstPassFile.c_str(),
              int(picture->tp.frames_in_file), int(picture->tp.frames_in_file - picture->tp.frames_remaining));
    const std::string pictureStats = picture->tp.summary_path, alphaStats = alpha ? alpha->tp.summary_path : "";
    const int32_t pictureErrno = picture->tp.error_number, alphaErrno = alpha ? alpha->tp.error_number : 0;
    const int32_t stopPicture = vp6e_stop_encoder(&picture);
    const int32_t stopAlpha = vp6e_stop_encoder(&alpha);
    if (stopPicture == VP6E_ERR_STATS || stopAlpha == VP6E_ERR_STATS) {
      const bool picturePass = stopPicture == VP6E_ERR_STATS;
      const int32_t e = picturePass ? pictureErrno : alphaErrno;
      return m_.Fail(kRdEncodeFailure, "%s: writing the first pass's summary failed%s%s",
                     (picturePass ? pictureStats : alphaStats).c_str(), e ? ": " : "", e ? std::strerror(e) : "");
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
    PrintConfigFields(out);
    return kRdOk;
  }
  Run run(o, m);
  return run.Execute(out);
}

}  // namespace briskbench
