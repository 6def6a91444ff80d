// One FLV tag in memory: a new record, and what each payload operation does
// to a packet that has no payload, a borrowed one or an owned one (the
// sanitizers see every block that is freed twice or never).
#include "flvcore/flv_packet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each packet test compares a packet's whole visible state with what an operation should leave
// behind. A row of kCases names a starting payload, one operation and the expected outcome;
// PayloadOps builds that start, applies the operation through one switch and then checks the
// pointer, the ownership flag, the size and the bytes. Two plain tests stand beside the table, one
// for a new packet and one for script tags that copy or borrow their body.
TEST(FLVPacket, StartsEmpty) {
  const FLVPacket on_stack;
  FLVPacketPtr made(FLVPacket::Create());
  ASSERT_NE(made, nullptr);
  for (const FLVPacket* p : {&on_stack, static_cast<const FLVPacket*>(made.get())}) {
    EXPECT_EQ(p->type, 0);
    EXPECT_EQ(p->timestamp, 0);
    EXPECT_EQ(p->flags, 0u);
    EXPECT_EQ(p->size, 0);
    EXPECT_EQ(p->width, 0);
    EXPECT_EQ(p->height, 0);
    EXPECT_EQ(p->ownsPayload, 0);
    EXPECT_EQ(p->payload, nullptr);
    EXPECT_EQ(p->GetPayload(), nullptr);
  }
}

enum Start { kNone, kBorrowed, kOwned };
enum Op { kBorrowOther, kBorrowSame, kAllocate, kSet, kSetFromOwnPayload };
// Expected payload address, relative to the one held just before the operation. kANewBlock only
// says that the address is neither null, the old one nor the borrowed array.
enum Payload { kUnchanged, kTheOther, kANewBlock };

struct PayloadCase {
  const char* name;
  Start start;
  Op op;
  int32_t count;  // Allocate's and Set's
  bool ok;
  Payload payload;
  uint8_t owns;
  int32_t size;                 // afterwards; the start leaves 7
  const char* bytes = nullptr;  // the payload's bytes afterwards, when known
};

// The size column shows that borrowing and allocating leave size alone: it stays 7 even after 5
// bytes are allocated. A successful set stores its count, and a refused negative count leaves
// pointer, ownership, size and bytes as they were.
const PayloadCase kCases[] = {
    {"borrow_onto_none", kNone, kBorrowOther, 0, true, kTheOther, 0, 7, "wxyz"},
    {"borrow_onto_borrowed", kBorrowed, kBorrowOther, 0, true, kTheOther, 0, 7, "wxyz"},
    {"borrow_onto_owned_frees_it", kOwned, kBorrowOther, 0, true, kTheOther, 0, 7, "wxyz"},
    {"borrow_the_owned_block_hands_it_back", kOwned, kBorrowSame, 0, true, kUnchanged, 0, 7, "abcdefg"},
    {"allocate_onto_none", kNone, kAllocate, 5, true, kANewBlock, 1, 7},
    {"allocate_onto_borrowed_leaves_it", kBorrowed, kAllocate, 5, true, kANewBlock, 1, 7},
    {"allocate_onto_owned_frees_it", kOwned, kAllocate, 5, true, kANewBlock, 1, 7},
    {"allocate_nothing_is_still_a_block", kOwned, kAllocate, 0, true, kANewBlock, 1, 7},
    {"allocate_a_negative_count", kOwned, kAllocate, -1, false, kUnchanged, 1, 7, "abcdefg"},
    {"set_onto_borrowed", kBorrowed, kSet, 3, true, kANewBlock, 1, 3, "123"},
    {"set_onto_owned", kOwned, kSet, 3, true, kANewBlock, 1, 3, "123"},
    {"set_nothing", kOwned, kSet, 0, true, kANewBlock, 1, 0, ""},
    {"set_from_its_own_payload", kOwned, kSetFromOwnPayload, 3, true, kANewBlock, 1, 3, "cde"},
    {"set_a_negative_count", kBorrowed, kSet, -2, false, kUnchanged, 0, 7, "abcdefg"},
};

