/*
 * Makes a synthetic clip, pushes it through the FLV writer one pass at a time, and reads the
 * result back through ffmpeg and ffprobe. ClipFrame and ClipAudio compute pictures and sound from
 * the clip's description alone, so the frames RunPass pushes can be made again later by
 * ConvertSource as the reference for DecodeVideo. A PushHost keeps its writer, source and sample
 * descriptions from pass to pass, while destination and result belong to one pass. TonePower
 * measures how much of a given tone a block of samples holds.
 */
#include "tests/e2e/e2e_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "flvcore/destination.h"
#include "flvcore/rook_destination.h"
#include "flvcore/script_data.h"
#include "tests/tools/run_tool.h"

namespace e2e {

std::string OutputPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

// ---------------------------------------------------------------------------
// The clip

namespace {

constexpr int32_t kPanRange = 48;  // pixels the view moves over

// Packed BGRA rows, top row first, with no padding. A width of 0 marks a picture not built yet.
struct Backdrop {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// Returns the first readable picture, or "" to make BackdropFor draw its own. The pixels therefore
// depend on the machine: compare against ClipFrame, not against stored values.
std::string FindPhotograph() {
  for (const char* c :
       {"/usr/share/backgrounds/mate/nature/Dune.jpg", "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg",
        "/usr/share/backgrounds/mate/nature/Garden.jpg"})
    if (access(c, R_OK) == 0) return c;
  return "";
}

// A picture larger than the clip by the pan range, so every frame is a view
// of real detail.
const Backdrop& BackdropFor(int32_t w, int32_t h) {
  // One picture is kept per clip size for the life of the process. Map entries do not move, so the
  // returned reference stays good when other sizes are added.
  static std::map<std::pair<int32_t, int32_t>, Backdrop> cache;
  Backdrop& b = cache[{w, h}];
  if (b.width) return b;
  b.width = w + kPanRange;
  b.height = h + kPanRange;
  const size_t bytes = size_t(b.width) * size_t(b.height) * 4;
  const std::string photo = FindPhotograph();
  if (!photo.empty()) {
    const auto r = brisk_test::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", photo, "-vf",
                                        "scale=" + std::to_string(b.width) + ":" + std::to_string(b.height),
                                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    // Anything but the exact byte count leaves bgra empty and falls through to the drawn tiles. A
    // 176x144 clip needs 224 x 192 x 4 = 172032 bytes.
    if (r.exitCode == 0 && r.out.size() == bytes) b.bgra.assign(r.out.begin(), r.out.end());
  }
  if (b.bgra.empty()) {
    // Without a photograph: coloured tiles over gradients, edges in both
    // directions and every channel different.
    b.bgra.resize(bytes);
    for (int32_t y = 0; y < b.height; ++y)
      for (int32_t x = 0; x < b.width; ++x) {
        uint8_t* p = &b.bgra[(size_t(y) * size_t(b.width) + size_t(x)) * 4];
        const bool tile = ((x / 11) + (y / 9)) % 2;
        p[0] = uint8_t(tile ? 40 + x % 64 : 200 - y % 80);
        p[1] = uint8_t((x * 3 + y * 2) % 256);
        p[2] = uint8_t(tile ? 220 - (x * y) % 50 : 60 + y);
        p[3] = 255;
      }
  }
  return b;
}

// A back-and-forth walk over 0 .. range.
int32_t Bounce(int n, int32_t speed, int32_t range) {
  // With speed 3 and range 48, n = 16 gives 48, n = 17 gives 51 and folds back to 45, and n = 32
  // is at 0 again. n must not be negative, or the offset would be too.
  const int32_t t = (n * speed) % (2 * range);
  return t <= range ? t : 2 * range - t;
}

}  // namespace

std::vector<uint8_t> ClipFrame(const Clip& clip, int n) {
  const int32_t w = clip.width, h = clip.height;
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  // A zero or oversized dimension skips the drawing and gives the buffer back as allocated, all
  // zeros.
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return px;
  const Backdrop& b = BackdropFor(w, h);
  // The two speeds differ so that the path is not a single diagonal: x repeats after 32 frames, y
  // after 48, the pair after 96. The largest offset, 48, still ends exactly on the backdrop's last
  // column and row.
  const int32_t ox = Bounce(n, 3, kPanRange), oy = Bounce(n, 2, kPanRange);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&px[size_t(y) * size_t(w) * 4], &b.bgra[(size_t(y + oy) * size_t(b.width) + size_t(ox)) * 4],
                size_t(w) * 4);
  // The disc's centre goes from 20% to 80% of the width: in 11 frames of width 100, frame 5 has it
  // at 50. The max(1, ...) keeps a one-frame clip from dividing by zero.
  if (clip.alpha) {
    // A disc crossing the picture with a soft rim, over a field that is
    // a quarter opaque.
    const double cx = w * (0.2 + 0.6 * n / std::max(1, clip.frames - 1)), cy = h * 0.5;
    const double radius = h / 3.0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Signed distance to the rim, negative inside the disc. The ramp runs from 2 pixels inside
        // to 2 pixels outside: alpha is 255 inside, 160 on the rim itself and 64 beyond.
        const double d = std::hypot(x - cx, y - cy) - radius;
        const double inside = std::clamp(0.5 - d / 4.0, 0.0, 1.0);
        px[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] = uint8_t(std::lround(64 + 191 * inside));
      }
  } else {
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  return px;
}

// Interleaved floats, one tone per channel at amplitude 0.3. Two seconds at 44100 Hz make 88200
// sample frames, so 176400 values in stereo.
std::vector<float> ClipAudio(const Clip& clip) {
  const size_t frames = size_t(std::lround(clip.audioRate * clip.Seconds()));
  std::vector<float> s(frames * size_t(clip.channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < clip.channels; ++c)
      s[i * size_t(clip.channels) + size_t(c)] =
          float(0.3 * std::sin(2 * M_PI * Clip::ToneHz(c) * double(i) / clip.audioRate));
  return s;
}

// ---------------------------------------------------------------------------
// The host

// The push writer's Source part: described anew at every start, its stream
// list growing by a record per stream and start while the indices stay on
// the first records.
class PushHost::HostSource : public FLVCore::Source {
 public:
  // The frame size is passed height first. The audio format follows the clip, even in a pass that
  // carries no sound; only the audio stream record depends on hasAudio.
  void Describe(const Clip& clip, bool hasAudio, uint32_t timeScale) {
    SetFrameSize(clip.height, clip.width);
    SetFrameRate(clip.fps);
    SetVideoFlags(clip.alpha ? 0x80000 : 0x80);
    if (clip.audioRate > 0) SetAudioFormat(32, clip.audioRate, clip.channels);
    duration_ = clip.DurationMs();
    FLVCore::StreamRecord video;
    video.kind = FLVCore::kStreamVideo;
    video.trackValue = timeScale;
    // Set once and then left alone. Starting from an empty list, a silent first pass adds video at
    // 0; the second adds video at 1 and audio at 2, leaving the indices at 0 and 2.
    if (videoStreamIndex_ == -1) videoStreamIndex_ = int64_t(streams_.size());
    streams_.push_back(video);
    if (hasAudio) {
      FLVCore::StreamRecord audio;
      audio.kind = FLVCore::kStreamAudio;
      audio.trackValue = 32;
      if (audioStreamIndex_ == -1) audioStreamIndex_ = int64_t(streams_.size());
      streams_.push_back(audio);
    }
  }
};

PushHost::PushHost(Clip clip, EncoderSettings settings)
    : clip_(clip), settings_(std::move(settings)), source_(std::make_unique<HostSource>()) {}

// Defined here because destroying source_ needs the complete HostSource, which only this file has.
PushHost::~PushHost() = default;

// Units per second for the video times. The tolerance takes in 30000/1001 but not 30, which is
// 0.03 away and gets 600.
uint32_t PushHost::TimeScale() const { return std::fabs(float(clip_.fps) - 29.97f) < 0.02f ? 1001u : 600u; }

namespace {

// Copies the bytes, so the record does not depend on the writer's buffer after the call. A null or
// empty payload still adds an entry, which keeps the packet count and its flags and time.
void KeepPacket(const void* payload, int32_t size, int32_t flags, int64_t time, void* user) {
  auto* list = static_cast<std::vector<CallbackPacket>*>(user);
  CallbackPacket p;
  const auto* b = static_cast<const uint8_t*>(payload);
  if (b && size > 0) p.payload.assign(b, b + size);
  p.flags = flags;
  p.time = time;
  list->push_back(std::move(p));
}

}  // namespace

// Runs one pass from Begin to End and reports each status instead of stopping at it; only a
// destination that cannot be created returns early. For a two-pass encode, call it with 1 and then
// 2 on the same host.
PassResult PushHost::RunPass(int32_t pass, const std::string& path, const Options& options) {
  PassResult r;
  // Sound goes only into the last pass. In an earlier one pcm stays empty, so the push loop sends
  // pictures alone.
  const bool lastPass = settings_.passCount == pass;
  const bool hasAudio = lastPass && clip_.audioRate > 0;
  const uint32_t timeScale = TimeScale();

  std::unique_ptr<FLVCore::Destination> destination;
  if (options.sink == Sink::Rook) {
    FLVCore::RookDestination* d = nullptr;
    // Each char is widened to one UTF-16 unit, so the path has to be ASCII.
    r.destination = FLVCore::RookDestination::Create(&d, std::u16string(path.begin(), path.end()));
    destination.reset(d);
  } else {
    FLVCore::FILEDestination* d = nullptr;
    r.destination = FLVCore::FILEDestination::Create(&d, path.c_str());
    destination.reset(d);
  }
  if (r.destination != FLVCore::kOk) return r;

  source_->Describe(clip_, hasAudio, timeScale);
  const int32_t rowBytes = clip_.width * 4;
  auto& vd = videoDescription_;
  vd = FLVCore::VideoSampleDescription{};
  vd.recordSize = sizeof(vd);
  std::memcpy(vd.format, "raw ", 4);
  vd.width = int16_t(clip_.width);
  vd.height = int16_t(clip_.height);
  vd.horizontalResolution = vd.verticalResolution = 0x480000;
  vd.depth = clip_.alpha ? 32 : 24;
  vd.dataSize = uint32_t(clip_.width * (vd.depth / 8) * clip_.height);
  vd.colorTableId = -1;
  if (hasAudio) {
    auto& ad = audioDescription_;
    ad = FLVCore::AudioSampleDescription{};
    ad.recordSize = sizeof(ad);
    std::memcpy(ad.format, "twos", 4);
    ad.dataReferenceIndex = 1;
    ad.version = 1;
    ad.channels = int16_t(clip_.channels);
    ad.sampleSize = 32;
    // The rate sits in the upper 16 bits, so it has to be below 65536: 44100 becomes 2890137600.
    ad.sampleRate = uint32_t(clip_.audioRate) << 16;
  }

  FLVCore::Writer& w = writer_;
  // Settings, source, destination and callbacks are all set before Begin, and anew in every pass,
  // because the destination and the packet lists in r are local to this call.
  w.SetEncoderSettings(settings_, FLVCore::kSettingsWithCuePoints);
  w.SetSource(source_.get());
  w.SetDestination(destination.get());
  EncoderSettings* engineSettings = nullptr;
  w.GetEncoderSettings(&engineSettings, 3);
  w.SetVideoPacketCallback(KeepPacket, &r.video);
  w.SetAudioPacketCallback(KeepPacket, &r.audio);
  r.begin = w.Begin(&videoDescription_, &audioDescription_, pass);
  CuePointTagSet pending;
  if (r.begin == FLVCore::kOk) {
    r.audioFormatStatus = w.GetAudioFormat(&r.audioFormat);
    r.audioDelay = w.GetAudioDelay();
    w.AddCuePoints(pending);
    r.pendingCueTags = pending.size();
    uint32_t length = 0;
    // Asked twice: the null buffer yields the length, then the sized buffer is filled.
    r.metaDataStatus = w.GetMetaData(nullptr, &length);
    if (r.metaDataStatus == FLVCore::kOk) {
      r.metaData.resize(length);
      r.metaDataStatus = w.GetMetaData(r.metaData.data(), &length);
    }
  }
  // The equality hands the XMP over at most once: 0 means before the first picture, n after the
  // nth picture and its sound. A count beyond the pushed frames never hands it over.
  auto handOverXmp = [&](int framesDone) {
    if (!options.xmp.empty() && framesDone == options.xmpAfterFrames) w.AddXMPData(options.xmp.c_str());
  };
  handOverXmp(0);

  // Pushes go on after a failed start as a host's would: every one must give
  // a status and nothing else.
  const std::vector<float> pcm = hasAudio ? ClipAudio(clip_) : std::vector<float>();
  const size_t audioFrames = pcm.size() / size_t(std::max(1, clip_.channels));
  size_t audioAt = 0;  // sample frames pushed
  // One buffer serves all frames, so its address stays the same while each push finds new pixels
  // in it.
  std::vector<uint8_t> frameBuffer(size_t(std::max(0, rowBytes)) * size_t(std::max(0, clip_.height)));
  const int frames = options.framesToPush < 0 ? clip_.frames : options.framesToPush;
  const uint32_t frameDuration = uint32_t(double(timeScale) / clip_.fps);
  for (int n = 0; n < frames; ++n) {
    const std::vector<uint8_t> px = ClipFrame(clip_, n);
    std::copy(px.begin(), px.end(), frameBuffer.begin());
    FLVCore::SampleParams vp{};
    vp.recordSize = sizeof(vp);
    vp.trackId = source_->VideoTrackId();
    // Worked out from n rather than by adding up frameDuration, whose rounding would build up: at
    // 29.97 fps frame 30 is at 1002, while 30 durations of 33 make only 990.
    vp.sampleTime = int32_t(double(n) * timeScale / clip_.fps);
    vp.data = frameBuffer.data();
    vp.size = uint32_t(px.size());
    vp.sampleDescription = &videoDescription_;
    vp.mediaType = FLVCore::kMediaVideo;
    vp.flag = 1;
    vp.sampleCount = 1;
    vp.frameDuration = frameDuration;
    const void* frame = frameBuffer.data();
    // A nonzero clip rowBytes replaces only the stride told to the writer; the buffer itself stays
    // packed.
    const Status s = w.PushVideoFrame(&frame, vp.size, clip_.rowBytes ? clip_.rowBytes : rowBytes, &vp);
    if (s == FLVCore::kOk)
      ++r.framesPushed;
    else if (r.firstPushFailure == FLVCore::kOk)
      r.firstPushFailure = s;

    // The audio up to the end of this frame (and the lead the host keeps).
    const double until = double(n + 1) / clip_.fps + options.audioAhead;
    // The last pushed frame takes all the sound that is left, so rounding loses none; with
    // framesToPush below the clip's length that is the rest of the whole clip's sound. Otherwise
    // 25 fps at 44100 Hz gives about 1764 sample frames per picture.
    const size_t upTo = n + 1 == frames ? audioFrames : std::min(audioFrames, size_t(until * clip_.audioRate));
    if (upTo > audioAt) {
      const float* samples = pcm.data() + audioAt * size_t(clip_.channels);
      const uint32_t bytes = uint32_t((upTo - audioAt) * size_t(clip_.channels) * 4);
      FLVCore::SampleParams ap{};
      ap.recordSize = sizeof(ap);
      ap.trackId = source_->AudioTrackId();
      ap.time = ap.sampleTime = int32_t(double(audioAt) / clip_.audioRate);
      ap.data = samples;
      ap.size = bytes;
      ap.sampleDescription = &audioDescription_;
      ap.mediaType = FLVCore::kMediaSound;
      ap.flag = 1;
      // Comes back to upTo - audioAt: 1764 stereo frames are 14112 bytes, and 112896 bits / 64 =
      // 1764. The signed cast holds while one push stays under 2^28 bytes.
      ap.sampleCount = uint32_t(int32_t(bytes * 8) / (audioDescription_.sampleSize * audioDescription_.channels));
      ap.frameDuration = 1;
      const Status a = w.PushAudio(reinterpret_cast<const void* const*>(&samples), bytes, 0, &ap);
      if (a != FLVCore::kOk && r.firstPushFailure == FLVCore::kOk) r.firstPushFailure = a;
      audioAt = upTo;
    }
    handOverXmp(n + 1);
  }
  r.end = w.End();
  // The tags are counted into r before they are freed here; after a failed Begin the set is simply
  // empty.
  FreeCuePointTags(pending);
  FLVCore::Writer::ReleaseEncoderSettings(nullptr, &engineSettings);
  return r;
}

// ---------------------------------------------------------------------------
// Outside readers

std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& stream) {
  std::map<std::string, std::string> fields;
  const auto r = brisk_test::RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                      "-show_streams", "-of", "default=noprint_wrappers=1", path});
  // A failed ffprobe gives an empty map, so a missing key can also mean an unreadable file.
  if (r.exitCode != 0) return fields;
  for (size_t at = 0; at < r.out.size();) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    // Splits at the first '=', so a value may contain more of them. A key printed twice keeps its
    // last value.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return fields;
}

