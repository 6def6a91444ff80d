// The VP6 encoder interface.
//
// A stream is coded by one opaque VP6EncoderInstance, reached through a
// handle (a VP6EncoderInstance* variable) that vp6e_start_encoder fills and
// vp6e_stop_encoder clears.  Calling order:
//
//   vp6e_global_init();                       // once per engine, any number of times per process
//   vp6e_start_encoder(&h, &config);          // 1 = ready, 0 = refused (h stays null)
//   vp6e_control(h, VP6E_CTRL_FORCE_KEY, 0);  // optional, before a frame
//   n = vp6e_compress_frame(h, &picture, out, capacity, &key);
//   ...
//   vp6e_stop_encoder(&h);                    // always 1, also for a null handle
//
// VP6 with alpha is two instances started from the same configuration, the
// second one fed the alpha plane as its luma plane.
//
// Result conventions: vp6e_start_encoder and vp6e_stop_encoder return 1 for
// success (start: 0 for failure); vp6e_compress_frame returns the byte count of
// the frame written, 0 for a frame skipped or dropped by the encoder, and a
// negative VP6E_ERR_ code when the call failed (nothing usable is in the
// output buffer then).  An instance whose set-up or a later rebuild failed
// answers every further call with VP6E_ERR_FAILED; it can only be stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vp6/common/vp6e_cpu.h"
#include "vp6/common/vp6e_image.h"

struct VP6EncoderInstance;  // opaque

// ---------------------------------------------------------------------------
// Results

enum : int32_t {
  VP6E_OK = 1,
  VP6E_ERR_NULL = -1,    // a required pointer (picture, plane, output, key flag, config) is null
  VP6E_ERR_HANDLE = -2,  // null instance
  VP6E_ERR_SIZE = -3,    // picture or frame size refused (zero, negative, larger than configured, too large)
  VP6E_ERR_OUTPUT = -4,  // the frame does not fit the output capacity (or the scratch partition)
  VP6E_ERR_MEMORY = -5,  // an allocation failed; the instance is now failed
  VP6E_ERR_PARAM = -6,   // a configuration or control value refused
  VP6E_ERR_FAILED = -7,  // the instance failed earlier and refuses further work
  VP6E_ERR_STATS = -8,   // two passes: a statistics file cannot be written, or is missing, malformed or
                         // shorter than the second pass (start refuses, or the frame call fails)
};

// The largest picture the frame header can describe: 255 macroblocks.
constexpr int32_t VP6E_MAX_DIMENSION = 4080;

// ---------------------------------------------------------------------------
// Configuration record (1720 bytes).  Every field is a signed 32-bit integer
// except the three texts.  -999 means "derive from the mode".  Where the FLV
// wrapper and the encoder name a field differently, both names are given (an
// anonymous union); they are the same storage.

constexpr int32_t VP6E_DERIVE = -999;

