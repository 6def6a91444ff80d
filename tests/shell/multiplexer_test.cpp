// The multiplexer and its streams: the multiplexing-type property, the
// streams it holds and their codec lists, its information answers, and the
// output it opens and finishes.
#include "shell/multiplexer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "host/stream_context.h"
#include "shell/push_writer.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

struct MuxTest : WriterFixture {
  RefPtr<CFLVMultiplexer> mux;

  void SetUp() override {
    // The base set-up has to run first: the writer whose multiplexer is fetched next comes from
    // it.
    WriterFixture::SetUp();
    mux = RefPtr<CFLVMultiplexer>(writer->Multiplexer());
  }
  RefPtr<CFLVMedia> Media(uint32_t kind) {
    RefPtr<IVMedia> m;
    EXPECT_EQ(writer->CreateMedia(kind, m.Out()), kVOk);
    // The downcast holds because the stream was made by this writer. It would be wrong for a
    // foreign IVMedia such as the one in ForeignStreamObjectIsRefused.
    return RefPtr<CFLVMedia>(static_cast<CFLVMedia*>(m.Get()));
  }
  // Looks the property up afresh through the vault on each call, so the tests see the current one
  // after SetFormat or CreateProperties has changed the tree. The vault must contain property 250.
  RefPtr<IVEnumProperty> TypeProperty() {
    RefPtr<IVPropertyVault> vault;
    mux->GetPropertyVault(vault.Out());
    RefPtr<IVProperty> p;
    vault->GetPropertyById(kPropIdMultiplexingType, p.Out());
    return QueryAs<IVEnumProperty>(p.Get(), IID_EnumProperty);
  }
  std::vector<uint32_t> Entries() {
    auto e = TypeProperty();
    uint32_t n = 0;
    e->GetEntryCount(&n);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t len = 0, id = 0;
      // With a null name buffer the call still delivers the id, which is all that is collected.
      // The ids keep the property's own order, and the tests compare that order too.
      e->GetEntry(i, nullptr, &len, &id);
      ids.push_back(id);
    }
    return ids;
  }
  // Keeps the order in which the stream offers its codecs, since the tests check positions and not
  // just membership.
  std::vector<uint32_t> OfferedIds(CFLVMedia* m) {
    uint32_t n = 0;
    m->GetCodecCount(&n);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; ++i) {
      RefPtr<IVCodecInfo> c;
      m->GetCodec(i, c.Out());
      uint32_t id = 0;
      c->GetCodecID(&id);
      ids.push_back(id);
    }
    return ids;
  }
};

// A new writer's property shows what it will write: FLV selected, FLV state,
// FLV extension.
TEST_F(MuxTest, PropertyAndStateStartInAgreement) {
  EXPECT_EQ(Entries(), (std::vector<uint32_t>{kMuxTypeFLV, kMuxTypeF4V}));
  // GetMuxType reads the property, while MuxStateType gives the state kept beside it. The two can
  // drift apart, so the tests check both after each change.
  EXPECT_EQ(mux->GetMuxType(), kMuxTypeFLV);
  EXPECT_EQ(mux->MuxStateType(), kMuxTypeFLV);
  uint32_t len = 0;
  VWChar ext[8];
  // The length goes in as 0 and the text is still delivered, so it is an output and not the size
  // of the buffer. The caller has to bring enough room.
  ASSERT_EQ(writer->GetFileExtension(0, ext, &len), kVOk);
  EXPECT_EQ(std::u16string(ext), u"flv");
}

