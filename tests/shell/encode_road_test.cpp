// The encode road of the push writer: host packets into FLV tags, the
// decode order of B-frames, and whole small encodes through the writer with
// its own codecs and the stand-in host's encoders, for what only the writer
// itself can show: arguments, free space, statistics files, cue points from
// frame counts, packets outside an encode, split packets, the pass-through
// flags of a second encode and the times of host pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/packet_road.h"
#include "shell/push_writer.h"
#include "shell_fixture.h"
#include "tests/tools/flv_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace shelltest;

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(uint8_t(b));
  return out;
}

std::vector<uint8_t> Nal(std::vector<uint8_t> startCode, uint8_t header, size_t size) {
  std::vector<uint8_t> out = std::move(startCode);
  out.push_back(header);
  for (size_t i = 1; i < size; ++i) out.push_back(uint8_t(i * 7 + 1));
  return out;
}

// ---- host packets into FLV tags ----

struct RoadTest : WriterFixture {
  CFLVMultiplexer* mux = nullptr;
  void SetUp() override {
    WriterFixture::SetUp();
    mux = writer->Multiplexer();
    EncoderSettings s;
    s.videoCodec = kVideoCodecH264;
    s.audioCodec = kAudioCodecAAC;
    mux->SetEncoderSettings(s);
  }
  void Audio(uint32_t layout) {
    AudioOutputProperties a{};
    a.size = sizeof a;
    a.sampleRate = 44100;
    a.channelLayout = layout;
    mux->SetAudioTrack(a, 0, 90000);
  }
  FLVPacketPtr Add(uint32_t kind, const std::vector<uint8_t>& data, int32_t flag, uint64_t time, VResult* r) {
    FLVPacket* p = nullptr;
    *r = mux->AddSample(kind, data.data(), uint32_t(data.size()), flag, time, &p);
    return FLVPacketPtr(p);
  }
};

TEST_F(RoadTest, H264PicturesBecomeAVCTagsWhateverTheirStartCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t flags;  // 0: refused
    uint8_t packetType;
    std::vector<uint32_t> units;  // lengths behind the 4-byte prefixes
  };
  std::vector<uint8_t> seiThenIdr = Nal({0, 0, 0, 1}, 0x06, 9);
  const std::vector<uint8_t> idr3 = Nal({0, 0, 1}, 0x65, 40);
  seiThenIdr.insert(seiThenIdr.end(), idr3.begin(), idr3.end());
  std::vector<uint8_t> sliceThenIdr = Nal({0, 0, 1}, 0x41, 30);
  const std::vector<uint8_t> idr4 = Nal({0, 0, 0, 1}, 0x25, 12);  // IDR of another reference level
  sliceThenIdr.insert(sliceThenIdr.end(), idr4.begin(), idr4.end());
  const Case cases[] = {
      {"IDR behind a 4-byte start code", Nal({0, 0, 0, 1}, 0x65, 1000), 0x17, 1, {1000}},
      {"non-IDR slice", Nal({0, 0, 0, 1}, 0x41, 200), 0x27, 1, {200}},
      {"end of sequence alone", Nal({0, 0, 0, 1}, 0x0A, 1), 0x27, 2, {1}},
      {"SEI then IDR behind a 3-byte start code", seiThenIdr, 0x17, 1, {9, 40}},
      {"slice then IDR: a key frame", sliceThenIdr, 0x17, 1, {30, 12}},
      {"IDR behind a 3-byte start code", Nal({0, 0, 1}, 0x65, 50), 0x17, 1, {50}},
      {"empty", {}, 0, 0, {}},
      {"a start code alone", Bytes({0, 0, 0, 1}), 0, 0, {}},
      {"a short start code alone", Bytes({0, 0, 1}), 0, 0, {}},
      {"no start code", Bytes({0x65, 1, 2, 3, 4, 5}), 0, 0, {}},
  };
  for (const Case& c : cases) {
    VResult r = kVOk;
    FLVPacketPtr p = Add(1, c.data, 1, 1000000, &r);
    if (c.flags == 0) {
      EXPECT_EQ(r, kVErrBadData) << c.name;
      EXPECT_EQ(p, nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(r, kVOk) << c.name;
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->type, kFLVTagVideo) << c.name;
    EXPECT_EQ(p->flags, c.flags) << c.name;
    EXPECT_EQ(p->timestamp, 1000) << c.name;
    EXPECT_EQ(p->payload[0], c.packetType) << c.name;
    EXPECT_EQ(p->payload[1] | p->payload[2] | p->payload[3], 0) << c.name;
    size_t at = 4;
    for (uint32_t length : c.units) {
      ASSERT_LE(at + 4, size_t(p->size)) << c.name;
      const uint32_t got = uint32_t(p->payload[at]) << 24 | uint32_t(p->payload[at + 1]) << 16 |
                           uint32_t(p->payload[at + 2]) << 8 | p->payload[at + 3];
      EXPECT_EQ(got, length) << c.name;
      at += 4 + length;
    }
    EXPECT_EQ(at, size_t(p->size)) << c.name;
  }
  // The caller's buffer stays as it was.
  const std::vector<uint8_t> picture = Nal({0, 0, 0, 1}, 0x65, 1000);
  VResult r = kVOk;
  FLVPacketPtr p = Add(1, picture, 1, 1000000, &r);
  EXPECT_EQ(picture[3], 1);
  // 1004 bytes with the start code: size 1008, payload 01 00 00 00 00 00 03 E8 65.
  EXPECT_EQ(p->size, 1008);
  EXPECT_EQ(std::vector<uint8_t>(p->payload, p->payload + 9), Bytes({1, 0, 0, 0, 0, 0, 3, 0xE8, 0x65}));
  // A length past the limit is refused before anything is read.
  uint8_t one = 0;
  FLVPacket* none = nullptr;
  EXPECT_EQ(mux->AddSample(1, &one, kMaxHostPacketBytes + 1, 1, 0, &none), kVErrBadData);
  EXPECT_EQ(none, nullptr);
}

