// Picture quality of key frames decoded by ffmpeg against the source, over
// the quantiser indices, on a real photograph.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/vp6/encoder/vp6e_fixture.h"

namespace vp6test {
namespace {

TEST(Quality, PsnrRisesWithTheQuantiserIndex) {
  const std::string photo = find_photograph();
  if (photo.empty()) GTEST_SKIP() << "no photograph installed (Debian package mate-backgrounds)";
  const int32_t w = 640, h = 360;
  Picture src = load_picture(photo, w, h);
  ASSERT_EQ(src.width, w);
  const int32_t indices[] = {0, 8, 16, 24, 32, 40, 48, 56, 63};
  // Starting at 0 means the first index only needs a positive luma PSNR; each later one is held to
  // the index before it.
  double previous = 0;
  std::string table = "| index | bytes | PSNR-Y dB | PSNR-U dB | PSNR-V dB |\n|---|---|---|---|---|\n";
  for (int32_t q : indices) {
    FixtureOptions o;
    o.width = w;
    o.height = h;
    // A new fixture per index makes every picture the first key frame of its own encoder, so no
    // state carries over from the previous quantiser.
    Fixture fx(o);
    const int32_t n = fx.key(src, q);
    ASSERT_GT(n, 0);
    FlvWriter flv(w, h, false);
    flv.add(fx.frame().data(), fx.frame().size(), true);
    const std::string name = "quality-q" + std::to_string(q);
    const std::string flv_path = output_path(name + ".flv"), raw = output_path(name + ".decoded.yuv");
    ASSERT_TRUE(flv.save(flv_path));
    const ToolResult r = decode_raw(flv_path, raw, "yuv420p");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> d = read_file(raw);
    // Exactly one 4:2:0 picture: 640 x 360 = 230400 luma bytes plus 2 x 57600 chroma, 345600 in
    // all. The plane offsets below rely on this size.
    ASSERT_EQ(d.size(), src.y.size() + src.u.size() + src.v.size());
    const double py = psnr(d.data(), src.y.data(), src.y.size());
    const double pu = psnr(d.data() + src.y.size(), src.u.data(), src.u.size());
    const double pv = psnr(d.data() + src.y.size() + src.u.size(), src.v.data(), src.v.size());
    char line[128];
    std::snprintf(line, sizeof line, "| %d | %d | %.2f | %.2f | %.2f |\n", q, n, py, pu, pv);
    table += line;
    // Strictly greater, so a tie fails too. Chroma PSNR is only reported in the table.
    EXPECT_GT(py, previous) << "index " << q;
    previous = py;
    if (q == 63) {
      EXPECT_GT(py, 45.0);
    }
  }
  // Reached even when a PSNR expectation fails, but a failed ASSERT leaves the test before any
  // table is written.
  std::printf("%s", table.c_str());
  write_file(output_path("quality-table.md"), std::vector<uint8_t>(table.begin(), table.end()));
}

}  // namespace
}  // namespace vp6test
