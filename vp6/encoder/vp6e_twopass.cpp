// Two-pass coding: the first pass writes one statistics line per frame and a
// summary line; the second reads them a frame ahead of the coder, cuts the
// sequence into key-frame sections and gives each its rate, starting
// quantiser, golden boosts and key boost.
//
// Numbers are written and read with to_chars/from_chars, so a locale with a
// decimal comma changes nothing.  A second pass whose files are missing or
// malformed is refused at start, and one that runs out of lines fails the
// frame: a plan from garbage would be garbage rates.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "vp6/dsp/vp6_dsp.h"
#include "vp6/encoder/vp6e_frame_ops.h"
#include "vp6/encoder/vp6e_golden.h"

namespace {

constexpr int32_t kLineMax = 1024;
// clang-format off
const char* const kColumns[14] = {"",      "#",    "key",  "golden",  "bits/mb",    "sq bits/mb", "Inter",
                                  "Intra", "Motion", "VarX", "VarY", "%Motion", "%NewMotion", "%Golden"};

double* doubles(VP6FirstPassStats* s) { return &s->bits_per_mb; }
const double* doubles(const VP6FirstPassStats* s) { return &s->bits_per_mb; }

// Right-aligns text in a field of width w (the printf "%<w>s" layout).
int32_t put_field(char* out, int32_t cap, int32_t pos, const char* text, int32_t len, int32_t w) {
  for (int32_t i = len; i < w && pos < cap - 1; ++i) out[pos++] = ' ';
  for (int32_t i = 0; i < len && pos < cap - 1; ++i) out[pos++] = text[i];
  if (pos < cap - 1) out[pos++] = ' ';
  return pos;
}

bool write_all(std::FILE* f, const char* text, size_t n) {
  return f && std::fwrite(text, 1, n, f) == n && std::fflush(f) == 0;
}

// The picture a pair of statistics files belongs to: the configured size
// and its macroblock count.  Statistics of another picture would plan every
// section from numbers that mean something else.
struct Geometry {
  int32_t width, height, macroblocks;
};
// clang-format on

Geometry geometry_of_frame_size(int32_t frame_size) {
  const int32_t w = int32_t((uint32_t(frame_size) >> 16) & 0xFFFF), h = int32_t(uint32_t(frame_size) & 0xFFFF);
  return Geometry{w, h, ((w + 15) / 16) * ((h + 15) / 16)};
}

// The column names, then the picture ("size=WxH macroblocks=N"), which a
// reader that only skips the header line never sees.
bool write_header(std::FILE* f, const Geometry& g) {
  char line[320];
  int32_t pos = 0;
  for (int i = 0; i < 14; ++i)
    pos = put_field(line, sizeof line, pos, kColumns[i], int32_t(std::strlen(kColumns[i])), i < 4 ? 8 : 12);
  char picture[96];
  const int n = std::snprintf(picture, sizeof picture, "size=%dx%d macroblocks=%d", g.width, g.height, g.macroblocks);
  pos = put_field(line, sizeof line, pos, picture, n, 0);
  line[pos++] = '\n';
  return write_all(f, line, size_t(pos));
}

// The picture a header names; false when it names none (files written
// before headers carried it).
bool header_geometry(const char* line, Geometry* g) {
  const char* at = std::strstr(line, " size=");
  if (!at) return false;
  char tail = 0;
  return std::sscanf(at, " size=%dx%d macroblocks=%d %c", &g->width, &g->height, &g->macroblocks, &tail) == 3;
}

// Why a pair of statistics files is refused: the file, the line (1 for the
// first, 0 for the file as a whole) and what is wrong.
struct Fault {
  const char* file = nullptr;
  int32_t line = 0;
  char message[256] = {};
  bool set(const char* f, int32_t l, const char* format, ...) __attribute__((format(printf, 4, 5))) {
    file = f;
    line = l;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return false;
  }
};

// Opens a statistics file without blocking, so that a FIFO (which would
// wait for a peer for ever) or a device is refused at once, and keeps it
// only when it is a regular file.  A file for writing is truncated only once
// it is known to be one.
std::FILE* open_stats_file(const char* path, bool write, Fault* fault) {
  const int flags = (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = open(path, flags, 0666);
  struct stat st;
  if (fd < 0) {
    const int e = errno;
    if (e == ENXIO && stat(path, &st) == 0 && S_ISFIFO(st.st_mode))
      fault->set(path, 0, "is a FIFO, not a regular file");
    else
      fault->set(path, 0, "cannot %s: %s", write ? "create" : "open", std::strerror(e));
    return nullptr;
  }
  const char* kind = nullptr;
  if (fstat(fd, &st) != 0)
    kind = "cannot be examined";
  else if (S_ISFIFO(st.st_mode))
    kind = "is a FIFO, not a regular file";
  else if (S_ISDIR(st.st_mode))
    kind = "is a directory, not a regular file";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    kind = "is a device, not a regular file";
  else if (!S_ISREG(st.st_mode))
    kind = "is not a regular file";
  const int status = fcntl(fd, F_GETFL);
  if (!kind && (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) kind = "cannot be used";
  if (!kind && write && ftruncate(fd, 0) != 0) kind = "cannot be emptied";
  std::FILE* f = kind ? nullptr : fdopen(fd, write ? "w" : "r");
  if (!f) {
    fault->set(path, 0, "%s", kind ? kind : "cannot be used");
    close(fd);
  }
  return f;
}

// Reads one line (at most kLineMax - 1 characters with its newline).
bool read_raw_line(std::FILE* f, char* buf) {
  if (!f || !std::fgets(buf, kLineMax, f)) return false;
  const size_t n = std::strlen(buf);
  return n > 0 && buf[n - 1] == '\n';
}

// Plausible ranges of every column of a record that a first pass can write:
// nothing outside them may steer a division or a logarithm.
bool plausible(const VP6FirstPassStats& s, bool summary) {
  const double* v = doubles(&s);
  for (int i = 0; i < 10; ++i)
    if (!std::isfinite(v[i]) || v[i] < 0) return false;
  if (s.bits_per_mb > 1e6 || s.sq_bits_per_mb > 1e12) return false;
  if (s.inter < 99.99 || s.inter > 20000.01 || s.intra < 99.99 || s.intra > 20000.01) return false;
  if (s.motion > 1e4 || s.var_x > 1e8 || s.var_y > 1e8) return false;
  if (s.pct_motion > 100.01 || s.pct_new_motion > 100.01 || s.pct_golden > 100.01) return false;
  if (summary)
    return s.frame == 0 && s.count >= 1 && s.key >= 0 && s.key <= s.count && s.golden >= 0 && s.bits_per_mb > 0;
  return s.frame >= 1 && s.count == 0 && (s.key == 0 || s.key == 1) && s.golden >= 0;
}

// The second pass's reader of the frame file: a failed read leaves the
// record as it was (the plan keeps the last values it read).
struct Reader {
  std::FILE* f;
  bool at_end = false;
  bool next(VP6FirstPassStats* rec) {
    VP6FirstPassStats r;
    if (at_end || !vp6e_read_stats(f, &r) || !plausible(r, false)) {
      at_end = true;
      return false;
    }
    *rec = r;
    // The scan of a section counts the frames left by whether a record
    // follows; it must know at the last record, not one read later.
    const int c = std::fgetc(f);
    if (c == EOF)
      at_end = true;
    else
      std::ungetc(c, f);
    return true;
  }
};

// Copies a configured name (a 512-byte field that need not be terminated)
// with a bound, and appends a suffix; false when the result does not fit.
bool build_name(char* out, size_t cap, const char* name, size_t name_cap, const char* suffix) {
  const size_t n = strnlen(name, name_cap), s = std::strlen(suffix);
  if (n == 0 || n + s + 1 > cap) return false;
  std::memcpy(out, name, n);
  std::memcpy(out + n, suffix, s + 1);
  return true;
}

// Reads a second pass's pair through and checks it: the headers (and the
// picture they name), the one summary record, and a plausible frame record
// numbered in order for every frame the summary counts.  On success the
// frame file stands at its first record (*first), with *total the summary
// and *lines the records.
bool verify_stats(std::FILE* frame, const char* frame_path, std::FILE* summary, const char* summary_path,
                  const Geometry& g, VP6FirstPassStats* total, int32_t* lines, long* first, Fault* fault) {
  char buf[kLineMax];
  auto read_failed = [&](std::FILE* f) { return std::ferror(f) != 0; };
  auto check_header = [&](std::FILE* f, const char* path) {
    if (!read_raw_line(f, buf)) {
      if (read_failed(f)) return fault->set(path, 1, "read failed: %s", std::strerror(errno));
      return fault->set(path, 1, "no header line (the file is empty, cut, or not a statistics file)");
    }
    Geometry made;
    if (header_geometry(buf, &made) &&
        (made.width != g.width || made.height != g.height || made.macroblocks != g.macroblocks))
      return fault->set(path, 1, "made for a %dx%d picture (%d macroblocks); this pass codes %dx%d (%d macroblocks)",
                        made.width, made.height, made.macroblocks, g.width, g.height, g.macroblocks);
    return true;
  };
  if (!check_header(summary, summary_path)) return false;
  if (!read_raw_line(summary, buf))
    return fault->set(summary_path, 2, "no summary record (the first pass did not finish)");
  VP6FirstPassStats t;
  if (!vp6e_parse_stats(buf, &t)) return fault->set(summary_path, 2, "not a statistics record");
  if (!plausible(t, true))
    return fault->set(summary_path, 2, "not a summary a first pass writes (values out of range)");
  if (read_raw_line(summary, buf) || !std::feof(summary))
    return fault->set(summary_path, 3, "more than the one summary record");
  if (!check_header(frame, frame_path)) return false;
  *first = std::ftell(frame);
  if (*first < 0) return fault->set(frame_path, 0, "cannot be read again");
  int32_t n = 0;
  for (;;) {
    if (!std::fgets(buf, kLineMax, frame)) {
      if (read_failed(frame)) return fault->set(frame_path, n + 2, "read failed: %s", std::strerror(errno));
      break;  // the clean end
    }
    const size_t length = std::strlen(buf);
    if (length == 0 || buf[length - 1] != '\n')
      return fault->set(
          frame_path, n + 2,
          std::feof(frame) ? "the last line is cut (no newline)" : "the line is longer than a statistics record");
    VP6FirstPassStats r;
    if (!vp6e_parse_stats(buf, &r)) return fault->set(frame_path, n + 2, "not a statistics record");
    if (!plausible(r, false))
      return fault->set(frame_path, n + 2, "not a record a first pass writes (values out of range)");
    if (r.frame != n + 1) return fault->set(frame_path, n + 2, "frame %d where frame %d should be", r.frame, n + 1);
    if (++n > t.count) break;
  }
  if (n != t.count)
    return fault->set(frame_path, 0, "holds %s%d frame records, but its summary %s counts %d",
                      n > t.count ? "more than " : "", n > t.count ? t.count : n, summary_path, t.count);
  if (std::fseek(frame, *first, SEEK_SET) != 0) return fault->set(frame_path, 0, "cannot be read again");
  *total = t;
  *lines = n;
  return true;
}

// The first failed write of a first pass's files, with the system's reason,
// for the caller's message.
void set_write_error(VP6TwoPassState& tp) {
  if (!tp.error) tp.error_number = errno;
  tp.error = 1;
}

void start_q_from_summary(VP6EncoderInstance* e, double base, double log_base, int32_t cap) {
  VP6RateControl& rc = e->rc;
  const VP6FirstPassStats& t = e->tp.total;
  const double w = double(e->mb_total) * t.bits_per_mb * double(rc.frame_rate);
  const double r = double(std::max(rc.target_rate, 1));
  const double l = std::log(std::max(w / r, 1e-12)) / std::log(log_base);
  const double q = std::min<double>(std::min<double>(cap, rc.q_ceiling), std::max<double>(rc.quality_floor, base - l));
  e->tp.kept_quality_floor = rc.quality_floor;
  e->tp.start_q = int32_t(q);
  rc.quality_floor = rc.active_floor = e->tp.start_q;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines

int32_t vp6e_format_stats(const VP6FirstPassStats* s, char* out, int32_t cap) {
  if (!s || !out || cap < 2) return 0;
  int32_t pos = 0;
  const int32_t ints[4] = {s->frame, s->count, s->key, s->golden};
  for (int32_t v : ints) {
    char t[16];
    const auto r = std::to_chars(t, t + sizeof t, v);
    pos = put_field(out, cap, pos, t, int32_t(r.ptr - t), 8);
  }
  const double* v = doubles(s);
  for (int i = 0; i < 10; ++i) {
    char t[400];
    const auto r = std::to_chars(t, t + sizeof t, v[i], std::chars_format::fixed, 4);
    if (r.ec != std::errc()) return 0;
    pos = put_field(out, cap, pos, t, int32_t(r.ptr - t), 12);
  }
  if (pos >= cap - 1) return 0;
  out[pos++] = '\n';
  out[pos] = 0;
  return pos;
}

bool vp6e_parse_stats(const char* line, VP6FirstPassStats* s) {
  if (!line || !s) return false;
  const char* p = line;
  const char* end = line + std::strlen(line);
  auto skip = [&] {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  };
  VP6FirstPassStats r{};
  int32_t* ints[4] = {&r.frame, &r.count, &r.key, &r.golden};
  for (int32_t* i : ints) {
    skip();
    const auto res = std::from_chars(p, end, *i);
    if (res.ec != std::errc() || (res.ptr < end && *res.ptr != ' ' && *res.ptr != '\t' && *res.ptr != '\n'))
      return false;
    p = res.ptr;
  }
  double* v = doubles(&r);
  for (int k = 0; k < 10; ++k) {
    skip();
    const auto res = std::from_chars(p, end, v[k]);
    if (res.ec != std::errc() ||
        (res.ptr < end && *res.ptr != ' ' && *res.ptr != '\t' && *res.ptr != '\n' && *res.ptr != '\r'))
      return false;
    p = res.ptr;
  }
  skip();
  if (p != end) return false;  // more columns than a record has
  *s = r;
  return true;
}

bool vp6e_print_stats(std::FILE* f, const VP6FirstPassStats* s) {
  if (!f || !s) return false;
  char line[kLineMax];
  const int32_t n = vp6e_format_stats(s, line, kLineMax);
  return n > 0 && write_all(f, line, size_t(n));
}

bool vp6e_read_stats(std::FILE* f, VP6FirstPassStats* s) {
  if (!s) return false;
  char line[kLineMax];
  return read_raw_line(f, line) && vp6e_parse_stats(line, s);
}

void vp6e_zero_stats(VP6FirstPassStats* s) { *s = VP6FirstPassStats{}; }

void vp6e_accumulate_stats(VP6FirstPassStats* sum, const VP6FirstPassStats* s) {
  sum->count += 1;
  sum->key += s->key;
  sum->golden += s->golden;
  double* a = doubles(sum);
  const double* b = doubles(s);
  for (int i = 0; i < 10; ++i) a[i] += b[i];
}

void vp6e_average_stats(VP6FirstPassStats* s) {
  if (s->count == 0) return;
  double* v = doubles(s);
  for (int i = 0; i < 10; ++i) v[i] /= s->count;
}

// ---------------------------------------------------------------------------
// Files

void vp6e_close_stats(VP6EncoderInstance* e) {
  VP6TwoPassState& tp = e->tp;
  if (tp.frame_file && std::fclose(tp.frame_file) != 0 && tp.writing) set_write_error(tp);
  if (tp.summary_file && std::fclose(tp.summary_file) != 0 && tp.writing) set_write_error(tp);
  tp.frame_file = tp.summary_file = nullptr;
  tp.writing = 0;
}

int32_t vp6e_open_secondpass(VP6EncoderInstance* e, const char* frame_path, const char* summary_path,
                             int32_t fixed_names) {
  VP6TwoPassState& tp = e->tp;
  vp6e_close_stats(e);  // a re-open never leaks the earlier handles
  tp.error = 0;
  tp.error_number = 0;
  const int32_t pass = e->cfg.pass_mode;
  if (pass != VP6E_PASS_FIRST && pass != VP6E_PASS_SECOND) return VP6E_OK;
  if (!build_name(tp.frame_path, sizeof tp.frame_path, frame_path, 1024, "") ||
      !build_name(tp.summary_path, sizeof tp.summary_path, summary_path, 1024, "")) {
    tp.error = 1;
    return VP6E_ERR_STATS;
  }
  const Geometry g{e->config_width, e->config_height, e->mb_total};
  Fault fault;
  if (pass == VP6E_PASS_FIRST) {
    vp6e_zero_stats(&tp.total);
    vp6e_zero_stats(&tp.current);
    tp.frame_file = open_stats_file(tp.frame_path, true, &fault);
    tp.summary_file = tp.frame_file ? open_stats_file(tp.summary_path, true, &fault) : nullptr;
    tp.writing = 1;
    if (!tp.frame_file || !tp.summary_file || !write_header(tp.frame_file, g) || !write_header(tp.summary_file, g)) {
      set_write_error(tp);
      vp6e_close_stats(e);
      return VP6E_ERR_STATS;
    }
    return VP6E_OK;
  }

  // Second pass: both files must be whole first-pass files of this picture
  // before anything is planned from them.
  tp.frame_file = open_stats_file(tp.frame_path, false, &fault);
  tp.summary_file = tp.frame_file ? open_stats_file(tp.summary_path, false, &fault) : nullptr;
  tp.writing = 0;
  VP6FirstPassStats total;
  int32_t lines = 0;
  long first = -1;
  if (!tp.frame_file || !tp.summary_file ||
      !verify_stats(tp.frame_file, tp.frame_path, tp.summary_file, tp.summary_path, g, &total, &lines, &first,
                    &fault)) {
    vp6e_close_stats(e);
    tp.error = 1;
    return VP6E_ERR_STATS;
  }
  tp.total = total;
  tp.next_line = first;
  tp.frames_in_file = lines;
  tp.frames_left = 0;
  tp.section_by_length = 0;
  if (fixed_names) {
    start_q_from_summary(e, 25.5, 1.05, 63);
  } else {
    start_q_from_summary(e, 30.5, 1.04, 50);
    tp.frames_remaining = total.count;
    tp.bit_balance = double(e->rc.configured_rate) * total.count / std::max(e->rc.frame_rate, 1);
    tp.inter_total = total.inter * total.count;
  }
  return VP6E_OK;
}

int32_t vp6e_check_stats(const VP6EncoderConfig* config, VP6StatsCheck* check) {
  if (check) *check = VP6StatsCheck{};
  if (!config) return VP6E_ERR_NULL;
  char frame_path[1024], summary_path[1100];
  Fault fault;
  auto report = [&]() {
    if (check) {
      std::snprintf(check->file, sizeof check->file, "%s", fault.file ? fault.file : "");
      check->line = fault.line;
      std::snprintf(check->message, sizeof check->message, "%s", fault.message);
    }
    return VP6E_ERR_STATS;
  };
  if (!build_name(frame_path, sizeof frame_path, config->stats_file, sizeof config->stats_file, "") ||
      !build_name(summary_path, sizeof summary_path, config->stats_file, sizeof config->stats_file, ".sst")) {
    fault.set(nullptr, 0, "no statistics file named, or the name is too long");
    return report();
  }
  std::FILE* frame = open_stats_file(frame_path, false, &fault);
  std::FILE* summary = frame ? open_stats_file(summary_path, false, &fault) : nullptr;
  VP6FirstPassStats total;
  int32_t lines = 0;
  long first = -1;
  const bool ok = frame && summary &&
                  verify_stats(frame, frame_path, summary, summary_path, geometry_of_frame_size(config->frame_size),
                               &total, &lines, &first, &fault);
  // The fault may point into the names: copy it out before they go.
  const int32_t r = ok ? VP6E_OK : report();
  if (frame) std::fclose(frame);
  if (summary) std::fclose(summary);
  if (ok && check) check->frames = lines;
  return r;
}

void vp6e_write_firstpass_stats(VP6EncoderInstance* e) {
  VP6TwoPassState& tp = e->tp;
  vp6_clear_simd_state();
  VP6FirstPassStats& c = tp.current;
  const double m = std::max(e->mb_total, 1);
  c.frame = int32_t(e->frame_counter - 1);
  c.count = 0;
  c.key = e->frame_type == VP6_FRAME_KEY ? 1 : 0;
  c.golden = e->golden_refresh;
  c.bits_per_mb = double(e->frame_bits) / m;
  c.sq_bits_per_mb = c.bits_per_mb * c.bits_per_mb;
  c.inter = double(e->inter_error) / m;
  c.intra = double(e->intra_error) / m;
  vp6e_accumulate_stats(&tp.total, &c);
  if (!vp6e_print_stats(tp.frame_file, &c)) set_write_error(tp);
}

void vp6e_finish_stats(VP6EncoderInstance* e) {
  VP6TwoPassState& tp = e->tp;
  vp6e_average_stats(&tp.total);
  // Only a first pass writes the summary: the second has its files open for
  // reading.
  if (tp.writing && tp.total.count != 0) {
    VP6FirstPassStats s = tp.total;
    s.frame = 0;
    if (!vp6e_print_stats(tp.summary_file, &s)) set_write_error(tp);
  }
  vp6e_close_stats(e);
}

// ---------------------------------------------------------------------------
// The plan of one second-pass frame

namespace {

// The records after the frame being planned, read ahead from the frame
// file; each step of the plan starts again from the record after it.
struct Lookahead {
  std::FILE* f;
  long after;  // the position of the record after the planned frame's
  Reader rd;
  void rewind() {
    std::fseek(f, after, SEEK_SET);
    rd = Reader{f};
  }
};

// Inside a section, when no golden payback runs: the golden boost from the
// next four frames' statistics, and a refresh when they show new motion
// that the golden frame would carry.
void plan_golden_refresh(VP6EncoderInstance* e, Lookahead& ahead, const VP6FirstPassStats& r0) {
  VP6RateControl& rc = e->rc;
  Reader& rd = ahead.rd;
  VP6FirstPassStats rec = r0, sum{};
  int32_t count = 0;
  rd.next(&rec);
  for (int i = 0; i < 4; ++i) {
    rd.next(&rec);
    vp6e_accumulate_stats(&sum, &rec);
    ++count;
    if (rec.golden) rd.next(&rec);
  }
  sum.count = count;
  vp6e_average_stats(&sum);
  const int64_t usage = int64_t(8 * sum.pct_golden) / 8;
  const uint32_t ratio = uint32_t(sum.intra * 100 / std::max(sum.inter, 1.0));
  const uint32_t gain = uint32_t(ratio * sum.pct_new_motion / 100);
  e->golden_boost = vp6e_golden_boost(gain, usage, rc.running_q);
  if (sum.pct_new_motion > 25 && sum.motion <= 16) {
    const int64_t t = vp6e_golden_boosted(rc.inter_target, e->golden_interval, e->golden_boost);
    rc.frame_target = int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
    if (e->tp.frames_left > 3) e->golden_refresh = 1;
    e->golden_interval = vp6e_golden_interval(e->golden_mean_mv);
  }
  ahead.rewind();
}

// The length of the section that starts at the planned frame: up to the
// next first-pass key frame that stands for a real cut, at most twice the
// key distance (then cut by length).
int32_t section_length(VP6EncoderInstance* e, Lookahead& ahead, const VP6FirstPassStats& r0) {
  VP6TwoPassState& tp = e->tp;
  Reader& rd = ahead.rd;
  const int32_t max_kd = std::max(e->cfg.max_key_distance, 1);
  int32_t n = 1;
  VP6FirstPassStats cur = r0, next = r0, prev;
  rd.next(&next);
  while (!rd.at_end) {
    prev = cur;
    cur = next;
    rd.next(&next);
    if (cur.key) {
      const double ci = std::max(cur.inter, 1.0), ca = std::max(cur.intra, 1.0);
      const bool cut = n > e->cfg.min_key_distance &&
                       (std::fabs(prev.inter - cur.inter) / ci > 0.4 || std::fabs(prev.intra - cur.intra) / ca > 0.4 ||
                        6 * cur.inter > 5 * cur.intra);
      if (cut || next.intra > next.inter + 2000) break;
    }
    ++n;
    if (n > 2 * max_kd) {
      n = max_kd;
      tp.section_by_length = 1;
      break;
    }
  }
  if (rd.at_end) ++n;
  if (n > max_kd) {
    tp.section_by_length = 1;
    n /= 2;
  }
  ahead.rewind();
  return n;
}

// The key frame's boost from how fast the intra advantage of the first
// frames of the section decays.
int32_t section_key_boost(Lookahead& ahead, const VP6FirstPassStats& r0, int32_t n) {
  double d = 1, sum = 0;
  VP6FirstPassStats rec = r0;
  for (int i = 0; i < std::min(n, 4); ++i) {
    ahead.rd.next(&rec);
    const double x = rec.intra - rec.inter;
    d = d * x / std::max(rec.intra, 1.0);
    sum += x * d;
    if (d < 0.1 || rec.intra < 200) break;
  }
  ahead.rewind();
  return n >= 4 ? int32_t(std::clamp(sum, 0.0, 1e9)) / 180 : 0;
}

// The average statistics of the section's frames after the key frame (a
// one-frame section: its own frame stands for it).
VP6FirstPassStats section_average(Lookahead& ahead, const VP6FirstPassStats& r0, int32_t n) {
  const int32_t c = n - 1;
  VP6FirstPassStats avg{};
  VP6FirstPassStats rec = r0;
  for (int32_t i = 0; i < c; ++i) {
    ahead.rd.next(&rec);
    vp6e_accumulate_stats(&avg, &rec);
  }
  if (c > 0)
    vp6e_average_stats(&avg);
  else
    avg = r0;
  ahead.rewind();
  return avg;
}

// The section's rate: its share of the inter error left, bounded by the
// variability and the minimum and maximum rates; with a buffer, also the
// rate the buffer allows and the starting quantiser.
void plan_section_rate(VP6EncoderInstance* e, const VP6FirstPassStats& avg, int32_t n) {
  VP6TwoPassState& tp = e->tp;
  VP6RateControl& rc = e->rc;
  const double f = std::max(rc.frame_rate, 1);
  const int32_t c = n - 1;
  const double c0 = rc.configured_rate;
  double x = c0;
  if (c >= 2 && tp.inter_total > 0) x = (avg.inter * c / tp.inter_total) * tp.bit_balance * f / c;
  const int32_t v = e->cfg.variability_pct;
  if (v != 0) x = x * v / 100 + double((int64_t(100 - v) * rc.configured_rate) / 100);
  x = std::max(x, double((int64_t(e->cfg.min_rate_pct) * rc.configured_rate) / 100));
  if (x > c0 * e->cfg.max_rate_pct / 100) x = double((int64_t(e->cfg.max_rate_pct) * rc.configured_rate) / 100);
  x = std::clamp(x, 1.0, double(INT32_MAX));
  if (e->cfg.two_pass_vbr) {
    rc.target_rate = int32_t(x);
    rc.inter_target = vp6e_inter_target_for(rc.target_rate, rc.frame_rate, rc.key_target, rc.key_frequency);
    rc.avg_frame_budget = int32_t(uint32_t(rc.target_rate) / uint32_t(std::max(rc.frame_rate, 1)));
    return;
  }
  const double c_end = double(rc.buffer_capped) + c * (e->cfg.peak_rate_pct * (c0 / f) / 100);
  const double n_eff = std::max(c + tp.key_boost / 16.0, 1.0);
  const double a1 = (c_end - double(rc.buffer_maximum)) * f / n_eff;
  const double a2 = (c_end - double(rc.buffer_optimal) / 4) * f / n_eff;
  const double rate = std::max(std::max(c0 / 3, a1), std::min(std::max(c0 / 3, a2), x));
  rc.target_rate = int32_t(std::clamp(rate, 1.0, double(INT32_MAX)));
  rc.inter_target = vp6e_inter_target_for(rc.target_rate, rc.frame_rate, rc.key_target, rc.key_frequency);
  const double w = double(e->mb_total) * avg.bits_per_mb * f;
  int32_t q = tp.start_q;
  if (w > 0) {
    const double vq = 31.5 - std::log(w / rc.target_rate) / std::log(1.04);
    if (tp.start_q > vq) q = int32_t(std::max<double>(tp.kept_quality_floor, vq));
  }
  rc.quality_floor = rc.active_floor = std::clamp(q, 0, 63);
}

// The planned frame starts a section and becomes a key frame (the alpha
// stream of a writer takes its key frames from the picture instead).
void plan_section(VP6EncoderInstance* e, Lookahead& ahead, const VP6FirstPassStats& r0) {
  VP6TwoPassState& tp = e->tp;
  e->distance_key = tp.section_by_length;
  tp.section_by_length = 0;
  if (!e->follower) e->forced_key = 1;
  const int32_t n = section_length(e, ahead, r0);
  tp.key_boost = section_key_boost(ahead, r0, n);
  plan_section_rate(e, section_average(ahead, r0, n), n);
  tp.frames_left = n;
}

}  // namespace

int32_t vp6e_secondpass_plan(VP6EncoderInstance* e) {
  VP6TwoPassState& tp = e->tp;
  if (!tp.frame_file || tp.error) return VP6E_ERR_STATS;
  if (std::fseek(tp.frame_file, tp.next_line, SEEK_SET) != 0) return VP6E_ERR_STATS;
  Reader rd{tp.frame_file};
  VP6FirstPassStats r0{};
  if (!rd.next(&r0)) return VP6E_ERR_STATS;  // more frames than the first pass coded
  const long after = std::ftell(tp.frame_file);
  if (after < 0) return VP6E_ERR_STATS;
  Lookahead ahead{tp.frame_file, after, rd};

  if (tp.frames_left <= 0)
    plan_section(e, ahead, r0);
  else if (e->golden_countdown == 0)
    plan_golden_refresh(e, ahead, r0);

  tp.inter_total -= r0.inter;
  tp.frames_remaining -= 1;
  tp.frames_left -= 1;
  tp.next_line = after;
  return VP6E_OK;
}
