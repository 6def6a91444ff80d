// The push writer object: its interface parts, formats, output path,
// stream getters and setters, reference counting, and what it refuses.
#include "shell/push_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "host/stream_context.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

struct WriterTest : WriterFixture {
  std::u16string OutputPath() {
    uint32_t len = 0;
    if (writer->GetOutputFileName(0, nullptr, &len) != kVOk) return u"(none)";
    std::vector<VWChar> buf(len + 1);
    writer->GetOutputFileName(0, buf.data(), &len);
    return buf.data();
  }
};

TEST_F(WriterTest, QueryInterfaceHandsOutTheRightPart) {
  auto* self = writer.Get();
  struct Case {
    const char* name;
    _VGUID iid;
    void* part;
  };
  const Case cases[] = {
      {"IVPushWriter", IID_IVPushWriter, static_cast<IVPushWriter*>(self)},
      {"IVPushWriter2", IID_IVPushWriter2, static_cast<IVPushWriter2*>(self)},
      {"IVPushWriter4", IID_IVPushWriter4, static_cast<IVPushWriter4*>(self)},
      {"IVWriter", IID_IVWriter, static_cast<IVPushWriter*>(self)},
      {"IVWriter2", IID_IVWriter2, static_cast<IVPushWriter2*>(self)},
      {"IVWriter4", IID_IVWriter4, static_cast<IVWriter4*>(self)},
      {"IVOutputProperties", IID_IVOutputProperties, static_cast<IVOutputProperties*>(self)},
      {"IVUnknown", IID_IVUnknown, static_cast<IVPushWriter*>(self)},
      {"IVTimeline", IID_IVTimeline, nullptr},
      {"IVCodecOutputProperties", IID_IVCodecOutputProperties, nullptr},
      {"last byte changed", VGuid("2119EE57-0EEA-470F-AE16-BF0590B403E3"), nullptr},
  };
  EXPECT_EQ(static_cast<void*>(static_cast<IVPushWriter*>(self)), static_cast<void*>(self));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(1);
    const VResult r = writer->QueryInterface(c.iid, &out);
    EXPECT_EQ(out, c.part);
    EXPECT_EQ(r, c.part ? kVOk : kVWarnNoInterface);
    if (out) static_cast<IVUnknown*>(out)->Release();
  }
  // The IVWriter3 part exists, with its own answers, but is never handed out.
  IVWriter3* three = self;
  EXPECT_EQ(three->Writer3Reserved(), kVWarnNoInterface);
  EXPECT_EQ(writer->QueryInterface(IID_IVUnknown, nullptr), kVErrNullPointer);
}

TEST_F(WriterTest, Formats) {
  uint32_t n = 0, index = 9, fourcc = 0, len = 0;
  EXPECT_EQ(writer->GetFormatCount(&n), kVOk);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(writer->GetFormatName(3, nullptr, nullptr), kVErrOutOfRange);
  EXPECT_EQ(writer->GetFormatName(0, nullptr, nullptr), kVErrNullPointer);
  const std::u16string names[] = {u"FLV", u"F4V - Kelda Review", u"F4V"};
  const uint32_t fourccs[] = {kFormatFLV, kFormatF4VReview, kFormatF4V};
  for (uint32_t i = 0; i < 3; ++i) {
    VWChar buf[32];
    ASSERT_EQ(writer->GetFormatName(i, nullptr, &len), kVOk);
    EXPECT_EQ(len, names[i].size());
    ASSERT_EQ(writer->GetFormatName(i, buf, &len), kVOk);
    EXPECT_EQ(std::u16string(buf), names[i]);
    EXPECT_EQ(writer->GetFormatFourCC(i, &fourcc), kVOk);
    EXPECT_EQ(fourcc, fourccs[i]);
  }
  EXPECT_EQ(writer->GetFormatFourCC(7, &fourcc), kVOk);
  EXPECT_EQ(fourcc, kFormatFLV);
  EXPECT_EQ(writer->GetFormat(&index), kVOk);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(writer->SetFormat(3), kVErrOutOfRange);
  for (uint32_t i : {2u, 1u, 0u}) {
    EXPECT_EQ(writer->SetFormat(i), kVOk);
    EXPECT_EQ(writer->GetFormat(&index), kVOk);
    EXPECT_EQ(index, i);
  }
}