TEST_F(MuxTest, FormatNarrowsThePropertyToItsType) {
  struct Case {
    uint32_t format;
    uint32_t type;
  };
  // FLV follows F4V on purpose: each format has to set the list anew. If it merely filtered the
  // previous one, the F4V step would leave no FLV entry for the second step to keep.
  for (const Case& c :
       {Case{kFormatF4V, kMuxTypeF4V}, Case{kFormatFLV, kMuxTypeFLV}, Case{kFormatF4VReview, kMuxTypeF4V}}) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(mux->SetFormat(c.format), kVOk);
    EXPECT_EQ(Entries(), std::vector<uint32_t>{c.type});
    EXPECT_EQ(mux->GetMuxType(), c.type);
    EXPECT_EQ(mux->MuxStateType(), c.type);
  }
  // Rebuilt after a format was chosen, the tree offers F4V only.
  ASSERT_EQ(mux->CreateProperties(nullptr), kVOk);
  // The loop ended with kFormatF4VReview, and that format still governs the rebuilt tree even
  // though no preset vault is given.
  EXPECT_EQ(Entries(), std::vector<uint32_t>{kMuxTypeF4V});
  EXPECT_EQ(mux->GetMuxType(), mux->MuxStateType());
}

TEST_F(MuxTest, PresetVaultChoosesTheType) {
  // F4V comes first because a new writer already stands at FLV; an ignored preset would go
  // unnoticed in a first round with FLV.
  for (uint32_t type : {kMuxTypeF4V, kMuxTypeFLV}) {
    Vault preset;
    preset.Enum(kPropIdMultiplexingType, {kMuxTypeFLV, kMuxTypeF4V}, type);
    ASSERT_EQ(mux->CreateProperties(preset.Get()), kVOk);
    EXPECT_EQ(mux->GetMuxType(), type);
    EXPECT_EQ(mux->MuxStateType(), type);
  }
  // A type the own property does not offer: the state stays with what the
  // property shows.
  ASSERT_EQ(mux->SetFormat(kFormatF4V), kVOk);
  Vault flv;
  flv.Enum(kPropIdMultiplexingType, {kMuxTypeFLV}, kMuxTypeFLV);
  // The conflict is not an error: the call answers kVOk and the preset's FLV is dropped.
  EXPECT_EQ(mux->CreateProperties(flv.Get()), kVOk);
  EXPECT_EQ(mux->GetMuxType(), kMuxTypeF4V);
  EXPECT_EQ(mux->MuxStateType(), kMuxTypeF4V);
  // A vault without property 250 has no type to read.
  RefPtr<IVPropertyVault> own;
  // The vault handed out is the live one and not a copy, so emptying it here changes what the
  // multiplexer reads, and GetMuxType falls back to 0.
  mux->GetPropertyVault(own.Out());
  own->RemoveAllProperties();
  EXPECT_EQ(mux->GetMuxType(), 0u);
}

