// A whole VP6 encode through libBriskWriter.so as a host drives it: the XMP
// packet a host writes reaches the file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/services.h"
#include "sdk/ref_ptr.h"
#include "sdk/writer.h"
#include "tests/tools/flv_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kVP6 = 1;  // the codec id of the plug-in's own VP6
constexpr uint32_t kWidth = 64, kHeight = 48;

// Zero-initialises the whole struct first, then sets kind and value.ticks together so the tag
// matches the member filled in.
HostTime Ticks(int64_t ticks) {
  HostTime t{};
  t.kind = kHostTimeTicks;
  t.value.ticks = ticks;
  return t;
}

// One writer of the plug-in with a VP6 stream, driven frame by frame.
class HostEncode {
 public:
  // Failures use EXPECT because gtest's ASSERT macros cannot return from a constructor. After an
  // early return the object still exists: without a writer, Begin reports kVErrGeneric, and the
  // test must stop there, since Frame and End use writer_ unchecked.
  HostEncode(const std::string& name, float fps, int frames)
      : path_(fs::path(BRISK_TEST_OUTPUT_DIR) / name), fps_(fps) {
    fs::create_directories(path_.parent_path());
    EXPECT_TRUE(plugin_.Load(BRISK_PLUGIN_PATH)) << plugin_.Error();
    EXPECT_EQ(plugin_.createPushWriter(&writer_, &services_), kVOk);
    if (!writer_) return;
    EXPECT_EQ(writer_->SetFormat(0), kVOk);
    EXPECT_EQ(writer_->SetOutputPath(path_.u16string().c_str()), kVOk);
    RefPtr<IVMultiplexer> mux;
    EXPECT_EQ(writer_->GetMultiplexer(mux.Out()), kVOk);
    RefPtr<IVMedia> media;
    EXPECT_EQ(writer_->CreateMedia(kStreamVideo, media.Out()), kVOk);
    // FLV offers the plug-in's own codecs first.
    RefPtr<IVCodecInfo> vp6;
    // Starts at 0, so a missing codec also fails the comparison with kVP6 and the constructor
    // returns before vp6 is used.
    uint32_t id = 0;
    EXPECT_EQ(media->GetCodec(0, vp6.Out()), kVOk);
    if (vp6) vp6->GetCodecID(&id);
    EXPECT_EQ(id, kVP6);
    if (!vp6 || id != kVP6) return;
    EXPECT_EQ(media->SelectCodec(vp6.Get()), kVOk);
    EXPECT_EQ(mux->AddStream(media.Get()), kVOk);
    RefPtr<IVInputProperties> in;
    EXPECT_EQ(vp6->GetInputProperties(kStreamVideo, 0, in.Out()), kVOk);
    in->SetFrameSize(kWidth, kHeight);
    in->SetPixelFormat(128);
    in->SetFrameRate(fps);
    // The duration is the time of the frame just past the last one: 10 frames at 25 fps give 10 *
    // 1e7 / 25 = 4,000,000 ticks, or 0.4 s.
    in->SetVideoDuration(Ticks(TicksOf(frames)));
  }
  // Runs before services_ and plugin_ are destroyed, so the writer goes while both still exist. A
  // count of 0 shows that no reference taken during the encode was left behind.
  ~HostEncode() {
    if (writer_) {
      EXPECT_EQ(writer_->Release(), 0u);
    }
  }
  // A copy would hold the same raw writer_ and release it a second time.
  HostEncode(const HostEncode&) = delete;
  HostEncode& operator=(const HostEncode&) = delete;

  // The host's time of frame n: the nearest 100 ns tick.
  int64_t TicksOf(int n) const { return std::llround(double(n) * 1e7 / fps_); }
  VResult Begin() { return writer_ ? writer_->BeginWrite(1) : kVErrGeneric; }
  VResult Frame(int n) {
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    // The cast wraps at 256, and the n * 11 term makes the frames differ: byte 0 is 0 in frame 0,
    // 11 in frame 1 and 99 in frame 9.
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 7 + size_t(n) * 11);
    void* data = bgra.data();
    // A 64 x 48 frame has rows of 256 bytes and 12,288 bytes in total, without row padding.
    uint32_t bytes = uint32_t(bgra.size()), row = kWidth * 4;
    HostTime t = Ticks(TicksOf(n));
    return writer_->PushData(kStreamVideo, 0, &data, &bytes, &row, &t, 0);
  }
  // A writer that lacks IVWriter4 yields kVErrGeneric, so the caller's assertion fails instead of
  // a null pointer being called.
  VResult WriteXMP(int32_t size) {
    auto four = QueryAs<IVWriter4>(writer_, IID_IVWriter4);
    return four ? four->WriteXMPMetadata(size) : kVErrGeneric;
  }
  VResult End() { return writer_->EndWrite(1, 0, 0); }
  brisk_test::FlvFile File() const { return brisk_test::ReadFlvFile(path_.string()); }

 private:
  host::PluginLibrary plugin_;
  host::HostServicesManager services_;
  IVPushWriter* writer_ = nullptr;
  fs::path path_;
  double fps_;
};

// ---------------------------------------------------------------------------
// XMP

// The empty RDF packet the writer hands over: 66 bytes.
constexpr char kPacket[] = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>";

TEST(HostEncodeXmp, TheHostsXmpPacketIsAnOnXmpDataTag) {
  HostEncode e("xmp.flv", 25, 10);
  ASSERT_EQ(e.Begin(), kVOk);
  for (int n = 0; n < 10; ++n) {
    ASSERT_EQ(e.Frame(n), kVOk);
    // The packet is written in mid-stream, with five frames before it and five after.
    if (n == 4) {
      ASSERT_EQ(e.WriteXMP(4096), kVOk);
    }
  }
  ASSERT_EQ(e.End(), kVOk);
  const brisk_test::FlvFile f = e.File();
  EXPECT_TRUE(f.errors.empty());
  // Type 9 is FLV's video tag. Ten of them mean that the packet neither displaced a frame nor
  // added a video tag.
  EXPECT_EQ(f.TagsOfType(9).size(), 10u);
  const auto xmp = brisk_test::ScriptTagsNamed(f, "onXMPData");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].value.kind, brisk_test::AmfValue::Kind::EcmaArray);
  ASSERT_EQ(xmp[0].value.members.size(), 1u);
  const brisk_test::AmfValue* live = xmp[0].value.Find("liveXML");
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(live->IsString());
  EXPECT_EQ(live->text, kPacket);
  // Pins the length apart from kPacket, so an edit to that constant shows up here. The 4096 passed
  // to WriteXMP does not pad the text.
  EXPECT_EQ(live->text.size(), 66u);
}

}  // namespace
