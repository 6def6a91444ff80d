// brisk-f4v-bench: writes an F4V file from pre-encoded samples, the way the
// multiplexer hands them to the container, so that f4v-bench.sh can time it
// beside ffmpeg's MP4 muxer on the same samples.
//
//   brisk-f4v-bench prepare DIR [SECONDS [WIDTH HEIGHT]]
//       encodes SECONDS (60) of WIDTHxHEIGHT (1280x720) 30 fps H.264 and
//       44.1 kHz stereo AAC with the host's encoders into DIR/samples.bin
//       (our packet list), DIR/source.h264 (Annex B) and DIR/source.aac
//       (ADTS) for the peer.
//   brisk-f4v-bench mux DIR OUT.f4v
//       reads DIR/samples.bin and writes OUT.f4v; prints one JSON line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "f4v/avc_config.h"
#include "f4v/f4v_container.h"
#include "host/encoders/aac_encoder.h"
#include "host/encoders/h264_encoder.h"
#include "platform/foundation/file_port.h"
#include "platform/foundation/write_stream.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Prepare encodes a synthetic picture and two tones, and both encoders' callbacks append finished
// packets to one list, which is saved with the stream properties in samples.bin and as two raw
// streams. Mux loads that list back and replays it into the F4V container: configurations first,
// then the track descriptions and header, then the data packets in their stored order. Its clock
// starts before the load and stops after the final flush. The two modes share nothing but
// samples.bin, so prepare must have run first.
constexpr uint32_t kFps = 30;
constexpr uint32_t kRate = 44100;

// samples.bin: "BRF4" u32 version 1; the video and audio output records;
// then records of u8 kind (0 audio, 1 video), u8 flags (0 configuration,
// 1 data), u64 time in microseconds, u32 size, the bytes.
struct Record {
  // kind is also the first argument of AddSample in Mux, so its values must stay in step with the
  // container's.
  uint8_t kind, flags;
  uint64_t time;
  std::vector<uint8_t> data;
};

struct Samples {
  VideoOutputProperties video{};
  AudioOutputProperties audio{};
  std::vector<Record> records;
};

// Each encoder has its own Collector with its own joiner, so partial packets of audio and video
// cannot mix. A record is stored only in the call where the joiner reports a whole packet, and it
// takes its flags and time from that call.
struct Collector {
  Samples* s;
  uint8_t kind;
  host::PacketJoiner joiner;
  static void VCALL On(const uint8_t* d, uint32_t n, uint32_t flags, uint64_t time, void* user) {
    auto* c = static_cast<Collector*>(user);
    Record r{c->kind, uint8_t(flags), time, {}};
    if (c->joiner.Add(d, n, flags, &r.data)) c->s->records.push_back(std::move(r));
  }
};

