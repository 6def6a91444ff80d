// The push writer as a host meets it: libBriskWriter.so loaded with dlopen,
// a writer made through VCreatePushWriter, its interfaces asked for by id,
// its references taken from several threads, and its settings written and
// read back through the host interfaces alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "host/plugin.h"
#include "host/services.h"
#include "host/stream_context.h"
#include "sdk/ref_ptr.h"
#include "sdk/writer.h"
#include "settings/marker_params.h"

namespace {

struct PluginWriter : ::testing::Test {
  host::PluginLibrary plugin;
  host::HostServicesManager services;
  IVPushWriter* writer = nullptr;

  void SetUp() override {
    ASSERT_TRUE(plugin.Load(BRISK_PLUGIN_PATH)) << plugin.Error();
    ASSERT_EQ(plugin.createPushWriter(&writer, &services), kVOk);
    ASSERT_NE(writer, nullptr);
  }
  void TearDown() override {
    if (writer) {
      EXPECT_EQ(writer->Release(), 0u);
    }
    // Everything the writer took from the host went back as it came.
    auto outstanding = services.Outstanding();
    outstanding.erase("Quar Memory Service@0");
    EXPECT_TRUE(outstanding.empty());
    EXPECT_TRUE(services.UnmatchedReleases().empty());
    EXPECT_EQ(services.lexon.Clients(), 0u);
  }
  template <class I>
  RefPtr<I> Query(const _VGUID& iid) {
    return QueryAs<I>(writer, iid);
  }
};

// Which part each interface id hands out, as a byte offset from the object
// (the IVPushWriter part is the object's own address), or the refusal.
TEST_F(PluginWriter, EveryInterfaceIdAnswersWithItsPart) {
  struct Case {
    const char* name;
    _VGUID iid;
    bool answered;
    ptrdiff_t offset;
  };
  const Case cases[] = {
      {"IVPushWriter", IID_IVPushWriter, true, 0},
      {"IVPushWriter2", IID_IVPushWriter2, true, 8},
      {"IVPushWriter4", IID_IVPushWriter4, true, 16},
      {"IVWriter", IID_IVWriter, true, 0},
      {"IVWriter2", IID_IVWriter2, true, 8},
      {"IVWriter4", IID_IVWriter4, true, 32},
      {"IVOutputProperties", IID_IVOutputProperties, true, 40},
      {"IVUnknown", IID_IVUnknown, true, 0},
      {"IVTimeline", IID_IVTimeline, false, 0},
      {"IVMultiplexer", IID_IVMultiplexer, false, 0},
      {"IVMedia", IID_IVMedia, false, 0},
      {"IVMetaData", IID_IVMetaData, false, 0},
      {"IVCodecInfo", IID_IVCodecInfo, false, 0},
      {"IVCodecInfo2", IID_IVCodecInfo2, false, 0},
      {"IVCodecOutputProperties", IID_IVCodecOutputProperties, false, 0},
      {"IVFLVAdvancedVideoCodec", IID_IVFLVAdvancedVideoCodec, false, 0},
      {"AdvancedAudioCodec", IID_AdvancedAudioCodec, false, 0},
      {"IVCodecIterator", IID_IVCodecIterator, false, 0},
      {"IVInputProperties", IID_IVInputProperties, false, 0},
      {"IVInputProperties2", IID_IVInputProperties2, false, 0},
      {"IVProfileManager", IID_IVProfileManager, false, 0},
      {"IVProfileManager1", IID_IVProfileManager1, false, 0},
      {"StreamsChanged", IID_StreamsChanged, false, 0},
      {"IVProperty", IID_IVProperty, false, 0},
      {"EnumProperty", IID_EnumProperty, false, 0},
  };
  std::printf("%-26s %-40s %s\n", "interface", "id", "answer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(1);
    const VResult r = writer->QueryInterface(c.iid, &out);
    char id[40];
    std::snprintf(id, sizeof id, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", c.iid.data1, c.iid.data2,
                  c.iid.data3, c.iid.data4[0], c.iid.data4[1], c.iid.data4[2], c.iid.data4[3], c.iid.data4[4],
                  c.iid.data4[5], c.iid.data4[6], c.iid.data4[7]);
    if (r == kVOk) {
      const ptrdiff_t offset = static_cast<char*>(out) - reinterpret_cast<char*>(writer);
      std::printf("%-26s %-40s part at +%td\n", c.name, id, offset);
      EXPECT_TRUE(c.answered);
      EXPECT_EQ(offset, c.offset);
      static_cast<IVUnknown*>(out)->Release();
    } else {
      std::printf("%-26s %-40s 0x%08x\n", c.name, id, r);
      EXPECT_FALSE(c.answered);
      EXPECT_EQ(r, kVWarnNoInterface);
      EXPECT_EQ(out, nullptr);
    }
  }
}

// References taken and dropped from several threads at once, through
// several parts; the count ends where it began.
TEST_F(PluginWriter, ReferencesFromSeveralThreads) {
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      const _VGUID& iid = t % 2 ? IID_IVPushWriter2 : IID_IVOutputProperties;
      for (int i = 0; i < kRounds; ++i) {
        IVUnknown* part = nullptr;
        ASSERT_EQ(writer->QueryInterface(iid, reinterpret_cast<void**>(&part)), kVOk);
        part->AddRef();
        part->Release();
        part->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(writer->AddRef(), 2u);
  EXPECT_EQ(writer->Release(), 1u);
}

// Several threads hold and drop their own references while the host's
// goes: the last release, whichever thread makes it, destroys the writer
// exactly once.
TEST_F(PluginWriter, LastReleaseOnAnyThreadDestroysOnce) {
  for (int round = 0; round < 20; ++round) {
    IVPushWriter* w = nullptr;
    ASSERT_EQ(plugin.createPushWriter(&w, &services), kVOk);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) w->AddRef();
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([w] {
        for (int i = 0; i < 1000; ++i) {
          w->AddRef();
          w->Release();
        }
        w->Release();
      });
    w->Release();
    for (auto& t : threads) t.join();
  }
}

std::u16string Text(const std::function<VResult(VWChar*, uint32_t*)>& get) {
  uint32_t len = 0;
  if (get(nullptr, &len) != kVOk) return u"(failed)";
  std::vector<VWChar> buf(len + 1);
  get(buf.data(), &len);
  return std::u16string(buf.data(), len);
}

// Format, path, streams with their codecs, and markers, set and read back
// through the host interfaces alone.
TEST_F(PluginWriter, SettingsReadBack) {
  auto* context = new host::HostStreamContext;
  auto two = Query<IVPushWriter2>(IID_IVPushWriter2);
  ASSERT_EQ(two->SetStreamContext(context), kVOk);

  ASSERT_EQ(writer->SetFormat(2), kVOk);
  uint32_t format = 9;
  ASSERT_EQ(writer->GetFormat(&format), kVOk);
  EXPECT_EQ(format, 2u);
  EXPECT_EQ(Text([&](VWChar* b, uint32_t* l) { return writer->GetFileExtension(0, b, l); }), u"f4v");
  ASSERT_EQ(writer->SetOutputPath(u"/srv/out/programme.mov"), kVOk);
  EXPECT_EQ(Text([&](VWChar* b, uint32_t* l) { return two->GetOutputFileName(0, b, l); }), u"/srv/out/programme.f4v");

  // The streams offer the host's codecs for F4V and select them.
  RefPtr<IVMultiplexer> mux;
  ASSERT_EQ(writer->GetMultiplexer(mux.Out()), kVOk);
  for (uint32_t kind : {kStreamVideo, kStreamAudio}) {
    RefPtr<IVMedia> media;
    ASSERT_EQ(writer->CreateMedia(kind, media.Out()), kVOk);
    ASSERT_EQ(mux->AddStream(media.Get()), kVOk);
  }
  EXPECT_EQ(context->StreamListChanges(), 2u);
  const uint32_t expectedIds[2] = {VFourCC("AACA"), VFourCC("AVCF")};
  for (uint32_t kind : {kStreamAudio, kStreamVideo}) {
    RefPtr<IVMedia> media;
    ASSERT_EQ(mux->GetStreamByKind(kind, media.Out()), kVOk);
    uint32_t count = 0;
    ASSERT_EQ(media->GetCodecCount(&count), kVOk);
    EXPECT_EQ(count, 1u);
    RefPtr<IVCodecInfo> codec;
    ASSERT_EQ(media->GetSelectedCodec(codec.Out()), kVOk);
    ASSERT_TRUE(codec);
    uint32_t id = 0;
    codec->GetCodecID(&id);
    EXPECT_EQ(id, expectedIds[kind]);
  }
  auto out = Query<IVOutputProperties>(IID_IVOutputProperties);
  uint8_t has = 0;
  EXPECT_EQ(out->HasStream(0, kStreamVideo, &has), kVOk);
  EXPECT_EQ(has, 1);

  // Markers in, read back, one removed.
  RefPtr<IVTimeline> timeline;
  ASSERT_EQ(writer->GetTimeline(timeline.Out()), kVOk);
  std::u16string names[3] = {u"open", u"middle", u"close"};
  for (uint32_t i = 0; i < 3; ++i) {
    HostMarker m{};
    m.typeFlags = 0x40;
    m.name = names[i].data();
    m.text = names[i].data();
    m.textLength = uint32_t(names[i].size());
    HostTime t{};
    t.kind = kHostTimeMilliseconds;
    t.value.milliseconds = 1000 * (i + 1);
    ASSERT_EQ(timeline->AddMarker(&m, &t), kVOk);
  }
  ASSERT_EQ(timeline->RemoveMarker(1), kVOk);
  uint32_t n = 0;
  ASSERT_EQ(timeline->GetMarkerCount(&n), kVOk);
  ASSERT_EQ(n, 2u);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t size = 0;
    HostTime t{};
    ASSERT_EQ(timeline->GetMarker(i, nullptr, &size, &t), kVOk);
    std::vector<uint8_t> flat(size);
    ASSERT_EQ(timeline->GetMarker(i, flat.data(), &size, nullptr), kVOk);
    HostMarker copy;
    std::memcpy(&copy, flat.data(), sizeof copy);
    EXPECT_EQ(std::u16string(copy.text), names[i * 2]);
    EXPECT_EQ(t.value.milliseconds, 1000u * (i * 2 + 1));
  }