// One line per field, numbered as the record is.
// clang-format off
struct VP6EncoderConfig {
  int32_t frame_size;           // 1: width << 16 | height (coded size, multiples of 16)
  int32_t target_kbps;          // 2: default 300; target rate = value x 1024 bit/s
  int32_t frame_rate;           // 3: 0 = default_frame_rate; may be written back by the data-rate analysis
  int32_t key_frame_frequency;  // 4: default 120; must be >= 1
  int32_t key_frame_max_kbit;   // 5: default 0
  int32_t quality;              // 6: default 56; quality floor = 63 - quality
  int32_t allow_rate_reduction; // 7: default 0
  int32_t speed_level;          // 8: default -999
  union { int32_t allow_drop; int32_t auto_key_frames; };          // 9: default 1
  union { int32_t drop_threshold; int32_t key_frame_threshold; };  // 10: default 80
  int32_t min_key_distance;     // 11: default 4
  int32_t max_key_distance;     // 12: default 120
  union { int32_t spatial_resampling; int32_t prefilter_level; };  // 13: default 0 (0..31)
  int32_t resampling_auto;      // 14: default 0
  union { int32_t tuning_a; int32_t scale_h_den; };   // 15: default 1
  union { int32_t tuning_b; int32_t scale_h_num; };   // 16: default 1
  union { int32_t tuning_c; int32_t scale_v_den; };   // 17: default 1
  union { int32_t tuning_d; int32_t scale_v_num; };   // 18: default 1
  union { int32_t tuning_e; int32_t scaling_mode; };  // 19: default 0
  int32_t reserved_a;           // 20: not read
  int32_t fixed_quantiser;      // 21: default 0; >= 1: fixed quantiser 63 - quality
  int32_t buffer_initial_s;     // 22: default 4
  int32_t buffer_optimal_s;     // 23: default 5; < 1 switches the buffer model off
  union { int32_t buffer_level_a; int32_t buffer_drop_pct; };         // 24: default 20
  union { int32_t buffer_level_b; int32_t buffer_resize_down_pct; };  // 25: default 35
  union { int32_t buffer_level_c; int32_t buffer_resize_up_pct; };    // 26: default 45
  int32_t default_frame_rate;   // 27: default 30
  union { int32_t tuning_f; int32_t mode_decision_level; };   // 28: default 4
  union { int32_t tuning_g; int32_t fixed_scan_order; };      // 29: default 0
  union { int32_t complexity; int32_t profile; };             // 30: default 0; 4 = the loop-filter profile (version 8)
  union { int32_t tuning_h; int32_t disable_golden_boost; };  // 31: default 0
  int32_t vbr_flag;             // 32: default -999
  union { int32_t rate_a; int32_t max_q_offset; };            // 33: default 4
  union { int32_t undershoot_percent; int32_t undershoot_pct; };  // 34: default 90
  union { int32_t rate_b; int32_t peak_rate_pct; };           // 35: default 100
  union { int32_t rate_c; int32_t buffer_max_s; };            // 36: default 6
  union { int32_t two_pass; int32_t two_pass_vbr; };          // 37: default -999
  union { int32_t bitrate_variability; int32_t variability_pct; };  // 38: default 70
  union { int32_t max_bitrate_percent; int32_t max_rate_pct; };     // 39: default 400
  union { int32_t min_bitrate_percent; int32_t min_rate_pct; };     // 40: default 40
  union { int32_t pass_number; int32_t pass_mode; };          // 41: default -999
  int32_t mode;                 // 42: default 1; encoding mode 0..5
  int32_t constrained_buffer;   // 43: default 0
  char stats_file[512];         // 44: default "firstpass.fpf"
  char text_b[512];             // 45: not read
  char text_c[512];             // 46: not read
  int32_t reserved_b;           // 47: not read
  int32_t reserved_c;
  int32_t sensitivity_index;    // 48: default 5 (0..10)
};
// clang-format on

static_assert(sizeof(VP6EncoderConfig) == 1720);
static_assert(offsetof(VP6EncoderConfig, frame_size) == 0);
static_assert(offsetof(VP6EncoderConfig, auto_key_frames) == 32);
static_assert(offsetof(VP6EncoderConfig, prefilter_level) == 48);
static_assert(offsetof(VP6EncoderConfig, fixed_quantiser) == 80);
static_assert(offsetof(VP6EncoderConfig, default_frame_rate) == 104);
static_assert(offsetof(VP6EncoderConfig, profile) == 116);
static_assert(offsetof(VP6EncoderConfig, pass_mode) == 160);
static_assert(offsetof(VP6EncoderConfig, mode) == 164);
static_assert(offsetof(VP6EncoderConfig, constrained_buffer) == 168);
static_assert(offsetof(VP6EncoderConfig, stats_file) == 172);
static_assert(offsetof(VP6EncoderConfig, text_b) == 684);
static_assert(offsetof(VP6EncoderConfig, text_c) == 1196);
static_assert(offsetof(VP6EncoderConfig, reserved_b) == 1708);
static_assert(offsetof(VP6EncoderConfig, sensitivity_index) == 1716);

// ---------------------------------------------------------------------------
// Ranges (inclusive) of the configuration fields and control values that
// reach the encoder's arithmetic.  vp6e_start_encoder, vp6e_change_config and
// vp6e_control refuse a value outside its range with VP6E_ERR_PARAM (start:
// 0); fields whose every value has a meaning (switches, thresholds that are
// only compared, undershoot_pct's "outside 1..100: no scaling") take any
// value, and quality (0..63), sensitivity_index (0..10), key_frame_max_kbit
// and frame rates above 1000 are clamped, as their meaning bounds them.

struct VP6Range {
  int32_t lo, hi;
  constexpr bool contains(int32_t v) const { return v >= lo && v <= hi; }
};

