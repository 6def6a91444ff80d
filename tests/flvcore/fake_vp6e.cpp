/*
 * Implements the vp6e_* encoder calls without compressing anything, so that tests can predict each
 * frame and inspect each call. One shared State holds both the knobs a test sets (refused starts,
 * dropped frames, forced errors, full-size output) and the record of what was called. Starting an
 * encoder adds an instance, compressing advances that instance's frame count, and stopping deletes
 * it. Since the State outlives a test, Reset belongs before each new scenario.
 */
#include "tests/flvcore/fake_vp6e.h"

#include <cstring>

struct VP6EncoderInstance {
  VP6EncoderConfig config;
  int32_t frames = 0;
  bool forceNext = false;
};

namespace fake_vp6 {
State& Get() {
  static State s;
  return s;
}
void Reset() { Get() = State(); }
// Lengths cycle through 16 to 20, so frame 7 has 18 bytes; they always leave room for the six
// marker bytes written at the front.
int32_t FrameLength(int32_t n) { return 16 + n % 5; }
}  // namespace fake_vp6

using fake_vp6::Get;

// Luma = green, chroma neutral: enough to see that pixels went through.
static void FakeConvert(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int32_t srcStride, int32_t yStride) {
  for (int32_t r = 0; r < height; ++r)
    for (int32_t c = 0; c < width; ++c) y[r * yStride + c] = src[r * srcStride + 4 * c + 1];
  for (int32_t r = 0; r < height / 2; ++r)
    for (int32_t c = 0; c < width / 2; ++c) u[r * yStride / 2 + c] = v[r * yStride / 2 + c] = 128;
}

VP6ColorConvSlot vp6_rgb32_to_yv12{&FakeConvert};

void vp6e_global_init() { ++Get().globalInits; }
void vp6e_global_shutdown() {}
void vp6e_close_hook() {}

int32_t vp6e_select_colorconv(int32_t) {
  ++Get().colorconvSelects;
  return 0;
}

// Twice a 4:2:0 picture whose chroma rows are rounded up to 16 bytes: 320x240 gives 2 * (76800 + 2
// * 160 * 120) = 230400.
uint32_t vp6e_frame_capacity(int32_t w, int32_t h) {
  const int64_t c = ((w + 1) / 2 + 15) & ~15;
  return uint32_t(2 * (int64_t(w) * h + 2 * c * ((h + 1) / 2)));
}

int32_t vp6e_start_encoder(VP6EncoderInstance** handle, VP6EncoderConfig* config) {
  auto& s = Get();
  ++s.starts;
  *handle = nullptr;
  // The start is counted before this check, so refuseStartNumber counts from 1, and a refused
  // start leaves no config or instance behind.
  if (s.startResult == 0 || s.starts == s.refuseStartNumber) return 0;
  auto* i = new VP6EncoderInstance();
  i->config = *config;
  s.configs.push_back(*config);
  s.instances.push_back(i);
  ++s.live;
  *handle = i;
  return 1;
}

int32_t vp6e_control(VP6EncoderInstance* instance, int32_t code, intptr_t) {
  if (!instance) return VP6E_ERR_HANDLE;
  Get().controls.push_back({instance, code});
  if (code == VP6E_CTRL_FORCE_KEY) instance->forceNext = true;
  return 0;
}

int32_t vp6e_compress_frame(VP6EncoderInstance* instance, const VP6InputImage* image, uint8_t* output,
                            uint32_t capacity, int32_t* key) {
  auto& s = Get();
  if (!instance) return VP6E_ERR_HANDLE;
  if (!image || !output || !key) return VP6E_ERR_NULL;
  s.capacities.push_back(capacity);
  if (s.compressResult != 0) return s.compressResult;
  const int32_t n = instance->frames++;
  // Only the first instance started since the reset drops frames; a second encoder beside it
  // delivers all of its own.
  const bool isPicture = !s.instances.empty() && s.instances[0] == instance;
  // With dropEvery 3, frames 2, 5 and 8 return length 0. They still use up a frame number, and a
  // forced key stays pending for the next call.
  if (isPicture && s.dropEvery > 0 && n % s.dropEvery == s.dropEvery - 1) return 0;
  const int32_t kff = instance->config.key_frame_frequency > 0 ? instance->config.key_frame_frequency : 1;
  const bool k = n == 0 || instance->forceNext || n % kff == 0;
  instance->forceNext = false;
  // The luma sum goes big-endian into bytes 2 to 5, which ties the output to the pixels passed in.
  uint32_t sum = 0;
  for (int32_t r = 0; r < image->y_height; ++r)
    for (int32_t c = 0; c < image->y_width; ++c) sum += image->y[r * image->y_stride + c];
  const int32_t len = s.fillCapacity ? int32_t(capacity) : fake_vp6::FrameLength(n);
  if (uint32_t(len) > capacity) return VP6E_ERR_OUTPUT;
  std::memset(output, 0xAB, size_t(len));
  output[0] = k ? 1 : 0;
  output[1] = uint8_t(n);
  output[2] = uint8_t(sum >> 24);
  output[3] = uint8_t(sum >> 16);
  output[4] = uint8_t(sum >> 8);
  output[5] = uint8_t(sum);
  *key = k ? 1 : 0;
  return len;
}

int32_t vp6e_stop_encoder(VP6EncoderInstance** handle) {
  // Clearing the caller's handle makes a second stop harmless, so live is lowered once per
  // instance.
  if (handle && *handle) {
    delete *handle;
    *handle = nullptr;
    --Get().live;
  }
  return 1;
}