TEST_F(RoadTest, ConfigurationsAndAACFramesBecomeTheirTags) {
  // SPS and PPS in Annex B form: an AVC sequence header at time 0.
  const std::vector<uint8_t> sets =
      Bytes({0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x01, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
  VResult r = kVOk;
  FLVPacketPtr config = Add(1, sets, 0, 5000000, &r);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->flags, 0x17u);
  EXPECT_EQ(config->timestamp, 0);
  EXPECT_EQ(std::vector<uint8_t>(config->payload, config->payload + 5), Bytes({0, 0, 0, 0, 1}));

  for (uint32_t layout : {kHostChannelsStereo, kHostChannelsMono}) {
    Audio(layout);
    FLVPacketPtr frame = Add(0, Bytes({0x21, 0x10, 0x04}), 1, 40000, &r);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags, layout == kHostChannelsMono ? 0xAEu : 0xAFu);
    EXPECT_EQ(frame->timestamp, 40);
    EXPECT_EQ(frame->size, 4);
    EXPECT_EQ(frame->payload[0], 1);
    FLVPacketPtr asc = Add(0, Bytes({0x12, 0x10}), 0, 0, &r);
    ASSERT_NE(asc, nullptr);
    EXPECT_EQ(asc->payload[0], 0);
  }
  // The engine's own VP6 and MP3 packets make nothing in FLV.
  EncoderSettings own;
  mux->SetEncoderSettings(own);
  EXPECT_EQ(Add(1, Bytes({1, 2, 3}), 1, 0, &r), nullptr);
  EXPECT_EQ(r, kVOk);
  EXPECT_EQ(Add(0, Bytes({0xFF, 0xFB, 0x90, 0}), 1, 0, &r), nullptr);
  EXPECT_EQ(r, kVOk);
}

