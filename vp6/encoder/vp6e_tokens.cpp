// Coefficient tokens: the token table, per-block tokenising and statistics,
// the coefficient probability model with its update, the boolean-coded token
// syntax and the token cost estimate.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <mutex>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_internal.h"
#include "vp6/encoder/vp6e_token_syntax.h"

// ---------------------------------------------------------------------------
// Constant tables

const uint8_t vp6_token_bits[12] = {0, 1, 1, 1, 1, 2, 3, 4, 5, 6, 12, 0};

// Band of each scan position: 1; 2-4; 5-10; 11-21; 22-36; 37-63.  Position 36
// belongs to band 4: that is where a standard decoder switches sets.
// clang-format off
constexpr uint8_t vp6_coeff_band[64] = {0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
                                        3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                        4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                        5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

const uint8_t vp6_default_scan_bands[64] = {
    0,  0,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  4,  4,  4,  5,  5,  5,  5,  6,  6,
    7,  7,  7,  7,  7,  8,  8,  9,  9,  9,  9,  9,  9,  10, 10, 11, 11, 11, 11, 11, 11, 12,
    12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15};
// clang-format on

namespace {

const uint8_t kCategoryBase[6] = {5, 7, 11, 19, 35, 67};

// clang-format off
const uint8_t kDcUpdateProbs[2][11] = {
    {146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
    {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255}};
// clang-format on

// clang-format off
const uint8_t kRunDefaults[2][14] = {
    {198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
    {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254}};
// clang-format on

// clang-format off
const uint8_t kRunUpdateProbs[2][14] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255}};
// clang-format on

// clang-format off
const uint8_t kScanBandUpdateProbs[64] = {
    255, 132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118,
    124, 125, 132, 136, 114, 110, 142, 135, 134, 123, 143, 126, 153, 183, 166, 161,
    171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217, 229, 241, 248, 243,
    253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
// clang-format on

// [context][plane][band][node]
// clang-format off
const uint8_t kAcUpdateProbs[3][2][6][11] = {
    {{{227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255},
      {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255},
      {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255},
      {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255},
      {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
    {{{206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255},
      {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255},
      {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255},
      {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255},
      {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255},
      {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255},
      {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}},
    {{{225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255},
      {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255},
      {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255},
      {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255},
      {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
     {{243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255},
      {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255},
      {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}}}};

// (a, b) for DC context probabilities of nodes 0, 2, 3, 4, per context.
const int16_t kDcCtxCoeffs[3][4][2] = {{{122, 133}, {78, 171}, {139, 117}, {168, 79}},
                                       {{133, 51}, {169, 71}, {214, 44}, {210, 38}},
                                       {{142, -16}, {221, -30}, {246, -3}, {203, 17}}};

VP6TokenEntry g_token_storage[4095];
std::once_flag g_token_once;
// The table as this file addresses it: a constant address, not a pointer to load.
VP6TokenEntry* const g_tokens = g_token_storage + 2048;

void fill_token_table() {
  for (int v = -2048; v <= 2046; ++v) {
    VP6TokenEntry& t = g_token_storage[v + 2048];
    const uint32_t mag = uint32_t(v < 0 ? -v : v);
    const uint32_t sign = v < 0 ? 1 : 0;
    if (mag == 0) {
      t = {VP6_TOKEN_ZERO, 0};
    } else if (mag <= 4) {
      t = {uint8_t(mag), uint16_t(sign)};
    } else {
      int c = 5;
      while (c > 0 && mag < kCategoryBase[c]) --c;
      t = {uint8_t(VP6_TOKEN_CAT1 + c), uint16_t(((mag - kCategoryBase[c]) << 1) | sign)};
    }
  }
}

// The token partition: the second boolean encoder with two partitions, else the first.
VP6BoolEncoder* token_coder(VP6EncoderInstance* e) {
  const bool two = e->force_two_partitions != 0 || e->profile == 0;
  return two ? &e->bool2 : &e->bool1;
}

void append_record(VP6EncoderInstance* e, uint32_t token, uint32_t value, uint32_t left, uint32_t above) {
  // The list holds one record per coefficient of the frame, and at most 64
  // records per block; its size guarantees room (it is checked all the same).
  if (e->token_count < e->token_capacity)
    e->tokens[e->token_count] = {uint8_t(token), uint16_t(value), uint8_t(left), uint8_t(above)};
  // clang-format on
  ++e->token_count;
}

void close_run(VP6EncoderInstance* e, VP6BlockRun& run) {
  if (run.count == 0) return;
  if (run.record < e->token_capacity) e->tokens[run.record].value = uint16_t(run.count);
  run.count = 0;
}

// Adds one block to an open run of blocks; returns true when this block
// starts the run (and so counts once in the Huffman-variant statistics).
bool extend_run(VP6EncoderInstance* e, VP6BlockRun& run) {
  const bool starts = run.count == 0;
  if (starts) run.record = uint32_t(e->token_count - 1);
  if (++run.count == 74) close_run(e, run);
  return starts;
}

// Branch counts of the run tree from the run histogram of one model.
void run_branch_counts(const uint32_t hist[64], uint32_t branch[14][2]) {
  std::memset(branch, 0, sizeof(uint32_t) * 28);
  for (uint32_t len = 1; len < 64; ++len) {
    const uint32_t n = hist[len];
    if (!n) continue;
    const uint32_t v = len - 1;
    if (v < 8) {
      branch[0][v >= 4] += n;
      if (v < 4) {
        branch[1][v >= 2] += n;
        branch[v < 2 ? 2 : 3][v & 1] += n;
      } else {
        branch[4][0] += n;
        branch[5][v >= 6] += n;
        branch[v < 6 ? 6 : 7][v & 1] += n;
      }
    } else {
      branch[0][1] += n;
      branch[4][1] += n;
      for (int k = 0; k < 6; ++k) branch[8 + k][((v - 8) >> k) & 1] += n;
    }
  }
}

}  // namespace

const VP6TokenEntry* vp6_token_table = g_tokens;
const uint8_t (&vp6_dc_update_probs)[2][11] = kDcUpdateProbs;
const uint8_t (&vp6_ac_update_probs)[3][2][6][11] = kAcUpdateProbs;
const uint8_t (&vp6_run_defaults)[2][14] = kRunDefaults;
const uint8_t (&vp6_run_update_probs)[2][14] = kRunUpdateProbs;
const uint8_t (&vp6_scan_band_update_probs)[64] = kScanBandUpdateProbs;
const int16_t (&vp6_dc_ctx_coeffs)[3][4][2] = kDcCtxCoeffs;

void vp6e_build_token_table() { std::call_once(g_token_once, fill_token_table); }

// ---------------------------------------------------------------------------
// Statistics

void vp6e_reset_token_stats(VP6EncoderInstance* e) {
  std::memset(&e->stats, 0, sizeof e->stats);
  e->token_count = 0;
}

void vp6e_close_block_runs(VP6EncoderInstance* e) {
  for (int p = 0; p < 2; ++p) {
    close_run(e, e->stats.dc_run[p]);
    close_run(e, e->stats.eob_run[p]);
  }
}

namespace {

// The DC's record and counts, and its flags into the neighbours' contexts;
// returns the context of the first AC coefficient.
template <bool kHuffman>
inline uint32_t count_dc_token(VP6EncoderInstance* e, int16_t dc, int32_t plane, uint8_t* above_nonzero,
                               uint8_t* left_nonzero) {
  VP6TokenStats& s = e->stats;
  const VP6TokenEntry dt = g_tokens[dc];
  if (dc != 0) {
    if (kHuffman) close_run(e, s.dc_run[plane]);
    append_record(e, dt.token, dt.value, *left_nonzero, *above_nonzero);
    if (kHuffman) ++s.dc_huff[plane][dt.token];
  } else {
    append_record(e, VP6_TOKEN_ZERO, 0, *left_nonzero, *above_nonzero);
    if (kHuffman && extend_run(e, s.dc_run[plane])) ++s.dc_huff[plane][VP6_TOKEN_ZERO];
  }
  ++s.dc[plane][dt.token];
  *left_nonzero = *above_nonzero = uint8_t(dc != 0);
  return vp6e_token_context(dt.token);
}

// The statistics of one block.  The Huffman variant's counts (and its runs
// of blocks) are kept only where the frame may be packed with Huffman
// tokens, the simple profile: the boolean coder reads neither them nor the
// run counts they leave in the DC and end-of-block records.
template <bool kHuffman>
__attribute__((noinline)) uint8_t count_block(VP6EncoderInstance* e, const int16_t* coeffs, uint64_t ac, int32_t plane,
                                              uint8_t* above_nonzero, uint8_t* left_nonzero) {
  VP6TokenStats& s = e->stats;
  // Per-position counts feed only the adaptive scan order.
  const bool positions = e->width_flag && !e->cfg.fixed_scan_order;
  s.pos_blocks += positions ? 1 : 0;
  // Most blocks carry few coefficients: their AC positions come from a mask,
  // and the same mask in scan order gives the runs of zeros between them.
  uint64_t in_scan = 0;
  for (uint64_t m = ac; m; m &= m - 1) {
    const int p = __builtin_ctzll(m);
    if (positions) ++s.pos_nonzero[p];
    in_scan |= uint64_t(1) << e->scan_index[p];
  }
  const int last = in_scan ? 63 - __builtin_clzll(in_scan) : 0;

  uint32_t ctx = count_dc_token<kHuffman>(e, coeffs[0], plane, above_nonzero, left_nonzero);

  // AC up to the last non-zero coefficient: before each non-zero one, the
  // run of zeros since the previous.
  int i = 1;
  for (uint64_t m = in_scan; m; m &= m - 1) {
    const int next = __builtin_ctzll(m);
    if (next > i) {
      const int j = next - i, band = vp6_coeff_band[i];
      append_record(e, VP6_TOKEN_ZERO, uint32_t(j - 1), 0, 0);
      ++s.ac[plane][ctx][band][VP6_TOKEN_ZERO];
      if (kHuffman) ++s.ac_huff[plane][ctx][band][VP6_TOKEN_ZERO];
      ++s.run_hist[i >= 6][j];
      ++s.run_total[i >= 6];
      i = next;
      ctx = 0;
    }
    const int band = vp6_coeff_band[i];
    if (kHuffman) close_run(e, s.eob_run[plane]);
    const VP6TokenEntry t = g_tokens[coeffs[e->coeff_order[i]]];
    append_record(e, t.token, t.value, 0, 0);
    ++s.ac[plane][ctx][band][t.token];
    if (kHuffman) ++s.ac_huff[plane][ctx][band][t.token];
    ctx = vp6e_token_context(t.token);
    ++i;
  }

  if (last < 63) {
    const int pos = last + 1;
    append_record(e, VP6_TOKEN_EOB, 0, 0, 0);
    ++s.ac[plane][ctx][vp6_coeff_band[pos]][VP6_TOKEN_EOB];
    if (kHuffman && (pos > 1 || extend_run(e, s.eob_run[plane])))
      ++s.ac_huff[plane][ctx][vp6_coeff_band[pos]][VP6_TOKEN_EOB];
    return e->idct_selector[pos];
  }
  return e->idct_selector[63];
}

// A block without AC levels: its DC and the end of block right after it.
template <bool kHuffman>
__attribute__((noinline)) uint8_t count_dc(VP6EncoderInstance* e, int16_t dc, int32_t plane, uint8_t* above_nonzero,
                                           uint8_t* left_nonzero) {
  VP6TokenStats& s = e->stats;
  s.pos_blocks += e->width_flag && !e->cfg.fixed_scan_order ? 1 : 0;
  const uint32_t ctx = count_dc_token<kHuffman>(e, dc, plane, above_nonzero, left_nonzero);
  append_record(e, VP6_TOKEN_EOB, 0, 0, 0);
  ++s.ac[plane][ctx][vp6_coeff_band[1]][VP6_TOKEN_EOB];
  if (kHuffman && extend_run(e, s.eob_run[plane])) ++s.ac_huff[plane][ctx][vp6_coeff_band[1]][VP6_TOKEN_EOB];
  return e->idct_selector[1];
}

// The fast counting paths write each record whole: a token table entry's four
// bytes are a record's first four (token and value), the neighbours' flags
// follow.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(VP6TokenEntry) == 4 && offsetof(VP6TokenEntry, token) == 0 && offsetof(VP6TokenEntry, value) == 2);
static_assert(sizeof(VP6TokenRecord) == 8 && offsetof(VP6TokenRecord, token) == 0 &&
              offsetof(VP6TokenRecord, value) == 2 && offsetof(VP6TokenRecord, left) == 4 &&
              offsetof(VP6TokenRecord, above) == 5);

inline uint64_t entry_bits(const VP6TokenEntry& t) {
  uint32_t b;
  std::memcpy(&b, &t, 4);
  return b;
}

inline void put_record(VP6TokenRecord* r, uint64_t bits) { std::memcpy(r, &bits, 8); }

// Offsets into one plane's AC counts [context][band][token]: of the context
// a token leaves for the next, and of the band of each scan position.
constexpr uint16_t kContextRow[12] = {0, 72, 144, 144, 144, 144, 144, 144, 144, 144, 144, 144};
struct BandRows {
  uint8_t at[64];
};
constexpr BandRows make_band_rows() {
  BandRows b{};
  for (int i = 0; i < 64; ++i) b.at[i] = uint8_t(12 * vp6_coeff_band[i]);
  return b;
}
constexpr BandRows kBandRow = make_band_rows();

// The statistics of one block in the boolean-coded profiles (no Huffman
// counts, no runs of blocks) with room for all its records, at most 64: the
// records and the counts go through local pointers, with no capacity test
// per record.  What it leaves is what count_block<false> leaves.
inline uint8_t count_block_fast(VP6EncoderInstance* e, const int16_t* coeffs, uint64_t ac, int32_t plane,
                                uint8_t* above_nonzero, uint8_t* left_nonzero) {
  VP6TokenStats& s = e->stats;
  uint64_t in_scan = 0;
  if (e->width_flag && !e->cfg.fixed_scan_order) {
    ++s.pos_blocks;
    for (uint64_t m = ac; m; m &= m - 1) {
      const int p = __builtin_ctzll(m);
      ++s.pos_nonzero[p];
      in_scan |= uint64_t(1) << e->scan_index[p];
    }
  } else {
    for (uint64_t m = ac; m; m &= m - 1) in_scan |= uint64_t(1) << e->scan_index[__builtin_ctzll(m)];
  }
  VP6TokenRecord* r = e->tokens + e->token_count;
  VP6TokenRecord* const first = r;

  const int d = coeffs[0];
  const VP6TokenEntry dt = g_tokens[d];
  put_record(r++, entry_bits(dt) | uint64_t(*left_nonzero) << 32 | uint64_t(*above_nonzero) << 40);
  ++s.dc[plane][dt.token];
  *left_nonzero = *above_nonzero = uint8_t(d != 0);

  uint32_t* const counts = &s.ac[plane][0][0][0];
  uint32_t* row = counts + kContextRow[dt.token];
  size_t i = 1;
  for (uint64_t m = in_scan; m; m &= m - 1) {
    const size_t next = size_t(__builtin_ctzll(m));
    if (next > i) {
      const size_t j = next - i, model = i >= 6;
      put_record(r++, uint64_t(j - 1) << 16);  // VP6_TOKEN_ZERO
      ++row[kBandRow.at[i] + VP6_TOKEN_ZERO];
      ++s.run_hist[model][j];
      ++s.run_total[model];
      i = next;
      row = counts;
    }
    const VP6TokenEntry t = g_tokens[coeffs[e->coeff_order[i]]];
    put_record(r++, entry_bits(t));
    ++row[kBandRow.at[i] + t.token];
    row = counts + kContextRow[t.token];
    ++i;
  }
  // i is one past the last coefficient coded.
  uint8_t selector = e->idct_selector[63];
  if (i < 64) {
    put_record(r++, VP6_TOKEN_EOB);
    ++row[kBandRow.at[i] + VP6_TOKEN_EOB];
    selector = e->idct_selector[i];
  }
  e->token_count += size_t(r - first);
  return selector;
}

// count_dc<false> with room for the two records.
inline uint8_t count_dc_fast(VP6EncoderInstance* e, int16_t dc, int32_t plane, uint8_t* above_nonzero,
                             uint8_t* left_nonzero) {
  VP6TokenStats& s = e->stats;
  s.pos_blocks += e->width_flag && !e->cfg.fixed_scan_order ? 1 : 0;
  const VP6TokenEntry dt = g_tokens[dc];
  VP6TokenRecord* r = e->tokens + e->token_count;
  put_record(r, entry_bits(dt) | uint64_t(*left_nonzero) << 32 | uint64_t(*above_nonzero) << 40);
  put_record(r + 1, VP6_TOKEN_EOB);
  e->token_count += 2;
  ++s.dc[plane][dt.token];
  *left_nonzero = *above_nonzero = uint8_t(dc != 0);
  ++(&s.ac[plane][0][0][0])[kContextRow[dt.token] + kBandRow.at[1] + VP6_TOKEN_EOB];
  return e->idct_selector[1];
}

}  // namespace

uint8_t vp6e_count_coeff_stats(VP6EncoderInstance* e, const int16_t* coeffs, int32_t plane, uint8_t* above_nonzero,
                               uint8_t* left_nonzero) {
  const uint64_t ac = vp6e_nonzero_mask(coeffs) & ~uint64_t(1);
  return ac ? vp6e_count_block_stats(e, coeffs, ac, plane, above_nonzero, left_nonzero)
            : vp6e_count_dc_stats(e, coeffs[0], plane, above_nonzero, left_nonzero);
}

uint8_t vp6e_count_block_stats(VP6EncoderInstance* e, const int16_t* coeffs, uint64_t ac, int32_t plane,
                               uint8_t* above_nonzero, uint8_t* left_nonzero) {
  if (e->profile == 0) return count_block<true>(e, coeffs, ac, plane, above_nonzero, left_nonzero);
  if (e->token_count + 64 <= e->token_capacity)
    return count_block_fast(e, coeffs, ac, plane, above_nonzero, left_nonzero);
  return count_block<false>(e, coeffs, ac, plane, above_nonzero, left_nonzero);
}

uint8_t vp6e_count_dc_stats(VP6EncoderInstance* e, int16_t dc, int32_t plane, uint8_t* above_nonzero,
                            uint8_t* left_nonzero) {
  if (e->profile == 0) return count_dc<true>(e, dc, plane, above_nonzero, left_nonzero);
  if (e->token_count + 2 <= e->token_capacity) return count_dc_fast(e, dc, plane, above_nonzero, left_nonzero);
  return count_dc<false>(e, dc, plane, above_nonzero, left_nonzero);
}

// ---------------------------------------------------------------------------
// Probabilities from counts and the model update

void vp6e_token_probs_from_counts(const uint32_t c[12], uint8_t probs[11], uint32_t branch[11][2]) {
  uint32_t total = 0;
  for (int i = 0; i < 12; ++i) total += c[i];
  uint32_t v[11];
  for (int n = 0; n < 11; ++n) {
    v[n] = 128;
    branch[n][0] = branch[n][1] = 0;
  }
  if (total > 0) {
    const uint32_t cat36 = c[7] + c[8] + c[9] + c[10];
    const uint32_t cat = c[5] + c[6] + cat36;
    const uint32_t two_up = c[2] + c[3] + c[4] + cat;
    const uint32_t pairs[11][2] = {{c[0] + c[11], total - c[0] - c[11]},
                                   {c[11], c[0]},
                                   {c[1], two_up},
                                   {c[2] + c[3] + c[4], cat},
                                   {c[2], c[3] + c[4]},
                                   {c[3], c[4]},
                                   {c[5] + c[6], cat36},
                                   {c[5], c[6]},
                                   {c[7] + c[8], c[9] + c[10]},
                                   {c[7], c[8]},
                                   {c[9], c[10]}};
    for (int n = 0; n < 11; ++n) {
      branch[n][0] = pairs[n][0];
      branch[n][1] = pairs[n][1];
    }
    v[0] = uint32_t(uint64_t(pairs[0][0]) * 255 / total);
    for (int n = 1; n < 11; ++n) {
      const uint64_t sum = uint64_t(pairs[n][0]) + pairs[n][1];
      if (sum) v[n] = uint32_t((255 * uint64_t(pairs[n][0]) + sum / 2) / sum);
    }
    for (int n = 0; n < 11; ++n) v[n] = v[n] < 1 ? 1 : (v[n] > 254 ? 254 : v[n]);
  }
  for (int n = 0; n < 11; ++n) probs[n] = uint8_t(v[n] > 1 ? (v[n] & 0xFE) : 1);
}

void vp6e_derive_dc_ctx_probs(VP6EncoderInstance* e) {
  vp6_clear_simd_state();
  static const int kNode[4] = {0, 2, 3, 4};
  for (int plane = 0; plane < 2; ++plane)
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 4; ++k) {
        const int n = kNode[k];
        int v = ((e->coeff.dc_probs[plane][n] * kDcCtxCoeffs[c][k][0] + 128) >> 8) + kDcCtxCoeffs[c][k][1];
        e->coeff.dc_ctx_probs[plane][c][n] = uint8_t(v < 1 ? 1 : (v > 255 ? 255 : v));
      }
      e->coeff.dc_ctx_probs[plane][c][1] = 1;
    }
}

namespace {

// One probability of the cost-based update: sends the new value when it saves
// more than its own cost plus the margin.
bool update_node(VP6BoolEncoder* b, uint8_t& prob, uint8_t new_p, const uint32_t k[2], int update_p, int margin) {
  const int64_t savings = vp6e_update_savings(k[0], k[1], prob, new_p);
  if (savings > (VP6BitCost[255 - update_p] >> 8) + margin) {
    vp6e_bool_encode(b, 1, update_p);
    vp6e_encode_literal(b, uint32_t(new_p >> 1), 7);
    prob = new_p;
    return true;
  }
  vp6e_bool_encode(b, 0, update_p);
  return false;
}

void write_scan_bands(VP6EncoderInstance* e, VP6BoolEncoder* b) {
  if (e->width_flag && !e->cfg.fixed_scan_order) {
    vp6e_bool_encode(b, 1, 128);
    for (int p = 1; p < 64; ++p) {
      if (e->coeff.scan_bands[p] == e->coeff.sent_scan_bands[p]) {
        vp6e_bool_encode(b, 0, kScanBandUpdateProbs[p]);
      } else {
        vp6e_bool_encode(b, 1, kScanBandUpdateProbs[p]);
        vp6e_encode_literal(b, e->coeff.scan_bands[p], 4);
        e->coeff.sent_scan_bands[p] = e->coeff.scan_bands[p];
      }
    }
  } else {
    vp6e_bool_encode(b, 0, 128);
  }
}

}  // namespace

void vp6e_derive_run_probs(const VP6EncoderInstance* e, int32_t model, uint8_t probs[14], uint32_t branch[14][2]) {
  run_branch_counts(e->stats.run_hist[model], branch);
  for (int n = 0; n < 14; ++n) {
    probs[n] = e->coeff.run_probs[model][n];
    if (!e->cfg.fixed_scan_order && branch[n][0] + branch[n][1] != 0)
      probs[n] = uint8_t(uint64_t(branch[n][0]) * 255 / (uint64_t(branch[n][0]) + branch[n][1]));
  }
}

void vp6e_write_coeff_models(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  VP6CoeffModel& m = e->coeff;
  const bool key = e->frame_type == VP6_FRAME_KEY;
  uint8_t cache[11];
  std::memset(cache, 128, sizeof cache);
  uint8_t fresh[11];
  uint32_t branch[11][2];

  for (int plane = 0; plane < 2; ++plane) {
    if (key) std::memcpy(m.dc_probs[plane], cache, 11);
    vp6e_token_probs_from_counts(e->stats.dc[plane], fresh, branch);
    for (int n = 0; n < 11; ++n)
      if (update_node(b, m.dc_probs[plane][n], fresh[n], branch[n], kDcUpdateProbs[plane][n], 6)) cache[n] = fresh[n];
  }

  write_scan_bands(e, b);

  if (key) std::memcpy(m.run_probs, kRunDefaults, sizeof m.run_probs);
  for (int model = 0; model < 2; ++model) {
    uint32_t rb[14][2];
    uint8_t derived[14];
    vp6e_derive_run_probs(e, model, derived, rb);
    for (int n = 0; n < 14; ++n) {
      const int new_p = derived[n];
      const int up = kRunUpdateProbs[model][n];
      const int64_t savings = vp6e_update_savings(rb[n][0], rb[n][1], m.run_probs[model][n], new_p);
      if (savings > (VP6BitCost[255 - up] >> 8) + 7) {
        vp6e_bool_encode(b, 1, up);
        vp6e_encode_literal(b, uint32_t(new_p >> 1), 7);
        m.run_probs[model][n] = uint8_t(new_p < 2 ? 1 : (new_p & 0xFE));
      } else {
        vp6e_bool_encode(b, 0, up);
      }
    }
  }

  for (int c = 0; c < 3; ++c)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band) {
        uint8_t* probs = m.ac_probs[plane][c][band];
        if (key) std::memcpy(probs, cache, 11);
        vp6e_token_probs_from_counts(e->stats.ac[plane][c][band], fresh, branch);
        for (int n = 0; n < 11; ++n)
          if (update_node(b, probs[n], fresh[n], branch[n], kAcUpdateProbs[c][plane][band][n], 6)) cache[n] = fresh[n];
      }

  if (e->cfg.fixed_scan_order && e->frame_counter == 1) {
    std::memcpy(m.fixed_dc_probs, m.dc_probs, sizeof m.dc_probs);
    std::memcpy(m.fixed_ac_probs, m.ac_probs, sizeof m.ac_probs);
  }
}

namespace {

// Sends a probability against the cache rule: unchanged values send 0.
void send_against_cache(VP6BoolEncoder* b, uint8_t value, uint8_t* cache, int update_p) {
  if (value == *cache) {
    vp6e_bool_encode(b, 0, update_p);
  } else {
    vp6e_bool_encode(b, 1, update_p);
    vp6e_encode_literal(b, uint32_t(value >> 1), 7);
    *cache = value;
  }
}

void send_unconditionally(VP6BoolEncoder* b, uint8_t& prob, uint8_t value, int update_p) {
  vp6e_bool_encode(b, 1, update_p);
  vp6e_encode_literal(b, uint32_t(value >> 1), 7);
  prob = value;
}

void reset_runs_without_updates(VP6EncoderInstance* e, VP6BoolEncoder* b) {
  std::memcpy(e->coeff.run_probs, kRunDefaults, sizeof e->coeff.run_probs);
  for (int model = 0; model < 2; ++model)
    for (int n = 0; n < 14; ++n) vp6e_bool_encode(b, 0, kRunUpdateProbs[model][n]);
}

}  // namespace

void vp6e_write_coeff_probs(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  VP6CoeffModel& m = e->coeff;
  uint8_t cache[11];
  std::memset(cache, 128, sizeof cache);
  std::memcpy(m.dc_probs, m.fixed_dc_probs, sizeof m.dc_probs);
  std::memcpy(m.ac_probs, m.fixed_ac_probs, sizeof m.ac_probs);
  for (int plane = 0; plane < 2; ++plane)
    for (int n = 0; n < 11; ++n) send_against_cache(b, m.dc_probs[plane][n], &cache[n], kDcUpdateProbs[plane][n]);
  vp6e_bool_encode(b, 0, 128);
  reset_runs_without_updates(e, b);
  for (int c = 0; c < 3; ++c)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band)
        for (int n = 0; n < 11; ++n)
          send_against_cache(b, m.ac_probs[plane][c][band][n], &cache[n], kAcUpdateProbs[c][plane][band][n]);
}

void vp6e_update_coeff_probs(VP6EncoderInstance* e) {
  VP6BoolEncoder* b = &e->bool1;
  VP6CoeffModel& m = e->coeff;
  uint8_t fresh[11];
  uint32_t branch[11][2];
  static const int kDcNodes[2] = {3, 2};
  for (int plane = 0; plane < 2; ++plane) {
    vp6e_token_probs_from_counts(e->stats.dc[plane], fresh, branch);
    for (int n = 0; n < 11; ++n) {
      if (n < kDcNodes[plane])
        send_unconditionally(b, m.dc_probs[plane][n], fresh[n], kDcUpdateProbs[plane][n]);
      else
        vp6e_bool_encode(b, 0, kDcUpdateProbs[plane][n]);
    }
  }
  vp6e_bool_encode(b, 0, 128);
  for (int model = 0; model < 2; ++model)
    for (int n = 0; n < 14; ++n) vp6e_bool_encode(b, 0, kRunUpdateProbs[model][n]);
  // Band 0 only: context 0 one node of each plane, context 1 two nodes of
  // luma, context 2 one node of luma.
  static const int kAcNodes[3][2] = {{1, 1}, {2, 0}, {1, 0}};
  for (int c = 0; c < 3; ++c)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band) {
        vp6e_token_probs_from_counts(e->stats.ac[plane][c][band], fresh, branch);
        for (int n = 0; n < 11; ++n) {
          if (band == 0 && n < kAcNodes[c][plane])
            send_unconditionally(b, m.ac_probs[plane][c][band][n], fresh[n], kAcUpdateProbs[c][plane][band][n]);
          else
            vp6e_bool_encode(b, 0, kAcUpdateProbs[c][plane][band][n]);
        }
      }
}

void vp6e_write_coeff_model_update(VP6EncoderInstance* e) {
  if (e->cfg.fixed_scan_order && e->frame_counter > 1) {
    if (e->frame_type == VP6_FRAME_KEY)
      vp6e_write_coeff_probs(e);
    else
      vp6e_update_coeff_probs(e);
  } else {
    vp6e_write_coeff_models(e);
  }
  vp6e_derive_dc_ctx_probs(e);
}

// ---------------------------------------------------------------------------
// Boolean-coded tokens

void vp6e_pack_tokens(VP6EncoderInstance* e) {
  vp6e_write_coeff_model_update(e);
  VP6BoolEncoder* tb = token_coder(e);
  const VP6CoeffModel& m = e->coeff;
  // The DC probabilities of each plane and context: the first five nodes
  // from the neighbours' context.
  uint8_t dc_probs[2][3][11];
  for (int plane = 0; plane < 2; ++plane)
    for (int c = 0; c < 3; ++c) {
      std::memcpy(dc_probs[plane][c], m.dc_ctx_probs[plane][c], 5);
      std::memcpy(dc_probs[plane][c] + 5, m.dc_probs[plane] + 5, 6);
    }
  vp6e_pack_blocks(e, [&](int plane, size_t r, size_t end) {
    // The encoder's state in a local copy for the block (the mode coder
    // between blocks may share the partition).
    VP6BoolEncoder b = *tb;
    const VP6TokenRecord& dc = e->tokens[r++];
    const uint8_t* p = dc_probs[plane][dc.left + dc.above];
    const uint8_t(*const probs)[6][11] = m.ac_probs[plane];
    if (dc.token == VP6_TOKEN_ZERO && r < end && e->tokens[r].token == VP6_TOKEN_EOB) {
      // Most blocks: a zero DC and the end of block, three zeros.
      const uint8_t* ap = probs[0][vp6_coeff_band[1]];
      vp6e_bool_put_zeros(&b, {p[0], ap[0], ap[1]});
      *tb = b;
      return r + 1;
    }
    int32_t i = 0;
    uint32_t ctx = 0;
    vp6e_encode_block_tokens(&b, dc, p, probs, m.run_probs, &i, &ctx);
    while (i <= 63 && r < end) {
      // Every record after the DC codes an AC position: the test for the DC
      // in each record's coding goes.
      if (i < 1) __builtin_unreachable();
      if (!vp6e_encode_block_tokens(&b, e->tokens[r++], p, probs, m.run_probs, &i, &ctx)) break;
    }
    *tb = b;
    return r;
  });
}

// ---------------------------------------------------------------------------
// Token cost tables and the frame-size estimate

namespace {

uint32_t set_costs(const uint32_t counts[12], int32_t cost[12]) {
  uint32_t total = 0;
  for (int j = 0; j < 12; ++j) total += counts[j];
  if (total == 0) {
    for (int j = 0; j < 12; ++j) cost[j] = 256;
    return 0;
  }
  uint32_t bits = 0;
  for (int j = 0; j < 12; ++j) {
    const uint32_t n = counts[j];
    uint32_t q = uint32_t(uint64_t(n) * 255 / total);
    q = q < 1 ? 1 : (q > 254 ? 254 : q);
    const int32_t c = VP6BitCost[q] >> 2;
    cost[j] = c < 1 ? 1 : c;
    bits += n * vp6_token_bits[j] + uint32_t((uint64_t(n) * uint32_t(VP6BitCost[q])) >> 8);
  }
  return bits;
}

}  // namespace

uint32_t vp6e_estimate_token_costs(VP6EncoderInstance* e) {
  uint32_t bits = 0;
  for (int plane = 0; plane < 2; ++plane) bits += set_costs(e->stats.dc[plane], e->dc_token_cost[plane]);
  for (int c = 0; c < 3; ++c)
    for (int plane = 0; plane < 2; ++plane)
      for (int band = 0; band < 6; ++band)
        bits += set_costs(e->stats.ac[plane][c][band], e->ac_token_cost[c][plane][band]);
  for (int model = 0; model < 2; ++model) {
    const uint32_t total = e->stats.run_total[model];
    for (int j = 0; j < 64; ++j) {
      if (total == 0) {
        e->run_cost[model][j] = 192;
        continue;
      }
      const uint32_t n = e->stats.run_hist[model][j];
      uint32_t q = uint32_t(uint64_t(n) * 255 / total);
      q = q < 1 ? 1 : (q > 255 ? 255 : q);
      e->run_cost[model][j] = VP6BitCost[q] >> 2;
      bits += uint32_t((uint64_t(n) * uint32_t(VP6BitCost[q])) >> 8);
    }
  }
  return bits;
}
