/*
 * Turns the argument list into a filled EncodeOptions, a request for help or the version, or a
 * one-line error. ParseEncodeOptions walks the arguments once from left to right, with small text
 * parsers that check numbers, sizes and rates before they reach the options. Only after that does
 * it judge the options as a whole: it settles the kind of input, then the container, then the
 * codec that follows from the container, and last refuses combinations that cannot work. No file
 * is opened here, and limits that depend on the selected codec are left to
 * PluginSink::CheckLimits.
 */
#include "host/encode/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "flvcore/video_stream.h"

#ifndef BRISK_VERSION
// The build may define the version; this value fills in when it does not, so EncodeVersion has
// text either way.
#define BRISK_VERSION "0.0.0"
#endif

namespace brisk_encode {

namespace {

// The ranges and defaults quoted here are plain text, not derived from the checks. A changed limit
// in ParseEncodeOptions, a changed default in EncodeOptions or a changed kExit constant has to be
// edited here too.
constexpr char kUsage[] =
    "usage: brisk-encode [options] [INPUT] -o OUTPUT\n"
    "Encodes INPUT through the Brisk writer plug-in as a host does: INPUT is a Y4M file, '-' for\n"
    "Y4M on standard input (ffmpeg -i in.mp4 -f yuv4mpegpipe - | brisk-encode - -o out.flv),\n"
    "'pattern' (the default) for a moving test pattern with a tone, or raw BGRA with --bgra.\n"
    "The container follows OUTPUT's extension (.flv, .f4v) or --format; OUTPUT '-' is standard\n"
    "output (FLV only).\n"
    "\n"
    "Input\n"
    "  --audio FILE.wav      sound: PCM 8/16/24/32-bit or float, mono or stereo; MP3 takes 8000\n"
    "                        to 192000 Hz, AAC the rates of its encoder (7350 to 96000 Hz)\n"
    "  --no-audio            no sound (the pattern has a tone otherwise)\n"
    "  --bgra WxH            INPUT is raw BGRA frames of W x H (byte 3 the alpha); needs --fps\n"
    "  --fps RATE            frames per second of --bgra input or the pattern (default 30):\n"
    "                        N, N.N or N/D\n"
    "  --duration SECONDS    the pattern's length (default 10); for other inputs at most this much\n"
    "Output\n"
    "  -o, --output OUTPUT   the file to write (required); an earlier file of that name stays\n"
    "                        as it was unless the encode succeeds\n"
    "  --format flv|f4v      the container when OUTPUT's extension does not say\n"
    "Video\n"
    "  --video vp6|h264      the video codec (default vp6 for FLV, h264 for F4V)\n"
    "  --kbps N              video bit rate in kbit/s: VP6 5 to 10000, H.264 100 to 20000\n"
    "                        (default 400)\n"
    "  --vbr                 variable bit rate (default: constant)\n"
    "  --passes 1|2          one pass (default) or two passes (VP6; not from a pipe)\n"
    "  --quality N           1 speed, 2 good (default), 3 best (or the words)\n"
    "  --keyint N            frames between key frames, 1 to 9999 (default: automatic)\n"
    "  --alpha               VP6 with alpha, from --bgra input (or the pattern's own alpha)\n"
    "  --bframes             H.264: B-frames between reference pictures (default: none)\n"
    "  --simple-profile      the VP6 simple profile (faster decoding)\n"
    "  --undershoot P        undershoot in per cent of the rate, 0 to 100 (default 90)\n"
    "  --min-rate-pct P      two passes: minimum bit rate, 25 to 100 per cent (default 80)\n"
    "  --max-rate-pct P      two passes: maximum bit rate, 100 to 400 per cent (default 120)\n"
    "  --variability P       two passes: bit-rate variability, 0 to 100 (default 80)\n"
    "  --frame-rate RATE     output frame rate: same (default), 1, 5, 8, 10, 12, 12.5, 15, 24,\n"
    "                        25, 29.97, 30 or N/D (frames are dropped or repeated to match)\n"
    "  --size WxH            output frame size, 32 to 1920 x 32 to 1080 (default: the source's)\n"
    "  --keep-aspect         with --size: keep the source's aspect ratio within W x H\n"
    "Audio\n"
    "  --audio-kbps N        sound bit rate: MP3 16, 32, 48, 64, 80, 96 (default), 128, 160, 192,\n"
    "                        256; AAC 64, 96, 128, 160, 192, 256, 320\n"
    "  --mono | --stereo     output channels (default stereo)\n"
    "Cue points and presets\n"
    "  --marker TIME:NAME    a navigation cue point (a key frame) at TIME seconds; repeatable\n"
    "  --event TIME:NAME     an event cue point at TIME seconds; repeatable\n"
    "  --cues FILE.xml       cue points from a cue-point XML file\n"
    "  --preset FILE.xml     settings from a preset XML file (options given here take precedence)\n"
    "Tool\n"
    "  -q, --quiet           no progress bar (it shows only when standard error is a terminal)\n"
    "  --check               read and convert every input, encode and write nothing\n"
    "  --plugin PATH         the writer plug-in (default: the build tree's libBriskWriter.so)\n"
    "  -h, --help            this text\n"
    "  --version             the version\n"
    "\n"
    "Exit codes: 0 done; 64 bad usage; 66 an input cannot be read or is malformed; 69 the\n"
    "plug-in cannot be loaded; 70 the plug-in refused or failed the encode; 73 the output cannot\n"
    "be written (refused, a full disk, ...); 130 cancelled (Ctrl-C).  A failed or cancelled run\n"
    "leaves no output file and removes the plug-in's two-pass statistics files.\n";

// A whole number from lo to hi, nothing else.
bool ParseInteger(const std::string& text, int64_t lo, int64_t hi, int64_t* value) {
  // At most 18 characters keep the sum below from overflowing: eighteen nines stay under 10^18,
  // while int64_t reaches about 9.2 x 10^18. Longer text is refused even when it is only leading
  // zeros.
  if (text.empty() || text.size() > 18) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  // A lone minus sign has no digits.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    // Spaces, a plus sign and a decimal point are refused here, and so is trailing text: "2x"
    // fails at the x.
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  // Both bounds are inclusive. The result is written only once the range holds, so after a failure
  // the caller's variable keeps what it had.
  if (v < lo || v > hi) return false;
  *value = v;
  return true;
}

// A decimal number (digits with at most one point, optional sign).
bool ParseDecimal(const std::string& text, double lo, double hi, double* value) {
  // The characters are checked before strtod sees them, because strtod alone would also take
  // "inf", "nan", "1e5", "0x10" and a number followed by other text.
  if (text.empty() || text.size() > 32) return false;
  bool digits = false, point = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9')
      digits = true;
    else if (c == '.' && !point)
      point = true;
    else if (!(c == '-' && i == 0))
      return false;
  }
  // Refuses ".", "-" and "-.", which pass the character check without a digit; ".5" and "5." go
  // through.
  if (!digits) return false;
  const double v = std::strtod(text.c_str(), nullptr);
  // A caller that wants to exclude a bound, as --duration does with 0, has to test that itself.
  if (!std::isfinite(v) || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// A frame rate: N, N.N (up to three decimals, exact as a ratio) or N/D.
bool ParseRate(const std::string& text, int64_t* num, int64_t* den) {
  // A colon separates a ratio as well as a slash, so 30000:1001 reads like 30000/1001.
  const size_t slash = text.find_first_of("/:");
  int64_t n = 0, d = 1;
  if (slash != std::string::npos) {
    // Both parts start at 1, so the denominator cannot be zero in the division below.
    if (!ParseInteger(text.substr(0, slash), 1, INT32_MAX, &n) ||
        !ParseInteger(text.substr(slash + 1), 1, INT32_MAX, &d))
      return false;
  } else {
    // Without a point, find gives npos and substr then takes the whole text, with an empty
    // fraction. "12." has an empty fraction too and reads as 12, while ".5" fails because its
    // whole part is empty; "0.5" is taken.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (fraction.size() > 3) return false;
    int64_t w = 0, f = 0;
    if (!ParseInteger(whole, 0, 1000000, &w) || (!fraction.empty() && !ParseInteger(fraction, 0, 999, &f)))
      return false;
    d = 1;
    // The denominator follows the number of digits, not the fraction's value, so leading zeros
    // count: "12.5" gives d = 10 and n = 125, "12.05" gives d = 100 and n = 1205, and "23.976"
    // gives 23976/1000. The ratio is not reduced.
    for (size_t i = 0; i < fraction.size(); ++i) d *= 10;
    n = w * d + f;
    // Zero in its various spellings, such as "0" or "0.000", ends here.
    if (n < 1) return false;
  }
  // The rates the FLV core takes, up to the 1000 frames per second the
  // encoder codes.
  const double fps = double(n) / double(d);
  // The core is asked with the rate scaled by 65536, so 30 frames per second go in as 1966080. The
  // ratio reaches the caller only when both tests hold.
  if (!FLVCore::IsKnownSourceRate(fps * 65536.0) || fps > 1000.0) return false;
  *num = n;
  *den = d;
  return true;
}

// Reads "WxH" with a lower-case x, each side within its own inclusive range. Both numbers are
// parsed before either output is written, so a bad height leaves the width alone too. "640x480x2"
// fails, since its second number would be "480x2".
bool ParseSize(const std::string& text, int64_t minW, int64_t maxW, int64_t minH, int64_t maxH, int32_t* w,
               int32_t* h) {
  const size_t x = text.find('x');
  int64_t a = 0, b = 0;
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), minW, maxW, &a) ||
      !ParseInteger(text.substr(x + 1), minH, maxH, &b))
    return false;
  *w = int32_t(a);
  *h = int32_t(b);
  return true;
}