TEST_F(WriterTest, OutputPathTakesTheFormatsExtension) {
  EXPECT_EQ(OutputPath(), u"(none)");
  struct Case {
    uint32_t format;
    std::u16string in, out;
  };
  // clang-format off
  const Case cases[] = {
      {0, u"/tmp/clip.mov", u"/tmp/clip.flv"}, {0, u"/tmp/clip.FLV", u"/tmp/clip.flv"},
      {0, u"/tmp/clip", u"/tmp/clip.flv"},     {0, u"/tmp/clip.flv", u"/tmp/clip.flv"},
      {2, u"/tmp/clip.mp4", u"/tmp/clip.f4v"}, {1, u"/tmp/clip.flv", u"/tmp/clip.f4v"},
      {2, u"/tmp/a.b/clip", u"/tmp/a.b/clip.f4v"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ASSERT_EQ(writer->SetFormat(c.format), kVOk);
    ASSERT_EQ(writer->SetOutputPath(c.in.c_str()), kVOk);
    EXPECT_EQ(OutputPath(), c.out) << Utf8(c.in);
  }
  EXPECT_EQ(writer->SetOutputPath(nullptr), kVErrNullPointer);
  const std::u16string tooLong(kMaxOutputPathUnits + 1, u'a');
  EXPECT_EQ(writer->SetOutputPath(tooLong.c_str()), kVErrOutOfRange);
  EXPECT_EQ(OutputPath(), u"/tmp/a.b/clip.f4v");
  // No output opened yet: the actual path is the one stored.
  uint32_t len = 0;
  VWChar buf[64];
  EXPECT_EQ(writer->GetActualOutputPath(buf, &len), kVOk);
  EXPECT_EQ(std::u16string(buf), u"/tmp/a.b/clip.f4v");
  EXPECT_EQ(writer->GetOutputFileName(0, buf, nullptr), kVErrNullPointer);
  uint32_t count = 0;
  EXPECT_EQ(writer->GetOutputFileCount(&count), kVOk);
  EXPECT_EQ(count, 1u);
}

TEST_F(WriterTest, StreamNamesAndMedia) {
  uint32_t n = 0, len = 0;
  VWChar buf[16];
  EXPECT_EQ(writer->GetStreamCount(&n), kVOk);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(writer->GetStreamName(0, buf, &len), kVOk);
  EXPECT_EQ(std::u16string(buf), u"Audio");
  EXPECT_EQ(writer->GetStreamName(1, buf, &len), kVOk);
  EXPECT_EQ(std::u16string(buf), u"Video");
  EXPECT_EQ(writer->GetStreamName(2, buf, &len), kVErrBadStreamKind);
  EXPECT_EQ(writer->GetStreamName(0, buf, nullptr), kVErrNullPointer);
  IVMedia* m = reinterpret_cast<IVMedia*>(1);
  EXPECT_EQ(writer->CreateMedia(2, &m), kVErrOutOfRange);
  EXPECT_EQ(writer->CreateMedia(0, nullptr), kVErrNullPointer);
  ASSERT_EQ(writer->CreateMedia(0, &m), kVOk);
  uint32_t kind = 9;
  EXPECT_EQ(m->GetStreamKind(&kind), kVOk);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(m->Release(), 0u);  // handed out with the one reference it was born with
}

TEST_F(WriterTest, PassCountFromTheVideoCodec) {
  uint32_t count = 77;
  EXPECT_EQ(writer->GetPassCount(5, &count), kVOk);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(writer->GetPassCount(0, nullptr), kVErrNullPointer);
  EXPECT_EQ(writer->GetPassCount(0, &count), kVOk);
  EXPECT_EQ(count, 1u);
  count = 77;
  EXPECT_EQ(writer->GetPassCount(1, &count), kVErrBadStreamKind);
  EXPECT_EQ(count, 1u);

  struct Case {
    const char* what;
    Vault vault;
    uint32_t count;
  };
  Case cases[] = {{"enum 2", Vault().Enum(kPropIdEncodingPass, {1, 2}, 2), 2},
                  {"long 2", Vault().Long(kPropIdEncodingPass, 2), 2},
                  {"int8 2", Vault().Long(kPropIdEncodingPass, 2, kPropKindInt8), 2},
                  {"enum of longs 2", Vault().EnumLong(kPropIdEncodingPass, {1, 2}, 2), 2},
                  {"bool", Vault().Bool(kPropIdEncodingPass, true), 1},
                  {"missing", Vault(), 1}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream(kStreamVideo, c.vault, kCodecIdVP6);
    for (uint32_t kind : {0u, 1u}) {
      count = 0;
      EXPECT_EQ(writer->GetPassCount(kind, &count), kVOk);
      EXPECT_EQ(count, c.count);
    }
  }
}

TEST_F(WriterTest, StreamGettersReachTheSelectedCodec) {
  uint8_t has = 9;
  EXPECT_EQ(writer->HasStream(0, kStreamVideo, &has), kVOk);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(writer->HasStream(0, kStreamVideo, nullptr), kVErrNullPointer);
  VideoOutputProperties vop{};
  AudioOutputProperties aop{};
  EXPECT_EQ(writer->GetVideoOutputProperties(1, &vop), kVErrOutOfRange);
  EXPECT_EQ(writer->GetVideoOutputProperties(0, nullptr), kVErrNullPointer);
  EXPECT_EQ(writer->GetVideoOutputProperties(0, &vop), kVErrBadData);
  EXPECT_EQ(writer->GetAudioOutputProperties(0, &aop), kVErrBadData);
  IVInputProperties* in = nullptr;
  EXPECT_EQ(writer->GetInputProperties(1, 1, &in), kVErrNullPointer);
  EXPECT_EQ(writer->GetInputProperties(3, 0, &in), kVErrBadStreamKind);
  EXPECT_EQ(writer->GetInputProperties(1, 0, &in), kVOk);
  EXPECT_EQ(in, nullptr);
  int value = 0;
  EXPECT_EQ(writer->PassToVideoCodec(nullptr), kVErrNullPointer);
  EXPECT_EQ(writer->PassToVideoCodec(&value), kVErrBadStreamKind);

  Vault video, audio;
  auto vcodec = Stream(kStreamVideo, video, kCodecIdVP6);
  auto acodec = Stream(kStreamAudio, audio, kCodecIdMP3);
  vcodec->VideoOutput().width = 320;
  acodec->AudioOutput().sampleRate = 44100;
  EXPECT_EQ(writer->HasStream(0, kStreamVideo, &has), kVOk);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(writer->GetVideoOutputProperties(0, &vop), kVOk);
  EXPECT_EQ(vop.width, 320u);
  EXPECT_EQ(writer->GetAudioOutputProperties(0, &aop), kVOk);
  EXPECT_EQ(aop.sampleRate, 44100u);
  ASSERT_EQ(writer->GetInputProperties(0, 0, &in), kVOk);
  EXPECT_EQ(in, static_cast<IVInputProperties*>(acodec->Input()));
  in->Release();
  EXPECT_EQ(writer->PassToVideoCodec(&value), kVOk);
  EXPECT_EQ(vcodec->LastHostValue(), &value);
}

// A change of a codec property through its notifying setter reaches the
// host's notifier through the writer's mediator.
TEST_F(WriterTest, PropertyNotifierHearsCodecPropertyChanges) {
  Vault vault;
  vault.Float(kPropIdVideoBitrate, 400);
  Stream(kStreamVideo, vault, kCodecIdVP6);
  static std::atomic<int> heard{0};
  heard = 0;
  auto notifier = +[](void* context, IVProperty*) {
    if (context == &heard) ++heard;
  };
  ASSERT_EQ(writer->SetPropertyNotifier(reinterpret_cast<void*>(notifier), &heard), kVOk);
  RefPtr<IVProperty> p;
  vault.Get()->GetPropertyById(kPropIdVideoBitrate, p.Out());
  auto f = QueryAs<IVFloatProperty>(p.Get(), IID_FloatProperty);
  ASSERT_EQ(f->SetDouble(500), kVOk);
  EXPECT_EQ(heard, 1);
}

TEST_F(WriterTest, HostObjectsAndContext) {
  auto* a = new host::HostStreamContext;
  auto* b = new host::HostStreamContext;
  EXPECT_EQ(writer->AttachHostObject(static_cast<StreamContext*>(a)), kVOk);
  EXPECT_EQ(writer->AttachHostObject(nullptr), kVOk);  // keeps a
  EXPECT_EQ(a->References(), 2u);
  EXPECT_EQ(writer->AttachHostObject(static_cast<StreamContext*>(b)), kVOk);
  EXPECT_EQ(a->References(), 1u);
  EXPECT_EQ(writer->SetStreamContext(a), kVOk);
  StreamContext* got = nullptr;
  EXPECT_EQ(writer->GetStreamContext(&got), kVOk);
  EXPECT_EQ(got, a);
  got->Release();
  EXPECT_EQ(writer->GetStreamContext(nullptr), kVErrNullPointer);
  writer.Reset();  // the last release lets go of both
  EXPECT_EQ(a->References(), 1u);
  EXPECT_EQ(b->References(), 1u);
  a->Release();
  b->Release();
}

// Outside a started pass nothing is taken and nothing claims success.
TEST_F(WriterTest, EncodeOperationsOutsideAPass) {
  HostTime t = Milliseconds(0);
  uint32_t bytes = 4, row = 4;
  uint8_t pixel[4] = {};
  void* data = pixel;
  EXPECT_EQ(writer->PushData(1, 0, nullptr, &bytes, &row, &t, 0), kVErrNullPointer);
  EXPECT_EQ(writer->PushData(1, 0, &data, &bytes, &row, &t, 0), kVErrNotReady);
  // An idle writer has nothing to end.
  EXPECT_EQ(writer->EndWrite(1, 0, 0), kVOk);
  EXPECT_EQ(writer->FinishPass(1, 0, 0), kVOk);
  // Without an output path the start fails with the message the user sees,
  // and the pass ended after it says so too.
  services.errors.Clear();
  EXPECT_EQ(writer->BeginWrite(1), kVErrDiskFull);
  ASSERT_EQ(services.errors.Reports().size(), 1u);
  EXPECT_EQ(services.errors.Reports()[0].code, kVErrDiskFull);
  EXPECT_EQ(writer->PushData(1, 0, &data, &bytes, &row, &t, 0), kVErrNotReady);
  EXPECT_EQ(writer->EndWrite(1, 0, 0), kVErrDiskFull);
  EXPECT_EQ(writer->Writer2ReservedA(), kVWarnNotImplemented);
  EXPECT_EQ(writer->Writer2ReservedB(), kVWarnNotImplemented);
  EXPECT_EQ(writer->PushWriter2Reserved(), kVWarnNotImplemented);
  EXPECT_EQ(writer->OutputPropertiesReservedA(), kVWarnNotImplemented);
  EXPECT_EQ(writer->OutputPropertiesReservedB(), kVWarnNotImplemented);
}

TEST_F(WriterTest, ConvertTimeAndReportError) {
  HostTime clock = Clock(1, 2, 3, 500), ticks = Ticks(15000000), other{7, 0, {}};
  EXPECT_DOUBLE_EQ(writer->ConvertTime(&clock, 1000.0), 3723500.0);
  EXPECT_DOUBLE_EQ(writer->ConvertTime(&ticks, 90000.0), 135000.0);
  EXPECT_DOUBLE_EQ(writer->ConvertTime(&other, 1000.0), 0.0);
  EXPECT_DOUBLE_EQ(writer->ConvertTime(nullptr, 1000.0), 0.0);
  HostTime frames = Frames(25);
  EXPECT_DOUBLE_EQ(writer->ConvertTime(&frames, 1000.0), 0.0);  // no source frame rate yet

  EXPECT_EQ(writer->ReportError(kVErrDiskFull,
                                "$$$/Rook/Writer/Brisk/Error_CannotCreateFile=Cannot open \"^1\" "
                                "file for writing. Please check the output filename and try again.",
                                "w", u"/out/x.flv"),
            kVErrDiskFull);
  const auto reports = services.errors.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].severity, 2u);
  EXPECT_EQ(reports[0].source, u"FLV");
  EXPECT_EQ(reports[0].message,
            u"Cannot open \"/out/x.flv\" file for writing. Please check the "
            u"output filename and try again.");
  services.Register(kServiceErrorManager, nullptr);
  EXPECT_EQ(writer->ReportError(kVErrDiskFull, "$$$/a/b=c", nullptr), kVErrNoErrorManager);
}