// Pictures in decode order with their presentation times: the tags get
// decode times that never go back and composition times that say when each
// is shown; without B-frames nothing moves.
TEST(AVCDecodeOrder, DecodeTimesFromPresentationTimes) {
  constexpr uint64_t kFrame = 40000;  // 25 fps
  struct Case {
    const char* name;
    std::vector<int> order;  // presentation index of each picture in decode order
    uint64_t delay;          // frames
  } const cases[] = {
      {"no B-frames", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
      {"one B-frame", {0, 2, 1, 4, 3, 6, 5, 8, 7, 9}, 1},
      {"B pyramid", {0, 4, 2, 1, 3, 8, 6, 5, 7, 12, 10, 9, 11, 13}, 2},
  };
  for (const Case& c : cases) {
    AVCDecodeOrder order(8);
    std::vector<AVCDecodeOrder::Picture> out;
    for (int n : c.order) {
      FLVPacket* p = FLVPacket::Create();
      ASSERT_TRUE(p->SetPayload("\x01\x00\x00\x00", 4));
      order.Add(p, uint64_t(n) * kFrame, &out);
    }
    order.Flush(&out);
    ASSERT_EQ(out.size(), c.order.size()) << c.name;
    EXPECT_EQ(order.ReorderDelay(), c.delay * kFrame) << c.name;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].decode, i * kFrame) << c.name << " picture " << i;
      EXPECT_EQ(out[i].presentation, uint64_t(c.order[i]) * kFrame + order.ReorderDelay()) << c.name;
      EXPECT_GE(out[i].presentation, out[i].decode) << c.name;
      const FLVPacket* p = out[i].packet;
      EXPECT_EQ(p->timestamp, int32_t(i * 40)) << c.name;
      const int32_t composition = p->payload[1] << 16 | p->payload[2] << 8 | p->payload[3];
      EXPECT_EQ(uint64_t(composition) * 1000, out[i].presentation - out[i].decode) << c.name;
      FLVPacket::Destroy(out[i].packet);
    }
  }
}

// The sound of a file with H.264 pictures moves by their reorder delay: it
// waits until the first window of pictures tells the delay, then goes out
// ahead of the pictures that told it, and after that at once; with no
// pictures to tell, the end of the stream (or too much waiting sound) lets
// it go unmoved.
TEST(AVCDecodeOrder, TheSoundMovesWithThePictures) {
  constexpr uint64_t kFrame = 40000, kSound = 23220;
  auto packet = [](uint8_t type) {
    FLVPacket* p = FLVPacket::Create();
    EXPECT_TRUE(p->SetPayload("\x01\x00\x00\x00", 4));
    p->type = type;
    return p;
  };
  AVCDecodeOrder order(8);
  std::vector<AVCDecodeOrder::Picture> out;
  const int pictures[] = {0, 2, 1, 4, 3, 6, 5, 8, 7, 9, 10, 11};  // one B-frame: a delay of one frame
  size_t sound = 0;
  for (size_t i = 0; i < 9; ++i) {
    order.AddSound(packet(kFLVTagAudio), sound++ * kSound, &out);
    order.Add(packet(kFLVTagVideo), uint64_t(pictures[i]) * kFrame, &out);
  }
  // Eight pictures held, the ninth settled the delay: the nine sound packets
  // that waited came first, then the first picture.
  ASSERT_EQ(out.size(), 10u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(out[i].packet->type, kFLVTagAudio);
    EXPECT_EQ(out[i].decode, i * kSound + kFrame);
    EXPECT_EQ(out[i].packet->timestamp, int32_t((i * kSound + kFrame) / 1000));
  }
  EXPECT_EQ(out[9].packet->type, kFLVTagVideo);
  EXPECT_EQ(out[9].presentation, kFrame);
  EXPECT_EQ(order.HeldSound(), 0u);
  for (size_t i = 9; i < 12; ++i) {
    order.AddSound(packet(kFLVTagAudio), sound++ * kSound, &out);
    EXPECT_EQ(out.back().packet->type, kFLVTagAudio);  // at once
    order.Add(packet(kFLVTagVideo), uint64_t(pictures[i]) * kFrame, &out);
  }
  order.Flush(&out);
  size_t audio = 0;
  for (const auto& p : out) {
    if (p.packet->type == kFLVTagAudio) {
      EXPECT_EQ(p.decode, audio++ * kSound + kFrame);
    }
    FLVPacket::Destroy(p.packet);
  }
  EXPECT_EQ(audio, sound);
  out.clear();

  // Sound alone: the end lets it go, unmoved.
  AVCDecodeOrder alone(8);
  for (int i = 0; i < 3; ++i) alone.AddSound(packet(kFLVTagAudio), uint64_t(i) * kSound, &out);
  EXPECT_TRUE(out.empty());
  alone.Flush(&out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].packet->timestamp, int32_t(2 * kSound / 1000));
  for (const auto& p : out) FLVPacket::Destroy(p.packet);
  out.clear();
  // Too much waiting sound: it goes, and the pictures after it are taken to
  // have no delay.
  AVCDecodeOrder flood(8);
  for (size_t i = 0; i <= AVCDecodeOrder::kMaxHeldSound; ++i) flood.AddSound(packet(kFLVTagAudio), i * kSound, &out);
  EXPECT_EQ(out.size(), AVCDecodeOrder::kMaxHeldSound + 1);
  EXPECT_EQ(flood.HeldSound(), 0u);
  for (int n : pictures) flood.Add(packet(kFLVTagVideo), uint64_t(n) * kFrame, &out);
  flood.Flush(&out);
  EXPECT_EQ(flood.ReorderDelay(), 0u);
  for (const auto& p : out) {
    EXPECT_GE(p.presentation, p.decode);
    FLVPacket::Destroy(p.packet);
  }
  // What is held when the encode is dropped goes with it (the sanitizer
  // build sees a leak otherwise).
  AVCDecodeOrder dropped(8);
  out.clear();
  dropped.AddSound(packet(kFLVTagAudio), 0, &out);
  dropped.Add(packet(kFLVTagVideo), 0, &out);
  dropped.Clear();
  EXPECT_TRUE(out.empty());
}

