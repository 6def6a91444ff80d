/*
 * Sets how strongly a golden refresh is boosted and how its cost is spread. The boost comes from
 * motion gain, usage and quantiser; the payback lowers the ordinary target so that the boosted
 * frame fits the same interval total. The functions keep no state, so the caller carries each
 * result to the next.
 */
#include "vp6/encoder/vp6e_golden.h"

#include <algorithm>
#include <climits>

namespace {

// Golden quantiser weight (1/1000) by running quantiser.
const uint16_t kGoldenQWeight[64] = {1150, 1150, 1150, 1150, 1200, 1200, 1200, 1200, 1250, 1250, 1250, 1250, 1350,
                                     1350, 1350, 1350, 1250, 1250, 1250, 1250, 1100, 1100, 1050, 1050, 1000, 1000,
                                     1000, 1000, 1000, 1000, 1000, 1000, 950,  950,  950,  950,  950,  950,  950,
                                     950,  900,  900,  900,  900,  900,  900,  850,  850,  800,  800,  750,  600,
                                     500,  400,  350,  300,  250,  200,  150,  125,  100,  75,   50,   0};

// Golden usage weight (1/16) by golden-usage average / 8.
uint32_t usage_weight(int64_t g) {
  if (g < 0 || g >= 63) return 80;
  return g <= 12 ? 12 : uint32_t(g);
}

}  // namespace

int32_t vp6e_golden_boost(uint64_t motion_gain, int64_t usage, int32_t running_q) {
  // The weighted gain wraps at 32 bits, as the rule was first written.
  const uint64_t weighted = uint32_t(motion_gain * usage_weight(usage)) / 16;
  // A running quantiser of 63 has weight 0, so it gives no boost.
  const uint64_t b = weighted * kGoldenQWeight[std::clamp(running_q, 0, 63)] / 1000;
  return int32_t(std::min<uint64_t>(b, INT32_MAX));
}

// With target 1000, interval 8 and boost 200, seven frames get 1000 * 800 / 1000 = 800 and the
// refresh gets 2400, together still 8000.
int64_t vp6e_golden_payback(int64_t target, int64_t interval, int64_t boost) {
  const int64_t d = interval * 100 + boost;
  return d > 0 ? target * 100 * interval / d : target;
}

int64_t vp6e_golden_boosted(int64_t target, int64_t interval, int64_t boost) {
  target = vp6e_golden_payback(target, interval, boost);
  return target + boost * target / 100;
}

// A mean of 6 or less gives 8 frames, 7 gives 6, and 12 or more gives 4.
int32_t vp6e_golden_interval(int64_t mean_motion) {
  return mean_motion == 0 ? 8 : int32_t(std::min<int64_t>(std::max<int64_t>(48 / mean_motion, 4), 8));
}

void vp6e_motion_measures(const int64_t s[7], int64_t* mean, int64_t* var_x, int64_t* var_y) {
  *mean = *var_x = *var_y = 0;
  if (s[0] <= 0) return;
  const int64_t n = s[0];
  *mean = std::max(s[1], s[2]) / n;
  *var_x = std::max<int64_t>(0, (n * s[5] - s[3] * s[3]) / (n * n));
  *var_y = std::max<int64_t>(0, (n * s[6] - s[4] * s[4]) / (n * n));
}
