// The sink over the host's write stream: opening failures and a full disk.
#include <gtest/gtest.h>

#include <memory>

#include "flvcore/rook_destination.h"

namespace {

using namespace FLVCore;

TEST(RookDestination, OpeningFailureIsAStatusWithANullSink) {
  RookDestination* r = reinterpret_cast<RookDestination*>(1);
  EXPECT_NE(RookDestination::Create(&r, u"/no/such/folder/x.flv"), kOk);
  EXPECT_EQ(r, nullptr);
}

TEST(RookDestination, FullDiskIsReportedByTheFinish) {
  RookDestination* r = nullptr;
  ASSERT_EQ(RookDestination::Create(&r, u"/dev/full"), kOk);
  std::unique_ptr<RookDestination> ownRook(r);
  EXPECT_EQ(r->WriteU8(1), kOk);  // buffered
  EXPECT_NE(r->Finish(), kOk);
}

}  // namespace