constexpr int32_t VP6E_MAX_KEY_DISTANCE = 1000000;  // frames
constexpr int32_t VP6E_MAX_BUFFER_SECONDS = 3600;
constexpr VP6Range VP6E_RANGE_TARGET_KBPS{0, 1000000};
constexpr VP6Range VP6E_RANGE_PERCENT{0, 100};         // variability_pct, buffer_*_pct
constexpr VP6Range VP6E_RANGE_RATE_PERCENT{0, 10000};  // peak_rate_pct, max_rate_pct, min_rate_pct
constexpr VP6Range VP6E_RANGE_MAX_Q_OFFSET{0, 63};     // quantiser ceiling 64 - value
constexpr VP6Range VP6E_RANGE_BUFFER_SECONDS{0, VP6E_MAX_BUFFER_SECONDS};
constexpr VP6Range VP6E_RANGE_MAX_BUFFER_PCT{0, 100 * VP6E_MAX_BUFFER_SECONDS};  // control 8
constexpr VP6Range VP6E_RANGE_SPEED_LEVEL{0, 3};
constexpr VP6Range VP6E_RANGE_PASS_MODE{0, 2};

// speed_level: how the inter-frame modes are decided.
enum : int32_t {
  VP6E_SPEED_BEST = 0,      // every candidate coded on trial, with the widest searches
  VP6E_SPEED_GOOD = 1,      // the fast decision (errors and weighted costs), narrower searches
  VP6E_SPEED_REALTIME = 2,  // the fast decision, its searches narrowed to the frame time; one coding pass
  VP6E_SPEED_GOOD_RD = 3,   // every candidate coded on trial, with the searches of VP6E_SPEED_GOOD
};

// pass_mode
enum : int32_t {
  VP6E_PASS_ONE = 0,     // one pass
  VP6E_PASS_FIRST = 1,   // the first of two: writes the statistics files
  VP6E_PASS_SECOND = 2,  // the second of two: plans from them
};

// The first field vp6e_check_config refused: its name (as in the record
// above), its value and the range taken.  field is null when nothing was.
struct VP6ConfigRefusal {
  const char* field;
  int32_t value;
  int32_t lo, hi;
};

// ---------------------------------------------------------------------------
// Rate-control state block copied by vp6e_get_params / vp6e_set_params.

struct VP6RateState {
  int32_t key_sizes[5];      // bits of the last five key frames, oldest first
  int32_t key_distances[5];  // frames between the last five key frames, oldest first
  int64_t frame_counter;
  int32_t previous_bits;
  int32_t drops_in_a_row;
  int64_t key_count;
  int64_t key_bytes;
  int32_t last_key_bits;
  int32_t since_key;
  int64_t total_bytes;
  int32_t active_floor;
  double inter_correction;
};
static_assert(sizeof(VP6RateState) == 104);

// ---------------------------------------------------------------------------
// Control codes (vp6e_control).

enum VP6ControlCode : int32_t {
  VP6E_CTRL_FORCE_KEY = 0,  // next frame is a key frame; value ignored
  VP6E_CTRL_FIXED_Q = 1,    // value 0..63: fixed quantiser 63 - value
  VP6E_CTRL_DISABLE_GOLDEN_BOOST = 3,
  VP6E_CTRL_VBR_FLAG = 4,
  VP6E_CTRL_MAX_Q_OFFSET = 5,
  VP6E_CTRL_UNDERSHOOT_PCT = 6,
  VP6E_CTRL_PEAK_RATE_PCT = 7,
  VP6E_CTRL_MAX_BUFFER_PCT = 8,  // maximum buffer level = value x rate / 100 + optimal level
  VP6E_CTRL_TWO_PASS_VBR = 253,
  VP6E_CTRL_VARIABILITY_PCT = 254,
  VP6E_CTRL_MAX_RATE_PCT = 255,
  VP6E_CTRL_MIN_RATE_PCT = 256,
  VP6E_CTRL_PASS_MODE = 258,  // 0..2; 1 and 2 open the configured statistics files
                              // (refused with VP6E_ERR_STATS when that fails)
  // value: const char* "hnum hden vnum vden", each 1..INT32_MAX, the scaled
  // picture no larger than the coded size of the configured frame size
  VP6E_CTRL_SCALING = 261,
  VP6E_CTRL_SKIP_LAST_FRAME_MODES = 262,
  VP6E_CTRL_SET_REFERENCE = 263,  // value: const VP6InputImage*, copied into last and golden frames
  VP6E_CTRL_GOLDEN_REFRESH = 264,
  // value 1: the instance follows another stream (the alpha stream of a
  // writer): it makes no key frame of its own (no maximum-distance,
  // scene-change or second-pass section key frames), drops no frame and
  // never reduces the frame rate; its key frames come from code 0.  0 ends it.
  VP6E_CTRL_FOLLOW = 265,
};

