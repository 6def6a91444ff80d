// Block quantiser, plain form, and the coefficient-order set-up forms.
#include "vp6/dsp/dsp_orders.h"
#include "vp6/dsp/quantize_scan.h"
#include "vp6/dsp/vp6_dsp.h"

// Blocks 0 to 3 use the first set of constants and blocks from 4 up the second. Levels land in out
// in scan order.
int32_t vp6_quantize_block_c(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                             int32_t block) {
  const int pl = block >= 4 ? 1 : 0;
  return vp6dsp::quantize_scan(t, coeffs, out, block, [t, pl](int32_t x, int p) {
    // With positive bins x arrives as a magnitude, and quantize_scan restores the sign afterwards.
    // For x = 100, rounding 10 and recip 8192, 110 * 8192 >> 16 gives 13.
    return int16_t(((int64_t(x) + t->rounding[pl][p]) * t->recip[pl][p]) >> 16);
  });
}

uint64_t vp6_quantize_block_mask_c(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                                   int32_t block, int32_t) {
  vp6_quantize_block_c(t, coeffs, out, block);
  return vp6_nonzero_mask16(out);
}

namespace {

// Zig-zag scan position -> element of each family's coefficient block.
struct ScanOrders {
  int32_t plain[64];
  int32_t mmx[64];
  int32_t sse2[64];
};

constexpr ScanOrders make_orders() {
  ScanOrders o{};
  for (int i = 0; i < 64; ++i) {
    o.plain[i] = i;
    o.mmx[i] = vp6dsp::kMmxOrder[vp6dsp::kZigzag[i]];
    o.sse2[i] = vp6dsp::kSse2Order[vp6dsp::kZigzag[i]];
  }
  return o;
}

// Must have static storage, because set_order stores a pointer into it rather than a copy.
constexpr ScanOrders kOrders = make_orders();

// order is indexed by scan position but dequant_map by natural position, so writing through the
// zig-zag inverts the mapping: plain order sets dequant_map[vp6_coeff_zigzag[5]] to 5.
void set_order(VP6QuantizerTables* t, const int32_t* order) {
  t->order = order;
  for (int i = 0; i < 64; ++i) t->dequant_map[vp6_coeff_zigzag[i]] = uint8_t(order[i]);
}

}  // namespace

void vp6_init_scan_order_c(VP6QuantizerTables* t) { set_order(t, kOrders.plain); }
void vp6_init_scan_order_mmx(VP6QuantizerTables* t) { set_order(t, kOrders.mmx); }
void vp6_init_scan_order_sse2(VP6QuantizerTables* t) { set_order(t, kOrders.sse2); }