// ---- whole encodes through the writer ----

constexpr uint32_t kW = 64, kH = 48;

struct EncodeTest : WriterFixture {
  std::string dir;
  RefPtr<IVCodecInfo> video, audio;
  float fps = 25;

  void SetUp() override {
    WriterFixture::SetUp();
    dir = std::string(BRISK_TEST_OUTPUT_DIR) + "/encode_road";
    fs::create_directories(dir);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Output(const std::string& name) {
    ASSERT_EQ(writer->SetOutputPath(fs::path(Path(name)).u16string().c_str()), kVOk);
  }
  // The stream of that kind with the offered codec of that id.
  RefPtr<IVCodecInfo> Select(uint32_t kind, uint32_t id) {
    writer->Multiplexer()->RemoveStream(kind);
    RefPtr<IVMedia> m;
    EXPECT_EQ(writer->CreateMedia(kind, m.Out()), kVOk);
    uint32_t n = 0;
    m->GetCodecCount(&n);
    RefPtr<IVCodecInfo> codec;
    for (uint32_t i = 0; i < n && !codec; ++i) {
      RefPtr<IVCodecInfo> c;
      uint32_t got = 0;
      if (m->GetCodec(i, c.Out()) == kVOk && c->GetCodecID(&got) == kVOk && got == id) codec = c;
    }
    EXPECT_TRUE(codec) << "no codec " << id;
    if (!codec) return codec;
    EXPECT_EQ(m->SelectCodec(codec.Get()), kVOk);
    EXPECT_EQ(writer->Multiplexer()->AddStream(m.Get()), kVOk);
    return codec;
  }
  void DescribeVideo(IVCodecInfo* codec, int frames) {
    RefPtr<IVInputProperties> in;
    ASSERT_EQ(codec->GetInputProperties(kStreamVideo, 0, in.Out()), kVOk);
    in->SetFrameSize(kW, kH);
    in->SetPixelFormat(128);
    in->SetFrameRate(fps);
    in->SetVideoDuration(Ticks(int64_t(frames * 10000000.0 / fps)));
  }
  void DescribeAudio(IVCodecInfo* codec, int samples) {
    RefPtr<IVInputProperties> in;
    ASSERT_EQ(codec->GetInputProperties(kStreamAudio, 0, in.Out()), kVOk);
    in->SetChannelLayout(kHostChannelsStereo);
    in->SetSampleRate(44100);
    in->SetBitsPerSample(32);
    in->SetAudioDuration(Ticks(int64_t(samples) * 10000000 / 44100));
    if (auto in2 = QueryAs<IVInputProperties2>(in.Get(), IID_IVInputProperties2)) in2->SetAudioSampleSize(16);
  }
  void VP6(int frames) {
    video = Select(kStreamVideo, kCodecIdVP6);
    DescribeVideo(video.Get(), frames);
  }
  VResult Frame(int n) {
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 3 + n * 5);
    void* data = bgra.data();
    uint32_t bytes = uint32_t(bgra.size()), row = kW * 4;
    HostTime t = Ticks(int64_t(n * 10000000.0 / fps));
    return writer->PushData(kStreamVideo, 0, &data, &bytes, &row, &t, 0);
  }
  VResult Sound(int first, int count) {
    std::vector<float> samples(size_t(count) * 2, 0.1f);
    void* data = samples.data();
    uint32_t bytes = uint32_t(samples.size() * sizeof(float)), format = 16;
    HostTime t = Ticks(int64_t(first) * 10000000 / 44100);
    return writer->PushData(kStreamAudio, 0, &data, &bytes, &format, &t, 0);
  }
  // Pass `pass` of frames frames (and the sound of them), ended by FinishPass.
  VResult Pass(uint32_t pass, int frames) {
    VResult r = writer->BeginWrite(pass);
    if (r != kVOk) return r;
    for (int n = 0; n < frames; ++n) {
      if ((r = Frame(n)) != kVOk) return r;
      if (audio && (r = Sound(n * 1764, 1764)) != kVOk) return r;
    }
    return writer->FinishPass(pass, 0, 0);
  }
};

