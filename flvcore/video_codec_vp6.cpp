/*
 * Encodes 32-bit RGB frames as VP6 video tags, with an optional second encoder instance for the
 * alpha channel. Open turns the stream's settings into an encoder configuration, starts the
 * instances and sizes the stream's buffers; Encode then converts, compresses and stamps one frame
 * at a time until Close. Planes and output live in the VideoStream, while the instances and the
 * coded size live in the codec, so Encode must get a stream prepared by Open. The time helpers
 * turn stream units into milliseconds.
 */
#include "flvcore/video_codec_vp6.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace FLVCore {

// The path "clip.fpf" gives "clip.fpf.alpha", which keeps the two instances from writing over each
// other's statistics.
std::string AlphaStatsPath(const std::string& picturePath) { return picturePath + ".alpha"; }

namespace {
// units x 1000 / scale rounded half up, plus start, in exact integers and
// kept within the 32-bit stamp.
int32_t StampMs(int64_t units, int64_t scale, int32_t start) {
  if (scale <= 0) return start;
  // Doubling both sides adds the half without a fraction: 2 units at scale 30 give 4030 / 60 = 67
  // ms.
  const int64_t twice = units * 2000 + scale, d = 2 * scale;
  int64_t q = twice / d;
  // Integer division truncates toward zero, so a negative quotient with a remainder is moved down
  // to the floor: -1 unit at scale 30 gives -1970 / 60 = -32, then -33.
  if (twice % d != 0 && twice < 0) --q;
  q += start;
  return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}
}  // namespace

int32_t VideoStream::FrameTimeMs(int32_t n) const {
  return StampMs(int64_t(frameTime) + n, timeScale, startTime);
}

int32_t VideoStream::CurrentTimeMs() const {
  // The pushed sample's own clock wins when it has one; otherwise the time comes from the frame
  // time and the stream's scale.
  if (sample.timeScale != 0) return StampMs(sample.time, int64_t(sample.timeScale), startTime);
  return FrameTimeMs(0);
}

void VideoStream::FreeBuffers() {
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint8_t>().swap(alphaStaging);
  std::vector<uint8_t>().swap(output);
  std::vector<uint8_t>().swap(y);
  std::vector<uint8_t>().swap(u);
  std::vector<uint8_t>().swap(v);
  framesSeen = 0;
  framesEncoded = 0;
}

}  // namespace FLVCore

using FLVCore::kBadParameter;
using FLVCore::kOk;
using FLVCore::kOutOfMemory;
using FLVCore::Status;
using FLVCore::VideoStream;

FLVVideoCodecVP6::~FLVVideoCodecVP6() { StopInstances(); }

void FLVVideoCodecVP6::StopInstances() {
  if (picture_) vp6e_stop_encoder(&picture_);
  if (alpha_) vp6e_stop_encoder(&alpha_);
  // Nulling the pointers makes a second stop harmless; Open, Close and the destructor all come
  // through here.
  picture_ = alpha_ = nullptr;
}

// These are starting values; FillConfig replaces those that depend on the stream. The two-pass
// fields keep VP6E_DERIVE in a one-pass encode.
void FLVVideoCodecVP6::SetDefaultConfig(VP6EncoderConfig* c) {
  std::memset(c, 0, sizeof(*c));
  c->frame_size = 0;
  c->target_kbps = 300;
  c->frame_rate = 0;
  c->key_frame_frequency = 120;
  c->key_frame_max_kbit = 0;
  c->quality = 56;
  c->allow_rate_reduction = 0;
  c->speed_level = VP6E_DERIVE;
  c->allow_drop = 1;
  c->drop_threshold = 80;
  c->min_key_distance = 4;
  c->max_key_distance = 120;
  c->spatial_resampling = 0;
  c->resampling_auto = 0;
  c->tuning_a = c->tuning_b = c->tuning_c = c->tuning_d = 1;
  c->tuning_e = 0;
  c->reserved_a = 0;
  c->fixed_quantiser = 0;
  c->buffer_initial_s = 4;
  c->buffer_optimal_s = 5;
  c->buffer_level_a = 20;
  c->buffer_level_b = 35;
  c->buffer_level_c = 45;
  c->default_frame_rate = 30;
  c->tuning_f = 4;
  c->tuning_g = 0;
  c->complexity = 0;
  c->tuning_h = 0;
  c->vbr_flag = VP6E_DERIVE;
  c->rate_a = 4;
  c->undershoot_percent = 90;
  c->rate_b = 100;
  c->rate_c = 6;
  c->two_pass = VP6E_DERIVE;
  c->bitrate_variability = 70;
  c->max_bitrate_percent = 400;
  c->min_bitrate_percent = 40;
  c->pass_number = VP6E_DERIVE;
  c->mode = 1;
  c->constrained_buffer = 0;
  std::strcpy(c->stats_file, "firstpass.fpf");
  c->reserved_b = c->reserved_c = 0;
  c->sensitivity_index = 5;
}

