// The step search's first step: how far the search reaches out from the
// predicted vector, for short and long predictions on narrow and wide
// pictures.
#include <gtest/gtest.h>

#include <ostream>

#include "vp6/encoder/vp6e_frame_ops.h"

namespace {

struct FirstStepRow {
  int32_t coded_width;
  VP6MotionVector predicted;  // quarter pixels
  int32_t pixels;             // the first step's size
};

void PrintTo(const FirstStepRow& r, std::ostream* os) {
  *os << "width " << r.coded_width << " (" << r.predicted.x << ", " << r.predicted.y << ")";
}

// Within 16 quarter pixels (exclusive) on both axes: 4 pixels; beyond it:
// 8; on a picture 480 or more wide, 48 quarter pixels or more on either
// axis: 16.
// clang-format off
const FirstStepRow kRows[] = {
    {320, {12, -12}, 4}, {320, {0, 0}, 4},    {320, {15, 15}, 4},   {320, {-15, -15}, 4},
    {320, {15, -15}, 4}, {320, {16, 0}, 8},   {320, {0, 16}, 8},    {320, {-16, 0}, 8},
    {320, {0, -16}, 8},  {320, {15, -16}, 8}, {320, {16, 15}, 8},   {320, {48, 0}, 8},
    {320, {-48, 0}, 8},  {320, {100, 100}, 8},
    {479, {48, 0}, 8},   {479, {0, -48}, 8},
    {480, {48, 0}, 16},  {480, {-48, 0}, 16}, {480, {0, 48}, 16},   {480, {0, -48}, 16},
    {480, {47, 0}, 8},   {480, {-47, 47}, 8}, {480, {47, -47}, 8},  {480, {16, 0}, 8},
    {480, {12, -12}, 4}, {480, {15, 15}, 4},  {480, {-16, 48}, 16}, {480, {100, 3}, 16},
    {1920, {0, 0}, 4},   {1920, {-48, -48}, 16},
};
// clang-format on

class FirstSearchStep : public ::testing::TestWithParam<FirstStepRow> {};

TEST_P(FirstSearchStep, FromThePredictedVectorAndTheWidth) {
  const FirstStepRow& r = GetParam();
  EXPECT_EQ(16 >> vp6e_first_search_step(r.coded_width, r.predicted), r.pixels);
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstSearchStep, ::testing::ValuesIn(kRows));

}  // namespace