TEST_F(EncodeTest, PushDataChecksItsArgumentsAndTheState) {
  VP6(10);
  Output("arguments.flv");
  ASSERT_EQ(writer->BeginWrite(1), kVOk);
  std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
  void* data = bgra.data();
  void* null = nullptr;
  uint32_t bytes = uint32_t(bgra.size()), row = kW * 4, shortRow = kW * 4 - 4, shortBytes = bytes - 1;
  HostTime t = Ticks(0);
  EXPECT_EQ(writer->PushData(1, 0, nullptr, &bytes, &row, &t, 0), kVErrNullPointer);
  EXPECT_EQ(writer->PushData(1, 0, &data, nullptr, &row, &t, 0), kVErrNullPointer);
  EXPECT_EQ(writer->PushData(1, 0, &data, &bytes, &row, nullptr, 0), kVErrNullPointer);
  EXPECT_EQ(writer->PushData(1, 0, &null, &bytes, &row, &t, 0), kVErrNullPointer);
  EXPECT_EQ(writer->PushData(1, 0, &data, &bytes, nullptr, &t, 0), kVErrNullPointer);
  // Fewer bytes than the rows the conversion reads, rows shorter than the
  // picture: refused, nothing read past the buffer.
  EXPECT_EQ(writer->PushData(1, 0, &data, &shortBytes, &row, &t, 0), kVErrBadData);
  EXPECT_EQ(writer->PushData(1, 0, &data, &bytes, &shortRow, &t, 0), kVErrBadData);
  EXPECT_EQ(writer->PushData(7, 0, &data, &bytes, &row, &t, 0), kVOk);
  EXPECT_EQ(writer->PushData(kStreamAudio, 0, &data, &bytes, &row, &t, 0), kVErrBadStreamKind);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(Frame(n), kVOk);
  EXPECT_EQ(writer->EndWrite(1, 0, 0), kVOk);
  EXPECT_EQ(Frame(10), kVErrNotReady);
  const brisk_test::FlvFile f = brisk_test::ReadFlvFile(Path("arguments.flv"));
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(f.TagsOfType(9).size(), 10u);
}

TEST_F(EncodeTest, AnAlmostFullDriveRefusesThePushEveryEighthPush) {
  static uint64_t free = 0;
  static int asked = 0;
  writer->SetFreeSpaceProbe([](const std::u16string&) {
    ++asked;
    return free;
  });
  VP6(40);
  Output("free_space.flv");
  ASSERT_EQ(writer->BeginWrite(1), kVOk);
  free = 0x500000;  // 5 MiB: enough
  for (int n = 0; n < 17; ++n) ASSERT_EQ(Frame(n), kVOk);
  EXPECT_EQ(asked, 3);  // pushes 0, 8 and 16
  free = 0x500000 - 1;
  services.errors.Clear();
  EXPECT_EQ(Frame(17), kVOk);  // push 17 is not looked at
  for (int n = 18; n < 24; ++n) ASSERT_EQ(Frame(n), kVOk);
  EXPECT_EQ(Frame(24), kVErrDiskFull);  // push 24
  EXPECT_EQ(Frame(24), kVErrDiskFull);  // the counter stayed: looked at again
  ASSERT_FALSE(services.errors.Reports().empty());
  EXPECT_EQ(services.errors.Reports()[0].message,
            u"The destination drive is almost full. Please free some disk space and try again.");
  free = 0;  // no answer passes
  EXPECT_EQ(Frame(24), kVOk);
  writer->FinishPass(1, 0, 0);
}