static bool CopyPath(char (&field)[512], const std::string& path) {
  // The field holds 511 bytes and the terminator. A path with an embedded NUL is refused, because
  // the encoder would see only the part before it.
  if (path.size() >= sizeof(field) || path.find('\0') != std::string::npos) return false;
  std::memcpy(field, path.c_str(), path.size() + 1);
  return true;
}

Status FLVVideoCodecVP6::FillConfig(const VideoStream& stream, VP6EncoderConfig* c) {
  const EncoderSettings& s = stream.settings;
  const int32_t cw = RoundUp16(stream.width), ch = RoundUp16(stream.height);
  SetDefaultConfig(c);
  // Width goes in the high 16 bits and height in the low: 640 x 480 gives 0x028001E0.
  c->frame_size = int32_t((uint32_t(cw) << 16) | uint32_t(ch));
  // The encoder counts its target in units of 1024 bit/s: the asked bit/s
  // divided by 1000 made every file about 2.4 % larger than asked.
  c->target_kbps = int32_t((uint64_t(s.videoDataRate) + 512) / 1024);
  // The record holds whole frames per second and the encoder's budgets divide
  // the rate by it: the nearest whole rate keeps 29.97 and 23.976 fps sources
  // within 0.1 % of the asked rate (truncated, they aimed 3.3 % and 4.2 % high).
  c->frame_rate = int32_t(std::lround(float(stream.sourceRate) * (1.0f / 65536.0f)));
  c->key_frame_frequency = s.keyFrameDistance;
  // The default is 0, so the formula applies: 640 x 480 gives 1120 * 4 / 15 = 298.
  if (c->key_frame_max_kbit == 0) c->key_frame_max_kbit = ((cw + ch) * 4) / 15;
  c->quality = 63;
  // The default minimum of 4 would exceed the maximum for a shorter distance: with 2, both limits
  // become 2.
  if (uint32_t(s.keyFrameDistance) < 4) c->min_key_distance = s.keyFrameDistance;
  if (s.keyFrameDistance != 0) c->max_key_distance = s.keyFrameDistance;
  c->complexity = s.simpleProfile ? 0 : 4;
  if (s.bitrateMode == 0) c->vbr_flag = 1;
  c->undershoot_percent = s.undershootPercent;
  const bool twoPass = s.passCount == 2;
  if (twoPass) {
    c->two_pass = 1;
    c->bitrate_variability = s.bitrateVariability;
    c->max_bitrate_percent = s.maxBitratePercent;
    c->min_bitrate_percent = s.minBitratePercent;
    c->pass_number = stream.pass;
    // The first pass uses mode 3; the second uses 5 for quality 3 and 4 for the others.
    c->mode = stream.pass == 1 ? 3 : (s.quality == 3 ? 5 : 4);
  } else {
    // Quality 1 gives mode 0, quality 3 gives mode 2 and the rest mode 1.
    c->mode = s.quality == 1 ? 0 : s.quality == 3 ? 2 : 1;
  }
  c->constrained_buffer = 1;
  if (s.bitrateMode == 1) c->constrained_buffer = 0;
  // Only a two-pass encode needs the statistics path, so an unusable one doesn't stop a one-pass
  // encode.
  if (twoPass && !CopyPath(c->stats_file, s.firstPassFile)) return kBadParameter;
  return kOk;
}