// ---------------------------------------------------------------------------
// Operations.  Every one is safe to call with a null instance (it answers
// VP6E_ERR_HANDLE, or does nothing where it has no result).

// Fills the process-wide tables and the DSP dispatch slots.  May run any number
// of times and on several threads at once; every run stores the same values.
void vp6e_global_init();
void vp6e_global_shutdown();
void vp6e_codec_global_init();
void vp6e_codec_global_shutdown();

// The defaults of every configuration field (the values in the comments above).
void vp6e_default_config(VP6EncoderConfig* config);

// Creates an instance configured from *config and stores it in *handle.
// Returns 1; returns 0 and leaves *handle null when the configuration is
// refused (zero or negative frame size, a size above VP6E_MAX_DIMENSION, a key
// frame frequency or frame rate of 0, an unknown profile, a pre-filter level
// outside 0..31, a scaling term below 1 or a ratio whose scaled picture
// exceeds the coded frame size or whose display size (den x side / num) is
// 4096 pixels or more, any field outside its range above; vp6e_check_config
// names it) or memory runs out; returns VP6E_ERR_STATS (handle null) when
// a first pass cannot create its statistics files or a second pass finds
// them missing or malformed.  config->frame_rate may be written back.
// Statistics files: config->stats_file (at most 511 characters) and that name
// followed by ".sst".
int32_t vp6e_start_encoder(VP6EncoderInstance** handle, VP6EncoderConfig* config);

// The checks vp6e_start_encoder and vp6e_change_config make of a record, on
// their own, so a caller can refuse a configuration before it opens anything:
// VP6E_OK, or VP6E_ERR_SIZE / VP6E_ERR_PARAM (VP6E_ERR_NULL for no record)
// with *refusal (may be null) naming the first field refused.  A mode outside
// 0..5 derives nothing, so with speed_level or pass_mode still VP6E_DERIVE it
// is refused as "mode".
int32_t vp6e_check_config(const VP6EncoderConfig* config, VP6ConfigRefusal* refusal);

// What vp6e_check_stats found wrong with a second pass's statistics files.
struct VP6StatsCheck {
  char file[1100];    // the file at fault (the frame file or its ".sst" summary); "" when sound
  int32_t line;       // its line at fault, 1 for the first; 0 for the file as a whole
  char message[256];  // what is wrong, in words
  int32_t frames;     // the frame records, when both files are sound
};

// The checks a second pass (pass_mode 2) makes of config->stats_file and its
// ".sst" summary before it plans from them, on their own, so that a caller
// can name the file and the line before it opens anything: both must be
// regular files (opened without blocking, so a FIFO is refused at once),
// whole first-pass files made for this picture (the headers carry the
// configured size and macroblock count; files whose headers carry none are
// taken as they are), with one plausible record per frame the summary
// counts.  VP6E_OK, or VP6E_ERR_STATS with *check (may be null) filled.
// A first pass likewise creates its files only as regular files.
int32_t vp6e_check_stats(const VP6EncoderConfig* config, VP6StatsCheck* check);

// Encodes one picture into output[0 .. capacity).  The picture's luma size must
// be positive and no larger than the configured frame size; its chroma planes
// hold (width + 1) / 2 x (height + 1) / 2 samples.  Returns the bytes written,
// 0 when the frame was skipped or dropped (key flag untouched), or a negative
// VP6E_ERR_ code: VP6E_ERR_OUTPUT when the frame would not fit in capacity
// bytes (nothing beyond capacity is ever written; the next frame is then coded
// as a key frame, because the references moved on without a decodable frame).
// *key_flag = 1 for a key frame, 0 for an inter frame.
// vp6e_frame_capacity gives the capacity the FLV wrapper uses.
int32_t vp6e_compress_frame(VP6EncoderInstance* instance, const VP6InputImage* image, uint8_t* output,
                            uint32_t capacity, int32_t* key_flag);

