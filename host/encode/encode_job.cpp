#include "host/encode/encode_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "flvcore/video_stream.h"
#include "platform/foundation/strings.h"

namespace brisk_encode {

namespace {

// The pattern's picture unless --size says otherwise.
constexpr int32_t kPatternWidth = 640, kPatternHeight = 360;
// The pattern's sound.
constexpr int32_t kToneRate = 44100, kToneChannels = 2;
// Sample frames per audio push at most.
constexpr int64_t kAudioChunk = 4096;

// An input of unknown length (a pipe) is declared with a duration of 0,
// which onMetaData then carries.  Once the encode is done the length is
// known: in a regular FLV file the "duration" number that opens onMetaData
// (the file's first tag) is set to it.  A file laid out otherwise is left
// as it is.  False with *error set only when the file cannot be rewritten.
bool SetFlvDuration(const std::string& path, double seconds, std::string* error) {
  static const uint8_t kHead[] = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 0x08};
  static const uint8_t kKey[] = {0x00, 0x08, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0x00};
  // FLV header (9) + first previous-tag size (4) + tag header (11), then the body.
  constexpr size_t kBody = 24, kNumber = kBody + sizeof kHead + 4 + sizeof kKey;
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot reopen the output to set its duration: " + std::strerror(errno);
    return false;
  }
  uint8_t bytes[kNumber + 8];
  const bool laidOut = pread(fd, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes) &&
                       std::memcmp(bytes, "FLV", 3) == 0 && bytes[13] == 18 &&
                       std::memcmp(bytes + kBody, kHead, sizeof kHead) == 0 &&
                       std::memcmp(bytes + kBody + sizeof kHead + 4, kKey, sizeof kKey) == 0;
  bool ok = true;
  if (laidOut) {
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    uint8_t number[8];
    for (int i = 0; i < 8; ++i) number[i] = uint8_t(bits >> (56 - 8 * i));
    ok = pwrite(fd, number, sizeof number, off_t(kNumber)) == ssize_t(sizeof number);
    if (!ok) *error = path + ": cannot set the output's duration: " + std::strerror(errno);
  }
  close(fd);
  return ok;
}