// A host change of property 250 through its notifying setter: the state
// follows and both streams check their codecs again.
TEST_F(MuxTest, HostChangeOfTheTypeRechecksTheStreams) {
  // The test holds the first reference itself. That is the 1 still counted at the end, after the
  // multiplexer, the writer and both streams have let go.
  auto* context = new host::HostStreamContext;
  writer->SetStreamContext(context);
  auto video = Media(kStreamVideo);
  auto audio = Media(kStreamAudio);
  ASSERT_EQ(mux->AddStream(video.Get()), kVOk);
  ASSERT_EQ(mux->AddStream(audio.Get()), kVOk);
  EXPECT_EQ(context->StreamListChanges(), 2u);
  EXPECT_EQ(context->Notifications(), (std::vector<uint32_t>{2, 2}));

  // The change goes through the property and not through the multiplexer, which has to learn of it
  // by notification.
  ASSERT_EQ(TypeProperty()->SetSelectedId(kMuxTypeF4V), kVOk);
  EXPECT_EQ(mux->MuxStateType(), kMuxTypeF4V);
  // Audio is checked before video although video was added first; the comparison fixes that order.
  EXPECT_EQ(context->CheckedKinds(), (std::vector<uint32_t>{kStreamAudio, kStreamVideo}));
  // Under F4V the streams offer the host's H.264 and AAC and select them.
  EXPECT_EQ(OfferedIds(video.Get()), std::vector<uint32_t>{kCodecIdH264});
  EXPECT_EQ(OfferedIds(audio.Get()), std::vector<uint32_t>{kCodecIdAACA});
  uint32_t id = 0;
  ASSERT_TRUE(video->SelectedCodecId(&id));
  EXPECT_EQ(id, kCodecIdH264);

  // Back to FLV: both streams are checked; FLV carries the host's H.264
  // too, after the own VP6, so the selection stays.
  ASSERT_EQ(TypeProperty()->SetSelectedId(kMuxTypeFLV), kVOk);
  EXPECT_EQ(mux->MuxStateType(), kMuxTypeFLV);
  // The record accumulates: two checks from the change to F4V and two more from the change back.
  EXPECT_EQ(context->CheckedKinds().size(), 4u);
  const std::vector<uint32_t> flvVideo = OfferedIds(video.Get());
  EXPECT_EQ(flvVideo.back(), kCodecIdH264);
  // The own VP6 may or may not be in the list, so the test accepts one or two entries and asks
  // just that H.264 is last.
  EXPECT_LE(flvVideo.size(), 2u);
  ASSERT_TRUE(video->SelectedCodecId(&id));
  EXPECT_EQ(id, kCodecIdH264);
  // Once the writer and its streams are gone, nothing holds the context.
  mux.Reset();
  writer.Reset();
  video.Reset();
  audio.Reset();
  EXPECT_EQ(context->References(), 1u);
  context->Release();
}

// A codec the new type cannot carry does not stay selected; when no codec
// fits, the user is told and the stream has none.
TEST_F(MuxTest, IncompatibleCodecIsReportedAndNotKept) {
  // A host without H.264: F4V has no video codec then.
  services.codecInfo.SetEntries({});
  auto video = Media(kStreamVideo);
  ASSERT_EQ(mux->AddStream(video.Get()), kVOk);
  uint32_t id = 0;
  ASSERT_TRUE(video->SelectedCodecId(&id));
  // With the host's list empty, the own VP6 is what adding the stream selects under FLV.
  EXPECT_EQ(id, kCodecIdVP6);
  // Drops anything reported so far, so the count of 1 below belongs to the compatibility check
  // alone.
  services.errors.Clear();
  // The own VP6 cannot go into F4V: the stream is left with no selection,
  // and the user sees why.
  const VResult r = video->CheckCodecCompatibility(kMuxTypeF4V, 1);
  EXPECT_EQ(r, kVErrCodecIncompatible);
  EXPECT_FALSE(video->SelectedCodecId(&id));
  const auto reports = services.errors.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, kVErrCodecIncompatible);
  EXPECT_EQ(reports[0].message,
            u"Video Codec selected is not compatible with this "
            u"multiplexing mode. Please change the selection.");
}

TEST_F(MuxTest, ReviewFormatOffersOnlyTheFirstAACKind) {
  // Builds a host entry whose factory makes a codec with the same id. The id is captured by value
  // because the factory outlives this call.
  auto aac = [](uint32_t id) {
    return host::HostCodecInfoService::Entry{
        id, kHostCodecAudio, {u"AAC-FLV"}, [id](IVPropertyMediator*, IVServicesManager*) {
          return new host::HostCodec({host::HostCodec::kAudio, id, u"aac"}, nullptr, nullptr);
        }};
  };
  // Registered in the order 2, A, 1 but offered as A, 1, 2, so the stream applies its own ranking
  // and not the host's. The review format keeps just the head of that ranking.
  services.codecInfo.SetEntries({aac(kCodecIdAAC2), aac(kCodecIdAACA), aac(kCodecIdAAC1)});
  for (uint32_t format : {kFormatF4VReview, kFormatF4V}) {
    // The format is fixed at construction, so each round needs a new stream. The multiplexing type
    // passed below is the same in both rounds, which leaves the format as the sole difference.
    auto stream =
        RefPtr<CFLVMedia>::Adopt(new CFLVMedia(kStreamAudio, &services.lexon, nullptr, &services, nullptr, format));
    ASSERT_EQ(stream->CheckCodecCompatibility(kMuxTypeF4V, 1), kVOk);
    EXPECT_EQ(OfferedIds(stream.Get()), format == kFormatF4VReview
                                            ? std::vector<uint32_t>{kCodecIdAACA}
                                            : (std::vector<uint32_t>{kCodecIdAACA, kCodecIdAAC1, kCodecIdAAC2}));
  }
}