TEST_F(EncodeTest, TwoPassStatisticsAreNamedAndRemovedAfterTheLastPassOrACancel) {
  const std::string temp = Path("statistics");
  fs::remove_all(temp);
  fs::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);
  VP6(12);
  RefPtr<IVPropertyVault> vault;
  video->GetPropertyVault(vault.Out());
  RefPtr<IVProperty> passes, alphaChannel;
  vault->GetPropertyById(kPropIdEncodingPass, passes.Out());
  vault->GetPropertyById(kPropIdEncodeAlphaChannel, alphaChannel.Out());
  ASSERT_EQ(QueryAs<IVEnumProperty>(passes.Get(), IID_EnumProperty)->SetSelectedId(2), kVOk);
  Output("two_passes.flv");
  // With alpha the alpha stream's pass writes a pair of its own.
  for (bool alpha : {false, true}) {
    ASSERT_EQ(QueryAs<IVBoolProperty>(alphaChannel.Get(), IID_BoolProperty)->SetBool(alpha ? 1 : 0), kVOk);
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(std::string(alpha ? "alpha" : "opaque") + (cancel ? ", cancelled" : ""));
      ASSERT_EQ(writer->BeginWrite(1), kVOk);
      const std::vector<std::u16string> names = writer->TemporaryFiles();
      ASSERT_EQ(names.size(), alpha ? 4u : 2u);
      const fs::path fpf(names[0]), sst(names[1]);
      EXPECT_EQ(fpf.parent_path(), fs::path(temp));
      EXPECT_EQ(fpf.filename().string().rfind("flv_", 0), 0u);
      EXPECT_EQ(fpf.extension(), ".fpf");
      EXPECT_EQ(sst.string(), fpf.string() + ".sst");
      if (alpha) {
        EXPECT_EQ(fs::path(names[2]).string(), fpf.string() + ".alpha");
        EXPECT_EQ(fs::path(names[3]).string(), fpf.string() + ".alpha.sst");
      }
      for (int n = 0; n < 12; ++n) ASSERT_EQ(Frame(n), kVOk);
      if (cancel) {
        EXPECT_EQ(writer->FinishPass(1, 2, 0), kVOk);
        for (const std::u16string& name : names) EXPECT_FALSE(fs::exists(fs::path(name)));
        EXPECT_TRUE(writer->TemporaryFiles().empty());
        EXPECT_TRUE(fs::is_empty(temp));
        continue;
      }
      ASSERT_EQ(writer->FinishPass(1, 0, 0), kVOk);
      for (const std::u16string& name : names) EXPECT_TRUE(fs::exists(fs::path(name)));
      ASSERT_EQ(writer->BeginWrite(2), kVOk);
      EXPECT_EQ(writer->TemporaryFiles(), names);
      for (int n = 0; n < 12; ++n) ASSERT_EQ(Frame(n), kVOk);
      ASSERT_EQ(writer->FinishPass(2, 0, 0), kVOk);
      for (const std::u16string& name : names) EXPECT_FALSE(fs::exists(fs::path(name)));
      EXPECT_TRUE(writer->TemporaryFiles().empty());
      EXPECT_TRUE(fs::is_empty(temp));
    }
  }
  unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(temp));
}

// Markers given as frame counts are timed at the rate of the encode they
// start, the first encode of a writer too (whose earlier rate is 0).
TEST_F(EncodeTest, FrameCountMarkersUseThisEncodesFrameRate) {
  RefPtr<IVTimeline> timeline;
  ASSERT_EQ(writer->GetTimeline(timeline.Out()), kVOk);
  Marker m(kHostMarkerEventCuePoint, u"", u"fifty");
  HostTime at = Frames(50);
  ASSERT_EQ(timeline->AddMarker(m.Get(), &at), kVOk);
  for (float rate : {25.0f, 50.0f}) {
    fps = rate;
    VP6(60);
    Output("frame_markers.flv");
    ASSERT_EQ(Pass(1, 60), kVOk);
    const brisk_test::FlvFile f = brisk_test::ReadFlvFile(Path("frame_markers.flv"));
    const auto cues = brisk_test::ScriptTagsNamed(f, "onCuePoint");
    ASSERT_EQ(cues.size(), 1u) << rate;
    EXPECT_EQ(cues[0].value.Find("time")->number, 50 / rate) << rate;
  }
}

