// Byte sinks, the tag writer and its queue, the MP3 frame cutter, AMF0, the
// source, the notification bus and the engine's rate rules.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "flvcore/amf.h"
#include "flvcore/destination.h"
#include "flvcore/encoder.h"
#include "flvcore/mp3_frame.h"
#include "flvcore/muxer.h"
#include "flvcore/notify.h"
#include "flvcore/rook_destination.h"
#include "flvcore/script_data.h"
#include "flvcore/video_codec_vp6.h"
#include "flvcore/writer.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/flvcore/memory_destination.h"
#include "tests/tools/flv_reader.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;
using Bytes = std::vector<uint8_t>;

// ---- byte sinks -------------------------------------------------------------

TEST(Destination, IntegersAndStringsGoOutBigEndianInOneWriteEach) {
  // The in-memory sink records the length of every write beside the bytes. A helper that split its
  // value over several writes would give the same data but fail the check on callLengths.
  MemoryDestination d;
  // The value has a bit above the 24 that go out. WriteU24 drops it and writes 00 00 01, so
  // callers get the low three bytes and not an error.
  EXPECT_EQ(d.WriteU24(0x1000001), kOk);
  EXPECT_EQ(d.WriteU16(258), kOk);
  EXPECT_EQ(d.WriteU32(9), kOk);
  EXPECT_EQ(d.WriteU8(0xAB), kOk);
  EXPECT_EQ(d.WriteString("FLV"), kOk);
  EXPECT_EQ(d.WriteString(""), kOk);
  EXPECT_EQ(d.data, (Bytes{0, 0, 1, 1, 2, 0, 0, 0, 9, 0xAB, 'F', 'L', 'V'}));
  // The trailing 0 belongs to WriteString(""): an empty string still reaches the sink as one write
  // of length 0, so a sink has to accept that.
  EXPECT_EQ(d.callLengths, (std::vector<uint32_t>{3, 2, 4, 1, 3, 0}));
  EXPECT_EQ(SwapBytes16(0x0102), 0x0201);
  EXPECT_EQ(SwapBytes32(0x01020304u), 0x04030201u);
  EXPECT_TRUE(d.GetName().empty());
  // The 13 bytes written above have not moved the position. In this sink it is a plain stored
  // value that changes through SetPosition.
  EXPECT_EQ(d.GetPosition(), 0);
  d.SetPosition(77);
  EXPECT_EQ(d.GetPosition(), 77);
}

// One errno value and the status MapErrno must give for it when the caller's fallback is
// kShortWrite.
struct ErrnoCase {
  int value;
  Status status;
};
class MapErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};
TEST_P(MapErrnoTable, MapsToTheCoreStatus) {
  // MapErrno takes no error number. It reads the global errno, so nothing that could change errno
  // may stand between this assignment and the call.
  errno = GetParam().value;
  EXPECT_EQ(MapErrno(kShortWrite), GetParam().status);
}
// Three groups matter here: errno 0 gives kOk in spite of the fallback, the three refusals EPERM,
// EACCES and EROFS share one status, and EFBIG and EIO have none of their own and return the
// fallback.
INSTANTIATE_TEST_SUITE_P(Errnos, MapErrnoTable,
                         ::testing::Values(ErrnoCase{0, kOk}, ErrnoCase{EPERM, kPermissionDenied},
                                           ErrnoCase{EACCES, kPermissionDenied},
                                           ErrnoCase{EROFS, kPermissionDenied},
                                           ErrnoCase{ENOENT, kFileNotFound},
                                           ErrnoCase{EBUSY, kFileBusy}, ErrnoCase{ENOSPC, kDiskFull},
                                           ErrnoCase{EFBIG, kShortWrite}, ErrnoCase{EIO, kShortWrite}));

TEST(Destination, FileSinkOpeningFailuresAreStatusesWithANullSink) {
  // The pointer starts as a non-null value that is never dereferenced. Starting from null, the
  // checks below could not tell a Create that stores null on failure from one that leaves the
  // output alone.
  FILEDestination* d = reinterpret_cast<FILEDestination*>(1);
  // On Linux sysfs takes no new files, not even from root, so this also fails in a container that
  // runs the tests as root. Where /sys is mounted read-only errno is EROFS, which maps to the same
  // status.
  EXPECT_EQ(FILEDestination::Create(&d, "/sys/brisk-readonly.flv"), kPermissionDenied);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(FILEDestination::Create(&d, flvtest::OutputPath("no/such/folder/x.flv").c_str()),
            kFileNotFound);
  EXPECT_EQ(d, nullptr);
  // The cast picks the overload for a char path. A null path has a status of its own, kCannotOpen,
  // rather than one taken from errno.
  EXPECT_EQ(FILEDestination::Create(&d, static_cast<const char*>(nullptr)), kCannotOpen);
  RookDestination* r = reinterpret_cast<RookDestination*>(1);
  // For this sink the test fixes that opening fails and that the output becomes null, but leaves
  // the exact status open.
  EXPECT_NE(RookDestination::Create(&r, u"/no/such/folder/x.flv"), kOk);
  EXPECT_EQ(r, nullptr);
}

