/*
 * Writes through CWriteStream and its CFilePortEx, then reads the files back with plain streams to
 * check the bytes that reached the disk. Puts collect in the stream's buffer and go to the port
 * when it fills, is flushed or the stream is deleted, and an error from the port surfaces in the
 * stream's later results. The last tests use the port alone, where each call names its own offset.
 */
#include "platform/foundation/write_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Quarry::CFilePortEx;
using Quarry::CWriteStream;

namespace {

std::string OutPath(const char* name) { return std::string(BRISK_TEST_OUTPUT_DIR) + "/" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The caller deletes the stream. The heap port goes in with 1 as the last argument and is not
// deleted by the tests, while the stack port further down goes in with 0.
CWriteStream* OpenStream(const std::string& path, uint32_t buffer = 4096) {
  auto* port = new CFilePortEx(CFilePortEx::kAccessWrite, 0);
  EXPECT_EQ(port->Open(path.c_str()), kVOk);
  return new CWriteStream(port, CWriteStream::kBigEndian, buffer, 0, 1);
}

// Tiny buffers make every put cross a buffer boundary at some point.
class WriteStreamBuffers : public ::testing::TestWithParam<uint32_t> {};

TEST_P(WriteStreamBuffers, BigEndianPutsAndInPlaceRewrite) {
  const std::string path = OutPath(("stream_" + std::to_string(GetParam()) + ".bin").c_str());
  CWriteStream* s = OpenStream(path, GetParam());
  // A non-zero start shows that GetPosW really stores the 0.
  uint64_t pos = 99;
  EXPECT_EQ(s->GetPosW(&pos), kVOk);
  EXPECT_EQ(pos, 0u);
  s->PutInt(0);  // size placeholder
  s->Write(4, "ftyp");
  s->PutByte(0xAB);
  s->PutShort(int16_t(0xC0DE));
  s->PutInt(int32_t(0x89ABCDEF));
  s->PutInt64(0x0102030405060708LL);
  std::vector<uint8_t> big(10000, 0x5A);
  s->Write(uint32_t(big.size()), big.data());
  EXPECT_EQ(s->GetPosW(&pos), kVOk);
  EXPECT_EQ(pos, 4u + 4 + 1 + 2 + 4 + 8 + 10000);
  // 10023, or 0x2727, so the patched size reads 00 00 27 27 in the file.
  const uint64_t end = pos;
  // Patch the size at the start, then continue at the end.
  EXPECT_EQ(s->SetPosW(0), kVOk);
  s->PutInt(int32_t(end));
  // Without this return to the end, the next byte would overwrite the 'f' at offset 4.
  EXPECT_EQ(s->SetPosW(end), kVOk);
  s->PutByte(0x01);
  EXPECT_EQ(s->Flush(1), kVOk);
  delete s;

  const auto bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), end + 1);
  const std::vector<uint8_t> head = {uint8_t(end >> 24),
                                     uint8_t(end >> 16),
                                     uint8_t(end >> 8),
                                     uint8_t(end),
                                     'f',
                                     't',
                                     'y',
                                     'p',
                                     0xAB,
                                     0xC0,
                                     0xDE,
                                     0x89,
                                     0xAB,
                                     0xCD,
                                     0xEF,
                                     1,
                                     2,
                                     3,
                                     4,
                                     5,
                                     6,
                                     7,
                                     8};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
  // The head is 23 bytes long, so this is the first filler byte; the next check covers the last
  // one, just before the byte put after the rewrite.
  EXPECT_EQ(bytes[head.size()], 0x5A);
  EXPECT_EQ(bytes[end - 1], 0x5A);
  EXPECT_EQ(bytes[end], 0x01);
}

// A size of 3 is smaller than one PutInt, so even a single put must be split or passed through; 0
// asks for no buffer at all.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteStreamBuffers, ::testing::Values(0u, 3u, 4096u));

