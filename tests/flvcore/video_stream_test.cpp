// The video stream's frame times.
#include <gtest/gtest.h>

#include <vector>

#include "flvcore/video_stream.h"

namespace {

using namespace FLVCore;

TEST(VideoStreamTimes, FrameTimesRoundAndCarryTheStartTime) {
  VideoStream v;
  v.timeScale = 600;
  v.startTime = 26;
  std::vector<int32_t> t;
  for (int32_t ft : {0, 20, 40}) {
    v.frameTime = ft;
    t.push_back(v.CurrentTimeMs());
  }
  EXPECT_EQ(t, (std::vector<int32_t>{26, 59, 93}));
}

}  // namespace