// Ownership depends on how the sink was made. One built around a caller's FILE leaves it open when
// deleted, one that opened the path itself closes it. The sequence of writes to one path below
// tells the two apart.
TEST(Destination, AdoptedStreamsStayOpenOwnedOnesAreClosedAndNamed) {
  const std::string path = flvtest::OutputPath("adopted.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  FILEDestination* d = nullptr;
  ASSERT_EQ(FILEDestination::Create(&d, f, 5), kOk);
  EXPECT_EQ(d->GetUserFlag(), 5);
  EXPECT_EQ(d->WriteString("ab"), kOk);
  delete d;
  // The stream is used after its sink is gone. Had the destructor closed it, this write would act
  // on a closed FILE and the 'c' would be missing from the file read back below.
  EXPECT_EQ(std::fputc('c', f), 'c');  // still open
  std::fclose(f);
  EXPECT_EQ(brisk_test::ReadFileBytes(path), (Bytes{'a', 'b', 'c'}));

  // Widening character by character holds for ASCII paths, which is enough for the test output
  // folder. A path with multi-byte UTF-8 characters would come out wrong.
  const std::u16string wide = u"" + std::u16string(path.begin(), path.end());
  // Create overwrites d, which still holds the address of the deleted sink. Opening by path also
  // empties the file: afterwards it holds "z" and not "zbc".
  ASSERT_EQ(FILEDestination::Create(&d, wide), kOk);
  EXPECT_EQ(d->GetName(), wide);
  EXPECT_EQ(d->GetUserFlag(), 1);
  EXPECT_EQ(d->WriteU8('z'), kOk);
  delete d;  // closed: the byte is in the file
  EXPECT_EQ(brisk_test::ReadFileBytes(path), (Bytes{'z'}));
}

TEST(Destination, FullDiskIsReportedByTheWriteOrTheFinish) {
  FILEDestination* d = nullptr;
  // /dev/full is a Linux device that opens normally and fails writes with ENOSPC, so a full disk
  // can be tested without filling one.
  ASSERT_EQ(FILEDestination::Create(&d, "/dev/full"), kOk);
  std::unique_ptr<FILEDestination> own(d);
  // 64 KiB is more than a usual stdio buffer holds, so the write has to reach the device within
  // this call. A few bytes could sit in the buffer and seem to succeed.
  std::vector<uint8_t> block(1 << 16, 1);
  EXPECT_EQ(d->Write(uint32_t(block.size()), block.data()), kDiskFull);
  RookDestination* r = nullptr;
  ASSERT_EQ(RookDestination::Create(&r, u"/dev/full"), kOk);
  std::unique_ptr<RookDestination> ownRook(r);
  EXPECT_EQ(r->WriteU8(1), kOk);  // buffered
  // The single byte accepted above meets the device here at the latest. A caller that checks its
  // writes but not Finish would take a truncated file for a good one.
  EXPECT_NE(r->Finish(), kOk);
}

// ---- tag writer ---------------------------------------------------------------

FLVPacketPtr Packet(int32_t type, int32_t ts, int32_t size, uint32_t flags = 0) {
  // Builds a queue packet whose content can be told from its arguments. The payload is filled with
  // the low byte of the timestamp and its first byte is the size, so two packets with equal
  // arguments are identical byte for byte.
  FLVPacketPtr p(FLVPacket::Create());
  p->type = type;
  p->timestamp = ts;
  // A flags argument of 0 means the default for the kind. 0x2F is MP3, 44 kHz, 16 bit, stereo in
  // FLV's audio byte; 0x27 is an inter frame of codec 7, for which the writer adds one byte before
  // the payload, not two as for VP6.
  p->flags = flags ? flags : (type == kFLVTagAudio ? 0x2F : type == kFLVTagVideo ? 0x27 : 0);
  Bytes payload(size_t(size), static_cast<uint8_t>(ts));
  // A packet of size 0 has no first byte to overwrite.
  if (!payload.empty()) payload[0] = uint8_t(size);
  p->CopyPayload(payload.data(), size);
  return p;
}

// The order of the tags in a sink, reduced to what the queue tests compare. Payloads are left out.
struct TagOrder {
  std::vector<std::pair<int, uint32_t>> tags;  // type, timestamp
};
// The tags a muxer wrote without its header, behind a header of our own.
brisk_test::FlvFile AsFile(const MemoryDestination& d) {
  // Signature, version 1, flags for audio and video, header length 9, then the zero size of the
  // tag before the first. The flags are fixed at 5, so they say nothing about what the muxer under
  // test was told it has.
  static constexpr uint8_t kHeader[13] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  Bytes bytes(sizeof(kHeader) + d.data.size());
  std::memcpy(bytes.data(), kHeader, sizeof(kHeader));
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of 0.
  if (!d.data.empty()) std::memcpy(bytes.data() + sizeof(kHeader), d.data.data(), d.data.size());
  return brisk_test::ParseFlv(bytes);
}

// Parses everything written to the sink so far, not just what is new since the last call, so
// counts taken from it in the middle of a test are running totals. Parse errors are reported but
// do not stop the test.
TagOrder Written(const MemoryDestination& d) {
  const auto f = AsFile(d);
  EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors[0]);
  TagOrder o;
  for (const auto& t : f.tags) o.tags.push_back({t.type, t.timestamp});
  return o;
}

// Checks raw bytes rather than parsed tags, so the writer and the test reader cannot agree on the
// same mistake. The sink is cleared between steps, which lets each comparison start at offset 0.
TEST(Muxer, HeaderAndTagBytes) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
  // The flags byte is audio 4 plus video 1, hence 5. Both must be set before this call, because
  // the byte goes out with the header.
  ASSERT_EQ(m.WriteHeader(), kOk);
  EXPECT_EQ(d.data, (Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}));
  d.data.clear();
  // VP6 100 x 60: adjustment byte C4 and a data size of payload + 2.
  FLVPacketPtr v(CreateFLVVideoTag(3, true, "abc", 3, 0x01234567, 100, 60, false, true));
  ASSERT_EQ(m.WriteTag(*v), kOk);
  // The timestamp 0x01234567 is split as FLV asks: the low 24 bits 23 45 67 first, then the high
  // byte 01. 0x14 is key frame and codec 4. C4 holds the padding to whole macroblocks, 112 - 100 =
  // 12 and 64 - 60 = 4. The trailer is 11 + 5 = 16.
  EXPECT_EQ(d.data, (Bytes{9, 0, 0, 5, 0x23, 0x45, 0x67, 0x01, 0, 0, 0, 0x14, 0xC4, 'a', 'b', 'c',
                           0, 0, 0, 16}));
  d.data.clear();
  // The first argument is not the codec number in the tag: 3 became 4 in the byte 0x14 above, and
  // 4 becomes 7 in the byte 0x27 below.
  FLVPacketPtr avc(CreateFLVVideoTag(4, false, "abc", 3, 10, 100, 60, false, true));
  ASSERT_EQ(m.WriteTag(*avc), kOk);
  // An 11 byte tag header, one frame byte plus three payload bytes, and the 4 byte trailer. The
  // adjustment byte belongs to VP6, so here the payload starts right behind the frame byte.
  EXPECT_EQ(d.data.size(), 11u + 4 + 4);
  EXPECT_EQ(d.data[3], 4);  // payload + 1
  EXPECT_EQ(d.data[11], 0x27);
  d.data.clear();
  FLVPacketPtr s(CreateFLVScriptTag("xy", 2, 0, true));
  ASSERT_EQ(m.WriteTag(*s), kOk);
  // Script data gets no lead byte of its own: the data size is the payload's 2, and the trailer is
  // 11 + 2 = 13.
  EXPECT_EQ(d.data, (Bytes{18, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 0, 0, 0, 13}));
}

