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

// A record that gives its own time stamps the frame by it, rounded; one
// that does not leaves the frame time in the track's time scale.
TEST(VideoStreamTimes, TheRecordsOwnTimeStampsTheFrame) {
  VideoStream v;
  v.timeScale = 600;
  v.startTime = 13;
  v.frameTime = 39;  // 65 ms: 2/30 s cut to whole units
  EXPECT_EQ(v.CurrentTimeMs(), 78);
  v.sample.timeScale = 1000;
  v.sample.time = 67;
  EXPECT_EQ(v.CurrentTimeMs(), 80);
  v.sample.timeScale = 90000;
  v.sample.time = 6006;  // 66.73 ms
  EXPECT_EQ(v.CurrentTimeMs(), 80);
  v.sample.time = 45;  // 0.5 ms: half up
  EXPECT_EQ(v.CurrentTimeMs(), 14);
  v.sample.timeScale = 0;
  v.frameTime = 3;
  EXPECT_EQ(v.FrameTimeMs(0), 18);
}

}  // namespace