template <class T>
void Put(std::ofstream& o, const T& v) {
  o.write(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
bool Get(const std::vector<uint8_t>& b, size_t& pos, T* v) {
  // The subtraction is unsigned and relies on pos never passing the end; callers advance pos only
  // after a size check.
  if (b.size() - pos < sizeof *v) return false;
  std::memcpy(v, b.data() + pos, sizeof *v);
  pos += sizeof *v;
  return true;
}

// Writes the seven-byte ADTS header without a checksum, for AAC-LC in stereo at 44.1 kHz, so a
// change of kRate needs a new frequency index here. The length field counts the header too and is
// split over three bytes: a payload of 200 gives n = 207, stored as 0, 25 and 7 in its high,
// middle and low parts. It has 13 bits, so n must stay below 8192.
void AdtsHeader(std::ofstream& o, size_t payload) {
  const size_t n = payload + 7;
  // clang-format off
  const uint8_t h[7] = {0xFF, 0xF1, uint8_t(1 << 6 | 4 << 2 | 0), uint8_t(2 << 6 | (n >> 11)), uint8_t(n >> 3),
                        uint8_t((n & 7) << 5 | 0x1F), 0xFC};
  o.write(reinterpret_cast<const char*>(h), 7);
}

int Prepare(const std::string& dir, double seconds, uint32_t width, uint32_t height) {
  av_log_set_level(AV_LOG_ERROR);
  Samples s;
  host::H264EncoderSettings vs;
  vs.width = width;
  vs.height = height;
  vs.frameRateNumerator = kFps;
  vs.frameRateDenominator = 1;
  vs.bitRate = 2500000;
  vs.keyFrameInterval = 60;
  vs.threads = 0;  // as many as the encoder likes: only the samples matter here
  std::unique_ptr<host::H264Encoder> video;
  host::AacEncoderSettings as;
  std::unique_ptr<host::AacEncoder> audio;
  if (host::H264Encoder::Create(vs, &video) != kVOk || host::AacEncoder::Create(as, &audio) != kVOk) {
    std::fprintf(stderr, "prepare: the encoders cannot be created\n");
    return 1;
  }
  // Both collectors point at the same Samples, so the list keeps the order in which packets were
  // delivered across the two streams.
  Collector vc{&s, 1, {}}, ac{&s, 0, {}};
  // clang-format on
  video->SetPacketCallback(&Collector::On, &vc);
  // The callbacks are set before Start because the configuration packets come out when an encoder
  // starts.
  audio->SetPacketCallback(&Collector::On, &ac);
  video->Start();
  audio->Start();
  video->GetVideoOutputProperties(&s.video);
  audio->GetAudioOutputProperties(&s.audio);
  // The fraction is dropped: 0.05 seconds gives 1.5 and so one frame.
  const uint32_t frames = uint32_t(seconds * kFps);
  std::vector<uint8_t> y(size_t(width) * height), u(size_t(width / 2) * (height / 2)), v(u.size());
  std::vector<float> pcm;
  uint64_t sent = 0;
  for (uint32_t n = 0; n < frames; ++n) {
    // A gradient that moves by 5 levels a frame, under a checkerboard of 64-pixel squares that
    // swaps every 15 frames, gives the encoder motion and edges. The largest value is 16 + 199 +
    // 20 = 235, so the byte never wraps.
    for (uint32_t r = 0; r < height; ++r)
      for (uint32_t c = 0; c < width; ++c)
        y[size_t(r) * width + c] =
            uint8_t(16 + ((c * 3 + r * 2 + n * 5) % 200) + ((c / 64 + r / 64 + n / 15) % 2) * 20);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = uint8_t(128 + (i + n) % 40);
      v[i] = uint8_t(128 - (i / 7 + n) % 40);
    }
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {int(width), int(width / 2), int(width / 2)};
    video->EncodeI420(planes, strides);
    // The audio end is worked out from the frame number, not by adding a rounded step, so no drift
    // builds up if the rates stop dividing evenly. At 44100 and 30 each picture brings 1470 sample
    // frames, or 2940 interleaved floats.
    const uint64_t until = uint64_t(n + 1) * kRate / kFps;
    pcm.resize(size_t(until - sent) * 2);
    for (uint64_t i = sent; i < until; ++i) {
      pcm[size_t(i - sent) * 2] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / kRate));
      pcm[size_t(i - sent) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 660 * double(i) / kRate));
    }
    audio->EncodeInterleaved(pcm.data(), size_t(until - sent));
    sent = until;
  }
  // Both encoders finish before the list is written, so packets delivered during Finish are saved
  // too.
  video->Finish();
  audio->Finish();

  std::ofstream bin(dir + "/samples.bin", std::ios::binary), h264(dir + "/source.h264", std::ios::binary),
      aac(dir + "/source.aac", std::ios::binary);
  bin.write("BRF4", 4);
  Put(bin, uint32_t(1));
  Put(bin, s.video);
  Put(bin, s.audio);
  for (const Record& r : s.records) {
    // The fields are written one by one, so no padding gets in: 1 + 1 + 8 + 4 = 14 bytes before
    // the data. Load reads them in the same order.
    Put(bin, r.kind);
    Put(bin, r.flags);
    Put(bin, r.time);
    Put(bin, uint32_t(r.data.size()));
    bin.write(reinterpret_cast<const char*>(r.data.data()), std::streamsize(r.data.size()));
    // The H.264 stream takes configuration records as well, since a decoder needs the parameter
    // sets in it. The audio configuration is left out of the ADTS file, where each frame's header
    // carries it.
    if (r.kind == 1) {
      h264.write(reinterpret_cast<const char*>(r.data.data()), std::streamsize(r.data.size()));
    } else if (r.flags == 1) {
      AdtsHeader(aac, r.data.size());
      aac.write(reinterpret_cast<const char*>(r.data.data()), std::streamsize(r.data.size()));
    }
  }
  std::printf("prepared %zu records (%u frames) in %s\n", s.records.size(), frames, dir.c_str());
  return bin && h264 && aac ? 0 : 1;
}

