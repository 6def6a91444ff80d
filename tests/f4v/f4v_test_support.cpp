/*
 * Encodes a synthetic clip in memory, muxes it to disk, and works out the framemd5 lines ffmpeg
 * should print for the result. EncodeClip fills an EncodedClip through packet callbacks, MuxClip
 * feeds those packets to the container, and ExpectedVideo and ExpectedAudio derive sizes, hashes
 * and times from the same packets, so the expectation does not depend on the muxer. Packet kind 1
 * is video and 0 is audio; packet times are in microseconds. ExpectSameLines compares the two
 * sides once ParseFrameMd5 has read the tool's text.
 */
#include "tests/f4v/f4v_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "f4v/avc_config.h"
#include "host/encoders/aac_encoder.h"
#include "host/encoders/h264_encoder.h"
#include "tests/tools/md5.h"
#include "tests/tools/run_tool.h"

extern "C" {
#include <libavutil/log.h>
}

namespace f4v_test {

std::string OutputPath(const std::string& name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

FileStream::FileStream(const std::string& path) : port(Quarry::CFilePortEx::kAccessWrite, 0) {
  // The stream writes through a raw pointer to port, so the port is opened first and must outlive
  // the stream.
  port.Open(path.c_str());
  stream = std::make_unique<Quarry::CWriteStream>(&port, Quarry::CWriteStream::kBigEndian, 4096, 0, 0);
}

size_t EncodedClip::VideoCount() const {
  size_t n = 0;
  for (const Packet& p : packets) n += p.kind == 1;
  return n;
}

size_t EncodedClip::AudioCount() const { return packets.size() - VideoCount(); }

namespace {

struct Recorder {
  EncodedClip* clip;
  int32_t kind;
  // Joins the pieces of one encoder's packets. Audio and video have a Recorder each, so their
  // pieces cannot mix.
  host::PacketJoiner joiner;
  static void VCALL On(const uint8_t* data, uint32_t size, uint32_t flags, uint64_t time, void* user) {
    auto* r = static_cast<Recorder*>(user);
    std::vector<uint8_t> bytes;
    if (!r->joiner.Add(data, size, flags, &bytes)) return;
    // Configuration bytes stay out of packets, so VideoCount matches the number of pictures; a
    // later configuration replaces the earlier one.
    if (flags == host::kPacketConfig)
      (r->kind == 1 ? r->clip->videoConfig : r->clip->audioConfig) = std::move(bytes);
    else
      r->clip->packets.push_back({r->kind, std::move(bytes), time});
  }
};

// Draws I420 picture n from n alone, so runs give identical input. The box and gradient move with
// n, which makes neighbouring pictures differ.
void Picture(const ClipSettings& s, uint32_t n, std::vector<uint8_t>* y, std::vector<uint8_t>* u,
             std::vector<uint8_t>* v) {
  const uint32_t w = s.width, h = s.height;
  y->resize(size_t(w) * h);
  u->resize(size_t(w / 2) * (h / 2));
  v->resize(u->size());
  // The modulo keeps the 32-pixel box wholly inside the picture; width and height must both exceed
  // 32. At width 320 the box is back at the left edge when n is 96, since 288 % 288 is 0.
  const uint32_t bx = (n * 3) % (w - 32), by = (n * 2) % (h - 32);
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      const bool box = c >= bx && c < bx + 32 && r >= by && r < by + 32;
      (*y)[size_t(r) * w + c] = box ? 235 : uint8_t(16 + ((c + r + n) * 200 / (w + h)) % 200);
    }
  for (uint32_t r = 0; r < h / 2; ++r)
    for (uint32_t c = 0; c < w / 2; ++c) {
      (*u)[size_t(r) * (w / 2) + c] = uint8_t(128 + 40 * std::sin((c + n) * 0.05));
      (*v)[size_t(r) * (w / 2) + c] = uint8_t(128 + 40 * std::cos((r + n) * 0.07));
    }
}

}  // namespace

// Runs the encoders over settings.frames pictures with matching sound. If an encoder cannot be
// created, the clip comes back without packets, so callers should check VideoCount.
EncodedClip EncodeClip(const ClipSettings& settings) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics would fill the test logs
  EncodedClip clip;
  clip.settings = settings;
  host::H264EncoderSettings vs;
  vs.width = settings.width;
  vs.height = settings.height;
  vs.frameRateNumerator = settings.fpsNum;
  vs.frameRateDenominator = settings.fpsDen;
  vs.bFrames = settings.bFrames;
  vs.keyFrameInterval = settings.keyFrameInterval;
  vs.bitRate = 600000;
  std::unique_ptr<host::H264Encoder> video;
  if (host::H264Encoder::Create(vs, &video) != kVOk) return clip;
  Recorder vr{&clip, 1, {}};
  video->SetPacketCallback(&Recorder::On, &vr);
  video->SetMaxPiece(4096);  // exercise the split delivery
  video->Start();
  video->GetVideoOutputProperties(&clip.video);