// The queue must not treat packets that compare equal as duplicates. Here two are the same in
// time, type and size, and both have to be written; a container that keeps unique keys would lose
// one.
TEST(Muxer, EqualTimestampsAreAllKeptInArrivalOrderScriptFirst) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasVideo(true);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 40, 9), true), kOk);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 40, 9), true), kOk);  // same time, type and size
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 40, 3), true), kOk);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagAudio, 40, 5), false), kOk);
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagScript, 40, 7), false), kOk);
  // Nothing has left yet, because no packet is strictly older than another. Flush is what brings
  // out a queue whose packets all share one time.
  EXPECT_EQ(m.QueuedCount(), 5u);
  ASSERT_EQ(m.Flush(), kOk);
  const auto f = AsFile(d);
  ASSERT_EQ(f.tags.size(), 5u);
  std::vector<std::pair<int, size_t>> order;
  for (const auto& t : f.tags) order.push_back({t.type, t.data.size()});
  // Sizes are the payload plus the lead byte the writer adds: audio 5 gives 6, video 9 gives 10
  // and 3 gives 4, while script stays 7. At one time the order is script, audio, video, and the
  // videos keep the order they came in.
  EXPECT_EQ(order, (std::vector<std::pair<int, size_t>>{{18, 7}, {8, 6}, {9, 10}, {9, 10}, {9, 4}}));
  EXPECT_EQ(m.Flush(), kOk);  // empty queue: nothing more
}

TEST(Muxer, OneStreamWritesEverythingStrictlyOlder) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagScript, 0, 4), false);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  EXPECT_EQ(m.QueuedCount(), 2u);  // same time as the new one: waits
  // The arrival of 33 proves that nothing older will follow, so both packets at 0 go out. The new
  // packet stays, since another one at 33 could still come.
  m.QueuePacket(Packet(kFLVTagVideo, 33, 4), true);
  EXPECT_EQ(m.QueuedCount(), 1u);
  EXPECT_EQ(Written(d).tags, (std::vector<std::pair<int, uint32_t>>{{18, 0}, {9, 0}}));
}

// With both kinds announced, a packet may go out once the other kind has moved past it; otherwise
// a late packet of that kind would land behind newer tags.
TEST(Muxer, TwoStreamsReleaseUpToTheLastOlderPacketOfTheOtherKind) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagScript, 0, 4), false);
  m.QueuePacket(Packet(kFLVTagAudio, 0, 4), true);
  m.QueuePacket(Packet(kFLVTagAudio, 26, 4), true);
  EXPECT_EQ(m.QueuedCount(), 3u);  // no video yet
  m.QueuePacket(Packet(kFLVTagVideo, 13, 4), true);  // releases audio 0 (and the script)
  EXPECT_EQ(Written(d).tags, (std::vector<std::pair<int, uint32_t>>{{18, 0}, {8, 0}}));
  m.QueuePacket(Packet(kFLVTagAudio, 52, 4), true);  // video 13 is older: up to it
  // Three counts the two tags written before plus video 13. Audio 26 is older than the newcomer
  // too, but it lies behind the last older video and so stays.
  EXPECT_EQ(Written(d).tags.size(), 3u);
  EXPECT_EQ(m.QueuedCount(), 2u);  // audio 26, 52 wait for the next video
}

// By the rule for two streams alone, audio would wait for a next video that never comes and the
// queue would grow to some 23000 packets. The time window kStreamEndWindowMs bounds it.
TEST(Muxer, AStreamThatEndsEarlyDoesNotHoldTheQueue) {
  MemoryDestination d;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasAudio(true);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  size_t most = 0;
  for (int t = 0; t < 600000; t += 26) {  // ten minutes of audio, no more video
    ASSERT_EQ(m.QueuePacket(Packet(kFLVTagAudio, t, 4), true), kOk);
    most = std::max(most, m.QueuedCount());
  }
  // The bound is the number of 26 ms packets that fit in the window, plus ten for slack. It is
  // checked against the highest count seen in the loop, not against the count at its end.
  EXPECT_LT(most, size_t(Muxer::kStreamEndWindowMs / 26 + 10));
  ASSERT_EQ(m.Flush(), kOk);
  const auto w = Written(d);
  // Audio runs at 0, 26 and so on to 599976, which is 600000 / 26 + 1 = 23077 packets. With the
  // one video that makes 23078, so giving up on the silent stream loses nothing.
  EXPECT_EQ(w.tags.size(), 1u + 600000 / 26 + 1);
  for (size_t i = 1; i < w.tags.size(); ++i) EXPECT_LE(w.tags[i - 1].second, w.tags[i].second);
}

// After a write error the file ends at an unknown point inside a tag, so writing on would only add
// bytes no reader can place. The muxer keeps the first failure and returns it from then on.
TEST(Muxer, AFailedWriteSticksAndStopsWriting) {
  MemoryDestination d;
  d.failFromCall = 3;
  Muxer m;
  m.SetDestination(&d);
  m.SetHasVideo(true);
  m.QueuePacket(Packet(kFLVTagVideo, 0, 4), true);
  // The first packet just waited. This one releases it, and the sink refuses a write within that
  // tag, so the error comes back from the call for a later packet than the one being written.
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 10, 4), true), kDiskFull);
  const int calls = d.calls;
  EXPECT_EQ(m.QueuePacket(Packet(kFLVTagVideo, 20, 4), true), kDiskFull);
  EXPECT_EQ(m.Flush(), kDiskFull);
  // The unchanged count shows that neither the later packet nor Flush touched the sink again; the
  // status came from the muxer's memory.
  EXPECT_EQ(d.calls, calls);
  // Without a destination packets are dropped, not kept.
  Muxer none;
  EXPECT_EQ(none.QueuePacket(Packet(kFLVTagVideo, 0, 4), true), kOk);
  EXPECT_EQ(none.QueuedCount(), 0u);
}

// ---- MP3 frames ---------------------------------------------------------------

Bytes Mp3Frame(uint8_t b1, uint8_t b2, uint8_t b3, int length) {
  // The filler 0x55 can never be read as the 0xFF that starts a frame header, so a cutter that
  // looks inside a frame finds no false start. The length has to be at least 4 and should match
  // what the header bytes say.
  Bytes f(size_t(length), 0x55);
  f[0] = 0xFF;
  f[1] = b1;
  f[2] = b2;
  f[3] = b3;
  return f;
}