size_t PlanarFrameBytes(const Clip& clip, const std::string& pixFmt) {
  const size_t luma = size_t(clip.width) * size_t(clip.height);
  // Chroma sides round up for odd sizes: 175x99 has 17325 luma bytes and two planes of 88 x 50 =
  // 4400, 26125 in all, or 43450 with alpha.
  const size_t chroma = size_t((clip.width + 1) / 2) * size_t((clip.height + 1) / 2);
  return luma + 2 * chroma + (pixFmt == "yuva420p" ? luma : 0);
}

static Planes Run(const std::vector<std::string>& argv, size_t frameBytes) {
  Planes p;
  const auto r = brisk_test::RunTool(argv);
  // Text on stderr counts as an error even when the tool exits 0. The output is kept either way.
  p.errors = r.exitCode == 0 ? r.err : "exit " + std::to_string(r.exitCode) + ": " + r.err;
  p.frameBytes = frameBytes;
  p.bytes.assign(r.out.begin(), r.out.end());
  return p;
}

// Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, which would
// shift every later frame against the source.
Planes DecodeVideo(const std::string& flvPath, const std::string& pixFmt, const Clip& clip) {
  return Run({"ffmpeg", "-nostdin", "-v", "error", "-i", flvPath, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
              "rawvideo", "-pix_fmt", pixFmt, "-"},
             PlanarFrameBytes(clip, pixFmt));
}