uint64_t FLVVideoCodecVP6::OutputBufferSize(int32_t cw, int32_t ch, bool alpha) {
  const uint64_t one = vp6e_frame_capacity(cw, ch);
  // With alpha the buffer holds a 3-byte picture size and two frames of full capacity.
  return alpha ? 3 + 2 * one : one;
}

Status FLVVideoCodecVP6::Open(VideoStream& stream) {
  // Any earlier session ends first, so the codec can be opened again without a Close, and a
  // refused Open leaves no instance running.
  StopInstances();
  ResetLastTimestamp();
  if (stream.width < 1 || stream.height < 1 || stream.width > VP6E_MAX_DIMENSION ||
      stream.height > VP6E_MAX_DIMENSION || stream.timeScale <= 0 ||
      stream.settings.keyFrameDistance < 1)
    return kBadParameter;
  codedWidth_ = RoundUp16(stream.width);
  codedHeight_ = RoundUp16(stream.height);
  Status s = FillConfig(stream, &config_);
  if (s != kOk) return s;
  const bool wantAlpha = stream.settings.encodeAlpha && description_ && description_->depth == 32;
  if (wantAlpha) {
    // Copied after FillConfig, so both instances share every setting except the statistics file.
    // The suffix takes 6 bytes, which limits a two-pass path with alpha to 505 bytes.
    alphaConfig_ = config_;
    // Each instance keeps its own first-pass statistics.
    if (stream.settings.passCount == 2 &&
        !CopyPath(alphaConfig_.stats_file, FLVCore::AlphaStatsPath(stream.settings.firstPassFile)))
      return kBadParameter;
  }
  if (vp6e_start_encoder(&picture_, &config_) != 1 || !picture_) {
    picture_ = nullptr;
    return kOutOfMemory;
  }
  if (wantAlpha && (vp6e_start_encoder(&alpha_, &alphaConfig_) != 1 || !alpha_)) {
    alpha_ = nullptr;
    // The picture instance is already running and has to be stopped too, or a failed Open would
    // leave half a pair behind.
    StopInstances();
    return kOutOfMemory;
  }
  // The picture decides key frames and drops; the alpha stream follows, so
  // every tag holds a pair of the same kind.
  if (alpha_) vp6e_control(alpha_, VP6E_CTRL_FOLLOW, 1);
  // What onMetaData calls the stream follows what is encoded: without a
  // 32-bit source there is no alpha, whatever the settings asked.
  stream.settings.encodeAlpha = alpha_ != nullptr;
  vp6e_select_colorconv(0);
  const size_t luma = size_t(codedWidth_) * size_t(codedHeight_);
  // Chroma is halved both ways: 640 x 480 needs 307200 luma bytes and 76800 for each chroma plane.
  const size_t chroma = size_t(codedWidth_ / 2) * size_t(codedHeight_ / 2);
  try {
    stream.output.assign(size_t(OutputBufferSize(codedWidth_, codedHeight_, alpha_ != nullptr)), 0);
    stream.y.assign(luma, 0);
    // 128 is the neutral chroma value.
    stream.u.assign(chroma, 128);
    stream.v.assign(chroma, 128);
    // One block holds all three alpha planes. Encode writes only the visible luma, so the padding
    // and both chroma planes keep the zeros set here.
    stream.alphaStaging.assign(alpha_ ? luma + 2 * chroma : 0, 0);
  } catch (const std::bad_alloc&) {
    StopInstances();
    stream.FreeBuffers();
    return kOutOfMemory;
  }
  return kOk;
}

void FLVVideoCodecVP6::ExtractAlphaPlane(int32_t width, int32_t rows, const uint8_t* source,
                                         uint8_t* destination, int32_t sourceRowBytes,
                                         int32_t destinationRowBytes) {
  for (int32_t r = 0; r < rows; ++r) {
    // Alpha is the fourth byte of each pixel. The two strides are separate because the destination
    // rows have the coded width, which may exceed the visible one.
    const uint8_t* s = source + ptrdiff_t(r) * sourceRowBytes;
    uint8_t* d = destination + ptrdiff_t(r) * destinationRowBytes;
    for (int32_t x = 0; x < width; ++x) d[x] = s[4 * x + 3];
  }
}