// Applies one control code.  0 when applied (or a listed code that does
// nothing), VP6E_ERR_HANDLE, VP6E_ERR_PARAM for a refused value (outside the
// range of its configuration field above) or an unknown code (which changes
// nothing), VP6E_ERR_NULL for a null pointer value.
// Codes 261 and 263 carry a pointer in value.
int32_t vp6e_control(VP6EncoderInstance* instance, int32_t code, intptr_t value);

// Finishes the statistics files, frees the instance and clears *handle; 1,
// or VP6E_ERR_STATS when the first pass's summary could not be written (the
// instance is freed all the same).
int32_t vp6e_stop_encoder(VP6EncoderInstance** handle);

// Copies the rate-control state in or out.  get: 104 (also for a null block).
// set: 0, or VP6E_ERR_PARAM (nothing copied) for a negative count, size or
// distance, a count near the end of its type, or a correction factor that is
// not a positive number up to 1e6.
int32_t vp6e_set_params(VP6EncoderInstance* instance, const VP6RateState* state);
int32_t vp6e_get_params(VP6EncoderInstance* instance, VP6RateState* state);

// Re-applies a configuration to a running instance; a size change rebuilds the
// buffers and makes the next frame a key frame.  1, or a negative VP6E_ERR_.
int32_t vp6e_change_config(VP6EncoderInstance* instance, VP6EncoderConfig* config);
// The data-rate analysis alone: returns the reduced frame rate (negative on error).
int32_t vp6e_analyse_data_rate(VP6EncoderInstance* instance, VP6EncoderConfig* config);
// Rounds both sizes up to multiples of 16 and rebuilds the size-dependent
// buffers; the next frame is a key frame.  1, or a negative VP6E_ERR_.
int32_t vp6e_change_frame_size(VP6EncoderInstance* instance, int32_t width, int32_t height);

const char* vp6e_get_version();  // "6.0.12.0"
int32_t vp6e_identity(int32_t value);
void vp6e_close_hook();

// The output capacity the FLV wrapper provides for a coded width x height:
// 2 x (w x h + 2 x RoundUp16((w + 1) / 2) x ((h + 1) / 2)).  Every ordinary
// frame fits; a pathological one (noise at the finest quantisers) may not, and
// then fails with VP6E_ERR_OUTPUT instead of overrunning.
uint32_t vp6e_frame_capacity(int32_t coded_width, int32_t coded_height);

// ---------------------------------------------------------------------------
// Colour conversion to planar YUV 4:2:0 (BT.601 limited range).
//
// Converter arguments: source pixels, width, height, Y plane, U plane, V plane,
// source row bytes, Y stride.  U and V are written with stride Y stride / 2.
// Chroma comes from 2 x 2 groups; an odd last column or row pairs with itself.

using VP6ColorConvFn = void (*)(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                                int32_t src_stride, int32_t y_stride);

// A process-wide converter slot: called like the function it holds.  Slots
// start with the plain forms, so a call before vp6e_select_colorconv is safe.
struct VP6ColorConvSlot {
  std::atomic<VP6ColorConvFn> fn;
  void operator()(const uint8_t* src, int32_t width, int32_t height, uint8_t* y, uint8_t* u, uint8_t* v,
                  int32_t src_stride, int32_t y_stride) const {
    fn.load(std::memory_order_relaxed)(src, width, height, y, u, v, src_stride, y_stride);
  }
};

extern VP6ColorConvSlot vp6_rgb32_to_yv12;  // B, G, R, (unused) per pixel
extern VP6ColorConvSlot vp6_rgb24_to_yv12;  // B, G, R per pixel
extern VP6ColorConvSlot vp6_uyvy_to_yv12;   // U, Y0, V, Y1 per pixel pair
extern VP6ColorConvSlot vp6_yuyv_to_yv12;   // Y0, U, Y1, V
extern VP6ColorConvSlot vp6_yvyu_to_yv12;   // Y0, V, Y1, U

// Fills the five slots for a processor type (-1 = detect); 0 = plain forms.  Returns 0.
int32_t vp6e_select_colorconv(int32_t cpu_type);