TEST(Mp3Frames, HeadersParseAsTheStandardTablesSay) {
  Mp3FrameInfo i;
  const uint8_t a[4] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 L3 128k 44100 stereo
  ASSERT_TRUE(ParseMp3FrameHeader(a, &i));
  // 144 x 128000 / 44100 is 417.96, cut to 417. Rounding it up would make the cutter look for the
  // next header one byte too late.
  EXPECT_EQ(i.frameLength, 417);
  EXPECT_EQ(i.samplesPerFrame, 1152);
  const uint8_t pad[4] = {0xFF, 0xFB, 0x92, 0xC0};  // padded, mono
  ASSERT_TRUE(ParseMp3FrameHeader(pad, &i));
  // The padding bit adds one byte to the same 417. The 0xC0 in the last byte is channel mode 3,
  // mono.
  EXPECT_EQ(i.frameLength, 418);
  EXPECT_TRUE(i.mono);
  const uint8_t m2[4] = {0xFF, 0xF3, 0x80, 0x00};  // MPEG-2 L3 64k 22050
  ASSERT_TRUE(ParseMp3FrameHeader(m2, &i));
  // MPEG-2 Layer III frames hold 576 samples, half of MPEG-1, so the factor is 72 in place of 144.
  // 72 x 64000 / 22050 is 208.97, cut to 208.
  EXPECT_EQ(i.frameLength, 72 * 64000 / 22050);
  EXPECT_EQ(i.samplesPerFrame, 576);
  const uint8_t m25[4] = {0xFF, 0xE3, 0x80, 0x00};  // MPEG-2.5 L3 64k 11025
  ASSERT_TRUE(ParseMp3FrameHeader(m25, &i));
  EXPECT_EQ(i.sampleRate, 11025);
  for (const auto& bad : {std::array<uint8_t, 4>{0xFF, 0xFB, 0x00, 0x00},    // free format
                          std::array<uint8_t, 4>{0xFF, 0xFB, 0xF0, 0x00},    // index 15
                          std::array<uint8_t, 4>{0xFF, 0xFB, 0x9C, 0x00},    // rate index 3
                          std::array<uint8_t, 4>{0xFF, 0xF9, 0x90, 0x00},    // layer reserved
                          std::array<uint8_t, 4>{0xFF, 0xEB, 0x90, 0x00},    // version reserved
                          std::array<uint8_t, 4>{0xFE, 0xFB, 0x90, 0x00}}) {  // no sync
    EXPECT_FALSE(ParseMp3FrameHeader(bad.data(), &i));
  }
  // The cap depends on the sample rate: 160000 at 22050, 64000 at 11025, 320000 at 44100. A
  // request above it is brought down to the cap and not refused.
  EXPECT_EQ(CapMp3Bitrate(22050, 192000), 160000u);
  EXPECT_EQ(CapMp3Bitrate(11025, 128000), 64000u);
  EXPECT_EQ(CapMp3Bitrate(44100, 400000), 320000u);
  // The rate is chosen from the bitrate, and the flag moves the steps: with it 56000 bit/s already
  // gives 44100, without it 79999 still gives 22050.
  EXPECT_EQ(Mp3RateForBitrate(23999, true), 11025u);
  EXPECT_EQ(Mp3RateForBitrate(56000, true), 44100u);
  EXPECT_EQ(Mp3RateForBitrate(79999, false), 22050u);
  // FLV's two rate bits have no code for 48000, so they stay 0: 0x23 is MP3, 16 bit, stereo. For
  // 22050 mono the rate code is 2 and the stereo bit is clear, which gives 0x2A.
  EXPECT_EQ(Mp3SoundFlags(48000, false), 0x23);
  EXPECT_EQ(Mp3SoundFlags(22050, true), 0x2A);
}

// The stream holds junk, four whole frames of two lengths and the first three bytes of a fifth, so
// one pass covers resync, the padding bit and a header split between two calls.
TEST(Mp3Frames, CutterTakesWholeFramesResyncsAndNeverCutsAnEmptyFrame) {
  Mp3FrameCutter m;
  Bytes stream;
  const uint8_t junk[] = {1, 2, 0xFF, 0xFB, 0x00, 0x00, 0xFF, 3};  // a free-format header among junk
  stream.insert(stream.end(), junk, junk + sizeof(junk));
  for (int n = 0; n < 4; ++n) {
    // The third frame is padded and one byte longer. A cutter that reused the first frame's length
    // would miss the start of the fourth.
    const auto f = n == 2 ? Mp3Frame(0xFB, 0x92, 0x00, 418) : Mp3Frame(0xFB, 0x90, 0x00, 417);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  stream.insert(stream.end(), {0xFF, 0xFB, 0x90});  // the start of a fifth
  std::vector<FLVPacketPtr> got;
  // New bytes go in once; the calls with null and 0 then draw out what is already gathered, one
  // packet each, until null. Packets returned belong to the caller.
  for (FLVPacket* p = m.Next(stream.data(), int32_t(stream.size())); p;
       p = m.Next(nullptr, 0))
    got.emplace_back(p);
  ASSERT_EQ(got.size(), 4u);
  // The eight skipped bytes are exactly the junk, including the free-format header, which has no
  // computable length. The three bytes of the fifth frame are held and not counted as skipped.
  EXPECT_EQ(m.SkippedBytes(), int64_t(sizeof(junk)));
  // Stamps follow from the number of samples before the frame: 1152 samples at 44100 are 26.12 ms,
  // so the frames begin at 0, 26.12, 52.24 and 78.37 ms.
  const int32_t stamps[] = {0, 26, 52, 78};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i]->type, kFLVTagAudio);
    EXPECT_EQ(got[i]->flags, 0x2Fu);
    EXPECT_EQ(got[i]->size, i == 2 ? 418 : 417);
    EXPECT_EQ(got[i]->timestamp, stamps[i]);
    EXPECT_EQ(got[i]->payload[0], 0xFF);
  }
  // The held start of the fifth frame completes with the next output.
  const auto rest = Mp3Frame(0xFB, 0x90, 0x00, 417);
  // The cutter holds 3 bytes and gets the other 414, together one frame of 417. Its stamp carries
  // on from the earlier calls: 4 x 1152 samples are 104.49 ms.
  FLVPacketPtr fifth(m.Next(rest.data() + 3, 414));
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->timestamp, 104);
  // Bytes without any frame: nothing, and no packet of length 0.
  Bytes noise(100000, 0xFF);
  // Every offset looks like a sync word, but the bitrate index reads 15, which is not valid, so no
  // header parses. The cutter has to get through all of it and end with null.
  EXPECT_EQ(m.Next(noise.data(), int32_t(noise.size())), nullptr);
}