// Compares the end of s without regard to case, but lowers only s: tail must be given in lower
// case. "CLIP.FLV" ends with ".flv".
bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  // tolower is defined only for unsigned char values and EOF, so a byte above 127 in a UTF-8 name
  // has to be cast first.
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// Marker times up to the last an FLV timestamp carries.
constexpr double kMaxSeconds = 2147483.0;

}  // namespace

const char* EncodeUsage() { return kUsage; }

std::string EncodeVersion() { return std::string("brisk-encode ") + BRISK_VERSION; }

// Resets *o first, so nothing from an earlier call survives, and stops at the first argument that
// fails. Because the walk goes from left to right, --help wins over errors that come after it but
// not over those before it. On any outcome but kRun *o is only partly settled and must not be used
// for an encode. When an option is repeated the last value counts, except for markers, which add
// up.
ParseOutcome ParseEncodeOptions(const std::vector<std::string>& args, EncodeOptions* o, std::string* error) {
  *o = EncodeOptions();
  auto fail = [&](const std::string& why) {
    *error = why;
    return ParseOutcome::kError;
  };
  // Arguments that are no option are gathered here and judged after the loop, so INPUT may stand
  // before, between or after the options.
  std::vector<std::string> positional;
  // The checks after the loop need to know that an option was given, whatever its value: --stereo,
  // for one, leaves mono at its default.
  bool fpsGiven = false, bgraGiven = false, audioChannelsGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], inlineValue;
    bool hasInline = false;
    if (a.rfind("--", 0) == 0) {
      // Splits "--kbps=800" at the first '=' into the name and the value, so the value may hold
      // further '=' signs. Short options are not split: "-o=x" is looked up as it stands and is
      // unknown.
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInline = true;
      }
    }
    // The option's value: after '=' or the next argument.
    std::string v;
    // A file's name that starts with '-' (other than '-' itself) is taken
    // for the next option forgotten after this one.
    auto value = [&](const char* what, bool file = false) -> bool {
      // Sets v, and moves i past the next argument when the value stands there, so the loop does
      // not read it again as an option. An inline value may be empty; branches that cannot use an
      // empty value test for it or let their parser refuse it.
      if (hasInline) {
        v = inlineValue;
      } else if (i + 1 >= args.size()) {
        *error = a + " needs " + what;
        return false;
      } else {
        v = args[++i];
      }
      // A single "-" passes, as it names a standard stream. "-o --vbr" is reported as a missing
      // file instead of writing to one called "--vbr".
      if (file && v.size() > 1 && v[0] == '-') {
        *error = a + " needs " + what + " (\"" + v + "\" is an option; write ./" + v + " for a file of that name)";
        return false;
      }
      return true;
    };
    auto flag = [&]() -> bool {
      // Without this test "--vbr=0" would turn the setting on.
      if (hasInline) {
        *error = a + " takes no value";
        return false;
      }
      return true;
    };
    int64_t n = 0;
    double d = 0;
    // Stored without the value, which is the form Given() is asked with. Only long spellings are
    // recorded, so -o and -q leave no entry.
    if (a.rfind("--", 0) == 0) o->given.insert(a);
    if (a == "-h" || a == "--help") return ParseOutcome::kHelp;
    if (a == "--version") return ParseOutcome::kVersion;
    if (a == "-o" || a == "--output") {
      if (!value("a file", true)) return ParseOutcome::kError;
      if (v.empty()) return fail(a + " needs a file");
      o->outputPath = v;
    } else if (a == "-q" || a == "--quiet") {
      if (!flag()) return ParseOutcome::kError;
      o->quiet = true;
    } else if (a == "--check") {
      if (!flag()) return ParseOutcome::kError;
      o->check = true;
    } else if (a == "--plugin") {
      if (!value("a path", true)) return ParseOutcome::kError;
      o->pluginPath = v;
    } else if (a == "--audio") {
      if (!value("a WAV file", true)) return ParseOutcome::kError;
      if (v.empty()) return fail("--audio needs a WAV file");
      o->audioPath = v;
    } else if (a == "--no-audio") {
      if (!flag()) return ParseOutcome::kError;
      o->noAudio = true;
    } else if (a == "--bgra") {
      if (!value("WxH")) return ParseOutcome::kError;
      if (!ParseSize(v, 1, 16384, 1, 16384, &o->bgraWidth, &o->bgraHeight))
        return fail("--bgra needs the frame size as WxH, 1 to 16384 each (\"" + v + "\")");
      bgraGiven = true;
    } else if (a == "--fps") {
      if (!value("a frame rate")) return ParseOutcome::kError;
      if (!ParseRate(v, &o->fpsNum, &o->fpsDen))
        return fail("--fps needs a frame rate above 1/65536 and at most 1000 frames per second: N, N.N or N/D (\"" + v +
                    "\")");
      fpsGiven = true;
    } else if (a == "--duration") {
      if (!value("seconds")) return ParseOutcome::kError;
      // ParseDecimal would let 0 through, so it is refused apart. The field's default of -1 can
      // then still mean that no duration was given. The upper limit is the whole seconds in 2^31 -
      // 1 milliseconds.
      if (!ParseDecimal(v, 0, kMaxSeconds, &d) || d <= 0)
        return fail("--duration needs a number of seconds above 0 and at most 2147483 (\"" + v + "\")");
      o->duration = d;
    } else if (a == "--format") {
      if (!value("flv or f4v")) return ParseOutcome::kError;
      if (v == "flv")
        o->container = Container::kFLV;
      else if (v == "f4v")
        o->container = Container::kF4V;
      else
        return fail("--format needs flv or f4v (\"" + v + "\")");
      // Keeps the extension from deciding later: "--format flv -o clip.f4v" writes FLV.
      o->containerGiven = true;
    } else if (a == "--video") {
      if (!value("vp6 or h264")) return ParseOutcome::kError;
      if (v == "vp6")
        o->video = VideoCodec::kVP6;
      else if (v == "h264")
        o->video = VideoCodec::kH264;
      else
        return fail("--video needs vp6 or h264 (\"" + v + "\")");
      o->videoGiven = true;
    } else if (a == "--kbps") {
      if (!value("a bit rate")) return ParseOutcome::kError;
      // Decimals are allowed, such as 62.5. A rate that passes here, for example 15000, can still
      // be refused by PluginSink::CheckLimits once the range of the selected codec is known.
      if (!ParseDecimal(v, 5, 20000, &d))
        return fail("--kbps needs a video bit rate from 5 to 20000 kbit/s (\"" + v + "\")");
      o->kbps = d;
    } else if (a == "--vbr") {
      if (!flag()) return ParseOutcome::kError;
      o->vbr = true;
    } else if (a == "--cbr") {
      if (!flag()) return ParseOutcome::kError;
      // Undoes an earlier --vbr. It matters with a preset as well: being in the given set, --cbr
      // makes ApplySettings write a constant bit rate over the preset's choice, even though vbr
      // was false already.
      o->vbr = false;
    } else if (a == "--passes") {
      if (!value("1 or 2")) return ParseOutcome::kError;
      if (!ParseInteger(v, 1, 2, &n)) return fail("--passes needs 1 or 2 (\"" + v + "\")");
      o->passes = int32_t(n);
    } else if (a == "--quality") {
      if (!value("1, 2 or 3")) return ParseOutcome::kError;
      if (v == "speed")
        n = 1;
      else if (v == "good")
        n = 2;
      else if (v == "best")
        n = 3;
      else if (!ParseInteger(v, 1, 3, &n))
        return fail("--quality needs 1 (speed), 2 (good) or 3 (best) (\"" + v + "\")");
      o->quality = int32_t(n);
    } else if (a == "--keyint") {
      if (!value("a number of frames")) return ParseOutcome::kError;
      // "auto" is stored as 0, a value that a typed number cannot reach since its range starts at
      // 1.
      if (v == "auto")
        n = 0;
      else if (!ParseInteger(v, 1, 9999, &n))
        return fail("--keyint needs a key-frame distance from 1 to 9999 frames, or auto (\"" + v + "\")");
      o->keyint = int32_t(n);
    } else if (a == "--alpha") {
      if (!flag()) return ParseOutcome::kError;
      o->alpha = true;
    } else if (a == "--bframes") {
      if (!flag()) return ParseOutcome::kError;
      o->bFrames = true;
    } else if (a == "--simple-profile") {
      if (!flag()) return ParseOutcome::kError;
      o->simpleProfile = true;
    } else if (a == "--undershoot" || a == "--min-rate-pct" || a == "--max-rate-pct" || a == "--variability") {
      if (!value("a per cent value")) return ParseOutcome::kError;
      // Four options share one path: the chosen row carries the range and the field to fill, and
      // the error message quotes the same range.
      struct Range {
        int32_t lo, hi;
        int32_t* field;
      };
      const Range r = a == "--undershoot"     ? Range{0, 100, &o->undershoot}
                      : a == "--min-rate-pct" ? Range{25, 100, &o->minRatePct}
                      : a == "--max-rate-pct" ? Range{100, 400, &o->maxRatePct}
                                              : Range{0, 100, &o->variability};
      if (!ParseInteger(v, r.lo, r.hi, &n))
        return fail(a + " needs a whole per cent value from " + std::to_string(r.lo) + " to " + std::to_string(r.hi) +
                    " (\"" + v + "\")");
      *r.field = int32_t(n);
    } else if (a == "--frame-rate") {
      if (!value("a frame rate")) return ParseOutcome::kError;
      // The names stand for exact ratios: "29.97" becomes 30000/1001, not the 2997/100 that
      // ParseRate would make of it.
      static const std::map<std::string, std::pair<int64_t, int64_t>> kRates = {
          {"1", {1, 1}},     {"5", {5, 1}},   {"8", {8, 1}},   {"10", {10, 1}}, {"12", {12, 1}},
          {"12.5", {25, 2}}, {"15", {15, 1}}, {"24", {24, 1}}, {"25", {25, 1}}, {"29.97", {30000, 1001}},
          {"30", {30, 1}}};
      if (v == "same") {
        // 0/0 stands for the source's rate, and setting it also cancels an earlier --frame-rate.
        o->outFpsNum = o->outFpsDen = 0;
      } else if (auto it = kRates.find(v); it != kRates.end()) {
        o->outFpsNum = it->second.first;
        o->outFpsDen = it->second.second;
      } else if (v.find('/') == std::string::npos || !ParseRate(v, &o->outFpsNum, &o->outFpsDen)) {
        // Only text with a slash gets as far as ParseRate, so "13.5" is refused while "27/2" is
        // taken.
        return fail("--frame-rate needs same, 1, 5, 8, 10, 12, 12.5, 15, 24, 25, 29.97, 30 or N/D (\"" + v + "\")");
      }
    } else if (a == "--size") {
      if (!value("WxH")) return ParseOutcome::kError;
      if (!ParseSize(v, 32, 1920, 32, 1080, &o->outWidth, &o->outHeight))
        return fail("--size needs WxH, 32 to 1920 by 32 to 1080 (\"" + v + "\")");
    } else if (a == "--keep-aspect") {
      if (!flag()) return ParseOutcome::kError;
      o->keepAspect = true;
    } else if (a == "--audio-kbps") {
      if (!value("a bit rate")) return ParseOutcome::kError;
      bool offered = false;
      // When the text is no number the loop is skipped, and offered stays false.
      if (ParseInteger(v, 1, 1000, &n))
        for (int32_t k : kAudioKbps) offered = offered || k == n;
      if (!offered)
        return fail("--audio-kbps needs one of 16, 32, 48, 64, 80, 96, 128, 160, 192, 256, 320 (\"" + v + "\")");
      o->audioKbps = int32_t(n);
    } else if (a == "--mono" || a == "--stereo") {
      if (!flag()) return ParseOutcome::kError;
      o->mono = a == "--mono";
      audioChannelsGiven = true;
    } else if (a == "--marker" || a == "--event") {
      if (!value("TIME:NAME")) return ParseOutcome::kError;
      // The first colon splits, so the name may hold colons: "1.5:Part 2:Intro" is 1.5 seconds and
      // "Part 2:Intro".
      const size_t colon = v.find(':');
      MarkerOption m;
      m.navigation = a == "--marker";
      if (colon == std::string::npos || !ParseDecimal(v.substr(0, colon), 0, kMaxSeconds, &m.seconds))
        return fail(a + " needs TIME:NAME, TIME in seconds from 0 to 2147483 (\"" + v + "\")");
      m.name = v.substr(colon + 1);
      // The limit counts bytes, so a UTF-8 name with accented letters reaches it with fewer than
      // 1024 characters.
      if (m.name.empty() || m.name.size() > 1024 || m.name.find('\0') != std::string::npos)
        return fail(a + " needs a name of 1 to 1024 bytes after the time (\"" + v + "\")");
      o->markers.push_back(m);
    } else if (a == "--cues" || a == "--preset") {
      if (!value("an XML file", true)) return ParseOutcome::kError;
      if (v.empty()) return fail(a + " needs an XML file");
      (a == "--cues" ? o->cuesPath : o->presetPath) = v;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not come here: it is taken as INPUT and stands for standard input.
      return fail("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }

  // The input.
  if (positional.size() > 1) return fail("more than one INPUT (\"" + positional[0] + "\", \"" + positional[1] + "\")");
  // The word is reserved for the built-in source; a file of that name has to be written as a path,
  // such as ./pattern.
  const std::string input = positional.empty() ? "pattern" : positional[0];
  if (bgraGiven) {
    // An absent INPUT has become "pattern" by now, so this also catches --bgra without an INPUT.
    if (input == "pattern") return fail("--bgra needs INPUT: a file of raw BGRA frames or '-'");
    o->input = InputKind::kBgra;
    if (!fpsGiven) return fail("--bgra needs --fps: raw frames carry no rate");
  } else if (input == "pattern") {
    o->input = InputKind::kPattern;
    if (!fpsGiven) o->fpsNum = 30, o->fpsDen = 1;
    // Only the pattern gets a length by default; for the other inputs -1 stays.
    if (o->duration < 0) o->duration = 10;
  } else {
    o->input = InputKind::kY4M;
    if (fpsGiven) return fail("--fps is for --bgra input and the pattern: a Y4M stream gives its own rate");
  }
  o->inputPath = input;
  if (o->noAudio && !o->audioPath.empty()) return fail("--audio and --no-audio exclude each other");
  if (audioChannelsGiven && o->noAudio) return fail("--mono and --stereo need sound");

  // The output and its container.
  if (o->outputPath.empty()) return fail("no output: give -o OUTPUT");
  // The container has to be settled before the line that picks a default codec, since that default
  // depends on it.
  if (!o->containerGiven) {
    if (EndsWith(o->outputPath, ".flv"))
      o->container = Container::kFLV;
    else if (EndsWith(o->outputPath, ".f4v"))
      o->container = Container::kF4V;
    else if (o->outputPath == "-")
      o->container = Container::kFLV;
    else
      return fail("cannot tell the container from \"" + o->outputPath + "\": name it .flv or .f4v, or give --format");
  }
  if (!o->videoGiven) o->video = o->container == Container::kF4V ? VideoCodec::kH264 : VideoCodec::kVP6;
  // The default for F4V is already H.264, so this fires only when vp6 was asked for by name.
  if (o->container == Container::kF4V && o->video != VideoCodec::kH264)
    return fail("F4V holds H.264 video: use --video h264 or write .flv");
  if (o->container == Container::kF4V && o->outputPath == "-")
    return fail("F4V cannot go to standard output: its sample tables are rewritten at the end");

  // Combinations.
  if (o->alpha && o->video != VideoCodec::kVP6) return fail("--alpha is VP6 with alpha: it needs --video vp6");
  if (o->alpha && o->input == InputKind::kY4M)
    return fail("--alpha needs input with an alpha channel: raw BGRA (--bgra WxH --fps N) or the pattern");
  if (o->bFrames && o->video != VideoCodec::kH264) return fail("--bframes is for H.264: it needs --video h264");
  if (o->passes == 2 && o->video != VideoCodec::kVP6)
    return fail("--passes 2 is for VP6: H.264 is coded in one pass here");
  if (o->passes == 2 && input == "-")
    return fail("--passes 2 reads the input twice: standard input cannot be read again");
  if (o->keepAspect && o->outWidth == 0) return fail("--keep-aspect needs --size WxH");
  // The pattern does not read standard input, so with it "--audio -" passes this check.
  if (o->input != InputKind::kPattern && input == "-" && o->audioPath == "-")
    return fail("the video and the sound cannot both come from standard input");
  return ParseOutcome::kRun;
}

}  // namespace brisk_encode