Planes ConvertSource(const Clip& clip, const std::string& rawPath, const std::string& pixFmt) {
  {
    // The inner block closes the stream, and so flushes it, before ffmpeg opens the file. All
    // clip.frames are written, however many a pass pushed.
    std::ofstream raw(rawPath, std::ios::binary | std::ios::trunc);
    for (int n = 0; n < clip.frames; ++n) {
      const auto px = ClipFrame(clip, n);
      raw.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    }
  }
  return Run({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
              std::to_string(clip.width) + "x" + std::to_string(clip.height), "-i", rawPath, "-f", "rawvideo",
              "-pix_fmt", pixFmt, "-"},
             PlanarFrameBytes(clip, pixFmt));
}

// Goertzel's algorithm: a two-term recurrence that gives the power at one frequency without a full
// transform. channels must be at least 1 and channel below it.
double TonePower(const std::vector<float>& samples, int channels, int channel, double rate, double hz) {
  const size_t n = samples.size() / size_t(channels);
  if (n == 0) return 0;
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = samples[i * size_t(channels) + size_t(channel)] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  // Dividing by n squared makes the result independent of length: a sine of amplitude A over whole
  // cycles gives A * A / 4, so ClipAudio's 0.3 reads about 0.0225.
  return power / (double(n) * double(n));
}

}  // namespace e2e