  std::unique_ptr<host::AacEncoder> audio;
  Recorder ar{&clip, 0, {}};
  if (settings.audio) {
    host::AacEncoderSettings as;
    as.channels = settings.channels;
    as.sampleRate = settings.sampleRate;
    as.bitRate = settings.channels == 1 ? 64000 : 128000;
    if (host::AacEncoder::Create(as, &audio) != kVOk) return clip;
    audio->SetPacketCallback(&Recorder::On, &ar);
    audio->Start();
    audio->GetAudioOutputProperties(&clip.audio);
  }

  std::vector<uint8_t> y, u, v;
  uint64_t samplesSent = 0;
  std::vector<float> pcm;
  for (uint32_t n = 0; n < settings.frames; ++n) {
    Picture(settings, n, &y, &u, &v);
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {int(settings.width), int(settings.width / 2), int(settings.width / 2)};
    video->EncodeI420(planes, strides);
    if (audio) {
      // Computed from the total elapsed frames, not added up per frame, so rounding never
      // accumulates. At 30000/1001 fps and 44100 Hz the running totals are 1471, 2942 and 4414,
      // giving blocks of 1471, 1471 and 1472 samples.
      const uint64_t until = uint64_t(n + 1) * settings.sampleRate * settings.fpsDen / settings.fpsNum;
      const size_t frames = size_t(until - samplesSent);
      pcm.resize(frames * settings.channels);
      // The phase comes from the absolute sample index, so the tone runs on unbroken across
      // blocks. A second channel gets 660 Hz against 440 Hz, which tells the channels apart.
      for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < settings.channels; ++c)
          pcm[i * settings.channels + c] =
              float(0.3 * std::sin(2 * M_PI * (440.0 + 220 * c) * double(samplesSent + i) / settings.sampleRate));
      audio->EncodeInterleaved(pcm.data(), frames);
      samplesSent = until;
    }
  }
  // Finishing both encoders delivers what they still hold back. It must happen here, while the
  // recorders and the clip they point to are alive.
  video->Finish();
  if (audio) audio->Finish();
  return clip;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Builds an AMF0 script body: a handler name, then an object with the single property "time" in
// seconds. String lengths take two bytes, so a name may have at most 65535 characters.
std::vector<uint8_t> ScriptBody(const std::string& name, double time) {
  std::vector<uint8_t> b;
  b.reserve(32 + name.size());
  auto text = [&](const std::string& t) {
    b.push_back(uint8_t(t.size() >> 8));
    b.push_back(uint8_t(t.size()));
    for (char ch : t) b.push_back(uint8_t(ch));
  };
  b.push_back(0x02);  // string: the handler name
  text(name);
  b.push_back(0x03);  // object
  text("time");
  b.push_back(0x00);  // number
  // The double's bits are copied to an integer and shifted out high byte first, whatever the
  // host's byte order. A time of 2.0 gives 40 followed by seven zero bytes.
  uint64_t bits;
  std::memcpy(&bits, &time, 8);
  for (int s = 56; s >= 0; s -= 8) b.push_back(uint8_t(bits >> s));
  // An empty property name (00 00) and the end marker 09 close the object.
  for (uint8_t end : {0, 0, 9}) b.push_back(end);
  return b;
}