TEST(WriteStream, FailureIsStickyAndReachesFlush) {
  // /dev/full accepts the open and fails every write with ENOSPC.
  auto* port = new CFilePortEx(CFilePortEx::kAccessWrite, 0);
  ASSERT_EQ(port->Open("/dev/full"), kVOk);
  CWriteStream s(port, CWriteStream::kBigEndian, 16, 0, 1);
  EXPECT_EQ(s.PutInt(1), kVOk);  // still buffered
  // The four bytes fit the 16-byte buffer, so the first real write, and with it the error, comes
  // here. From then on each call returns the same error, even a seek or a flush that has nothing
  // new to write.
  EXPECT_EQ(s.Flush(1), kVErrDiskFull);
  EXPECT_EQ(s.PutByte(1), kVErrDiskFull);
  EXPECT_EQ(s.Write(3, "abc"), kVErrDiskFull);
  EXPECT_EQ(s.SetPosW(0), kVErrDiskFull);
  EXPECT_EQ(s.Flush(0), kVErrDiskFull);
}

TEST(WriteStream, ReleaseNeverDestroysAndPortOpenFailuresAreReported) {
  CFilePortEx missing(CFilePortEx::kAccessWrite, 0);
  EXPECT_EQ(missing.Open("/nonexistent-dir/x.flv"), kVErrFileOpen);
  EXPECT_EQ(missing.Open(static_cast<const char*>(nullptr)), kVErrNullPointer);
  EXPECT_EQ(missing.Open(u""), kVErrFileOpen);
  EXPECT_EQ(missing.Open(BRISK_TEST_OUTPUT_DIR), kVErrFileOpen);  // a folder

  // The port was never opened successfully, so the put reports that there is no stream.
  CWriteStream unattached(&missing, CWriteStream::kBigEndian, 64, 0, 0);
  EXPECT_EQ(unattached.PutByte(1), kVErrNoStream);

  CWriteStream* s = OpenStream(OutPath("release.bin"));
  // The count starts at zero and Release stops there. Reaching zero does not destroy the object,
  // so it still takes the write below and needs the delete.
  EXPECT_EQ(s->AddRef(), 1u);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(s->Write(2, "ok"), kVOk);
  delete s;
  // No flush was called: deleting the stream wrote out the two buffered bytes.
  EXPECT_EQ(ReadAll(OutPath("release.bin")).size(), 2u);
}

TEST(FilePort, Utf16PathAndExclusiveCreate) {
  // The empty u"" literal joins the narrow macro text to it, making the whole path one UTF-16
  // literal.
  const std::u16string path = u"" BRISK_TEST_OUTPUT_DIR u"/caf\u00e9.bin";
  {
    CFilePortEx port(CFilePortEx::kAccessWrite, 0);
    ASSERT_EQ(port.Open(path.c_str()), kVOk);
    EXPECT_EQ(port.WriteAt(0, "xyz", 3), kVOk);
  }
  // Exclusive access refuses a file that already exists, and the block above has just created it.
  CFilePortEx again(CFilePortEx::kAccessWrite, CFilePortEx::kFlagExclusive);
  EXPECT_EQ(again.Open(path.c_str()), kVErrFileOpen);
  CFilePortEx reader(CFilePortEx::kAccessRead, 0);
  ASSERT_EQ(reader.Open(path.c_str()), kVOk);
  uint64_t size = 0;
  EXPECT_EQ(reader.GetSize(&size), kVOk);
  EXPECT_EQ(size, 3u);
  char buf[8];
  uint32_t got = 0;
  // Asking for 8 bytes at offset 1 of a 3-byte file is no error; the count tells that 2 came back.
  EXPECT_EQ(reader.ReadAt(1, buf, 8, &got), kVOk);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buf, 2), "yz");
}

}  // namespace

// A pipe takes the bytes that continue the stream (as standard output into
// another program does); a write anywhere else fails instead of landing in
// the wrong place.
TEST(FilePort, APipeTakesTheBytesInOrderAndRefusesASeek) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Quarry::CFilePortEx port(Quarry::CFilePortEx::kAccessWrite, 0);
  ASSERT_EQ(port.Open(("/proc/self/fd/" + std::to_string(fds[1])).c_str()), kVOk);
  EXPECT_EQ(port.WriteAt(0, "abc", 3), kVOk);
  EXPECT_EQ(port.WriteAt(3, "de", 2), kVOk);
  // The pipe stands at offset 5, so offset 1 would need a seek, which pipes refuse with ESPIPE.
  EXPECT_EQ(port.WriteAt(1, "x", 1), kVErrFileWrite);
  EXPECT_EQ(port.LastErrno(), ESPIPE);
  port.Close();
  close(fds[1]);
  char got[8] = {};
  // Exactly five bytes arrive, so the refused write left nothing in the pipe.
  EXPECT_EQ(read(fds[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "abcde");
  close(fds[0]);
}