// Reference counts taken and dropped from many threads at once end where
// they began, and the last release destroys the writer once.
TEST_F(WriterTest, ReferenceCountingFromManyThreads) {
  IVPushWriter* w = writer.Detach();
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([w] {
      for (int i = 0; i < kRounds; ++i) {
        w->AddRef();
        IVWriter4* four = nullptr;
        w->QueryInterface(IID_IVWriter4, reinterpret_cast<void**>(&four));
        four->Release();
        w->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(w->AddRef(), 2u);
  EXPECT_EQ(w->Release(), 1u);
  EXPECT_EQ(w->Release(), 0u);
  EXPECT_EQ(services.lexon.Clients(), 0u);
  auto outstanding = services.Outstanding();
  outstanding.erase("Quar Memory Service@0");
  EXPECT_TRUE(outstanding.empty());
}

// The engine goes before the multiplexer that owns the output it writes to:
// a writer destroyed with an output open and bound to its engine frees
// everything once (the sanitizer build checks the order).
TEST_F(WriterTest, EngineGoesBeforeTheOutputItWritesTo) {
  const std::u16string path = std::filesystem::path(BRISK_TEST_OUTPUT_DIR).u16string() + u"/bound-output.flv";
  ASSERT_EQ(writer->Multiplexer()->OpenOutput(path.c_str()), kVOk);
  FLVCore::Destination* destination = nullptr;
  ASSERT_EQ(writer->Multiplexer()->GetDestination(&destination), kVOk);
  ASSERT_EQ(writer->Engine()->SetDestination(destination), FLVCore::kOk);
  ASSERT_EQ(writer->Engine()->AddXMPData("<x/>"), FLVCore::kOk);
  writer.Reset();
  EXPECT_EQ(services.lexon.Clients(), 0u);
}

// The writer's parts outlive nothing they reach: a host that keeps the
// multiplexer, timeline and a stream after the writer's last release can
// still use and release them.
TEST_F(WriterTest, PartsTheHostKeepsOutliveTheWriter) {
  RefPtr<IVMultiplexer> mux;
  RefPtr<IVTimeline> timeline;
  writer->GetMultiplexer(mux.Out());
  writer->GetTimeline(timeline.Out());
  Vault v;
  Stream(kStreamVideo, v, kCodecIdVP6);
  writer.Reset();
  uint32_t n = 0;
  EXPECT_EQ(mux->GetStreamCount(&n), kVOk);
  EXPECT_EQ(n, 1u);
  Marker m(0x40, u"n", u"t");
  HostTime at = Milliseconds(5);
  EXPECT_EQ(timeline->AddMarker(m.Get(), &at), kVOk);
  mux.Reset();
  timeline.Reset();
  EXPECT_EQ(services.lexon.Clients(), 0u);
}

}  // namespace
