#include "tests/vp6/encoder/synthetic_clip.h"

#include <algorithm>
#include <cstdio>

namespace vp6test {
namespace {

uint32_t hash3(uint32_t x, uint32_t y, uint32_t z) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ z * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x85ebca6bu;
  h ^= h >> 16;
  h *= 0xc2b2ae35u;
  h ^= h >> 15;
  return h;
}

// Value noise of one octave: random lattice values every `cell` pixels,
// interpolated bilinearly; -128..127.
int32_t octave(int32_t x, int32_t y, int32_t cell, uint32_t seed) {
  const int32_t gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
  auto at = [&](int32_t i, int32_t j) { return int32_t(hash3(uint32_t(i), uint32_t(j), seed) & 255) - 128; };
  const int64_t top = int64_t(at(gx, gy)) * (cell - fx) + int64_t(at(gx + 1, gy)) * fx;
  const int64_t bottom = int64_t(at(gx, gy + 1)) * (cell - fx) + int64_t(at(gx + 1, gy + 1)) * fx;
  return int32_t((top * (cell - fy) + bottom * fy) / (int64_t(cell) * cell));
}

uint8_t clamp8(int32_t v, int32_t lo = 0, int32_t hi = 255) { return uint8_t(std::clamp(v, lo, hi)); }

// Detail at several scales: cells and weights (out of 128) of the octaves.
int32_t detail(int32_t x, int32_t y, uint32_t seed, int32_t scale) {
  static const int32_t kCell[5] = {96, 32, 11, 4, 2};
  static const int32_t kWeight[5] = {80, 50, 30, 18, 8};
  int32_t s = 0;
  for (int i = 0; i < 5; ++i) {
    const int32_t cell = std::max(1, kCell[i] / scale);
    if (cell < 2) continue;
    s += octave(x, y, cell, seed + uint32_t(i)) * kWeight[i];
  }
  return s / 128;
}

// cos and sin of a small angle a (radians x 16384), x 16384, by their series.
void cos_sin_q14(int64_t a, int64_t* c, int64_t* s) {
  const int64_t a2 = a * a >> 14, a3 = a2 * a >> 14, a4 = a2 * a2 >> 14;
  *c = 16384 - a2 / 2 + a4 / 24;
  *s = a - a3 / 6;
}

// The camera at frame f: centre in the texture (luma pixels x 256), scale
// and angle (x 16384).
struct Camera {
  int64_t cx, cy, scale, angle;
  int view;
};

// Samples plane `src` (pw x ph, subsampled by k against luma) through the
// camera into `dst` (ow x oh): each output pixel centre is mapped from the
// clip's luma space into the texture and read bilinearly at 1/256 pixel.
void sample(const uint8_t* src, int32_t pw, int32_t ph, uint8_t* dst, int32_t ow, int32_t oh, int32_t k, int32_t clip_w,
            int32_t clip_h, const Camera& cam) {
  int64_t c, s;
  cos_sin_q14(cam.angle, &c, &s);
  const int64_t ca = c * cam.scale >> 14, sa = s * cam.scale >> 14;
  for (int32_t y = 0; y < oh; ++y) {
    for (int32_t x = 0; x < ow; ++x) {
      // Clip luma space, pixel centres, x 256, relative to the clip centre.
      const int64_t dx = (2 * int64_t(x) + 1) * k * 128 - int64_t(clip_w) * 128;
      const int64_t dy = (2 * int64_t(y) + 1) * k * 128 - int64_t(clip_h) * 128;
      const int64_t sx = cam.cx + ((ca * dx - sa * dy) >> 14);
      const int64_t sy = cam.cy + ((sa * dx + ca * dy) >> 14);
      // Into the plane's own pixels (centres at i + 0.5).
      int64_t px = sx / k - 128, py = sy / k - 128;
      px = std::clamp<int64_t>(px, 0, int64_t(pw - 2) * 256);
      py = std::clamp<int64_t>(py, 0, int64_t(ph - 2) * 256);
      const int32_t ix = int32_t(px >> 8), iy = int32_t(py >> 8), fx = int32_t(px & 255), fy = int32_t(py & 255);
      const uint8_t* p = src + size_t(iy) * size_t(pw) + size_t(ix);
      const int32_t v = (p[0] * (256 - fx) + p[1] * fx) * (256 - fy) + (p[pw] * (256 - fx) + p[pw + 1] * fx) * fy;
      dst[size_t(y) * size_t(ow) + size_t(x)] = uint8_t((v + 32768) >> 16);
    }
  }
}

}  // namespace

Picture synthetic_texture(int32_t w, int32_t h, uint32_t seed) {
  Picture p(w, h);
  // Hard-edged shapes: rectangles and discs of their own brightness and tint.
  struct Shape {
    int32_t x, y, rx, ry, luma, u, v;
    bool disc;
  };
  Shape shapes[14];
  for (int i = 0; i < 14; ++i) {
    const uint32_t r = hash3(uint32_t(i), seed, 77);
    shapes[i] = {int32_t(r % uint32_t(w)),     int32_t((r >> 8) % uint32_t(h)),
                 6 + int32_t((r >> 16) % 40),  6 + int32_t((r >> 20) % 30),
                 int32_t((r >> 4) % 160) - 80, int32_t((r >> 12) % 60) - 30,
                 int32_t((r >> 24) % 60) - 30, (r & 1) != 0};
  }
  auto inside = [&](const Shape& s, int32_t x, int32_t y) {
    const int32_t dx = x - s.x, dy = y - s.y;
    if (s.disc)
      return int64_t(dx) * dx * s.ry * s.ry + int64_t(dy) * dy * s.rx * s.rx <= int64_t(s.rx) * s.rx * s.ry * s.ry;
    return dx >= -s.rx && dx <= s.rx && dy >= -s.ry && dy <= s.ry;
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t v = 128 + detail(x, y, seed, 1);
      for (const Shape& s : shapes)
        if (inside(s, x, y)) v += s.luma;
      p.y[size_t(y) * size_t(w) + size_t(x)] = clamp8(v, 16, 235);
    }
  for (int32_t y = 0; y < p.ch(); ++y)
    for (int32_t x = 0; x < p.cw(); ++x) {
      int32_t u = 128 + detail(x, y, seed + 11, 2) / 3, v = 128 + detail(x, y, seed + 23, 2) / 3;
      for (const Shape& s : shapes)
        if (inside(s, 2 * x, 2 * y)) {
          u += s.u;
          v += s.v;
        }
      p.u[size_t(y) * size_t(p.cw()) + size_t(x)] = clamp8(u, 16, 240);
      p.v[size_t(y) * size_t(p.cw()) + size_t(x)] = clamp8(v, 16, 240);
    }
  return p;
}

