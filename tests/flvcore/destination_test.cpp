// The byte sinks over memory and over C streams: big-endian values in one
// write each, errno mapping, opening failures, adopted streams, a full disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "flvcore/destination.h"
#include "tests/flvcore/flv_test_util.h"
#include "tests/flvcore/memory_destination.h"
#include "tests/tools/flv_reader.h"

namespace {

using namespace FLVCore;
using flvtest::MemoryDestination;
using Bytes = std::vector<uint8_t>;

TEST(Destination, IntegersAndStringsGoOutBigEndianInOneWriteEach) {
  MemoryDestination d;
  // Only the low three bytes are kept, so 0x1000001 goes out as 0, 0, 1.
  EXPECT_EQ(d.WriteU24(0x1000001), kOk);
  EXPECT_EQ(d.WriteU16(258), kOk);
  EXPECT_EQ(d.WriteU32(9), kOk);
  EXPECT_EQ(d.WriteU8(0xAB), kOk);
  EXPECT_EQ(d.WriteString("FLV"), kOk);
  EXPECT_EQ(d.WriteString(""), kOk);
  EXPECT_EQ(d.data, (Bytes{0, 0, 1, 1, 2, 0, 0, 0, 9, 0xAB, 'F', 'L', 'V'}));
  // The empty string still reaches the sink, as a write of length 0.
  EXPECT_EQ(d.callLengths, (std::vector<uint32_t>{3, 2, 4, 1, 3, 0}));
  EXPECT_EQ(SwapBytes16(0x0102), 0x0201);
  EXPECT_EQ(SwapBytes32(0x01020304u), 0x04030201u);
  EXPECT_TRUE(d.GetName().empty());
  // Thirteen bytes have been written and the position is still 0: in this sink writing does not
  // move it, SetPosition does.
  EXPECT_EQ(d.GetPosition(), 0);
  d.SetPosition(77);
  EXPECT_EQ(d.GetPosition(), 77);
}

struct ErrnoCase {
  int value;
  Status status;
};
class MapErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};
TEST_P(MapErrnoTable, MapsToTheCoreStatus) {
  // MapErrno reads the global errno, so it has to be set right before the call. The argument is
  // the status for values without a closer match, as with EIO; errno 0 gives kOk in spite of it.
  errno = GetParam().value;
  EXPECT_EQ(MapErrno(kShortWrite), GetParam().status);
}
INSTANTIATE_TEST_SUITE_P(Errnos, MapErrnoTable,
                         ::testing::Values(ErrnoCase{0, kOk}, ErrnoCase{EPERM, kPermissionDenied},
                                           ErrnoCase{EACCES, kPermissionDenied}, ErrnoCase{EROFS, kPermissionDenied},
                                           ErrnoCase{ENOENT, kFileNotFound}, ErrnoCase{EBUSY, kFileBusy},
                                           ErrnoCase{ENOSPC, kDiskFull}, ErrnoCase{EFBIG, kShortWrite},
                                           ErrnoCase{EIO, kShortWrite}));

TEST(Destination, FileSinkOpeningFailuresAreStatusesWithANullSink) {
  // A non-null start value makes the check below prove that a failed Create clears the pointer
  // itself.
  FILEDestination* d = reinterpret_cast<FILEDestination*>(1);
  EXPECT_EQ(FILEDestination::Create(&d, "/sys/brisk-readonly.flv"), kPermissionDenied);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(FILEDestination::Create(&d, flvtest::OutputPath("no/such/folder/x.flv").c_str()), kFileNotFound);
  EXPECT_EQ(d, nullptr);
  // The cast selects the narrow path overload; a null path is answered with a status of its own,
  // not with an errno mapping.
  EXPECT_EQ(FILEDestination::Create(&d, static_cast<const char*>(nullptr)), kCannotOpen);
}

TEST(Destination, AdoptedStreamsStayOpenOwnedOnesAreClosedAndNamed) {
  const std::string path = flvtest::OutputPath("adopted.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  FILEDestination* d = nullptr;
  // Adopting a stream leaves its ownership with the test: deleting the sink must not close it, so
  // the later fputc lands behind "ab" and the test closes the file.
  ASSERT_EQ(FILEDestination::Create(&d, f, 5), kOk);
  EXPECT_EQ(d->GetUserFlag(), 5);
  EXPECT_EQ(d->WriteString("ab"), kOk);
  delete d;
  EXPECT_EQ(std::fputc('c', f), 'c');  // still open
  std::fclose(f);
  EXPECT_EQ(brisk_test::ReadFileBytes(path), (Bytes{'a', 'b', 'c'}));

  // Widening char by char is right only while the path is plain ASCII.
  const std::u16string wide = u"" + std::u16string(path.begin(), path.end());
  ASSERT_EQ(FILEDestination::Create(&d, wide), kOk);
  EXPECT_EQ(d->GetName(), wide);
  EXPECT_EQ(d->GetUserFlag(), 1);
  EXPECT_EQ(d->WriteU8('z'), kOk);
  // The sink opened this file itself, so deleting it closes the stream and flushes the byte. The
  // earlier "abc" is gone because opening by path starts the file afresh.
  delete d;  // closed: the byte is in the file
  EXPECT_EQ(brisk_test::ReadFileBytes(path), (Bytes{'z'}));
}

TEST(Destination, FullDiskIsReportedByTheWriteOrTheFinish) {
  FILEDestination* d = nullptr;
  // Opening /dev/full succeeds; it is writing to it that fails, with ENOSPC.
  ASSERT_EQ(FILEDestination::Create(&d, "/dev/full"), kOk);
  std::unique_ptr<FILEDestination> own(d);
  // A block of 65536 bytes is meant to outgrow the stream's buffer, so that the error shows in
  // Write itself; a few bytes could sit in the buffer until a flush.
  std::vector<uint8_t> block(1 << 16, 1);
  EXPECT_EQ(d->Write(uint32_t(block.size()), block.data()), kDiskFull);
}

}  // namespace