class PayloadOps : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadOps, LeaveThePacketAsTheySay) {
  const PayloadCase& c = GetParam();
  uint8_t borrowed[8] = "abcdefg";
  uint8_t other[5] = "wxyz";
  FLVPacketPtr p(FLVPacket::Create());
  ASSERT_NE(p, nullptr);
  // Set by hand, because the operations that build the start do not touch size.
  p->size = 7;
  if (c.start == kBorrowed) p->BorrowPayload(borrowed);
  if (c.start == kOwned) {
    ASSERT_NE(p->AllocatePayload(7), nullptr);
    std::memcpy(p->payload, "abcdefg", 7);
  }
  // Kept for address comparisons; after most operations on an owned start the block behind it is
  // gone and must not be read.
  uint8_t* const before = p->payload;
  bool ok = true;
  uint8_t* returned = nullptr;
  switch (c.op) {
    case kBorrowOther:
      p->BorrowPayload(other);
      break;
    case kBorrowSame:
      // Borrowing the block the packet already owns clears ownsPayload without freeing it, so from
      // here the test has to free it.
      p->BorrowPayload(before);
      break;
    case kAllocate:
      returned = p->AllocatePayload(c.count);
      ok = returned != nullptr;
      break;
    case kSet:
      ok = p->SetPayload("123", c.count);
      break;
    case kSetFromOwnPayload:
      // The source lies inside the block being replaced. From "abcdefg", offset 2 and count 3 must
      // give "cde", which needs the bytes copied before the old block is freed.
      ok = p->SetPayload(p->payload + 2, c.count);
      break;
  }
  EXPECT_EQ(ok, c.ok);
  if (c.op == kAllocate && c.ok) {
    EXPECT_EQ(returned, p->payload);
  }
  switch (c.payload) {
    case kUnchanged:
      EXPECT_EQ(p->payload, before);
      break;
    case kTheOther:
      EXPECT_EQ(p->payload, other);
      break;
    case kANewBlock:
      EXPECT_NE(p->payload, nullptr);
      // If the old block were freed first, the allocator could hand out the same address again.
      EXPECT_NE(p->payload, before);
      EXPECT_NE(p->payload, borrowed);
      break;
  }
  EXPECT_EQ(p->ownsPayload, c.owns);
  EXPECT_EQ(p->size, c.size);
  // Rows that only allocate have no bytes to compare. For set_nothing the length is 0, so nothing
  // is read from the payload.
  if (c.bytes) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p->payload), std::strlen(c.bytes)), c.bytes);
  }
  // A borrowed block is never written or freed by the packet.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(borrowed)), "abcdefg");
  // Writing all the requested bytes lets the sanitizers notice a block that is too small.
  if (c.op == kAllocate && c.ok && c.count > 0) std::memset(p->payload, 1, size_t(c.count));
  // The block handed back is the caller's again.
  if (c.op == kBorrowSame) std::free(before);
}

INSTANTIATE_TEST_SUITE_P(Table, PayloadOps, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PayloadCase>& i) { return std::string(i.param.name); });

TEST(FLVPacket, ScriptTagsCopyOrBorrowThroughThePayloadOperations) {
  uint8_t body[3] = {1, 2, 3};
  // The last argument chooses between an owned copy and a pointer to body, which outlives both
  // packets.
  FLVPacketPtr copied(CreateFLVScriptTag(body, 3, 40, true));
  FLVPacketPtr borrowed(CreateFLVScriptTag(body, 3, 40, false));
  ASSERT_NE(copied, nullptr);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(copied->ownsPayload, 1);
  EXPECT_NE(copied->payload, body);
  EXPECT_EQ(std::memcmp(copied->payload, body, 3), 0);
  EXPECT_EQ(borrowed->ownsPayload, 0);
  EXPECT_EQ(borrowed->payload, body);
  EXPECT_EQ(copied->size, 3);
  EXPECT_EQ(borrowed->size, 3);
  EXPECT_EQ(borrowed->type, kFLVTagScript);
}

}  // namespace
