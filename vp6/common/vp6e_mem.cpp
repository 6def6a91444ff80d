/*
 * Wraps malloc so that each block is preceded by the address malloc returned, which free and
 * realloc read back to find the raw allocation. Two process-wide atomics sit beside this: a count
 * of live blocks, and a countdown that makes a chosen allocation fail. Argument checks come before
 * the countdown, so a rejected request does not use up a step.
 */
#include "vp6/common/vp6e_mem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int32_t> g_fail_countdown{0};
std::atomic<int64_t> g_live_blocks{0};

// True when the injected failure is due now.
bool injected_failure() {
  int32_t n = g_fail_countdown.load(std::memory_order_relaxed);
  while (n > 0) {
    // A failed exchange reloads n and the loop tries again, so each caller takes its own step.
    // With n = 3 two requests pass, the third sees 1 and fails, and the countdown rests at 0.
    if (g_fail_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

void* raw_of(void* block) {
  void* raw;
  // Goes through memcpy because a small alignment can leave this slot misaligned for a pointer.
  std::memcpy(&raw, static_cast<uint8_t*>(block) - 8, sizeof raw);
  return raw;
}

void store_raw(void* block, void* raw) { std::memcpy(static_cast<uint8_t*>(block) - 8, &raw, sizeof raw); }

void* counted(void* block) {
  if (block) g_live_blocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

void vp6e_mem_fail_after(int32_t n) { g_fail_countdown.store(n, std::memory_order_relaxed); }

int64_t vp6e_mem_live_blocks() { return g_live_blocks.load(std::memory_order_relaxed); }

void* vp6e_mem_alloc_aligned(size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  if (size > SIZE_MAX - alignment - 8) return nullptr;
  if (injected_failure()) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(alignment + size + 8));
  if (!raw) return nullptr;
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + 8;
  // Rounding up from raw + 8 keeps room for the stored address. With alignment 32 and raw at
  // 0x1010, first is 0x1018 and the block starts at 0x1020.
  const uintptr_t aligned = (first + alignment - 1) & ~uintptr_t(alignment - 1);
  void* block = raw + (aligned - reinterpret_cast<uintptr_t>(raw));
  store_raw(block, raw);
  return counted(block);
}

void* vp6e_mem_alloc(size_t size) {
  if (size > SIZE_MAX - 9) return nullptr;
  if (injected_failure()) return nullptr;
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(size + 9));
  if (!raw) return nullptr;
  store_raw(raw + 8, raw);
  return counted(raw + 8);
}

void* vp6e_mem_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = vp6e_mem_alloc(count * size);
  if (block) vp6e_mem_set(block, 0, count * size);
  return block;
}

void* vp6e_mem_realloc(void* block, size_t size) {
  if (!block) return vp6e_mem_alloc(size);
  if (size == 0) {
    vp6e_mem_free(block);
    return nullptr;
  }
  if (size > SIZE_MAX - 9) return nullptr;
  if (injected_failure()) return nullptr;
  // The data must start at raw + 8, which an aligned block does not guarantee. The live count
  // stays as it is, since one block replaces another.
  uint8_t* raw = static_cast<uint8_t*>(std::realloc(raw_of(block), size + 9));
  if (!raw) return nullptr;
  store_raw(raw + 8, raw);
  return raw + 8;
}

void vp6e_mem_free(void* block) {
  if (!block) return;
  std::free(raw_of(block));
  g_live_blocks.fetch_sub(1, std::memory_order_relaxed);
}

// A zero count skips the library call, so null pointers are allowed then.
void* vp6e_mem_copy(void* dst, const void* src, size_t count) { return count ? std::memcpy(dst, src, count) : dst; }

void* vp6e_mem_set(void* dst, int value, size_t count) { return count ? std::memset(dst, value, count) : dst; }

void* vp6e_mem_move(void* dst, const void* src, size_t count) { return count ? std::memmove(dst, src, count) : dst; }
