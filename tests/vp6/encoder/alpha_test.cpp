// VP6 with alpha: the picture and its alpha plane coded by two instances of
// the same configuration, joined in one FLV tag; ffmpeg's vp6a decoder must
// give back our reconstructions of both.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/vp6/encoder/vp6e_fixture.h"

namespace vp6test {
namespace {

// BGRA frames: a photograph (or a pattern) under a soft-edged disc of alpha
// that moves across the picture.
std::vector<uint8_t> bgra_frame(const std::vector<uint8_t>& base, int32_t w, int32_t h, int32_t f) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  const int32_t cx = 20 + f * 5, cy = 30 + f * 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      if (!base.empty()) {
        std::memcpy(p, &base[(size_t(y) * w + x) * 4], 3);
      } else {
        p[0] = uint8_t(x * 3 + f);
        p[1] = uint8_t(y * 2);
        p[2] = uint8_t((x ^ y) * 4);
      }
      const int32_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      p[3] = uint8_t(d2 < 400 ? 255 : d2 < 900 ? (900 - d2) * 255 / 500 : 0);
    }
  return px;
}

TEST(Alpha, Vp6aDecodesToBothReconstructions) {
  const int32_t w = 176, h = 144, frames = 16;
  const std::string photo = find_photograph();
  const std::vector<uint8_t> base = photo.empty() ? std::vector<uint8_t>() : load_bgra(photo, w, h);
  FixtureOptions o;
  o.width = w;
  o.height = h;
  o.profile = 4;
  Fixture picture(o), alpha(o);
  ASSERT_TRUE(picture.ok() && alpha.ok());
  vp6e_select_colorconv(0);
  FlvWriter flv(w, h, true);
  std::vector<uint8_t> raw;  // yuva420p: the picture's planes, then the alpha plane
  for (int32_t f = 0; f < frames; ++f) {
    const std::vector<uint8_t> px = bgra_frame(base, w, h, f);
    Picture yuv(w, h), a(w, h);
    vp6_rgb32_to_yv12(px.data(), w, h, yuv.y.data(), yuv.u.data(), yuv.v.data(), w * 4, w);
    for (size_t i = 0; i < a.y.size(); ++i) a.y[i] = px[i * 4 + 3];
    std::fill(a.u.begin(), a.u.end(), 0);
    std::fill(a.v.begin(), a.v.end(), 0);
    const bool key = f == 0;
    // The alpha shape moves: zero vectors where it stands, others elsewhere.
    const ModePlan picture_plan = [&](int32_t r, int32_t c) {
      MbChoice m;
      m.mode = uint32_t((r + c + f) % 10);
      m.mv = {int16_t((c % 5) * 3 - 6), int16_t((r % 3) * 5 - 5)};
      return m;
    };
    const ModePlan alpha_plan = [&](int32_t r, int32_t c) {
      MbChoice m;
      m.mode = (r + c) % 3 == 0 ? uint32_t(VP6_MODE_INTER_NEW) : uint32_t(VP6_MODE_INTER_ZERO);
      m.mv = {-20, -8};  // the disc moved 5 right and 2 down: look back
      return m;
    };
    ASSERT_GT(key ? picture.key(yuv, 40) : picture.inter(yuv, 40, picture_plan), 0);
    ASSERT_GT(key ? alpha.key(a, 50) : alpha.inter(a, 50, alpha_plan), 0);
    flv.add_with_alpha(picture.frame().data(), picture.frame().size(), alpha.frame().data(), alpha.frame().size(), key);
    picture.reconstruction().append_to(raw);
    const Picture ar = alpha.reconstruction();
    raw.insert(raw.end(), ar.y.begin(), ar.y.end());
  }
  const std::string flv_path = output_path("alpha.flv"), raw_path = output_path("alpha.recon.yuva");
  ASSERT_TRUE(flv.save(flv_path));
  ASSERT_TRUE(write_file(raw_path, raw));
  const Decoded d = decode_framemd5(flv_path, "yuva420p");
  const std::vector<std::string> ours = raw_framemd5(raw_path, w, h, "yuva420p");
  EXPECT_EQ(framemd5_difference(d, ours, size_t(frames)), "") << flv_path;
  const ToolResult probe = brisk_test::RunTool({"ffprobe", "-v", "error", "-f", "flv", "-show_entries",
                                                "stream=codec_name,pix_fmt", "-of", "csv=p=0", flv_path});
  EXPECT_NE(probe.out.find("vp6a"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("yuva420p"), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace vp6test
