#include "shell/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/ivunknown.h"

namespace {

TEST(InterfaceIds, ComparedFieldByField) {
  const _VGUID a = VGuid("2119EE57-0EEA-470F-AE16-BF0590B403E2");
  _VGUID b = a;
  EXPECT_TRUE(IsEqualVGUID(a, a));
  EXPECT_TRUE(IsEqualVGUID(a, b));
  b.data4[7] ^= 1;
  EXPECT_FALSE(IsEqualVGUID(a, b));
  b = a;
  b.data2 ^= 0x100;
  EXPECT_FALSE(IsEqualVGUID(a, b));
  b = a;
  b.data3 = 0;
  EXPECT_FALSE(IsEqualVGUID(a, b));
}

TEST(CriticalSection, RecursiveAndLeftOnException) {
  CriticalSection cs;
  {
    ScopedLock outer(cs);
    ScopedLock inner(cs);  // the owner may enter again
    EXPECT_EQ(cs.Depth(), 2);
  }
  EXPECT_EQ(cs.Depth(), 0);
  try {
    ScopedLock guard(cs);
    throw 5;
  } catch (int) {
  }
  EXPECT_EQ(cs.Depth(), 0);
  // Another thread can take it now: the exception did not keep it.
  std::thread t([&] { ScopedLock guard(cs); });
  t.join();
}

struct Counted {
  static std::atomic<int> destroyed;
  CriticalSection lock;
  uint32_t refs = 1;
  ~Counted() { ++destroyed; }
  uint32_t AddRef() { return LockedAddRef(lock, refs); }
  uint32_t Release() { return LockedRelease(lock, refs, this); }
};
std::atomic<int> Counted::destroyed{0};

// Many threads add and drop references while the owner drops its own: the
// object goes exactly once, after the last release (ASan reports a double
// delete or a use after free).
TEST(ReferenceCounting, ConcurrentReleaseDestroysExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    Counted::destroyed = 0;
    auto* obj = new Counted;
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i) obj->AddRef();  // one hold per thread
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int k = 0; k < 200; ++k) {
          obj->AddRef();
          obj->Release();
        }
        obj->Release();  // this thread's hold
      });
    }
    go = true;
    obj->Release();  // the creator's reference
    for (auto& t : threads) t.join();
    EXPECT_EQ(Counted::destroyed.load(), 1);
  }
}

}  // namespace