bool Load(const std::string& path, Samples* s) {
  // One read: the samples' own reading should not weigh in the timing.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The file is opened at its end, so tellg gives the size. A file that cannot be opened leaves an
  // empty buffer, which the size check below rejects.
  std::vector<uint8_t> b(in ? size_t(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
  size_t pos = 4;
  uint32_t version = 0;
  if (b.size() < 8 || std::memcmp(b.data(), "BRF4", 4) != 0 || !Get(b, pos, &version) || version != 1 ||
      !Get(b, pos, &s->video) || !Get(b, pos, &s->audio))
    return false;
  while (pos < b.size()) {
    Record r{};
    uint32_t n = 0;
    // The stored size is checked against the bytes left before anything is copied, so a cut-off
    // record fails the whole load. The records read before it stay in s.
    if (!Get(b, pos, &r.kind) || !Get(b, pos, &r.flags) || !Get(b, pos, &r.time) || !Get(b, pos, &n) ||
        b.size() - pos < n)
      return false;
    r.data.assign(b.begin() + int64_t(pos), b.begin() + int64_t(pos + n));
    pos += n;
    s->records.push_back(std::move(r));
  }
  return true;
}

int Mux(const std::string& dir, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  Samples s;
  if (!Load(dir + "/samples.bin", &s)) {
    std::fprintf(stderr, "mux: cannot read %s/samples.bin (run prepare first)\n", dir.c_str());
    return 1;
  }
  Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
  if (port.Open(out.c_str()) != kVOk) {
    std::fprintf(stderr, "mux: cannot create %s\n", out.c_str());
    return 1;
  }
  Quarry::CWriteStream stream(&port, Quarry::CWriteStream::kBigEndian, 4096, 0, 0);
  Quarry::CFLVF4VContainer c;
  c.CreateBoxes();
  c.SetWriteStream(&stream);
  size_t videoFrames = 0;
  for (const Record& r : s.records) videoFrames += r.kind == 1 && r.flags == 1;
  // The video frame count sets the length of every track, in 90000ths of a second: 1800 frames /
  // 30 * 90000 = 5400000.
  const double d = double(videoFrames) / kFps * 90000;
  // Configurations first, as the host encoders deliver them when they start.
  for (const Record& r : s.records) {
    if (r.flags != 0) continue;
    if (r.kind == 1) {
      // The container wants the decoder configuration record, so the parameter sets are parsed and
      // serialised into one. The audio configuration passes through as stored.
      Quarry::AVCConfigRecord rec;
      rec.ParseParameterSets(r.data.data(), int32_t(r.data.size()));
      uint32_t n = 0;
      const uint8_t* bytes = rec.Serialize(&n);
      c.AddSample(1, 3, bytes, n, 0, 0);
    } else {
      c.AddSample(0, 1, r.data.data(), uint32_t(r.data.size()), 0, 0);
    }
  }
  c.SetTrackParameters(1, 1, 1, d, 90000);
  c.AddVideoTrack(3, s.video, d, 90000);
  c.AddAudioTrack(1, s.audio, d, 90000);
  c.AddMetadataTrack(d, 90000, 0);
  c.WriteHeader();
  const uint8_t onMetaData[] = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 3, 0, 0, 9};
  c.AddSample(2, 0, onMetaData, sizeof onMetaData, 0, 0);
  VResult first = kVOk;
  for (Record& r : s.records) {
    if (r.flags != 1) continue;
    // F4V samples carry a big-endian length where Annex B has a start code. Both take four bytes,
    // so the swap is done in place: a 1004-byte packet begins with 1000, or 00 00 03 E8.
    if (r.kind == 1 && r.data.size() >= 4 && r.data[0] == 0 && r.data[1] == 0 && r.data[2] == 0 && r.data[3] == 1)
      Quarry::WriteU32BE(r.data.data(), uint32_t(r.data.size() - 4));
    const VResult res = c.AddSample(r.kind, r.kind == 1 ? 3 : 1, r.data.data(), uint32_t(r.data.size()), 1, r.time);
    // Keeps the earliest failure while the loop goes on, so the printed result names the first
    // cause.
    if (first == kVOk) first = res;
  }
  const VResult fin = c.Finalize();
  // The flush comes before the clock is read, so writing out buffered bytes counts in the time.
  stream.Flush(1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"seconds\": %.4f, \"samples\": %zu, \"moved_moov\": %s, \"result\": \"0x%08x\"}\n", secs,
              s.records.size(), c.MovedMovieToEnd() ? "true" : "false", first != kVOk ? first : fin);
  return first == kVOk && fin == kVOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && argc >= 3) {
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60;
    // The size is taken only when both numbers are given; a width alone is ignored and 1280x720
    // stays.
    const uint32_t w = argc > 5 ? uint32_t(std::atoi(argv[4])) : 1280,
                   h = argc > 5 ? uint32_t(std::atoi(argv[5])) : 720;
    return Prepare(argv[2], seconds, w, h);
  }
  if (mode == "mux" && argc == 4) return Mux(argv[2], argv[3]);
  std::fprintf(stderr, "usage: brisk-f4v-bench prepare DIR [SECONDS [WIDTH HEIGHT]] | mux DIR OUT.f4v\n");
  return 2;
}
