// The bytes of every fixed box, the size forms, the table sizes with 0..N
// entries and the composition-offset bookkeeping.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "f4v/avc_config.h"
#include "f4v/descriptors.h"
#include "f4v/movie.h"
#include "tests/f4v/f4v_test_support.h"

namespace {

using namespace Quarry;

// A box with nothing but its header, for the size forms and "uuid".
class RawBox final : public Box {
 public:
  // A null user means a plain header. The "uuid" case passes 16 bytes, which are written straight
  // after the type.
  explicit RawBox(uint32_t type, const uint8_t* user = nullptr) : Box(type, user) {}
  uint64_t WriteContents(CWriteStream*) override { return 0; }
};

// A full box adds a version byte and three flag bytes to the plain header, so its header takes 12
// bytes in the short form and 20 in the long one.
class RawFullBox final : public FullBox {
 public:
  RawFullBox() : FullBox(FourCC("test"), 0, 0) {}
  uint64_t WriteContents(CWriteStream*) override { return 0; }
};

// Turns hex text into bytes, two digits to a byte. Anything that is not a hex digit is skipped, so
// the expected strings can be grouped with spaces: "15c7 0000" gives 15 C7 00 00. Digits pair up
// across the gaps, so an odd count in one group shifts all that follows, and a lone last digit is
// dropped.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> v;
  int hi = -1;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (hi < 0) {
      hi = d;
    } else {
      v.push_back(uint8_t(hi << 4 | d));
      hi = -1;
    }
  }
  return v;
}

// Writes what fn writes into a file of the suite and reads it back; also
// checks that measuring (a null stream) gives the written length.
std::vector<uint8_t> Written(const std::string& name, const std::function<uint64_t(CWriteStream*)>& fn) {
  const std::string path = f4v_test::OutputPath("box-" + name + ".bin");
  uint64_t measured = 0, wrote = 0;
  {
    // The inner scope closes the file before it is read back. Measuring comes first, so a box that
    // changed its own state while being measured would show up in the bytes written after it.
    f4v_test::FileStream fs(path);
    measured = fn(nullptr);
    wrote = fn(fs.stream.get());
    fs.stream->Flush(1);
  }
  auto bytes = f4v_test::ReadBytes(path);
  EXPECT_EQ(measured, bytes.size()) << name;
  EXPECT_EQ(wrote, bytes.size()) << name;
  return bytes;
}

const char* kMatrix = "00010000 00000000 00000000 00000000 00010000 00000000 00000000 00000000 40000000";

struct GoldenCase {
  const char* name;
  std::function<uint64_t(CWriteStream*)> write;
  std::string hex;    // the whole box, or its start when size is given
  uint64_t size = 0;  // 0: the hex is the whole box
};

// Zeros for n bytes, not n digits: Zeros(24) is 48 characters.
std::string Zeros(size_t n) { return std::string(2 * n, '0'); }

// Builds and sets up one box and returns a writer for it. The box is held by shared_ptr because
// std::function must be copyable, and because the same box is written twice, once to measure and
// once for real. T has to be named by the caller, since it cannot be deduced from a generic
// lambda.
template <class T>
std::function<uint64_t(CWriteStream*)> Boxed(std::function<void(T&)> setup) {
  auto box = std::make_shared<T>();
  setup(*box);
  return [box](CWriteStream* s) { return box->Write(s); };
}

// Like Boxed, for the headers that take a version and flags. Both times are pinned to 01020304, so
// that the expected bytes do not depend on the clock.
template <class T>
std::function<uint64_t(CWriteStream*)> Header(uint8_t version, uint32_t flags, std::function<void(T&)> setup) {
  auto box = std::make_shared<T>(version, flags);
  box->creationTime = box->modificationTime = 0x01020304;
  setup(*box);
  return [box](CWriteStream* s) { return box->Write(s); };
}

