/*
 * Turns the argument list into an Options record and refuses combinations the run cannot use.
 * ParseOptions walks the arguments once, fetching values with two local helpers and checking
 * numbers through ParseInt. Settings with their own member go straight into Options, while --set
 * and --speed-level only queue a member pointer and a value in overrides. Checks that involve
 * several options wait until the walk is over, so option order does not matter to them. One table
 * of fields serves both the lookup of --set names and the printed list.
 */
#include "bench/vp6/vp6_rd_options.h"

#include <cstring>

#include "bench/vp6/vp6_rd.h"

namespace briskbench {

namespace {

// The ranges here repeat the number() calls in ParseOptions and the defaults repeat the
// initialisers in Options, so a change to either has to be made here too. The text is printed with
// fputs, which is why its % signs are not doubled.
constexpr char kUsage[] =
    "usage: brisk-vp6-rd IN.y4m OUT.flv --kbps N [options]\n"
    "  --kbps N             video bit rate in kbit/s (1000 bit/s), 1 to 100000 (required)\n"
    "  --passes 1|2         one pass (default) or two passes\n"
    "  --alpha A.y4m        VP6 with alpha: the alpha stream from this Y4M's luma plane\n"
    "  --alpha-bgra A.bgra  VP6 with alpha: the alpha stream from byte 3 of each BGRA pixel\n"
    "                       (raw frames of width x height x 4 bytes)\n"
    "  --quality 1|2|3      speed, good (default), best\n"
    "  --key-distance N     frames between key frames, 0 = automatic (2 x frame rate, default)\n"
    "  --vbr                variable bit rate (default: constant, as the codec settings start)\n"
    "  --undershoot P       undershoot percentage, 0 to 100 (default 90)\n"
    "  --variability P      two passes: bit-rate variability, 0 to 100 (default 80)\n"
    "  --max-rate-pct P     two passes: maximum bit rate in % of the target (default 120)\n"
    "  --min-rate-pct P     two passes: minimum bit rate in % of the target (default 80)\n"
    "  --simple-profile     the simple profile (no loop filter, Huffman tokens allowed)\n"
    "  --fixed-q N          fixed quantiser index 0 to 63 instead of rate control\n"
    "  --speed-level N      the encoder's speed level (overrides what the mode derives)\n"
    "  --set FIELD=VALUE    sets one integer field of the encoder record after the mapping\n"
    "                       (--set list shows the names)\n"
    "  --frames N           code only the first N frames\n"
    "  --picture-size       hand the encoder the picture at its own size instead of\n"
    "                       planes padded to whole macroblocks as the FLV core does\n"
    "  --stats-dir DIR      folder of the first-pass statistics files (default: the\n"
    "                       temporary folder)\n"
    "  --keep-stats         leave the statistics files in place (their names are printed)\n"
    "  --stats-file PATH    two passes: this statistics file (PATH, PATH.sst; the alpha's\n"
    "                       PATH.alpha and PATH.alpha.sst) instead of a temporary one; kept\n"
    "  --second-pass-only   two passes: only the second pass, reading --stats-file\n"
    "  --frame-log FILE     one CSV line per frame: pass,frame,bytes,key,alpha_bytes,alpha_key,\n"
    "                       q, mode_bytes (modes and vectors coded alone), target_bits,\n"
    "                       golden (the frame refreshed the golden frame), inter_error,\n"
    "                       intra_error, buffer_bits, m0..m9 (macroblocks per mode)\n"
    "Prints one JSON line.  Exit codes: 0 ok, 2 bad usage or input (a refused option, clip,\n"
    "frame rate or statistics file), 1 encode or output failure.  A failed run leaves an\n"
    "earlier OUT.flv or frame log as it was: both are written under temporary names and\n"
    "put in place at the end; a device or FIFO is written as it is.\n";

// Integer fields of the encoder record that --set may change.
struct ConfigField {
  // Matched whole and with case against the text before the '=' of --set.
  const char* name;
  // A pointer to member, so an entry is tied to no particular record. It can only name int32_t
  // members, which is why --set takes 32-bit values.
  int32_t VP6EncoderConfig::*field;
};
// An entry here is all a field needs to be both settable and listed, and the table order is the
// printed order. A field without an entry, such as pass_mode, is refused by --set as unknown.
const ConfigField kConfigFields[] = {
    {"target_kbps", &VP6EncoderConfig::target_kbps},
    {"frame_rate", &VP6EncoderConfig::frame_rate},
    {"key_frame_frequency", &VP6EncoderConfig::key_frame_frequency},
    {"key_frame_max_kbit", &VP6EncoderConfig::key_frame_max_kbit},
    {"quality", &VP6EncoderConfig::quality},
    {"allow_rate_reduction", &VP6EncoderConfig::allow_rate_reduction},
    {"speed_level", &VP6EncoderConfig::speed_level},
    {"auto_key_frames", &VP6EncoderConfig::auto_key_frames},
    {"key_frame_threshold", &VP6EncoderConfig::key_frame_threshold},
    {"min_key_distance", &VP6EncoderConfig::min_key_distance},
    {"max_key_distance", &VP6EncoderConfig::max_key_distance},
    {"prefilter_level", &VP6EncoderConfig::prefilter_level},
    {"resampling_auto", &VP6EncoderConfig::resampling_auto},
    {"fixed_quantiser", &VP6EncoderConfig::fixed_quantiser},
    {"buffer_initial_s", &VP6EncoderConfig::buffer_initial_s},
    {"buffer_optimal_s", &VP6EncoderConfig::buffer_optimal_s},
    {"buffer_drop_pct", &VP6EncoderConfig::buffer_drop_pct},
    {"buffer_resize_down_pct", &VP6EncoderConfig::buffer_resize_down_pct},
    {"buffer_resize_up_pct", &VP6EncoderConfig::buffer_resize_up_pct},
    {"mode_decision_level", &VP6EncoderConfig::mode_decision_level},
    {"fixed_scan_order", &VP6EncoderConfig::fixed_scan_order},
    {"profile", &VP6EncoderConfig::profile},
    {"disable_golden_boost", &VP6EncoderConfig::disable_golden_boost},
    {"max_q_offset", &VP6EncoderConfig::max_q_offset},
    {"undershoot_pct", &VP6EncoderConfig::undershoot_pct},
    {"peak_rate_pct", &VP6EncoderConfig::peak_rate_pct},
    {"buffer_max_s", &VP6EncoderConfig::buffer_max_s},
    {"two_pass_vbr", &VP6EncoderConfig::two_pass_vbr},
    {"variability_pct", &VP6EncoderConfig::variability_pct},
    {"max_rate_pct", &VP6EncoderConfig::max_rate_pct},
    {"min_rate_pct", &VP6EncoderConfig::min_rate_pct},
    {"mode", &VP6EncoderConfig::mode},
    {"constrained_buffer", &VP6EncoderConfig::constrained_buffer},
    {"sensitivity_index", &VP6EncoderConfig::sensitivity_index},
};

// Accepts an optional minus followed by decimal digits and nothing else, so "+5", " 5", "5k", "-"
// and "" all fail. Both lo and hi are inclusive. *value is written only on success, so a default
// already in it survives a refused number.
bool ParseInt(const char* text, int64_t lo, int64_t hi, int64_t* value) {
  if (!text || !*text) return false;
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (!*p) return false;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Tested after each digit, so v is at most 2^40 when the next digit multiplies it by ten,
    // which stays far inside int64_t. An overlong number stops here instead of overflowing. The
    // bound lies above the largest hi used in this file, 2^31 for --frames.
    if (v > int64_t(1) << 40) return false;
  }
  // The magnitude is gathered in 64 bits first, so -2147483648 is accepted for --set although
  // 2147483648 does not fit in int32_t.
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

}  // namespace

// *listFields is only ever set to true here and is read after the walk, so the caller must pass it
// in as false. Options are stored as they are met, so after a failure *o may be partly filled.
// Repeating an option replaces its earlier value, except that overrides pile up.
int ParseOptions(int argc, const char* const* argv, Options* o, Messages& m, bool* listFields) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // read it again as an option. In "--kbps --vbr" the value is "--vbr", which ParseInt then
    // refuses.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    // A missing value, a malformed number and one out of range all give false, so one message per
    // option covers the three cases.
    auto number = [&](int64_t lo, int64_t hi, int64_t* out) -> bool {
      const char* v = nullptr;
      return value(&v) && ParseInt(v, lo, hi, out);
    };
    int64_t n = 0;
    const char* text = nullptr;
    if (a == "--kbps") {
      // kbps and maxFrames are int64_t and can be written directly. The int32_t options go through
      // n, and their ranges keep the narrowing cast exact.
      if (!number(1, 100000, &o->kbps)) return m.Fail(kRdBadInput, "--kbps needs a number from 1 to 100000");
    } else if (a == "--passes") {
      if (!number(1, 2, &n)) return m.Fail(kRdBadInput, "--passes needs 1 or 2");
      o->passes = int32_t(n);
    } else if (a == "--alpha") {
      if (!value(&text)) return m.Fail(kRdBadInput, "--alpha needs a file");
      o->alphaY4M = text;
    } else if (a == "--alpha-bgra") {
      if (!value(&text)) return m.Fail(kRdBadInput, "--alpha-bgra needs a file");
      o->alphaBGRA = text;
    } else if (a == "--quality") {
      if (!number(1, 3, &n)) return m.Fail(kRdBadInput, "--quality needs 1 (speed), 2 (good) or 3 (best)");
      o->quality = int32_t(n);
    } else if (a == "--key-distance") {
      if (!number(0, 9999, &n)) return m.Fail(kRdBadInput, "--key-distance needs 0 (automatic) to 9999");
      o->keyDistance = int32_t(n);
    } else if (a == "--vbr") {
      o->vbr = true;
    } else if (a == "--undershoot") {
      if (!number(0, 100, &n)) return m.Fail(kRdBadInput, "--undershoot needs 0 to 100");
      o->undershoot = int32_t(n);
    } else if (a == "--variability") {
      if (!number(0, 100, &n)) return m.Fail(kRdBadInput, "--variability needs 0 to 100");
      o->variability = int32_t(n);
    } else if (a == "--max-rate-pct") {
      if (!number(100, 400, &n)) return m.Fail(kRdBadInput, "--max-rate-pct needs 100 to 400");
      o->maxRatePct = int32_t(n);
    } else if (a == "--min-rate-pct") {
      if (!number(25, 100, &n)) return m.Fail(kRdBadInput, "--min-rate-pct needs 25 to 100");
      o->minRatePct = int32_t(n);
    } else if (a == "--simple-profile") {
      o->simpleProfile = true;
    } else if (a == "--fixed-q") {
      if (!number(0, 63, &n)) return m.Fail(kRdBadInput, "--fixed-q needs a quantiser index from 0 to 63");
      o->fixedQ = int32_t(n);
    } else if (a == "--speed-level") {
      if (!number(0, 2, &n)) return m.Fail(kRdBadInput, "--speed-level needs 0 to 2");
      // Shares the list with --set, so "--speed-level 1 --set speed_level=2" leaves two entries
      // for one field, in command-line order.
      o->overrides.push_back({&VP6EncoderConfig::speed_level, int32_t(n)});
    } else if (a == "--set") {
      if (!value(&text)) return m.Fail(kRdBadInput, "--set needs FIELD=VALUE (--set list names them)");
      const std::string s = text;
      // The list request does not end the walk, so a bad option further along still fails the
      // call.
      if (s == "list") {
        *listFields = true;
        continue;
      }
      const size_t eq = s.find('=');
      const ConfigField* f = nullptr;
      // The whole name has to match, so "mode=1" does not pick mode_decision_level. Without an '='
      // no entry can match, and f stays null.
      for (const ConfigField& c : kConfigFields)
        if (eq != std::string::npos && s.compare(0, eq, c.name) == 0 && std::strlen(c.name) == eq) f = &c;
      if (!f) return m.Fail(kRdBadInput, "--set: unknown field in \"%s\" (--set list names them)", text);
      // For "quality=3" eq is 7 and the number starts at index 8. Only the first '=' splits the
      // text, so "quality=3=4" leaves "3=4", which is refused, as is an empty value.
      if (!ParseInt(s.c_str() + eq + 1, INT32_MIN, INT32_MAX, &n))
        return m.Fail(kRdBadInput, "--set: \"%s\" needs a 32-bit integer value", text);
      o->overrides.push_back({f->field, int32_t(n)});
    } else if (a == "--frames") {
      if (!number(1, int64_t(1) << 31, &o->maxFrames)) return m.Fail(kRdBadInput, "--frames needs a positive number");
    } else if (a == "--picture-size") {
      o->pictureSize = true;
    } else if (a == "--stats-dir") {
      if (!value(&text) || !*text) return m.Fail(kRdBadInput, "--stats-dir needs a folder");
      o->statsDir = text;
    } else if (a == "--keep-stats") {
      o->keepStats = true;
    } else if (a == "--stats-file") {
      // An empty path is refused because the checks after the loop read an empty statsFile as the
      // option not being given.
      if (!value(&text) || !*text) return m.Fail(kRdBadInput, "--stats-file needs a path");
      o->statsFile = text;
    } else if (a == "--second-pass-only") {
      o->secondPassOnly = true;
    } else if (a == "--frame-log") {
      if (!value(&text) || !*text) return m.Fail(kRdBadInput, "--frame-log needs a file");
      o->frameLog = text;
    } else if (a == "-h" || a == "--help") {
      // Help uses the message stream and the exit code of a usage error, and it ends parsing at
      // once, even after --set list.
      std::fputs(kUsage, m.Stream());
      return kRdBadInput;
    } else if (a.size() > 1 && a[0] == '-') {
      return m.Fail(kRdBadInput, "unknown option %s (see --help)", a.c_str());
    } else {
      // A lone "-" also lands here, since the option test above wants more than one character.
      positional.push_back(a);
    }
  }
  // Has to come before the checks below, so that --set list works without file names or --kbps.
  if (*listFields) return kRdOk;
  if (positional.size() != 2) {
    std::fputs(kUsage, m.Stream());
    return kRdBadInput;
  }
  o->input = positional[0];
  o->output = positional[1];
  // Options starts kbps at -1 and the parser accepts only 1 and up, so a negative value means the
  // option never appeared.
  if (o->kbps < 0) return m.Fail(kRdBadInput, "--kbps is required");
  if ((!o->statsFile.empty() || o->secondPassOnly) && o->passes != 2)
    return m.Fail(kRdBadInput, "--stats-file and --second-pass-only need --passes 2");
  if (o->secondPassOnly && o->statsFile.empty()) return m.Fail(kRdBadInput, "--second-pass-only needs --stats-file");
  if (!o->alphaY4M.empty() && !o->alphaBGRA.empty())
    return m.Fail(kRdBadInput, "--alpha and --alpha-bgra exclude each other");
  return kRdOk;
}

void PrintConfigFields(std::FILE* out) {
  for (const ConfigField& f : kConfigFields) std::fprintf(out, "%s\n", f.name);
}

}  // namespace briskbench