Status FLVVideoCodecVP6::Encode(VideoStream& stream, FLVPacket** packet, bool forceKey,
                                int32_t timeOverride) {
  if (packet) *packet = nullptr;
  // Catches a stream that was not opened or whose size changed since, before the planes sized by
  // Open are written.
  if (!packet || !picture_ || !stream.pixels || stream.output.empty() ||
      stream.rowBytes < stream.width * 4 || RoundUp16(stream.width) != codedWidth_ ||
      RoundUp16(stream.height) != codedHeight_)
    return kBadParameter;
  const int32_t cw = codedWidth_, ch = codedHeight_;
  VP6InputImage picture{
      cw, ch, cw, cw / 2, ch / 2, cw / 2, stream.y.data(), stream.u.data(), stream.v.data()};
  vp6_rgb32_to_yv12(stream.pixels, stream.width, stream.height, picture.y, picture.u, picture.v,
                    stream.rowBytes, cw);
  // The encoder is told of a forced key in pass 1 only; in pass 2 forceKey still lets timeOverride
  // set the stamp below.
  if (forceKey && stream.pass == 1) vp6e_control(picture_, VP6E_CTRL_FORCE_KEY, 0);

  const uint32_t capacity = vp6e_frame_capacity(cw, ch);
  uint8_t* out = stream.output.data();
  // The picture is compressed straight to its final place, leaving 3 bytes in front for a size
  // known only afterwards.
  const int32_t offset = alpha_ ? 3 : 0;
  int32_t key = 0;
  const int32_t pictureSize = vp6e_compress_frame(picture_, &picture, out + offset, capacity, &key);
  if (pictureSize < 0) return kOutOfMemory;
  // A dropped frame leaves no tag: an empty VP6 frame is not decodable.
  if (pictureSize == 0) return kOk;

  int32_t size = pictureSize;
  if (alpha_) {
    // The size is stored highest byte first: 70000 becomes 1, 17, 112. A decoder needs it to find
    // where the alpha data starts.
    out[0] = uint8_t(pictureSize >> 16);
    out[1] = uint8_t(pictureSize >> 8);
    out[2] = uint8_t(pictureSize);
    uint8_t* a = stream.alphaStaging.data();
    const size_t luma = size_t(cw) * size_t(ch);
    const size_t chroma = size_t(cw / 2) * size_t(ch / 2);
    VP6InputImage alphaPicture{cw, ch, cw, cw / 2, ch / 2, cw / 2, a, a + luma, a + luma + chroma};
    ExtractAlphaPlane(stream.width, stream.height, stream.pixels, a, stream.rowBytes, cw);
    // The alpha stream's key frames sit where the picture's do, in every
    // pass, so a decoder can start at any picture key frame.
    if (key) vp6e_control(alpha_, VP6E_CTRL_FORCE_KEY, 0);
    int32_t alphaKey = 0;
    // Alpha follows the picture directly; OutputBufferSize allows for two full frames, so the
    // whole capacity is still free here.
    const int32_t alphaSize =
        vp6e_compress_frame(alpha_, &alphaPicture, out + 3 + pictureSize, capacity, &alphaKey);
    if (alphaSize < 0) return kOutOfMemory;
    size = 3 + pictureSize + alphaSize;
  }
  // An override counts only together with forceKey, and 0 means none.
  const int32_t timestamp =
      NextTimestamp(forceKey && timeOverride != 0 ? timeOverride : stream.CurrentTimeMs());
  FLVPacket* p = CreateFLVVideoTag(kFLVKindVP6, key != 0, out, size, timestamp, stream.width,
                                   stream.height, alpha_ != nullptr, true);
  if (!p) return kOutOfMemory;
  *packet = p;
  // Recorded only once the tag exists, so dropped and failed frames leave the last stamp alone.
  Stamped(timestamp);
  return kOk;
}

Status FLVVideoCodecVP6::Close() {
  // Harmless without a successful Open; the stream's buffers are not freed here.
  StopInstances();
  vp6e_close_hook();
  return kOk;
}