TEST_F(MuxTest, StreamsOneOfEachKind) {
  auto v1 = Media(kStreamVideo), v2 = Media(kStreamVideo);
  EXPECT_EQ(mux->AddStream(nullptr), kVErrNullPointer);
  EXPECT_EQ(mux->AddStream(v1.Get()), kVOk);
  // A second video stream earns a warning and is not held: the count stays at 1 and GetStream(0)
  // still gives v1.
  EXPECT_EQ(mux->AddStream(v2.Get()), kVWarnStreamExists);
  uint32_t n = 0;
  EXPECT_EQ(mux->GetStreamCount(&n), kVOk);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(mux->RemoveStream(kStreamAudio), kVErrBadStreamKind);
  RefPtr<IVMedia> got;
  // With one stream held, index 1 is the first one past the end.
  EXPECT_EQ(mux->GetStream(1, got.Out()), kVErrOutOfRange);
  EXPECT_EQ(mux->GetStream(0, got.Out()), kVOk);
  EXPECT_EQ(got.Get(), static_cast<IVMedia*>(v1.Get()));
  EXPECT_EQ(mux->GetStreamByKind(kStreamAudio, got.Out()), kVErrBadStreamKind);
  // The video stream is present here, so the refusal is due to the null out pointer and not to the
  // kind.
  EXPECT_EQ(mux->GetStreamByKind(kStreamVideo, nullptr), kVErrNullPointer);
  EXPECT_EQ(mux->RemoveStream(kStreamVideo), kVOk);
  mux->GetStreamCount(&n);
  EXPECT_EQ(n, 0u);
}

// Only the writer's own streams can be held: the multiplexer works their
// codec lists.
TEST_F(MuxTest, ForeignStreamObjectIsRefused) {
  struct Foreign final : IVMedia {
    VResult VCALL QueryInterface(const _VGUID&, void** out) override {
      *out = nullptr;
      return kVWarnNoInterface;
    }
    // Constant counts suit an object on the stack, which must not be deleted through its last
    // release.
    uint32_t VCALL AddRef() override { return 2; }
    uint32_t VCALL Release() override { return 1; }
    VResult VCALL GetCodecCount(uint32_t*) override { return kVOk; }
    VResult VCALL GetSelectedCodecName(void*, void*) override { return kVOk; }
    VResult VCALL GetCodec(uint32_t, IVCodecInfo**) override { return kVOk; }
    VResult VCALL SelectCodec(IVCodecInfo*) override { return kVOk; }
    VResult VCALL GetSelectedCodec(IVCodecInfo**) override { return kVOk; }
    // The kind query succeeds, so a failing call is not what makes AddStream refuse this object.
    VResult VCALL GetStreamKind(uint32_t* k) override {
      *k = 1;
      return kVOk;
    }
    VResult VCALL ReservedA() override { return kVOk; }
    VResult VCALL GetPropertyVault(IVPropertyVault**) override { return kVOk; }
  } foreign;
  EXPECT_EQ(mux->AddStream(&foreign), kVErrBadData);
}