SyntheticClip::SyntheticClip(CameraKind kind, int32_t w, int32_t h, int32_t frames)
    : kind_(kind), w_(w), h_(h), frames_(frames) {
  tex_[0] = synthetic_texture(2 * w + 64, 2 * h + 64, 1);
  if (kind == CameraKind::kHandheld) tex_[1] = synthetic_texture(2 * w + 64, 2 * h + 64, 2);
}

Picture SyntheticClip::frame(int32_t f) const {
  Camera cam{};
  const int64_t tw = tex_[0].width, th = tex_[0].height;
  if (kind_ == CameraKind::kPan) {
    // 1.4 and 0.5 pixels a frame, zooming in by 0.2 % a frame.
    cam = {tw * 256 * 3 / 10 + 358 * int64_t(f), th * 256 * 4 / 10 + 128 * int64_t(f),
           std::max<int64_t>(12000, 16384 - 33 * int64_t(f)), 0, 0};
  } else {
    const int view = f >= frames_ / 2 ? 1 : 0;
    const int64_t g = view ? f - frames_ / 2 : f;
    // A shake of up to a pixel and a half, and of the angle, from frame to frame.
    const uint32_t r = hash3(uint32_t(f), 5, 9);
    const int64_t shake_x = int64_t(r % 769) - 384, shake_y = int64_t((r >> 10) % 769) - 384;
    const int64_t shake_a = int64_t((r >> 20) % 9) - 4;
    // 2.3 and 0.9 pixels a frame; the turn 0.11 degrees a frame.
    cam = {tw * 256 * 3 / 10 + 589 * g + shake_x, th * 256 * (view ? 6 : 4) / 10 + (view ? -230 : 230) * g + shake_y,
           16384, (view ? -33 : 33) * g + shake_a, view};
  }
  const Picture& t = tex_[cam.view];
  Picture p(w_, h_);
  sample(t.y.data(), t.width, t.height, p.y.data(), w_, h_, 1, w_, h_, cam);
  sample(t.u.data(), t.cw(), t.ch(), p.u.data(), p.cw(), p.ch(), 2, w_, h_, cam);
  sample(t.v.data(), t.cw(), t.ch(), p.v.data(), p.cw(), p.ch(), 2, w_, h_, cam);
  if (kind_ == CameraKind::kHandheld) {
    // Light grain, new in every frame: -2..2 in luma, -1..1 in chroma.
    for (size_t i = 0; i < p.y.size(); ++i)
      p.y[i] = clamp8(p.y[i] + int32_t(hash3(uint32_t(i), uint32_t(f), 3) % 5) - 2);
    for (size_t i = 0; i < p.u.size(); ++i) {
      const uint32_t r = hash3(uint32_t(i), uint32_t(f), 4);
      p.u[i] = clamp8(p.u[i] + int32_t(r % 3) - 1);
      p.v[i] = clamp8(p.v[i] + int32_t((r >> 8) % 3) - 1);
    }
  }
  return p;
}

Picture SyntheticClip::alpha(int32_t f) const {
  Picture p(w_, h_);
  const int32_t cx = w_ / 5 + (w_ * 3 / 5) * f / std::max(1, frames_ - 1),
                cy = h_ / 2 + (h_ / 6) * ((f % 20) - 10) / 10;
  const int32_t r = h_ / 4;
  for (int32_t y = 0; y < h_; ++y)
    for (int32_t x = 0; x < w_; ++x) {
      const int32_t dx = x - cx, dy = y - cy;
      int32_t d = 0;  // distance outside the disc's edge, in pixels, roughly
      const int32_t d2 = dx * dx + dy * dy;
      if (d2 > r * r) {
        d = 0;
        while ((r + d) * (r + d) < d2 && d < 8) ++d;
      }
      p.y[size_t(y) * size_t(w_) + size_t(x)] = uint8_t(d >= 8 ? 40 : 255 - d * 27);
    }
  std::fill(p.u.begin(), p.u.end(), uint8_t(128));
  std::fill(p.v.begin(), p.v.end(), uint8_t(128));
  return p;
}

bool SyntheticClip::write_y4m(const std::string& path, bool alpha_planes) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", w_, h_) > 0;
  for (int32_t i = 0; i < frames_ && ok; ++i) {
    const Picture p = alpha_planes ? alpha(i) : frame(i);
    ok = std::fputs("FRAME\n", f) >= 0 && std::fwrite(p.y.data(), 1, p.y.size(), f) == p.y.size() &&
         std::fwrite(p.u.data(), 1, p.u.size(), f) == p.u.size() &&
         std::fwrite(p.v.data(), 1, p.v.size(), f) == p.v.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace vp6test