// A second encode on the same writer takes its pass-through flags from its
// own codecs: VP6 after H.264 is encoded by the writer, not handed to the
// host's encoder.
TEST_F(EncodeTest, ASecondEncodeTakesItsOwnPassThroughFlags) {
  video = Select(kStreamVideo, kCodecIdH264);
  DescribeVideo(video.Get(), 10);
  Output("first_h264.flv");
  ASSERT_EQ(Pass(1, 10), kVOk);
  VP6(10);
  Output("then_vp6.flv");
  ASSERT_EQ(Pass(1, 10), kVOk);
  for (const char* name : {"first_h264.flv", "then_vp6.flv"}) {
    const brisk_test::FlvFile f = brisk_test::ReadFlvFile(Path(name));
    EXPECT_TRUE(f.errors.empty()) << name;
    const auto pictures = f.TagsOfType(9);
    ASSERT_FALSE(pictures.empty()) << name;
    const uint32_t codec = pictures.back()->data[0] & 0x0F;
    EXPECT_EQ(codec, name[0] == 'f' ? kFLVCodecAVC : kFLVCodecVP6) << name;
  }
}

// H.264 and AAC from the host: the configurations the encoders give at
// their start lead the file, and the pictures move by the audio's delay
// in milliseconds (not by as many microseconds).
TEST_F(EncodeTest, HostConfigurationsComeFirstAndPicturesMoveByTheAudioDelay) {
  video = Select(kStreamVideo, kCodecIdH264);
  DescribeVideo(video.Get(), 25);
  audio = Select(kStreamAudio, kCodecIdAACA);
  DescribeAudio(audio.Get(), 25 * 1764);
  Output("h264_aac.flv");
  ASSERT_EQ(Pass(1, 25), kVOk);
  const brisk_test::FlvFile f = brisk_test::ReadFlvFile(Path("h264_aac.flv"));
  EXPECT_TRUE(f.errors.empty());
  const auto pictures = f.TagsOfType(9), sounds = f.TagsOfType(8);
  ASSERT_GE(pictures.size(), 2u);
  ASSERT_GE(sounds.size(), 2u);
  EXPECT_EQ(pictures[0]->data[0], 0x17);  // AVC sequence header
  EXPECT_EQ(pictures[0]->data[1], 0);
  EXPECT_EQ((sounds[0]->data[0] >> 4), 10);  // AAC
  EXPECT_EQ(sounds[0]->data[1], 0);          // AudioSpecificConfig
  EXPECT_EQ(pictures.size(), 26u);
  // libavcodec's AAC primes 1024 samples: 23 ms at 44.1 kHz.
  EXPECT_EQ(pictures[1]->timestamp, 23u);
}

// A packet the host delivers in pieces is joined; one whose pieces outgrow
// the limit is refused without being kept, and the encode says so; packets
// after the end of an encode find nothing to join.
TEST_F(EncodeTest, SplitPacketsAreJoinedWithinALimitAndLatePacketsAreIgnored) {
  video = Select(kStreamVideo, kCodecIdH264);
  DescribeVideo(video.Get(), 2);
  Output("pieces.flv");
  ASSERT_EQ(writer->BeginWrite(1), kVOk);
  const std::vector<uint8_t> picture = Nal({0, 0, 0, 1}, 0x65, 3000);
  writer->OnVideoPacket(picture.data(), 1000, 256, 0);
  writer->OnVideoPacket(picture.data() + 1000, 1000, 256, 0);
  writer->OnVideoPacket(picture.data() + 2000, uint32_t(picture.size() - 2000), 1, 0);
  const std::vector<uint8_t> piece(1 << 20, 0);
  for (int i = 0; i < 17; ++i) writer->OnVideoPacket(piece.data(), uint32_t(piece.size()), 256, 40000);
  writer->OnVideoPacket(picture.data(), uint32_t(picture.size()), 1, 40000);
  EXPECT_EQ(writer->FinishPass(1, 0, 0), kVErrBadData);
  // After the end nothing of the encode is read any more.
  writer->OnVideoPacket(picture.data(), uint32_t(picture.size()), 1, 80000);
  writer->OnAudioPacket(picture.data(), 10, 1, 80000);
  writer->OnVideoPacket(picture.data(), 100, 256, 80000);
  const brisk_test::FlvFile f = brisk_test::ReadFlvFile(Path("pieces.flv"));
  EXPECT_TRUE(f.errors.empty());
  const auto pictures = f.TagsOfType(9);
  const bool joined = std::any_of(pictures.begin(), pictures.end(), [&](const brisk_test::FlvTag* t) {
    return t->data.size() == 1 + 4 + 4 + 3000 && t->timestamp == 0;
  });
  EXPECT_TRUE(joined) << "the three pieces as one picture";
}