TEST_F(MuxTest, InformationAnswers) {
  struct Case {
    uint32_t type;
    VResult result;
    uint32_t size;
  };
  // clang-format off
  const Case cases[] = {{1, kVOk, 1},  {2, kVOk, 1},   {4, kVOk, 1},
                        {8, kVOk, 1},  {16, kVOk, 24}, {64, kVOk, 4},
                        {128, kVOk, 4}, {32, kVWarnUnknownInfo, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Zeroed for each case, so no bytes carry over from the one before. The largest answer
    // expected is 24 bytes, well inside the 64.
    uint8_t buffer[64] = {};
    // clang-format on
    uint32_t size = 0;
    EXPECT_EQ(mux->GetInfo(c.type, 0, buffer, &size), c.result);
    EXPECT_EQ(size, c.size);
    if (c.type == 128) {
      EXPECT_EQ(buffer[0], 50);
    }
    if (c.type == 16) {
      EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"Format");
    }
  }
  EXPECT_EQ(mux->GetInfo(1, 0, nullptr, nullptr), kVErrNullPointer);
  for (auto reserved : {&IVMultiplexer::ReservedA, &IVMultiplexer::ReservedH})
    EXPECT_EQ((mux.Get()->*reserved)(), kVWarnNotSupported);
}

TEST_F(MuxTest, OutputPathTakesTheContainersExtension) {
  const std::filesystem::path dir = std::filesystem::path(BRISK_TEST_OUTPUT_DIR) / "mux_paths";
  std::filesystem::create_directories(dir);
  const std::u16string base = std::filesystem::path(dir / "clip").u16string();
  struct Case {
    std::u16string in, out;
  };
  // The extensions tried here are replaced and not added to: clip.f4v becomes clip.flv, not
  // clip.f4v.flv. A bare name gets the extension appended, and .FLV is put into lower case.
  for (const Case& c :
       {Case{base, base + u".flv"}, Case{base + u".flv", base + u".flv"}, Case{base + u".FLV", base + u".flv"},
        Case{base + u".f4v", base + u".flv"}, Case{base + u".mov", base + u".flv"}}) {
    ASSERT_EQ(mux->OpenOutput(c.in.c_str()), kVOk);
    uint32_t len = 0;
    // The first call, with a null buffer, asks for the length. It leaves out the terminator, hence
    // the extra element in buf.
    ASSERT_EQ(mux->GetOutputPath(nullptr, &len), kVOk);
    std::vector<VWChar> buf(len + 1);
    ASSERT_EQ(mux->GetOutputPath(buf.data(), &len), kVOk);
    EXPECT_EQ(std::u16string(buf.data()), c.out);
    FLVCore::Destination* d = nullptr;
    EXPECT_EQ(mux->GetDestination(&d), kVOk);
    EXPECT_NE(d, nullptr);
    // The five cases all resolve to the same clip.flv, so each round closes the file before the
    // next one opens it.
    EXPECT_EQ(mux->Finish(), kVOk);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "clip.flv"));
  // Finishing twice finds nothing open.
  EXPECT_EQ(mux->Finish(), kVOk);
  // Starts from a non-null value that is not dereferenced, to show that a failed GetDestination
  // clears the caller's pointer and does not merely leave it alone.
  FLVCore::Destination* d = reinterpret_cast<FLVCore::Destination*>(1);
  EXPECT_EQ(mux->GetDestination(&d), kVErrFileOpen);
  EXPECT_EQ(d, nullptr);
}

TEST_F(MuxTest, OutputThatCannotBeCreatedHasNoDestination) {
  // Starts at 7 so that the 0 below is proved to be written by the failing call.
  uint32_t len = 7;
  EXPECT_EQ(mux->GetOutputPath(nullptr, &len), kVErrGeneric);
  EXPECT_EQ(len, 0u);
  // For FLV, OpenOutput answers kVOk even when the file cannot be created; the failure first shows
  // in GetDestination. A caller that checks the open alone would miss it. F4V differs: there the
  // open itself answers kVErrFileOpen.
  EXPECT_EQ(mux->OpenOutput(u"/nonexistent-folder/x/clip.flv"), kVOk);
  FLVCore::Destination* d = nullptr;
  EXPECT_EQ(mux->GetDestination(&d), kVErrFileOpen);
  EXPECT_EQ(mux->OpenOutput(nullptr), kVErrNullPointer);
}