// A table with room for some entries and a possibly different number of entries added. Equal
// entries are not merged: three calls of AddEntry(1, 3003) give three entries in the expected
// bytes.
std::function<uint64_t(CWriteStream*)> Stts(uint32_t reserved, uint32_t entries) {
  return Boxed<TimeToSampleBox>([=](TimeToSampleBox& b) {
    b.ReserveEntries(reserved);
    for (uint32_t i = 0; i < entries; ++i) b.AddEntry(1, 3003);
  });
}

std::vector<GoldenCase> Cases() {
  // The box keeps its size while the entries fit their room, and a "skip" box inside it fills the
  // rest. With room for 3 that is 16 + 3 * 8 + 8 = 48 (30 hex): one entry leaves 16 + 8 + 24 = 48.
  // The fourth entry outgrows the room, and the box becomes 16 + 32 + 8 = 56.
  const std::string sttsHead = "00000030 73747473 00000000";
  return {
      {"empty skip", Boxed<FreeSpaceBox>([](auto&) {}), "00000008 736b6970"},
      {"nmhd", Boxed<NullMediaHeaderBox>([](auto&) {}), "0000000c 6e6d6864 00000000"},
      {"mvhd v0",
       Header<MovieHeaderBox>(0, 0,
                              [](auto& b) {
                                // Ten seconds at 90 kHz: 90000 is 15f90 and 900000 is dbba0.
                                b.timescale = 90000;
                                b.duration = 900000;
                              }),
       std::string("0000006c 6d766864 00000000 01020304 01020304 00015f90 000dbba0 00010000 0100 0000 "
                   "00000000 00000000 ") +
           kMatrix + Zeros(24) + "00000004"},
      {"tkhd v0",
       Header<TrackHeaderBox>(0, 1,
                              [](auto& b) {
                                b.trackId = 1;
                                b.duration = 900000;
                                b.volume = 0;
                                // Width and height are given in whole pixels and written as 16.16,
                                // so 320 becomes 01400000.
                                b.width = 320;
                                b.height = 240;
                              }),
       std::string("0000005c 746b6864 00000001 01020304 01020304 00000001 00000000 000dbba0 00000000 00000000 "
                   "0000 0000 0000 0000 ") +
           kMatrix + "01400000 00f00000"},
      {"mdhd v0",
       Header<MediaHeaderBox>(0, 0,
                              [](auto& b) {
                                b.timescale = 44100;
                                b.SetLanguage(0x15C7);
                              }),
       "00000020 6d646864 00000000 01020304 01020304 0000ac44 00000000 15c7 0000"},
      {"hdlr timed metadata", Boxed<HandlerBox>([](auto& b) {
         // The name ends in a zero byte that counts towards the size: 32 bytes of fields, 22
         // characters and the terminator make 55 (37 hex).
         b.handlerType = FourCC("data");
         b.name = "Timed Metadata Handler";
       }),
       "00000037 68646c72 00000000 00000000 64617461 00000000 00000000 00000000 "
       "54696d6564204d657461646174612048616e646c6572 00"},
      {"dinf", Boxed<DataInfoBox>([](auto&) {}),
       "00000024 64696e66 0000001c 64726566 00000000 00000001 0000000c 75726c20 00000001"},
      {"esds", Boxed<ESDSBox>([](auto& b) {
         // Each descriptor is a tag and a four-byte length with continuation bits, 5 bytes in all,
         // and the lengths nest. The decoder configuration holds 13 bytes of fields and a 5 + 2
         // byte specific info, 20 (14 hex). The outer one holds 3 + 25 + 6 = 34 (22 hex).
         b.es.esId = 0x40;
         b.es.streamPriority = 16;
         auto& dc = b.es.decoderConfig;
         dc.objectTypeIndication = 0x40;
         dc.streamType = 5;
         dc.hasDecoderSpecificInfo = 1;
         dc.bufferSizeDB = 1536;
         dc.maxBitrate = dc.avgBitrate = 128000;
         const uint8_t asc[2] = {0x12, 0x10};
         dc.specificInfo.SetData(asc, 2);
       }),
       "00000033 65736473 00000000 0380808022 0040 10 0480808014 40 15 000600 0001f400 0001f400 "
       "0580808002 1210 0680808001 02"},
      {"avcC", Boxed<AVCConfigurationBox>([](auto& b) {
         // The record goes through the parser and Serialize, so this case depends on both as well
         // as on the box: 8 header bytes and a 21-byte record make 29 (1d hex).
         const auto annexB = Hex("00000001 6742c01e95a0 00000001 68ce3c80");
         AVCConfigRecord r;
         r.ParseParameterSets(annexB.data(), int32_t(annexB.size()));
         uint32_t n = 0;
         const uint8_t* rec = r.Serialize(&n);
         b.SetData(rec, n);
       }),
       "0000001d 61766343 01 42 c0 1e ff e1 0006 6742c01e95a0 01 0004 68ce3c80"},
      {"stts reserved 3, 0 entries", Stts(3, 0), sttsHead + "00000000 00000020 736b6970" + Zeros(24)},
      {"stts reserved 3, 1 entry", Stts(3, 1), sttsHead + "00000001 00000001 00000bbb 00000018 736b6970" + Zeros(16)},
      {"stts reserved 3, 3 entries", Stts(3, 3),
       sttsHead + "00000003 00000001 00000bbb 00000001 00000bbb 00000001 00000bbb 00000008 736b6970"},
      {"stts reserved 3, 4 entries", Stts(3, 4), "00000038 73747473", 56},
      {"stsz no entries, no room", Boxed<SampleSizeBox>([](auto&) {}),
       "0000001c 7374737a 00000000 00000000 00000000 00000008 736b6970"},
      {"stsz reserved 2, 1 entry", Boxed<SampleSizeBox>([](auto& b) {
         b.ReserveEntries(2);
         b.AddEntry(0x1234);
       }),
       "00000024 7374737a 00000000 00000000 00000001 00001234 0000000c 736b6970 00000000"},
      {"stsc reserved 1, 1 entry", Boxed<SampleToChunkBox>([](auto& b) {
         // The run is counted first and becomes a table entry when closed: first chunk 1, 7
         // samples a chunk, sample description 1.
         b.ReserveEntries(1);
         b.samplesInOpenChunk = 7;
         b.CloseRun();
       }),
       "00000024 73747363 00000000 00000001 00000001 00000007 00000001 00000008 736b6970"},
      {"co64 past 4 GiB", Boxed<ChunkLargeOffsetBox>([](auto& b) { b.AddEntry(0x100000010ull); }),
       "00000020 636f3634 00000000 00000001 00000001 00000010 00000008 736b6970"},
      {"stss reserved 2, 2 entries", Boxed<SyncSampleBox>([](auto& b) {
         b.ReserveEntries(2);
         b.AddEntry(1);
         b.AddEntry(31);
       }),
       "00000020 73747373 00000000 00000002 00000001 0000001f 00000008 736b6970"},
      {"stsd with the meta entry", Boxed<SampleDescriptionBox>([](auto& b) {
         // The handler selects which sample entry is written; with "meta" it is the 16-byte "amf0"
         // entry.
         b.handler = FourCC("meta");
         b.meta.dataReferenceIndex = 1;
       }),
       "00000020 73747364 00000000 00000001 00000010 616d6630 000000000000 0001"},
      {"avc1 without avcC", Boxed<VideoSampleDescBox>([](auto& b) {
         b.width = 320;
         b.height = 240;
         b.dataReferenceIndex = 1;
         // The name fills a fixed field of 32 bytes: a length byte (0a), 10 characters and 21
         // zeros.
         b.SetCompressorName("AVC Coding");
       }),
       "00000056 61766331 000000000000 0001 0000 0000 00000000 00000000 00000000 0140 00f0 00480000 00480000 "
       "00000000 0001 0a 41564320436f64696e67" +
           Zeros(21) + "0018 ffff"},
      {"mp4a without esds", Boxed<AudioSampleDescBox>([](auto& b) {
         b.dataReferenceIndex = 1;
         // The rate is 16.16. The unsigned literal matters, because 44100 << 16 does not fit a
         // signed 32-bit int.
         b.sampleRate = 44100u << 16;
       }),
       "00000024 6d703461 000000000000 0001 00000000 00000000 0002 0010 0000 0000 ac440000"},
      {"descriptor with 2 bytes",
       [](CWriteStream* s) {
         // Two bytes still get the four-byte length 80 80 80 02, not the one-byte form, so the
         // length field has the same width whatever the content.
         DecoderSpecificInfo d;
         const uint8_t b[2] = {0x12, 0x10};
         d.SetData(b, 2);
         return d.Write(s);
       },
       "05 80808002 1210"},
      {"descriptor with no bytes", [](CWriteStream* s) { return DecoderSpecificInfo().Write(s); }, "05 80808000"},
      {"uuid box",
       [](CWriteStream* s) {
         const uint8_t user[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         return RawBox(FourCC("uuid"), user).Write(s);
       },
       "00000018 75756964 0102030405060708090a0b0c0d0e0f10"},
      {"mdat header", Boxed<MediaDataBox>([](auto&) {}), "00000001 6d646174 00000000 00000010"},
      {"free at construction", Boxed<SkipBox>([](auto&) {}), "00000808 66726565 00000000", 2056},
      {"empty free", Boxed<SkipBox>([](auto& b) { b.SetPayloadSize(0); }), "00000008 66726565"},
  };
}

TEST(F4VBoxes, GoldenBytes) {
  for (const GoldenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string file = c.name;
    // Case names hold spaces and commas, which are replaced to make a plain file name. Keep the
    // names distinct after that, or two cases share an output file.
    for (char& ch : file)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    const auto got = Written(file, c.write);
    const auto want = Hex(c.hex);
    // Cases with a size compare the total length and the leading bytes. ASSERT_GE comes before the
    // iterator arithmetic, which would run past the end of a shorter result.
    if (c.size) {
      EXPECT_EQ(got.size(), c.size);
      ASSERT_GE(got.size(), want.size());
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + int64_t(want.size())), want);
    } else {
      EXPECT_EQ(got, want);
    }
  }
}

