// The VP6 code's memory layer.
//
// Every block handed out carries the address of its raw allocation in the 8
// bytes in front of it, so one free serves aligned and plain blocks alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Aligned block (alignment a power of two) of at least size bytes, or null.
void* vp6e_mem_alloc_aligned(size_t alignment, size_t size);
// Plain block of size bytes, or null.
void* vp6e_mem_alloc(size_t size);
// Zero-filled block of count x size bytes, or null (also when the product overflows).
void* vp6e_mem_calloc(size_t count, size_t size);
// Null block: as vp6e_mem_alloc; size 0: frees and returns null; else resizes a
// block of vp6e_mem_alloc (not an aligned one); null on failure (block kept).
void* vp6e_mem_realloc(void* block, size_t size);
// Frees a block of this layer; null is ignored.
void vp6e_mem_free(void* block);

// The byte operations beside the allocator, each returning dst: a copy of
// count bytes between blocks that do not overlap, a fill with the low byte of
// value, and a copy between blocks that may overlap.
void* vp6e_mem_copy(void* dst, const void* src, size_t count);
void* vp6e_mem_set(void* dst, int value, size_t count);
void* vp6e_mem_move(void* dst, const void* src, size_t count);

// Blocks of this layer handed out and not yet freed, process-wide: a test
// that reads it before and after a piece of work sees every leak, in any
// build.
int64_t vp6e_mem_live_blocks();

// Test hook: makes the n-th following allocation of this layer fail (n = 1 is
// the next one); 0 switches the injection off.  Process-wide.
void vp6e_mem_fail_after(int32_t n);