// Drives the container in a fixed order: configurations, track declarations, header, samples,
// Finalize. sampleResults collects just the failures, from the configurations and WriteHeader too,
// so an empty list means all those calls returned kVOk.
MuxResult MuxClip(const EncodedClip& clip, const std::string& path, const MuxOptions& o) {
  MuxResult result;
  FileStream fs(path);
  Quarry::CFLVF4VContainer c;
  c.CreateBoxes();
  c.SetWriteStream(fs.stream.get());
  auto note = [&](VResult r) {
    if (r != kVOk) result.sampleResults.push_back(r);
  };
  // The host encoders are started first: their configurations come before
  // the tracks are declared.
  {
    Quarry::AVCConfigRecord record;
    record.Init();
    record.ParseParameterSets(clip.videoConfig.data(), int32_t(clip.videoConfig.size()));
    uint32_t n = 0;
    const uint8_t* bytes = record.Serialize(&n);
    note(c.AddSample(1, 3, bytes, n, 0, 0));
  }
  const bool audio = clip.settings.audio;
  if (audio) note(c.AddSample(0, 1, clip.audioConfig.data(), uint32_t(clip.audioConfig.size()), 0, 0));
  // A negative declaredSeconds means the true length. For 299 frames at 30000/1001 fps that is
  // about 9.977 s, or 897897 units at 90 kHz.
  const double seconds = o.declaredSeconds >= 0
                             ? o.declaredSeconds
                             : double(clip.settings.frames) * clip.settings.fpsDen / clip.settings.fpsNum;
  const double d = seconds * 90000;
  c.SetTrackParameters(audio ? 1 : 0, 1, o.writeMetadata ? 1 : 0, d, 90000);
  c.audioDelay = 0;
  c.AddVideoTrack(3, clip.video, d, 90000);
  if (audio) c.AddAudioTrack(1, clip.audio, d, 90000);
  if (o.writeMetadata) c.AddMetadataTrack(d, 90000, uint32_t(o.cueTimesMs.size()));
  note(c.WriteHeader());
  if (o.writeMetadata) {
    const auto body = ScriptBody("onMetaData", seconds);
    note(c.AddSample(2, 0, body.data(), uint32_t(body.size()), 0, 0));
  }
  size_t cue = 0;
  auto cueBody = [&](size_t i) {
    // The body carries seconds and the sample time microseconds: a cue at 2000 ms is written as
    // 2.0 and stamped 2000000.
    const auto body = ScriptBody("onCuePoint", o.cueTimesMs[i] / 1000.0);
    note(c.AddSample(2, 0, body.data(), uint32_t(body.size()), 0, uint64_t(o.cueTimesMs[i]) * 1000));
  };
  for (const Packet& p : clip.packets) {
    // A cue goes in ahead of the first packet, in delivery order, whose time reaches it. At most
    // one is added per packet; those left when the packets run out follow after the loop.
    if (o.writeMetadata && cue < o.cueTimesMs.size() && uint64_t(o.cueTimesMs[cue]) * 1000 <= p.time) cueBody(cue++);
    // Works on a copy because the length overwrites the start code in place, while ExpectedVideo
    // still needs the start codes in clip.packets.
    std::vector<uint8_t> data = p.data;
    if (p.kind == 1) {
      if (data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
        Quarry::WriteU32BE(data.data(), uint32_t(data.size() - 4));
      note(c.AddSample(1, 3, data.data(), uint32_t(data.size()), 1, p.time));
    } else {
      note(c.AddSample(0, 1, data.data(), uint32_t(data.size()), 1, p.time));
    }
  }
  while (o.writeMetadata && cue < o.cueTimesMs.size()) cueBody(cue++);
  result.finalize = c.Finalize();
  result.moved = c.MovedMovieToEnd();
  fs.stream->Flush(1);
  return result;
}

// Splits an Annex B stream into its NAL units without start codes. Bytes before the first start
// code are ignored and empty units dropped.
std::vector<std::vector<uint8_t>> NalUnits(const std::vector<uint8_t>& d) {
  std::vector<size_t> starts;  // index of the first byte after each 00 00 01
  for (size_t i = 0; i + 2 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    // The end first falls just before the next 00 00 01; the loop below then strips zeros,
    // including the extra one of a four-byte start code. This loses no data, since a NAL unit
    // cannot end in a zero byte. For 00 00 00 01 67 42 00 00 00 01 68 the units are 67 42 and 68.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : d.size();
    while (end > starts[k] && d[end - 1] == 0) --end;
    if (end > starts[k]) units.emplace_back(d.begin() + int64_t(starts[k]), d.begin() + int64_t(end));
  }
  return units;
}

// Puts a four-byte big-endian length before each unit, the form ExpectedVideo hashes: the unit 67
// 42 becomes 00 00 00 02 67 42.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint8_t>& annexB) {
  std::vector<uint8_t> out;
  for (const auto& u : NalUnits(annexB)) {
    const uint32_t n = uint32_t(u.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

std::vector<FrameLine> ParseFrameMd5(const std::string& text) {
  std::vector<FrameLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream l(line);
    FrameLine f;
    char comma;
    l >> f.stream >> comma >> f.dts >> comma >> f.pts >> comma >> f.duration >> comma >> f.size >> comma >> f.hash;
    // Side data (the skipped priming samples) follows the hash.
    if (!f.hash.empty() && f.hash.back() == ',') f.hash.pop_back();
    // A line with a missing or malformed field leaves the stream failed and is dropped, so it
    // shows up as a count mismatch in ExpectSameLines.
    if (l) lines.push_back(f);
  }
  return lines;
}

// Packets arrive in decoding order but carry presentation times, so the decoding times are taken
// to be the same times sorted.
std::vector<FrameLine> ExpectedVideo(const EncodedClip& clip) {
  std::vector<const Packet*> video;
  for (const auto& p : clip.packets)
    if (p.kind == 1) video.push_back(&p);
  const size_t n = video.size();
  std::vector<int64_t> pts(n);
  // Microseconds times 9/100 gives 90 kHz units; 33367 becomes 3003.
  for (size_t i = 0; i < n; ++i) pts[i] = int64_t((video[i]->time * 9 + 50) / 100);  // 90 kHz, rounded
  std::vector<int64_t> decode(pts);
  std::sort(decode.begin(), decode.end());
  int64_t shift = 0;
  // The largest lead of decoding over presentation is the reorder delay. For presentation times 0,
  // 9009, 3003, 6006 the sorted times are 0, 3003, 6006, 9009, so shift is 3003 and decoding runs
  // from -3003. Without reordering it is 0.
  for (size_t i = 0; i < n; ++i) shift = std::max(shift, decode[i] - pts[i]);
  // The last packet has no successor to measure against, so it gets the nominal frame length.
  const int64_t frame = int64_t(90000) * clip.settings.fpsDen / clip.settings.fpsNum;
  std::vector<FrameLine> lines;
  // The edit list starts the presentation at the first picture shown: the
  // decoding times run from minus the reorder delay.
  for (size_t i = 0; i < n; ++i) {
    const auto bytes = LengthPrefixed(video[i]->data);
    lines.push_back({0, decode[i] - decode[0] - shift, pts[i] - decode[0],
                     i + 1 < n ? decode[i + 1] - decode[i] : frame, int64_t(bytes.size()),
                     brisk_test::Md5Hex(bytes.data(), bytes.size())});
  }
  return lines;
}

int64_t PrimingSamples(const EncodedClip& clip) {
  const HostTime& d = clip.audio.encoderDelay;
  EXPECT_EQ(d.kind, kHostTimeTicks);  // as the host's AAC encoder gives it
  // Ticks are 100 ns; adding half the divisor rounds to the nearest sample. At 44100 Hz, 232200
  // ticks give 1024.
  return (d.value.ticks * int64_t(clip.audio.sampleRate) + 5000000) / 10000000;
}

std::vector<FrameLine> ExpectedAudio(const EncodedClip& clip) {
  std::vector<FrameLine> lines;
  // The edit list skips the encoder's priming samples.
  int64_t t = -PrimingSamples(clip);
  for (const auto& p : clip.packets)
    if (p.kind == 0) {
      // Each AAC packet holds 1024 samples and is never reordered, so both times are equal. With
      // 1024 priming samples the packets start at -1024, 0, 1024.
      lines.push_back({0, t, t, 1024, int64_t(p.data.size()), brisk_test::Md5Hex(p.data.data(), p.data.size())});
      t += 1024;
    }
  return lines;
}

std::string ToText(const FrameLine& l) {
  std::ostringstream o;
  o << l.stream << ", " << l.dts << ", " << l.pts << ", " << l.duration << ", " << l.size << ", " << l.hash;
  return o.str();
}

std::vector<FrameLine> FfmpegPackets(const std::string& path, const char* map) {
  const auto r =
      brisk_test::RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", map, "-c", "copy", "-f", "framemd5", "-"});
  // A failed run yields an empty list, which ExpectSameLines reports as a size mismatch when
  // packets were expected.
  return r.exitCode == 0 ? ParseFrameMd5(r.out) : std::vector<FrameLine>{};
}

// Stops at the first difference, because later lines would often just repeat it. A fatal assertion
// here leaves this function but not the calling test.
void ExpectSameLines(const std::vector<FrameLine>& got, const std::vector<FrameLine>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(ToText(got[i]), ToText(want[i])) << what << " packet " << i;
}

}  // namespace f4v_test