// A writer released in the middle of a pass leaves the host's encoder no
// callback into it: what the encoder still gives out goes nowhere.
TEST_F(EncodeTest, AWriterReleasedMidPassIsNotCalledBack) {
  video = Select(kStreamVideo, kCodecIdH264);
  DescribeVideo(video.Get(), 10);
  Output("released.flv");
  ASSERT_EQ(writer->BeginWrite(1), kVOk);
  for (int n = 0; n < 5; ++n) ASSERT_EQ(Frame(n), kVOk);
  writer.Reset();
  EXPECT_EQ(video->EndPass(1, 0, 0), kVOk);
}

TEST_F(EncodeTest, AFailedWriteIsTheEndsResult) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string link = Path("full.flv");
  fs::remove(link);
  fs::create_symlink("/dev/full", link);
  VP6(5);
  Output("full.flv");
  ASSERT_EQ(writer->BeginWrite(1), kVOk);
  for (int n = 0; n < 5; ++n) Frame(n);
  EXPECT_EQ(writer->FinishPass(1, 0, 0), kVErrDiskFull);
}

TEST_F(EncodeTest, SampleRecordsAndTrackAnswers) {
  VP6(10);
  audio = Select(kStreamAudio, kCodecIdMP3);
  DescribeAudio(audio.Get(), 44100);
  Output("records.flv");
  ASSERT_EQ(writer->BeginWrite(1), kVOk);
  FLVCore::SampleParams p{};
  int dummy = 0;
  EXPECT_EQ(writer->FillAudioSampleParams(&p, &dummy, 0, Ticks(0)), -39);
  EXPECT_EQ(p.recordSize, 72u);
  // 32-bit stereo: 8 bytes a sample frame.
  EXPECT_EQ(writer->FillAudioSampleParams(&p, &dummy, 4096, Ticks(25000000)), 0);
  EXPECT_EQ(p.sampleCount, 512u);
  EXPECT_EQ(p.time, 2);
  EXPECT_EQ(writer->FillVideoSampleParams(&p, &dummy, 100, Ticks(10000000)), 0);
  EXPECT_EQ(p.sampleTime, 600);   // one second at time scale 600
  EXPECT_EQ(p.timeScale, 1000u);  // and the frame's own time, in whole milliseconds
  EXPECT_EQ(p.time, 1000);
  EXPECT_EQ(writer->FillVideoSampleParams(&p, &dummy, 100, Ticks(666666)), 0);
  EXPECT_EQ(p.time, 67);  // rounded, where the time scale cuts it to 39 units (65 ms)
  EXPECT_EQ(p.frameDuration, 24u);
  EXPECT_EQ(p.sampleCount, 1u);
  uint32_t value[3] = {};
  const uint32_t audioTrack = writer->AudioTrackId(), videoTrack = writer->VideoTrackId();
  EXPECT_EQ(writer->GetTrackProperty(audioTrack, 0x77647468 /* wdth */, value), FLVCore::kBadParameter);
  EXPECT_EQ(writer->GetTrackProperty(videoTrack, 0x77647468, value), 0);
  EXPECT_EQ(value[0], kW << 16);
  EXPECT_EQ(writer->GetTrackProperty(audioTrack, 0x746d7363 /* tmsc */, value), 0);
  EXPECT_EQ(value[0], 44100u);
  EXPECT_EQ(writer->GetTrackProperty(videoTrack, 0x64757261 /* dura */, value), 0);
  EXPECT_EQ(value[0], 600u * 10 / 25);
  EXPECT_EQ(value[2], 600u);
  writer->EndWrite(1, 0, 0);
}

}  // namespace