  // The writer reads its codecs for the size estimate: the host codecs'
  // default rates (1500 and 128 kbit/s) over one second.
  int64_t bytes = 0;
  ASSERT_EQ(two->GetEstimatedDataSize(&bytes), kVOk);
  EXPECT_EQ(bytes, (1500000 + 128000) / 8);

  // A preset manager bound to this writer.
  IVProfileManager* presets = nullptr;
  ASSERT_EQ(writer->CreateProfileManager(&presets), kVOk);
  uint32_t extensions = 0;
  EXPECT_EQ(presets->GetPresetExtensionCount(&extensions), kVOk);
  EXPECT_GT(extensions, 0u);
  EXPECT_EQ(presets->Release(), 0u);

  // An output nobody can create refuses the start, and the user is told
  // which file; the pass ended after it is no complete file either.
  services.errors.Clear();
  EXPECT_EQ(writer->BeginWrite(1), kVErrDiskFull);
  const auto reports = services.errors.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            u"Cannot open \"/srv/out/programme.f4v\" file for writing. Please check the "
            u"output filename and try again.");
  EXPECT_EQ(writer->EndWrite(1, 2, 0), kVErrDiskFull);
  mux.Reset();
  timeline.Reset();
  two.Reset();
  out.Reset();
  EXPECT_EQ(writer->Release(), 0u);
  writer = nullptr;
  EXPECT_EQ(context->References(), 1u);
  context->Release();
}

}  // namespace