// SetSize takes the payload length. The long form starts once the payload plus the long header
// would reach 2^32, not when the short size overflows: 2^32 - 16 would still give 2^32 - 8 with an
// 8-byte header, yet it goes long. One byte less stays short.
TEST(F4VBoxes, SizeFormsAtTheThirtyTwoBitLimit) {
  RawBox box(FourCC("test"));
  box.SetSize((uint64_t(1) << 32) - 16);
  EXPECT_EQ(box.size, 1u);
  EXPECT_EQ(box.largesize, uint64_t(1) << 32);
  EXPECT_EQ(box.GetHeaderSize(), 16u);
  box.SetSize((uint64_t(1) << 32) - 17);
  EXPECT_EQ(box.size, 0xFFFFFFF7u);  // 2^32 - 9
  EXPECT_EQ(box.GetHeaderSize(), 8u);

  RawFullBox full;
  // The same limit with 4 more header bytes: 2^32 - 20 + 20 is 2^32.
  full.SetSize((uint64_t(1) << 32) - 20);
  EXPECT_EQ(full.size, 1u);
  EXPECT_EQ(full.largesize, uint64_t(1) << 32);
  EXPECT_EQ(full.GetHeaderSize(), 20u);

  const uint8_t user[16] = {};
  RawBox uuid(FourCC("uuid"), user);
  // The long header of a "uuid" box is 16 bytes plus the 16 of the user type, and largesize counts
  // all 32.
  uuid.SetSize((uint64_t(1) << 32));
  EXPECT_EQ(uuid.GetHeaderSize(), 32u);
  EXPECT_EQ(uuid.largesize, (uint64_t(1) << 32) + 32);
}