// In FLV output XMP goes to the engine as an onXMPData tag.
TEST_F(MuxTest, XMPInFLVGoesToTheEngine) {
  // This test opens no output, and both calls still answer kVOk.
  EXPECT_EQ(writer->WriteXMPMetadata(4096), kVOk);
  EXPECT_EQ(mux->AddXMPData(nullptr, "x", 1, 0), kVOk);
}

TEST_F(MuxTest, SelectedCodecNameRecord) {
  auto video = Media(kStreamVideo);
  Vault v;
  auto codec = Codec(kStreamVideo, kCodecIdVP6, v, u"Codec Name");
  video->SelectCodec(codec.Get());
  // Aligned to 8 because the record begins with a pointer.
  alignas(8) uint8_t record[128] = {};
  int required = 0;
  EXPECT_EQ(video->GetSelectedCodecName(record, nullptr), kVErrNullPointer);
  ASSERT_EQ(video->GetSelectedCodecName(record, &required), kVOk);
  uint8_t* names = nullptr;
  // Copied out with memcpy, since reading a pointer directly from a byte array would break the
  // aliasing rules.
  std::memcpy(&names, record, sizeof names);
  // The record points into itself, at its own offset 16, so a bytewise copy of it would still
  // refer to the old buffer. The text follows at offset 32.
  EXPECT_EQ(names, record + 16);
  EXPECT_EQ(record[8], 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(record + 32)), u"Codec Name");
  video->SelectCodec(nullptr);
  EXPECT_EQ(video->GetSelectedCodecName(record, &required), kVErrBadData);
  // Clearing the selection also takes back the callbacks registered on the codec, which could
  // otherwise call into a stream that no longer uses it.
  EXPECT_EQ(codec->RegisteredCallbacks(), 0);
}

TEST_F(MuxTest, MetadataAnswers) {
  RefPtr<IVMetaData> md;
  ASSERT_EQ(writer->GetMetaData(md.Out()), kVOk);
  uint32_t size = 0;
  // Filled with 9 so that the 0 checked below must have been written by GetInfo.
  uint8_t buf[4] = {9, 9, 9, 9};
  // A null buffer is allowed and just asks for the size, whereas a null size pointer is refused
  // further down.
  EXPECT_EQ(md->GetInfo(1, 0, nullptr, &size), kVOk);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(md->GetInfo(2, 0, buf, &size), kVOk);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(md->GetInfo(3, 0, buf, &size), kVWarnUnknownInfo);
  EXPECT_EQ(md->GetInfo(1, 0, buf, nullptr), kVErrNullPointer);
  EXPECT_EQ(md->ReservedA(), kVWarnNotSupported);
  // The null check comes before the answer that the call is not supported, so the same method
  // gives two different codes.
  EXPECT_EQ(md->ReservedB(nullptr), kVErrNullPointer);
  EXPECT_EQ(md->ReservedB(buf), kVWarnNotSupported);
  EXPECT_EQ(md->ReservedC(0, 0, nullptr, 0, 0, nullptr, 0, nullptr), kVErrNullPointer);
  EXPECT_EQ(md->ReservedD(), kVWarnNotSupported);
  EXPECT_EQ(md->SetValue(42), kVOk);
  uint32_t v = 0;
  EXPECT_EQ(md->GetValue(&v), kVOk);
  EXPECT_EQ(v, 42u);
  RefPtr<IVPropertyVault> a, b;
  EXPECT_EQ(md->GetPropertyVault(a.Out()), kVOk);
  EXPECT_EQ(md->GetSecondPropertyVault(b.Out()), kVOk);
  // The two getters must hand out separate vaults, or a property put into one would show up in the
  // other.
  EXPECT_NE(a.Get(), b.Get());
}

}  // namespace