// One call brings 400 x 417 = 166800 bytes. What does not fit in the gather buffer must be kept
// and used up by the calls with null that follow, or frames would vanish in the middle of the
// stream.
TEST(Mp3Frames, OutputLargerThanTheGatherBufferIsCutWithoutLoss) {
  Mp3FrameCutter m;
  Bytes stream;
  const int frames = 400;  // 166 KB in one call
  for (int n = 0; n < frames; ++n) {
    const auto f = Mp3Frame(0xFB, 0x90, 0x00, 417);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  int count = 0;
  for (FLVPacket* p = m.Next(stream.data(), int32_t(stream.size())); p;
       p = m.Next(nullptr, 0)) {
    // The packets are raw pointers handed to the caller, so this loop destroys them itself.
    FLVPacket::Destroy(p);
    ++count;
  }
  EXPECT_EQ(count, frames);
  EXPECT_EQ(m.TotalSamples(), int64_t(frames) * 1152);
}

// The engine's cutter puts audio in the file with its first frame, even when
// no audio stream was opened, so the header's audio flag and the queue's rules
// see the frames.
TEST(Mp3Frames, ACutFrameMarksTheFileAsHavingAudio) {
  MemoryDestination d;
  Encoder e;
  e.SetDestination(&d);
  e.SetAudioParams(32, 44100, 2);
  ASSERT_EQ(e.OpenAudio(nullptr), kOk);
  // OpenAudio succeeds without a description but does not announce audio, so a true value below
  // can come only from the encode call.
  EXPECT_FALSE(e.TagWriter().HasAudio());
  const std::vector<float> pcm(44100 * 2, 0.25f);
  // more is read as well as written. With 0 the call would return at once and encode nothing.
  uint8_t more = 1;
  // One second of stereo floats; the size is given in bytes, four for each sample. That is far
  // more than one MP3 frame, so the encoder has output to cut.
  ASSERT_EQ(e.EncodeAudio(pcm.data(), pcm.size() * 4, &more), kOk);
  EXPECT_TRUE(e.TagWriter().HasAudio());
}

// ---- AMF0 ---------------------------------------------------------------------

TEST(Amf, WriterGrowsAsSpecifiedAndWritesBigEndian) {
  // Feeds single bytes and notes each change of capacity, which shows the growth rule itself: from
  // 256 it doubles up to 65536, then adds 65536 at a time until 262144 holds the 200000 bytes.
  AMFWriter w;
  std::vector<int32_t> caps;
  for (int i = 0; i < 200000; ++i) {
    w.PutU8(uint8_t(i));
    if (caps.empty() || caps.back() != w.Capacity()) caps.push_back(w.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536,
                                        131072, 196608, 262144}));
  AMFWriter big;
  big.PutU8(1);
  std::vector<uint8_t> block(5000);
  big.PutBytes(block.data(), block.size());
  // A block that a growth step cannot hold sets the size directly: 1 + 5000 bytes needed plus 1024
  // to spare.
  EXPECT_EQ(big.Capacity(), 5001 + 1024);
  AMFWriter d;
  d.PutDouble(1.5);
  // 1.5 is 0x3FF8000000000000 as an IEEE double, and AMF0 puts its high byte first.
  EXPECT_EQ(Bytes(d.Data(), d.Data() + 8), (Bytes{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
}

TEST(Amf, XmpBodyBytes) {
  AMFWriter w;
  WriteXMPDataAMF("abc", w);
  // Marker 2 and a 16 bit length start the name, marker 8 and a 32 bit count of 1 start the array.
  // The key inside has a length but no marker, unlike its value, and 0 0 9 closes the array.
  const Bytes expect = {2, 0, 9, 'o', 'n', 'X', 'M', 'P', 'D', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 7,
                        'l', 'i', 'v', 'e', 'X', 'M', 'L', 2, 0, 3, 'a', 'b', 'c', 0, 0, 9};
  EXPECT_EQ(Bytes(w.Data(), w.Data() + w.Length()), expect);
}

TEST(Amf, CuePointArraysCountWhatTheyHold) {
  CuePoint c;
  c.time = 1500;
  c.name = "n";
  AMFWriter w;
  WriteCuePointAMF(c, "onCuePoint", w, true, c.time);
  size_t pos = 0;
  brisk_test::AmfValue name, v;
  // ReadAmf0 moves pos past what it read, so the name has to be taken first and the value second.
  ASSERT_TRUE(brisk_test::ReadAmf0(w.Data(), size_t(w.Length()), pos, &name, nullptr));
  ASSERT_TRUE(brisk_test::ReadAmf0(w.Data(), size_t(w.Length()), pos, &v, nullptr));
  // The count in front of the array must match the members that follow. Without parameters these
  // are name, time and type; the parameters member is left out rather than written empty.
  EXPECT_EQ(v.declaredCount, 3u);
  EXPECT_EQ(v.members.size(), 3u);
  // Cue times are kept in milliseconds and written in seconds, so 1500 becomes 1.5.
  EXPECT_DOUBLE_EQ(v.Find("time")->number, 1.5);
  EXPECT_EQ(v.Find("type")->text, "event");
  c.params = {{"a", "b"}};
  c.type = kCuePointNavigation;
  AMFWriter w2;
  // With the marker flag false the name goes out as a property key, which is the form needed when
  // the cue point is an element of an enclosing array.
  WriteCuePointAMF(c, "0", w2, false, c.time);
  pos = 0;
  // Without marker the name is a bare key: read it as one.
  const uint16_t klen = uint16_t(w2.Data()[0] << 8 | w2.Data()[1]);
  pos = 2 + klen;
  ASSERT_TRUE(brisk_test::ReadAmf0(w2.Data(), size_t(w2.Length()), pos, &v, nullptr));
  // Parameters add a fourth member, an array with a count of its own, which is 1 here.
  EXPECT_EQ(v.declaredCount, 4u);
  EXPECT_EQ(v.Find("type")->text, "navigation");
  EXPECT_EQ(v.Find("parameters")->declaredCount, 1u);
}

TEST(Amf, ReaderStopsAtTheEndAndFlagsTheOverrun) {
  const uint8_t data[] = {0, 3, 'a', 'b', 'c', 0x12};
  AMFReader r(data, sizeof(data));
  // Reads a 16 bit length and then the text, with no marker byte in front. The result is allocated
  // with new[], so the caller frees it with delete[].
  char* s = r.GetString(kAmfString);
  EXPECT_STREQ(s, "abc");
  delete[] s;
  EXPECT_EQ(r.GetU8(), 0x12);
  EXPECT_FALSE(r.Overrun());
  // All 6 bytes are used up. Reading four more gives 0 and sets the flag but still moves the
  // position to 10, so a parser can run on and check Overrun once at its end.
  EXPECT_EQ(r.GetU32(), 0u);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Position(), 10);
  AMFReader t(data, sizeof(data));
  // Seven bytes are asked for and six exist, so Take gives null rather than a shorter piece. The
  // header read that follows fails with -1 and does not need a place for the length.
  EXPECT_EQ(t.Take(7, false), nullptr);
  EXPECT_EQ(t.GetTagRecordHeader(nullptr), -1);
  AMFWriter rec;
  // The record's length is not known until its body is written, so EndTagRecord has to close it
  // before the data is read back. The reader then returns tag 5 and a body of 1 byte.
  rec.BeginTagRecord(5, false);
  rec.PutU8(1);
  rec.EndTagRecord();
  AMFReader rr(rec.Data(), rec.Length());
  uint32_t n = 0;
  EXPECT_EQ(rr.GetTagRecordHeader(&n), 5);
  EXPECT_EQ(n, 1u);
}

// ---- source, bus, engine rules -------------------------------------------------

TEST(Source, DefaultsSettersAndTrackRegistration) {
  flvtest::TestSource s;
  EXPECT_EQ(s.GetStreamCount(), 0u);
  EXPECT_EQ(s.VideoStreamIndex(), -1);
  // Enabling a kind that has no stream has no effect, so callers can pass their settings on
  // without asking first whether the source has video.
  s.EnableVideo(1);
  EXPECT_FALSE(s.VideoEnabled());
  std::u16string path = u"keep";
  EXPECT_EQ(s.GetPath(path), u"keep");
  StreamRecord rec;
  EXPECT_EQ(s.GetStreamInfo(0, &rec), kStreamIndexOutOfRange);
  // The height comes first in this setter, so 480, 640 is a picture 640 wide.
  s.SetFrameSize(480, 640);
  EXPECT_EQ(s.GetWidth(), 640);
  EXPECT_EQ(s.GetHeight(), 480);
  uint8_t* bits = nullptr;
  int32_t stride = 0;
  flvtest::TestSource b;
  b.SetFrameSize(2, 3);
  ASSERT_EQ(b.CreateFrameBitmap(&bits, &stride, 24), kOk);
  // The frame is 3 wide and 2 high. Three pixels of 24 bits take 9 bytes, and rows are padded to a
  // multiple of four, which gives 12.
  EXPECT_EQ(stride, 12);
  Encoder e;
  EXPECT_EQ(s.AttachToEncoder(e), kOk);  // no streams: nothing registered
  s.AddVideo(640, 480, 25, 600);
  s.AddAudio(44100, 2);
  s.EnableVideo(1);
  // Attaching registers the enabled kinds. The source has an audio stream, yet the encoder ends up
  // with no audio track because audio is switched off here.
  s.EnableAudio(0);
  ASSERT_EQ(s.AttachToEncoder(e), kOk);
  ASSERT_NE(e.Video(), nullptr);
  EXPECT_EQ(e.AudioTrackCount(), 0);
  EXPECT_EQ(s.VideoTrackId(), 1u);
  uint32_t id = 0;
  // A repeated video track counts as success, so the returned id is what tells: 0 means that no
  // track was made.
  EXPECT_EQ(e.AddTrack(kMediaVideo, 600, &id, &Source::TrackPropertyThunk, &Source::TrackDataThunk, &s), kOk);
  EXPECT_EQ(id, 0u);  // a second video track is ignored
  // A time scale of 0 is refused, as times in the track could not be turned into milliseconds.
  EXPECT_EQ(e.AddTrack(kMediaSound, 0, &id, &Source::TrackPropertyThunk, &Source::TrackDataThunk, &s),
            kBadParameter);
  EXPECT_EQ(Source::TrackPropertyThunk(&s, 1, 0, nullptr), kBadParameter);
}

// RequestData rebuilds the sample record from the track and its description on every call, then
// hands out what is left of the pushed buffer. The caller reports what it used through Consume.
TEST(AudioTrack, RequestDataRefreshesFromTheLastPushedBuffer) {
  AudioTrack t;
  t.trackId = 2;
  // This deliberately differs from the 48000 in the description, so the checks can tell which
  // value ends up in which field.
  t.timeScale = 44100;
  const auto desc = flvtest::AudioDescription(48000, 2);
  t.description = &desc;
  const float samples[8] = {};
  t.sample.data = samples;
  t.sample.size = sizeof(samples);
  t.sample.sampleTime = 3;
  const void* data = nullptr;
  uint64_t bytes = 0;
  ASSERT_EQ(t.RequestData(&data, &bytes), kOk);
  EXPECT_EQ(data, samples);
  EXPECT_EQ(bytes, sizeof(samples));
  EXPECT_EQ(t.sample.recordSize, 72u);
  EXPECT_EQ(t.sample.trackId, 2u);
  EXPECT_EQ(t.sample.timeScale, 44100u);
  EXPECT_EQ(t.sample.reserved1, 8192u);
  EXPECT_EQ(t.channels, 2);
  EXPECT_EQ(t.sampleSize, 32);
  // The rate in 16.16 form comes from the description, while the record's time scale above came
  // from the track. 48000 shifted left by 16 still fits an unsigned 32 bit value but not a signed
  // one.
  EXPECT_EQ(t.sampleRate16, 48000u << 16);
  EXPECT_EQ(t.position, 3);
  // Consume counts bytes: 32 were pushed, so 20 remain for the next request.
  t.Consume(12);
  ASSERT_EQ(t.RequestData(&data, &bytes), kOk);
  EXPECT_EQ(bytes, sizeof(samples) - 12);  // the rest of the same buffer
  // The end flag wins over the 20 bytes still unread. The answer is success with null and 0, so
  // the end of the data is not an error.
  t.endFlag = 1;
  ASSERT_EQ(t.RequestData(&data, &bytes), kOk);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(t.Reset(), kOk);
  EXPECT_EQ(t.position, 0);
  EXPECT_EQ(t.endFlag, 0);
}

// Notify callbacks answer 0 to take an event and 1 to decline it, and count their calls here.
// Tests set the counter to 0 before each round.
int32_t g_calls = 0;
int32_t TakeYes(const Event&, void*) { return ++g_calls, 0; }
int32_t TakeNo(const Event&, void*) { return ++g_calls, 1; }
// For a query the second argument points to one byte in which the listener puts its priority. A
// lower number is asked earlier.
int32_t BidTwo(const Event&, void* p) { return *static_cast<uint8_t*>(p) = 2, 0; }
int32_t BidOne(const Event&, void* p) { return *static_cast<uint8_t*>(p) = 1, 0; }
// Any non-null address would do. The tests compare the pointer and do not read through it.
void* g_answer = &g_calls;
int32_t AnswerNothing(void** a, const Event&) { return *a = nullptr, 0; }
int32_t Answer(void** a, const Event&) { return *a = g_answer, 0; }

// The bus is shared by the whole process and this test leaves its listeners registered. Each group
// therefore has its own mask bit, so that listeners added earlier are not called in a later round.
TEST(NotificationBus, NotifyAndQueryFollowTheirRules) {
  const size_t before = ListenerCount();
  // A listener with an empty mask could never be reached, so it is refused and the count stays as
  // it was.
  EXPECT_FALSE(AddListener(&Answer, nullptr, 0, nullptr));
  EXPECT_EQ(ListenerCount(), before);
  Event e;
  e.type = 3;
  if (before == 0) {
    EXPECT_EQ(Notify(e, nullptr), kNoListener);
  }
  // Bit 20: a type no other test uses.
  e.type = 20;
  EXPECT_EQ(Notify(e, nullptr), kNoListener);
  ASSERT_TRUE(AddListener(&Answer, &TakeNo, 1u << 20, nullptr));
  ASSERT_TRUE(AddListener(&Answer, &TakeYes, 1u << 20, nullptr));
  g_calls = 0;
  e.type = 52;  // 52 modulo 32 is 20
  EXPECT_EQ(Notify(e, nullptr), kOk);
  // Both were called because the first one declined. An event goes on to the next listener until
  // one takes it.
  EXPECT_EQ(g_calls, 2);
  // The other order: the first listener takes it, the second is not asked.
  ASSERT_TRUE(AddListener(&Answer, &TakeYes, 1u << 23, nullptr));
  ASSERT_TRUE(AddListener(&Answer, &TakeNo, 1u << 23, nullptr));
  g_calls = 0;
  e.type = 23;
  EXPECT_EQ(Notify(e, nullptr), kOk);
  EXPECT_EQ(g_calls, 1);
  e.type = 21;
  ASSERT_TRUE(AddListener(&Answer, &BidTwo, 1u << 21, nullptr));
  ASSERT_TRUE(AddListener(&AnswerNothing, &BidOne, 1u << 21, nullptr));
  void* got = nullptr;
  // The priority 1 listener was added second but is asked first. Its null answer does not end the
  // query, so the listener with priority 2 gets its turn.
  EXPECT_EQ(Query(&got, e), kOk);
  EXPECT_EQ(got, g_answer);  // priority 1 answered nothing, priority 2 did
  e.type = 22;
  // A listener without a notify callback makes no bid, and a query still reaches it.
  ASSERT_TRUE(AddListener(&Answer, nullptr, 1u << 22, nullptr));
  EXPECT_EQ(Query(&got, e), kOk);
  EXPECT_EQ(got, g_answer);
  EXPECT_EQ(ReleaseModuleRef(), ModuleRefCount() == 0 ? kUnbalancedRelease : kOk);
  EXPECT_EQ(AddModuleRef(nullptr), kOk);
  EXPECT_EQ(ReleaseModuleRef(), kOk);
}

// One frame rate rule: the rate in the settings and the source's rate go in, three derived values
// come out. Rates in uint32_t are 16.16, so 25 << 16 is 25 frames per second.
struct RateCase {
  uint32_t settingsRate;
  double sourceFps;
  uint32_t expectRate;
  int32_t expectKeyDistance;
  int32_t expectConfigRate;  // the VP6 record's whole frames per second, the nearest
};
class FrameRateRules : public ::testing::TestWithParam<RateCase> {};
TEST_P(FrameRateRules, OutputRateNeverExceedsTheSourceAndKeyDistanceFollows) {
  const RateCase c = GetParam();
  flvtest::TestSource s;
  s.AddVideo(320, 240, c.sourceFps, 600);
  Encoder e;
  e.Settings().frameRate = c.settingsRate;
  s.EnableVideo(1);
  // Attaching registers the video track, so e.Video() is valid only from here on.
  ASSERT_EQ(s.AttachToEncoder(e), kOk);
  e.SetVideoParams(320, 240, c.sourceFps * 65536.0, 0x80, 1);
  EXPECT_EQ(e.Video()->settings.frameRate, c.expectRate);
  EXPECT_EQ(e.Video()->settings.keyFrameDistance, c.expectKeyDistance);
  VP6EncoderConfig config;
  ASSERT_EQ(FLVVideoCodecVP6::FillConfig(*e.Video(), &config), kOk);
  EXPECT_EQ(config.frame_rate, c.expectConfigRate);
}
// The output rate is the lower of the two, or the known one where the other is 0. The key distance
// is two seconds of it, cut: 29.97 gives 59, and 120 stands in when no rate is known. The config
// rate follows the source alone, which is why 15 against 30 gives 30.
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateRules,
                         ::testing::Values(RateCase{30 << 16, 25, 25 << 16, 50, 25},
                                           RateCase{0, 0, 0, 120, 0},
                                           RateCase{0, 29.97, 1964113, 59, 30},
                                           RateCase{0, 23.976, 1571291, 47, 24},
                                           RateCase{0, 59.94, 3928227, 119, 60},
                                           RateCase{0, 12.4, 812646, 24, 12},
                                           RateCase{15 << 16, 30, 15 << 16, 30, 30},
                                           // Rates a source cannot mean: unknown.
                                           RateCase{0, NAN, 0, 120, 0},
                                           RateCase{0, -30, 0, 120, 0},
                                           RateCase{0, 1e12, 0, 120, 0},
                                           RateCase{30 << 16, NAN, 30 << 16, 60, 0}));

// The record's defaults field by field, and what the wrapper fills in from
// settings away from the defaults.
TEST(Vp6Config, DefaultsAndTheFieldsFilledFromTheSettings) {
  VP6EncoderConfig c;
  // The fill pattern makes a field that SetDefaultConfig forgets stand out, where zeroed memory
  // would hide it among the many defaults of 0.
  std::memset(&c, 0x5A, sizeof(c));
  FLVVideoCodecVP6::SetDefaultConfig(&c);
  // Fields 1 to 43, in record order.
  const int32_t expect[43] = {
      0, 300, 0,    120, 0,   56, 0,    -999, 1,   80,  // 1-10
      4, 120, 0,    0,   1,   1,  1,    1,    0,   0,   // 11-20
      0, 4,   5,    20,  35,  45, 30,   4,    0,   0,   // 21-30
      0, -999, 4,   90,  100, 6,  -999, 70,   400, 40,  // 31-40
      -999, 1, 0};                                      // 41-43
  // Reads the record as an array, which works as long as its first 43 fields are 32 bit integers
  // without gaps. A field inserted or moved in the struct shows up here by its number.
  const auto* fields = reinterpret_cast<const int32_t*>(&c);
  for (int i = 0; i < 43; ++i) EXPECT_EQ(fields[i], expect[i]) << "field " << i + 1;
  EXPECT_STREQ(c.stats_file, "firstpass.fpf");
  EXPECT_EQ(std::strlen(c.text_b) + std::strlen(c.text_c), 0u);
  EXPECT_EQ(c.reserved_b, 0);
  EXPECT_EQ(c.reserved_c, 0);
  EXPECT_EQ(c.sensitivity_index, 5);

  VideoStream v;
  v.width = 100;
  v.height = 60;
  // The source rate is a double, but in 16.16 units.
  v.sourceRate = 25 * 65536.0;
  v.pass = 2;
  v.settings.videoDataRate = 700999;
  v.settings.keyFrameDistance = 3;
  v.settings.simpleProfile = true;
  v.settings.bitrateMode = 1;  // constant
  v.settings.undershootPercent = 85;
  v.settings.passCount = 2;
  v.settings.bitrateVariability = 33;
  v.settings.maxBitratePercent = 250;
  v.settings.minBitratePercent = 55;
  v.settings.firstPassFile = "/tmp/stats.fpf";
  ASSERT_EQ(FLVVideoCodecVP6::FillConfig(v, &c), kOk);
  EXPECT_EQ(c.target_kbps, 700);
  EXPECT_EQ(c.frame_rate, 25);
  // One key frame distance feeds three fields. With the minimum equal to the maximum, the encoder
  // has no room to choose a distance of its own.
  EXPECT_EQ(c.key_frame_frequency, 3);
  EXPECT_EQ(c.min_key_distance, 3);
  EXPECT_EQ(c.max_key_distance, 3);
  EXPECT_EQ(c.complexity, 0);
  EXPECT_EQ(c.vbr_flag, -999);
  EXPECT_EQ(c.undershoot_percent, 85);
  // two_pass comes from passCount and pass_number from pass, so both settings have to be given for
  // the second pass.
  EXPECT_EQ(c.two_pass, 1);
  EXPECT_EQ(c.bitrate_variability, 33);
  EXPECT_EQ(c.max_bitrate_percent, 250);
  EXPECT_EQ(c.min_bitrate_percent, 55);
  EXPECT_EQ(c.pass_number, 2);
  EXPECT_EQ(c.mode, 4);
  EXPECT_EQ(c.constrained_buffer, 0);
  EXPECT_STREQ(c.stats_file, "/tmp/stats.fpf");
  EXPECT_EQ(c.speed_level, -999);
  EXPECT_EQ(c.drop_threshold, 80);
}

// Cue points that look alike (same time, same body size) are all written,
// in list order, and an encode call told there is no more does nothing.
TEST(ScriptData, EqualCuePointsAreAllQueued) {
  MemoryDestination d;
  Encoder e;
  e.SetDestination(&d);
  // The three entries agree in time and body size, and the first and last are identical. These are
  // the packets the queue is most likely to mistake for one.
  CuePoint c;
  c.time = 40;
  c.name = "a";
  CuePoint c2 = c;
  c2.name = "b";
  e.Settings().cuePoints = {c, c2, c};
  // The argument is a start time added to each cue: 40 + 26 gives the 66 checked below. The cues
  // are queued here and reach the sink with Flush.
  ASSERT_EQ(e.WriteCuePoints(26), kOk);
  EXPECT_EQ(e.TagWriter().QueuedCount(), 3u);
  ASSERT_EQ(e.TagWriter().Flush(), kOk);
  const auto f = AsFile(d);
  ASSERT_EQ(f.tags.size(), 3u);
  std::vector<std::string> names;
  for (const auto& t : f.tags) {
    brisk_test::ScriptData sd;
    ASSERT_TRUE(brisk_test::ParseScriptTag(t, &sd));
    EXPECT_EQ(t.timestamp, 66u);
    names.push_back(sd.value.Find("name")->text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
  const int calls = d.calls;
  uint8_t more = 0;
  // With more at 0 the call returns kOk before it looks at the buffer, so a null pointer is
  // accepted, and the sink sees no further write.
  EXPECT_EQ(e.EncodeAudio(nullptr, 0, &more), kOk);
  EXPECT_EQ(d.calls, calls);
}

// One metadata key with the settings it depends on, and the value written for it. The value column
// also covers failures, where the output must stay as it was.
struct MetadataCase {
  const char* key;
  uint32_t settingsRate;  // 16.16; 0xFFFFFFFF asks for the fallback
  int32_t keyFrameDistance;
  double sourceFps;
  Status status;
  uint32_t value;
};
class MetadataValues : public ::testing::TestWithParam<MetadataCase> {};
TEST_P(MetadataValues, KeysGiveTheirRulesValue) {
  const MetadataCase c = GetParam();
  Writer w;
  EncoderSettings s;
  s.frameRate = c.settingsRate;
  s.keyFrameDistance = c.keyFrameDistance;
  w.SetEncoderSettings(s, 0);
  w.SetFallbackFrameRate(24);
  flvtest::TestSource src;
  src.AddVideo(320, 240, c.sourceFps, 600);
  // The duration has a bit above 32 on purpose: the value handed out is 32 bits wide, so 2^32 +
  // 5000 comes back as 5000.
  src.SetDuration((uint64_t(1) << 32) + 5000);
  ASSERT_EQ(w.SetSource(&src), kOk);
  // 12345 is a marker, not a default. An unknown key has to leave it in place, which shows that
  // the output is written on success alone.
  uint32_t v = 12345;
  EXPECT_EQ(w.GetMetadataValue(c.key, &v), c.status);
  EXPECT_EQ(v, c.value);
}
// Keys are case sensitive. The interval uses the set key distance if there is one, else two
// seconds of the frame rate. For 29.97 that is 3928227; doubling the truncated 1964113 would give
// 3928226.
INSTANTIATE_TEST_SUITE_P(
    Keys, MetadataValues,
    ::testing::Values(MetadataCase{"Width", 0, 0, 30, kOk, 0}, MetadataCase{"Height", 0, 0, 30, kOk, 0},
                      MetadataCase{"Duration", 0, 0, 30, kOk, 5000},  // the low 32 bits
                      MetadataCase{"FrameRate", 25 << 16, 0, 30, kOk, 25 << 16},
                      MetadataCase{"FrameRate", 0xFFFFFFFFu, 0, 30, kOk, 24 << 16},
                      MetadataCase{"FrameRate", 0, 0, 29.97, kOk, 1964113},
                      MetadataCase{"KeyFrameInterval", 0, 50, 30, kOk, 50 << 16},
                      MetadataCase{"KeyFrameInterval", 25 << 16, 0, 30, kOk, 50 << 16},
                      MetadataCase{"KeyFrameInterval", 0xFFFFFFFFu, 0, 30, kOk, 24 << 17},
                      // The source rate is doubled before it is truncated.
                      MetadataCase{"KeyFrameInterval", 0, 0, 29.97, kOk, 3928227},
                      MetadataCase{"Bitrate", 0, 0, 30, kUnknownMetadataKey, 12345},
                      MetadataCase{"width", 0, 0, 30, kUnknownMetadataKey, 12345}));

TEST(VideoStreamTimes, FrameTimesRoundAndCarryTheStartTime) {
  VideoStream v;
  v.timeScale = 600;
  v.startTime = 26;
  std::vector<int32_t> t;
  for (int32_t ft : {0, 20, 40}) {
    // At 600 units a second, 20 is 33.33 ms and 40 is 66.67 ms. They round to 33 and 67, and the
    // start time of 26 is added to give 59 and 93.
    v.frameTime = ft;
    t.push_back(v.CurrentTimeMs());
  }
  EXPECT_EQ(t, (std::vector<int32_t>{26, 59, 93}));
}

}  // namespace
