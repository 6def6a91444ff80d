// The notification bus and the module reference count.
#include <gtest/gtest.h>

#include "flvcore/notify.h"

namespace {

using namespace FLVCore;

int32_t g_calls = 0;
int32_t TakeYes(const Event&, void*) { return ++g_calls, 0; }
int32_t TakeNo(const Event&, void*) { return ++g_calls, 1; }
int32_t BidTwo(const Event&, void* p) { return *static_cast<uint8_t*>(p) = 2, 0; }
int32_t BidOne(const Event&, void* p) { return *static_cast<uint8_t*>(p) = 1, 0; }
void* g_answer = &g_calls;
int32_t AnswerNothing(void** a, const Event&) { return *a = nullptr, 0; }
int32_t Answer(void** a, const Event&) { return *a = g_answer, 0; }

TEST(NotificationBus, NotifyAndQueryFollowTheirRules) {
  const size_t before = ListenerCount();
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
  EXPECT_EQ(Query(&got, e), kOk);
  EXPECT_EQ(got, g_answer);  // priority 1 answered nothing, priority 2 did
  e.type = 22;
  ASSERT_TRUE(AddListener(&Answer, nullptr, 1u << 22, nullptr));
  EXPECT_EQ(Query(&got, e), kOk);
  EXPECT_EQ(got, g_answer);
  // The count is read before the release: the operands of one expression
  // may be evaluated in either order.
  const bool none = ModuleRefCount() == 0;
  EXPECT_EQ(ReleaseModuleRef(), none ? kUnbalancedRelease : kOk);
  EXPECT_EQ(AddModuleRef(nullptr), kOk);
  EXPECT_EQ(ReleaseModuleRef(), kOk);
}

}  // namespace