TEST(F4VBoxes, RewriteInPlaceWritesTheNewEntriesAndReturnsToTheEnd) {
  const std::string path = f4v_test::OutputPath("box-rewrite.bin");
  {
    f4v_test::FileStream fs(path);
    TimeToSampleBox stts;
    // Room for two entries makes the box 16 + 16 + 8 = 40 bytes, which the rewrite must keep.
    stts.ReserveEntries(2);
    // The values before and after the box are markers: a rewrite at a wrong position or of a wrong
    // length would overwrite one of them.
    fs.stream->PutInt(0x11111111);
    stts.Write(fs.stream.get());
    fs.stream->PutInt(0x22222222);
    uint64_t before = 0, after = 0;
    fs.stream->GetPosW(&before);
    // Added after the box was written, so this entry reaches the file through the rewrite alone.
    // The filler shrinks from 24 to 16 bytes to make room.
    stts.AddEntry(5, 3003);
    EXPECT_EQ(stts.RewriteInPlace(fs.stream.get()), 40u);
    fs.stream->GetPosW(&after);
    EXPECT_EQ(before, after);
    // Written at the restored position; had the stream stayed behind the rewritten box, this would
    // land on the second marker.
    fs.stream->PutInt(0x33333333);
    fs.stream->Flush(1);
    EXPECT_EQ(stts.RewriteInPlace(nullptr), 0u);
  }
  EXPECT_EQ(f4v_test::ReadBytes(path), Hex("11111111 00000028 73747473 00000000 00000001 00000005 00000bbb "
                                           "00000010 736b6970 00000000 00000000 22222222 33333333"));
}

