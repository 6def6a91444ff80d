// Block quantiser, plain form, and the coefficient-order set-up forms.
#include "vp6/dsp/dsp_orders.h"
#include "vp6/dsp/vp6_dsp.h"

int32_t vp6_quantize_block_c(const VP6QuantizerTables* t, const int16_t* coeffs, int16_t* out,
                             int32_t block) {
  const int pl = block >= 4 ? 1 : 0;
  const int32_t* recip = t->recip[pl];
  const int32_t* rounding = t->rounding[pl];
  const int32_t* zbin = t->zbin[pl];
  const int32_t* boost = t->zrun_boost[pl];
  for (int i = 0; i < 64; ++i) out[i] = 0;

  // Products are formed in 64 bits: the encoder's tables keep them below
  // 2^31, but the record is the caller's.
  auto magnitude = [&](int32_t x, int p) {
    return int16_t(((int64_t(x) + rounding[p]) * recip[p]) >> 16);
  };

  // The run counter n counts zeros since the last coefficient outside its
  // zero bin; the AC zero bin grows with it.
  int n;
  const int32_t dc = coeffs[0];
  if (dc >= zbin[0]) {
    out[0] = magnitude(dc, 0);
    n = 0;
  } else if (dc <= -int64_t(zbin[0])) {
    out[0] = int16_t(-magnitude(-dc, 0));
    n = 0;
  } else {
    n = 1;
  }
  for (int i = 1; i < 64; ++i) {
    const int p = vp6_coeff_zigzag[i];
    const int32_t x = coeffs[p];
    const int64_t e = int64_t(zbin[p]) + boost[n];
    if (x >= e) {
      out[i] = magnitude(x, p);
      n = 0;
    } else if (x <= -e) {
      out[i] = int16_t(-magnitude(-x, p));
      n = 0;
    } else {
      ++n;
    }
  }
  return 64;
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

constexpr ScanOrders kOrders = make_orders();

void set_order(VP6QuantizerTables* t, const int32_t* order) {
  t->order = order;
  for (int i = 0; i < 64; ++i) t->dequant_map[vp6_coeff_zigzag[i]] = uint8_t(order[i]);
}

}  // namespace

void vp6_init_scan_order_c(VP6QuantizerTables* t) { set_order(t, kOrders.plain); }
void vp6_init_scan_order_mmx(VP6QuantizerTables* t) { set_order(t, kOrders.mmx); }
void vp6_init_scan_order_sse2(VP6QuantizerTables* t) { set_order(t, kOrders.sse2); }
