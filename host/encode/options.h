// brisk-encode's command line: `brisk-encode [options] [INPUT] -o OUTPUT`.
// Every option is parsed and range-checked here, with a message that names
// the option and what it takes, so that scripts can rely on the tool.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/encode/preset_shape.h"

namespace brisk_encode {

// Exit codes (sysexits.h numbers, so scripts can tell the cases apart).
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;        // a bad option or combination
inline constexpr int kExitInput = 66;        // an input that cannot be read or is malformed
inline constexpr int kExitUnavailable = 69;  // the plug-in cannot be loaded
inline constexpr int kExitEncode = 70;       // the plug-in refused or failed the encode
inline constexpr int kExitOutput = 73;       // the output cannot be written (refused, full disk, ...)
inline constexpr int kExitCancelled = 130;   // Ctrl-C (or SIGTERM)

enum class InputKind { kPattern, kY4M, kBgra };
enum class Container { kFLV, kF4V };
enum class VideoCodec { kVP6, kH264 };

// A timeline marker to pass to the writer.
struct MarkerOption {
  double seconds = 0;
  std::string name;
  bool navigation = true;  // navigation cue point (a key frame), else an event cue point
};

struct EncodeOptions {
  // Input: the built-in pattern, a Y4M file or pipe ("-"), or raw BGRA.
  InputKind input = InputKind::kPattern;
  std::string inputPath;
  int32_t bgraWidth = 0, bgraHeight = 0;
  int64_t fpsNum = 0, fpsDen = 0;  // --fps: BGRA input and the pattern (default 30)
  double duration = -1;            // seconds; the pattern's length (default 10), else at most this much
  std::string audioPath;           // WAV
  bool noAudio = false;

  // Output.
  std::string outputPath;
  Container container = Container::kFLV;
  bool containerGiven = false;  // --format

  // Video settings (the video codec's host properties).
  VideoCodec video = VideoCodec::kVP6;
  bool videoGiven = false;
  double kbps = 400;  // 5 to 20000 (the codec of the run narrows it)
  bool vbr = false;   // bit-rate type: CBR (default) or VBR
  int32_t passes = 1;
  int32_t quality = 2;  // 1 speed, 2 good, 3 best
  int32_t keyint = 0;   // frames between key frames, 1 to 9999; 0 automatic
  bool alpha = false;
  bool bFrames = false;  // H.264: B-frames between reference pictures
  bool simpleProfile = false;
  int32_t undershoot = 90;               // per cent, 0 to 100
  int32_t minRatePct = 80;               // two passes: 25 to 100
  int32_t maxRatePct = 120;              // two passes: 100 to 400
  int32_t variability = 80;              // two passes: 0 to 100
  int64_t outFpsNum = 0, outFpsDen = 0;  // --frame-rate; 0: same as the source
  int32_t outWidth = 0, outHeight = 0;   // --size; 0: the source's
  bool keepAspect = false;

  // Audio settings (the audio codec's host properties).
  int32_t audioKbps = 96;  // one of kAudioKbps that the audio codec offers
  bool mono = false;

  // Presets, cue points and markers.
  std::string presetPath, cuesPath;
  PresetShape shape;  // the preset's Resize, Crop and Trim (read before the encode)
  std::vector<MarkerOption> markers;

  // The long options given on the command line ("--kbps", ...): over a
  // preset, only these change the settings.
  std::set<std::string> given;
  bool Given(const char* option) const { return given.count(option) != 0; }

  // The tool.
  bool quiet = false;
  bool check = false;  // read and convert every input, encode nothing, write nothing
  std::string pluginPath;
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

// Parses argv[1..] into *options; on kError *error says why (one line).
ParseOutcome ParseEncodeOptions(const std::vector<std::string>& args, EncodeOptions* options, std::string* error);

// The --help text (exit codes included) and the --version line.
const char* EncodeUsage();
std::string EncodeVersion();

// The audio bit rates the audio codecs offer, kbit/s (MP3 16 to 256, the
// host's AAC 64 to 320); the codec of the run refuses the others it lacks.
inline constexpr int32_t kAudioKbps[] = {16, 32, 48, 64, 80, 96, 128, 160, 192, 256, 320};

}  // namespace brisk_encode