TEST(F4VBoxes, CompositionOffsetsFromPictureKinds) {
  // I P B B P B B, every delta 3003.
  CompositionOffsetBox ctts;
  // An anchor's offset depends on the B pictures behind it, so it stays pending until the next
  // anchor or the flush. P followed by two B gets 3003 + 2 * 3003 = 9009, and the B pictures get
  // 0.
  for (int kind : {0, 1, 2, 2, 1, 2, 2}) ctts.AddPicture(kind, 3003);
  // Without the flush the last P and its two B pictures would still be pending.
  ctts.Flush(nullptr);
  using E = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(ctts.entries, (E{{1, 3003}, {1, 9009}, {2, 0}, {1, 9009}, {2, 0}}));
  // Two IDR pictures in a row leave nothing pending.
  CompositionOffsetBox two;
  two.AddPicture(0, 3003);
  two.AddPicture(0, 3003);
  // No flush here: an IDR picture gets its entry at once.
  EXPECT_EQ(two.entries, (E{{1, 3003}, {1, 3003}}));
  EXPECT_EQ(two.anchorPending + two.bCount + two.bDeltaSum, 0u);
}

TEST(F4VBoxes, CreationTimeCountsFromNineteenOFour) {
  EXPECT_EQ(IsoSecondsFromCivil(1904, 1, 1, 0, 0, 0), 0u);
  // 66 years with 17 leap days: 24107 days * 86400 s.
  EXPECT_EQ(IsoSecondsFromCivil(1970, 1, 1, 0, 0, 0), 2082844800u);
  // The first of March 2000 lies just behind the leap day of a century year, which a plain rule of
  // 100 would miss.
  EXPECT_EQ(IsoSecondsFromCivil(2000, 3, 1, 12, 30, 15), 3034758615u);
  EXPECT_GT(IsoCreationTime(), IsoSecondsFromCivil(2020, 1, 1, 0, 0, 0));
}

}  // namespace