// The writer names its output with the container's extension, whatever
// path it is given.  It is handed a symbolic link of that name to where the
// output really goes: beside the temporary file of a regular output (on the
// same drive, whose free space the writer watches), or in a folder of its
// own for a device, a FIFO or standard output.
class ProducerLink {
 public:
  ProducerLink() = default;
  ProducerLink(const ProducerLink&) = delete;
  ProducerLink& operator=(const ProducerLink&) = delete;
  ~ProducerLink() {
    if (!link_.empty()) unlink(link_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  bool Make(const std::string& target, bool stream, const std::string& extension, std::string* error) {
    const std::string ext = "." + extension;
    if (target.size() > ext.size() && target.compare(target.size() - ext.size(), ext.size(), ext) == 0) {
      path_ = target;
      return true;
    }
    std::string link = target + ext;
    if (stream) {
      const char* tmp = std::getenv("TMPDIR");
      std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/brisk-encode-XXXXXX";
      if (!mkdtemp(folder.data())) {
        *error = "cannot make a folder for the writer's output link: " + std::string(std::strerror(errno));
        return false;
      }
      folder_ = folder;
      link = folder + "/output" + ext;
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
      *error = link + ": cannot make the writer's output link: " + std::strerror(errno);
      return false;
    }
    link_ = path_ = link;
    return true;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_, link_, folder_;
};

// Bilinear scaling of a BGRA picture (every channel, alpha included).
void ScaleBgra(const std::vector<uint8_t>& src, int32_t sw, int32_t sh, std::vector<uint8_t>& dst, int32_t dw,
               int32_t dh) {
  dst.resize(size_t(dw) * size_t(dh) * 4);
  for (int32_t y = 0; y < dh; ++y) {
    const double fy = std::max(0.0, (y + 0.5) * sh / dh - 0.5);
    const int32_t y0 = std::min(int32_t(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
    const double wy = fy - y0;
    for (int32_t x = 0; x < dw; ++x) {
      const double fx = std::max(0.0, (x + 0.5) * sw / dw - 0.5);
      const int32_t x0 = std::min(int32_t(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int32_t xx, int32_t yy) { return double(src[(size_t(yy) * sw + xx) * 4 + c]); };
        const double v =
            (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
        dst[(size_t(y) * dw + x) * 4 + c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
}

std::string Rate(int64_t num, int64_t den) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3f", double(num) / double(den));
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Video

bool VideoSource::Open(const EncodeOptions& o, std::vector<brisk::FileIdentity>* inputs) {
  o_ = o;
  error_.clear();
  alpha_ = o.alpha;
  const bool twice = o.passes == 2;
  switch (o.input) {
    case InputKind::kY4M:
      if (!y4m_.Open(o.inputPath, twice)) {
        error_ = y4m_.Error();
        return false;
      }
      srcW_ = y4m_.Info().width;
      srcH_ = y4m_.Info().height;
      srcNum_ = y4m_.Info().rateNum;
      srcDen_ = y4m_.Info().rateDen;
      srcFrames_ = y4m_.FrameCountHint();
      if (inputs) inputs->push_back(y4m_.Identity());
      break;
    case InputKind::kBgra:
      if (!bgraReader_.Open(o.inputPath, o.bgraWidth, o.bgraHeight, twice)) {
        error_ = bgraReader_.Error();
        return false;
      }
      srcW_ = o.bgraWidth;
      srcH_ = o.bgraHeight;
      srcNum_ = o.fpsNum;
      srcDen_ = o.fpsDen;
      srcFrames_ = bgraReader_.FrameCount();
      if (inputs) inputs->push_back(bgraReader_.Identity());
      break;
    case InputKind::kPattern:
      srcW_ = o.outWidth && !o.keepAspect ? o.outWidth : kPatternWidth;
      srcH_ = o.outHeight && !o.keepAspect ? o.outHeight : kPatternHeight;
      srcNum_ = o.fpsNum;
      srcDen_ = o.fpsDen;
      srcFrames_ = -1;
      break;
  }
  const double fps = double(srcNum_) / double(srcDen_);
  if (!FLVCore::IsKnownSourceRate(fps * 65536.0) || fps > 1000.0) {
    error_ = o.inputPath + ": frame rate " + std::to_string(srcNum_) + ":" + std::to_string(srcDen_) +
             " is outside what the writer takes (above 1/65536 and at most 1000 frames per second)";
    return false;
  }
  // A preset's crop cuts the frames as they are read, before any scaling.
  const PresetShape& shape = o.shape;
  fullW_ = srcW_;
  fullH_ = srcH_;
  cropX_ = cropY_ = 0;
  if (shape.crop) {
    const int64_t w = int64_t(srcW_) - shape.cropLeft - shape.cropRight;
    const int64_t h = int64_t(srcH_) - shape.cropTop - shape.cropBottom;
    if (w < 1 || h < 1) {
      error_ = o.presetPath + ": its Crop (top " + std::to_string(shape.cropTop) + ", left " +
               std::to_string(shape.cropLeft) + ", bottom " + std::to_string(shape.cropBottom) + ", right " +
               std::to_string(shape.cropRight) + ") leaves nothing of the " + std::to_string(srcW_) + "x" +
               std::to_string(srcH_) + " frames";
      return false;
    }
    cropX_ = int32_t(shape.cropLeft);
    cropY_ = int32_t(shape.cropTop);
    srcW_ = int32_t(w);
    srcH_ = int32_t(h);
  }
  // The output picture: --size, else a preset's Resize (as --size, in
  // pixels or per cent of the cropped picture).
  outW_ = srcW_;
  outH_ = srcH_;
  int32_t wantW = o.outWidth, wantH = o.outHeight;
  bool keepAspect = o.keepAspect;
  if (!wantW && shape.resize) {
    int64_t w = shape.resizeWidth, h = shape.resizeHeight;
    if (shape.resizeInPercent) {
      w = std::llround(double(srcW_) * double(shape.resizeWidth) / 100.0);
      h = std::llround(double(srcH_) * double(shape.respectAspectRatio ? shape.resizeWidth : shape.resizeHeight) /
                       100.0);
    }
    if (w < 2 || h < 2 || w > brisk::kY4MMaxDimension || h > brisk::kY4MMaxDimension) {
      error_ = o.presetPath + ": its Resize to " + std::to_string(w) + "x" + std::to_string(h) + " is outside 2 to " +
               std::to_string(brisk::kY4MMaxDimension) + " pixels a side";
      return false;
    }
    wantW = int32_t(w);
    wantH = int32_t(h);
    keepAspect = shape.respectAspectRatio && !shape.resizeInPercent;
  }
  if (wantW) {
    if (keepAspect) {
      const double scale = std::min(double(wantW) / srcW_, double(wantH) / srcH_);
      outW_ = std::max<int32_t>(2, int32_t(std::lround(srcW_ * scale / 2)) * 2);
      outH_ = std::max<int32_t>(2, int32_t(std::lround(srcH_ * scale / 2)) * 2);
    } else {
      outW_ = wantW;
      outH_ = wantH;
    }
  }
  outNum_ = o.outFpsNum ? o.outFpsNum : srcNum_;
  outDen_ = o.outFpsNum ? o.outFpsDen : srcDen_;
  // A preset's trim: the source frames before its In are skipped, and the
  // encode lasts from In to Out.
  skip_ = 0;
  if (shape.trim) {
    if (shape.trimOutMs <= shape.trimInMs) {
      error_ = o.presetPath + ": its Trim ends (Out " + std::to_string(shape.trimOutMs) +
               " ms) where or before it starts (In " + std::to_string(shape.trimInMs) + " ms)";
      return false;
    }
    const __int128 n = __int128(shape.trimInMs) * srcNum_;
    const __int128 d = __int128(1000) * srcDen_;
    skip_ = int64_t((n + d - 1) / d);
  }
  // Output frames: those whose source frame exists, within --duration and
  // the trim.
  frames_ = -1;
  if (srcFrames_ >= 0) {
    const __int128 n = __int128(std::max<int64_t>(0, srcFrames_ - skip_)) * outNum_ * srcDen_;
    const __int128 d = __int128(outDen_) * srcNum_;
    frames_ = int64_t((n + d - 1) / d);
  }
  limit_ = -1;
  double seconds = o.duration;
  if (shape.trim) {
    const double trimmed = double(shape.trimOutMs - shape.trimInMs) / 1000.0;
    seconds = seconds > 0 ? std::min(seconds, trimmed) : trimmed;
  }
  if (seconds > 0) {
    limit_ = std::max<int64_t>(1, std::llround(seconds * double(outNum_) / double(outDen_)));
    frames_ = frames_ < 0 ? limit_ : std::min(frames_, limit_);
  }
  srcRead_ = outMade_ = skippedFrames_ = 0;
  haveFrame_ = false;
  return true;
}

int64_t VideoSource::SourceFrameFor(int64_t k) const {
  // The source frame on screen at output frame k's time.
  const __int128 n = __int128(k) * outDen_ * srcNum_;
  const __int128 d = __int128(outNum_) * srcDen_;
  return int64_t(n / d);
}

int VideoSource::ReadSource(std::vector<uint8_t>& bgra, bool shown) {
  // A frame that is not shown (before a trim, or dropped by the rate
  // conversion) is only read past: its picture is never made.
  switch (o_.input) {
    case InputKind::kY4M: {
      const int r = y4m_.Next(y_, u_, v_);
      if (r < 0) error_ = y4m_.Error();
      if (r > 0 && shown) brisk::Y4MToBgra(y4m_.Info(), y_, u_, v_, bgra);
      return r;
    }
    case InputKind::kBgra: {
      const int r = bgraReader_.Next(bgra);
      if (r < 0) error_ = bgraReader_.Error();
      // Without alpha the host pushes opaque frames whatever byte 3 holds.
      if (r > 0 && shown && !alpha_)
        for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
      return r;
    }
    case InputKind::kPattern:
      if (shown) brisk::PatternFrame(fullW_, fullH_, srcRead_ + skip_, alpha_, bgra);
      return 1;
  }
  return -1;
}

int VideoSource::Next(std::vector<uint8_t>& bgra) {
  // Only --duration and a preset's trim end the frames early; a file's own
  // count is what it held when opened, and its real end (or a cut frame)
  // is found by reading.
  if (limit_ >= 0 && outMade_ >= limit_) return 0;
  // The frames a preset's trim leaves out (the pattern numbers its frames
  // from the trim's start instead).
  for (; o_.input != InputKind::kPattern && skippedFrames_ < skip_; ++skippedFrames_) {
    const int r = ReadSource(frame_, false);
    if (r <= 0) return r;
  }
  const int64_t need = SourceFrameFor(outMade_);
  bool fresh = false;
  while (!haveFrame_ || srcRead_ <= need) {
    // Only the frame on screen at this output frame's time is made.
    const int r = ReadSource(frame_, srcRead_ >= need);
    if (r <= 0) return r;
    ++srcRead_;
    haveFrame_ = fresh = true;
  }
  if (fresh && (fullW_ != srcW_ || fullH_ != srcH_)) {
    // A preset's crop: the rows and columns it keeps.
    cropped_.resize(size_t(srcW_) * size_t(srcH_) * 4);
    for (int32_t y = 0; y < srcH_; ++y)
      std::memcpy(cropped_.data() + size_t(y) * size_t(srcW_) * 4,
                  frame_.data() + (size_t(y + cropY_) * size_t(fullW_) + size_t(cropX_)) * 4, size_t(srcW_) * 4);
    frame_.swap(cropped_);
  }
  if (outW_ != srcW_ || outH_ != srcH_)
    ScaleBgra(frame_, srcW_, srcH_, bgra, outW_, outH_);
  else
    bgra = frame_;
  ++outMade_;
  return 1;
}

bool VideoSource::Rewind() {
  bool ok = true;
  if (o_.input == InputKind::kY4M) ok = y4m_.Rewind(), error_ = ok ? "" : y4m_.Error();
  if (o_.input == InputKind::kBgra) ok = bgraReader_.Rewind(), error_ = ok ? "" : bgraReader_.Error();
  srcRead_ = outMade_ = skippedFrames_ = 0;
  haveFrame_ = false;
  return ok;
}

// ---------------------------------------------------------------------------
// Audio

bool AudioSource::Open(const EncodeOptions& o, std::vector<brisk::FileIdentity>* inputs) {
  present_ = tone_ = false;
  read_ = toneStart_ = skip_ = 0;
  frames_ = -1;
  if (o.noAudio) return true;
  if (!o.audioPath.empty()) {
    if (!wav_.Open(o.audioPath)) {
      error_ = wav_.Error();
      return false;
    }
    if (inputs) inputs->push_back(wav_.Identity());
    present_ = true;
    rate_ = wav_.Info().sampleRate;
    channels_ = wav_.Info().channels;
    frames_ = wav_.Info().frames;
  } else if (o.input == InputKind::kPattern) {
    present_ = tone_ = true;
    rate_ = kToneRate;
    channels_ = kToneChannels;
    frames_ = std::max<int64_t>(1, std::llround(o.duration * kToneRate));
  }
  MixToMonoFor(o);
  TrimFor(o);
  return true;
}

void AudioSource::TrimFor(const EncodeOptions& o) {
  // The sound before a preset's trim In is read and left out.
  // The tone starts there instead.
  skip_ = o.shape.trim ? int64_t(__int128(o.shape.trimInMs) * rate_ / 1000) : 0;
  if (tone_) {
    toneStart_ = skip_;
    skip_ = 0;
  } else if (frames_ >= 0) {
    frames_ = std::max<int64_t>(0, frames_ - skip_);
  }
}

void AudioSource::MixToMonoFor(const EncodeOptions& o) {
  // The host's AAC encoder codes the channels it is given, so --mono is
  // the host's to make: stereo is mixed down before it is pushed.
  mix_ = present_ && o.mono && o.video == VideoCodec::kH264 && channels_ == 2;
  if (mix_) channels_ = 1;
}

int64_t AudioSource::Read(std::vector<float>& out, int64_t maxFrames) {
  if (!present_) return 0;
  int64_t n = 0;
  if (tone_) {
    n = std::min(maxFrames, frames_ - read_);
    if (n <= 0) return 0;
    brisk::PatternTone(rate_, mix_ ? 2 : channels_, toneStart_ + read_, n, out);
    read_ += n;
  } else {
    for (; skip_ > 0; skip_ -= n) {
      n = wav_.Read(out, std::min(skip_, kAudioChunk));
      if (n <= 0) break;
    }
    skip_ = 0;
    n = n < 0 ? n : wav_.Read(out, maxFrames);
    if (n < 0) error_ = wav_.Error();
  }
  if (mix_ && n > 0) {
    for (int64_t i = 0; i < n; ++i) out[size_t(i)] = 0.5f * (out[size_t(2 * i)] + out[size_t(2 * i + 1)]);
    out.resize(size_t(n));
  }
  return n;
}

// ---------------------------------------------------------------------------
// Progress

std::string TerminalProgress::Line(int32_t pass, int32_t passes, int64_t frames, int64_t total, double seconds) {
  char b[160];
  int n = 0;
  if (passes > 1) n += std::snprintf(b + n, sizeof b - n, "pass %d/%d  ", pass, passes);
  const double fps = seconds > 0 ? double(frames) / seconds : 0.0;
  if (total > 0) {
    const int32_t width = 24;
    const int32_t filled = int32_t(std::min<int64_t>(frames, total) * width / total);
    n += std::snprintf(b + n, sizeof b - n, "[%.*s%.*s] %3d%%  frame %lld/%lld  %.1f fps", filled,
                       "########################", width - filled, "                        ",
                       int(std::min<int64_t>(frames, total) * 100 / total), (long long)frames, (long long)total, fps);
    if (fps > 0 && frames < total) {
      const int64_t left = std::llround(double(total - frames) / fps);
      n += std::snprintf(b + n, sizeof b - n, "  %lld:%02lld left", (long long)(left / 60), (long long)(left % 60));
    }
  } else {
    n += std::snprintf(b + n, sizeof b - n, "frame %lld  %.1f fps", (long long)frames, fps);
  }
  return std::string(b, size_t(std::min<int>(n, int(sizeof b) - 1)));
}

void TerminalProgress::Update(int32_t pass, int32_t passes, int64_t frames, int64_t total, double seconds) {
  if (!enabled_) return;
  const bool end = total > 0 && frames >= total;
  if (!end && lastDraw_ >= 0 && seconds - lastDraw_ < 0.1) return;
  lastDraw_ = seconds;
  std::fprintf(stream_, "\r%s\033[K", Line(pass, passes, frames, total, seconds).c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void TerminalProgress::Finish() {
  if (enabled_ && drawn_) std::fputc('\n', stream_);
  drawn_ = false;
  lastDraw_ = -1;
}

// ---------------------------------------------------------------------------
// The job

StreamDescription EncodeJob::Streams() const {
  StreamDescription s;
  s.width = video_.Width();
  s.height = video_.Height();
  s.fpsNum = video_.FpsNum();
  s.fpsDen = video_.FpsDen();
  s.alpha = video_.Alpha();
  s.frames = video_.FrameCount();
  s.audio = audio_.Present();
  s.sampleRate = audio_.SampleRate();
  s.channels = audio_.Channels();
  s.sampleFrames = audio_.FrameCount();
  // Sound runs as long as the pictures at most.
  if (s.audio && s.frames >= 0) {
    const int64_t end = int64_t(__int128(s.frames) * s.fpsDen * s.sampleRate / s.fpsNum);
    s.sampleFrames = s.sampleFrames < 0 ? end : std::min(s.sampleFrames, end);
  }
  return s;
}

JobResult EncodeJob::Fail(int code, const std::string& message) const {
  JobResult r;
  r.exitCode = code;
  r.message = message;
  return r;
}

JobResult EncodeJob::SinkFailure(const SinkStatus& s) const {
  const int code = s.kind == SinkStatus::kOutputFailed  ? kExitOutput
                   : s.kind == SinkStatus::kUnavailable ? kExitUnavailable
                   : s.kind == SinkStatus::kBadOption   ? kExitUsage
                   : s.kind == SinkStatus::kBadInput    ? kExitInput
                                                        : kExitEncode;
  return Fail(code, s.message);
}

JobResult EncodeJob::Run(const std::string& outputPath) {
  const StreamDescription streams = Streams();
  if (SinkStatus s = sink_.Open(o_, streams, outputPath); !s.ok()) return Stopped(SinkFailure(s));
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<uint8_t> frame;
  std::vector<float> samples;
  JobResult result;
  int64_t firstPassFrames = -1;
  for (int32_t pass = 1; pass <= o_.passes; ++pass) {
    const bool last = pass == o_.passes;
    // The pass is abandoned through the writer (its statistics files go);
    // a signal behind the failure (a read it interrupted, a producer it
    // ended first) makes it a cancel.
    auto abandon = [&](const JobResult& why) {
      sink_.Cancel(pass);
      progress_.Finish();
      return Stopped(why);
    };
    if (SinkStatus s = sink_.BeginPass(pass); !s.ok()) return abandon(SinkFailure(s));
    int64_t frames = 0, samplesPushed = 0;
    bool audioOver = !last || !streams.audio;
    for (;; ++frames) {
      if (cancel_.load()) return abandon(Fail(kExitCancelled, "cancelled"));
      // A later pass must see the frames the first one planned for.
      if (firstPassFrames >= 0 && frames == firstPassFrames) break;
      const int r = video_.Next(frame);
      if (r < 0) return abandon(Fail(kExitInput, video_.Error()));
      if (r == 0) break;
      if (SinkStatus s = sink_.PushVideo(frame.data(), streams.width * 4, frames); !s.ok())
        return abandon(SinkFailure(s));
      // The sound up to the end of this frame, so neither stream runs ahead.
      const int64_t until =
          int64_t(__int128(frames + 1) * streams.fpsDen * std::max(streams.sampleRate, 1) / streams.fpsNum);
      while (!audioOver && samplesPushed < until) {
        const int64_t n = audio_.Read(samples, std::min(kAudioChunk, until - samplesPushed));
        if (n < 0) return abandon(Fail(kExitInput, audio_.Error()));
        if (n == 0) {
          audioOver = true;
          break;
        }
        if (SinkStatus s = sink_.PushAudio(samples.data(), n, samplesPushed); !s.ok()) return abandon(SinkFailure(s));
        samplesPushed += n;
      }
      progress_.Update(pass, o_.passes, frames + 1, streams.frames,
                       std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The end of the input may be a producer that a signal ended first.
    if (cancel_.load()) return abandon(Fail(kExitCancelled, "cancelled"));
    if (frames == 0) return abandon(Fail(kExitInput, o_.inputPath + ": no frames"));
    if (firstPassFrames >= 0 && frames != firstPassFrames)
      return abandon(Fail(kExitInput, o_.inputPath + ": changed between the passes (" +
                                          std::to_string(firstPassFrames) + " frames in the first, " +
                                          std::to_string(frames) + " in pass " + std::to_string(pass) + ")"));
    if (firstPassFrames >= 0) {
      // A frame past the first pass's count means the file grew.
      const int more = video_.Next(frame);
      if (more > 0)
        return abandon(Fail(kExitInput, o_.inputPath + ": changed between the passes (it grew past the " +
                                            std::to_string(firstPassFrames) + " frames of the first)"));
      if (more < 0) return abandon(Fail(kExitInput, video_.Error()));
    }
    if (firstPassFrames < 0) firstPassFrames = frames;
    // The next pass reads the input again from its first frame.
    if (!last && !video_.Rewind()) return abandon(Fail(kExitInput, video_.Error()));
    if (SinkStatus s = sink_.EndPass(pass, last); !s.ok()) return abandon(SinkFailure(s));
    result.framesPushed = frames;
    result.samplesPushed = samplesPushed;
  }
  progress_.Finish();
  if (cancel_.load()) {
    sink_.Cancel(o_.passes);
    return Fail(kExitCancelled, "cancelled");
  }
  return result;
}

JobResult EncodeJob::Stopped(const JobResult& why) const {
  if (why.exitCode != kExitCancelled && cancel_.load()) return Fail(kExitCancelled, "cancelled");
  return why;
}

// ---------------------------------------------------------------------------
// --check: every input read and converted, nothing encoded

namespace {

class CheckSink final : public EncodeSink {
 public:
  SinkStatus Open(const EncodeOptions&, const StreamDescription& s, const std::string&) override {
    streams_ = s;
    return {};
  }
  SinkStatus BeginPass(int32_t) override { return {}; }
  SinkStatus PushVideo(const uint8_t*, int32_t, int64_t) override { return {}; }
  SinkStatus PushAudio(const float*, int64_t, int64_t) override { return {}; }
  SinkStatus EndPass(int32_t, bool) override { return {}; }
  void Cancel(int32_t) override {}

 private:
  StreamDescription streams_;
};

// Paths in a message are bytes that need not be UTF-8: shown as \xFF.
void Say(std::FILE* err, const std::string& text) {
  std::fprintf(err, "brisk-encode: %s\n", Quarry::StringUtils::VPathForDisplay(text).c_str());
}

}  // namespace

int RunEncodeTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const SinkFactory& makeSink,
                  const std::atomic<bool>& cancel) {
  EncodeOptions o;
  std::string error;
  switch (ParseEncodeOptions(args, &o, &error)) {
    case ParseOutcome::kHelp:
      std::fputs(EncodeUsage(), out);
      return kExitOk;
    case ParseOutcome::kVersion:
      std::fprintf(out, "%s\n", EncodeVersion().c_str());
      return kExitOk;
    case ParseOutcome::kError:
      Say(err, error + " (brisk-encode --help lists the options)");
      return kExitUsage;
    case ParseOutcome::kRun:
      break;
  }

  // Every input is opened and checked before the output is touched.  The
  // preset and cue-point files are read by the plug-in from their paths,
  // so they must be files it can open without waiting.
  std::vector<brisk::FileIdentity> inputs;
  for (const std::string* xml : {&o.presetPath, &o.cuesPath}) {
    if (xml->empty()) continue;
    const int fd = brisk::OpenForReading(*xml, true, false, &error);
    if (fd < 0) {
      Say(err, error);
      return kExitInput;
    }
    inputs.push_back(brisk::FileIdentity::OfDescriptor(fd));
    close(fd);
  }
  if (!o.presetPath.empty()) o.shape = ReadPresetShape(o.presetPath);
  VideoSource video;
  if (!video.Open(o, &inputs)) {
    Say(err, video.Error());
    return kExitInput;
  }
  AudioSource audio;
  if (!audio.Open(o, &inputs)) {
    Say(err, audio.Error());
    return kExitInput;
  }
  brisk::OutputFile output;
  brisk::OutputFile::Rules rules;
  rules.allowStdout = true;
  rules.inputs = inputs;
  // The plug-in writes the container its file name's extension names.
  rules.temporaryExtension = o.container == Container::kF4V ? "f4v" : "flv";
  if (!output.Reserve(o.outputPath, rules)) {
    Say(err, output.Error());
    return kExitOutput;
  }
  if (o.container == Container::kF4V && output.IsStream()) {
    Say(err, o.outputPath + ": F4V needs a regular file: its sample tables are rewritten at the end");
    return kExitOutput;
  }

  std::unique_ptr<EncodeSink> sink;
  int code = kExitEncode;
  if (o.check) {
    sink = std::make_unique<CheckSink>();
  } else {
    sink = makeSink(o, &error, &code);
    if (!sink) {
      Say(err, error);
      return code;
    }
  }
  ProducerLink link;
  if (!o.check &&
      !link.Make(output.ProducerPath(), output.IsStream(), o.container == Container::kF4V ? "f4v" : "flv", &error)) {
    Say(err, error);
    return kExitOutput;
  }
  const bool tty = isatty(fileno(err)) != 0;
  TerminalProgress progress(err, tty && !o.quiet);
  EncodeJob job(o, video, audio, *sink, progress, cancel);
  const StreamDescription streams = job.Streams();
  const JobResult r = job.Run(o.check ? output.ProducerPath() : link.Path());
  if (r.exitCode != kExitOk) {
    Say(err, r.message);
    for (const std::string& m : sink->HostMessages()) Say(err, m);
    if (r.exitCode == kExitCancelled) Say(err, "nothing was written; " + o.outputPath + " is as it was");
    return r.exitCode;
  }
  if (o.check) {
    output.Abandon();
    if (!o.quiet)
      Say(err, "checked: " + std::to_string(r.framesPushed) + " frames of " + std::to_string(streams.width) + "x" +
                   std::to_string(streams.height) + " at " + Rate(streams.fpsNum, streams.fpsDen) + " fps" +
                   (streams.audio ? ", " + std::to_string(r.samplesPushed) + " sample frames of sound at " +
                                        std::to_string(streams.sampleRate) + " Hz, " +
                                        std::to_string(streams.channels) + " channel(s)"
                                  : ", no sound") +
                   "; nothing was written");
    return kExitOk;
  }
  // What the writer warned of (a cue point it left out) is the user's to see.
  for (const std::string& m : sink->HostMessages()) Say(err, m);
  // A declared length that was unknown (a pipe) or not what came is set
  // to the frames written.
  if (streams.frames != r.framesPushed && o.container == Container::kFLV && !output.IsStream() &&
      !SetFlvDuration(output.ProducerPath(), double(r.framesPushed) * double(streams.fpsDen) / double(streams.fpsNum),
                      &error)) {
    Say(err, error);
    return kExitOutput;
  }
  // A signal after the last frame still leaves the earlier output as it was.
  if (cancel.load()) {
    Say(err, "cancelled");
    Say(err, "nothing was written; " + o.outputPath + " is as it was");
    return kExitCancelled;
  }
  if (!output.Commit()) {
    Say(err, output.Error());
    return kExitOutput;
  }
  if (!o.quiet)
    Say(err, "wrote " + o.outputPath + ": " + std::to_string(r.framesPushed) + " frames of " +
                 std::to_string(streams.width) + "x" + std::to_string(streams.height) + " at " +
                 Rate(streams.fpsNum, streams.fpsDen) + " fps");
  return kExitOk;
}

}  // namespace brisk_encode
