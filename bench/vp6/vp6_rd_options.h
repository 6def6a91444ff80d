// brisk-vp6-rd's command line: the options, their parsing and the messages
// the tool prints.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vp6/encoder/vp6e.h"

namespace briskbench {

// A --set (or --speed-level) value for one field of the encoder record.
struct Override {
  int32_t VP6EncoderConfig::*field;
  int32_t value;
};

// The command line as the run takes it.
struct Options {
  std::string input, output;
  int64_t kbps = -1;
  int32_t passes = 1;
  std::string alphaY4M, alphaBGRA;
  int32_t quality = 2;
  int32_t keyDistance = 0;
  bool vbr = false;
  int32_t undershoot = 90;
  int32_t variability = 80;
  int32_t maxRatePct = 120;
  int32_t minRatePct = 80;
  bool simpleProfile = false;
  int32_t fixedQ = -1;
  std::vector<Override> overrides;
  int64_t maxFrames = -1;
  bool pictureSize = false;
  std::string statsDir;
  bool keepStats = false;
  std::string statsFile;
  bool secondPassOnly = false;
  std::string frameLog;
};

class Messages {
 public:
  explicit Messages(std::FILE* err) : err_(err) {}
  int Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    std::va_list args;
    va_start(args, format);
    Print("", format, args);
    va_end(args);
    return code;
  }
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::va_list args;
    va_start(args, format);
    Print("note: ", format, args);
    va_end(args);
  }
  std::FILE* Stream() const { return err_; }

 private:
  void Print(const char* kind, const char* format, std::va_list args) __attribute__((format(printf, 3, 0))) {
    std::fprintf(err_, "brisk-vp6-rd: %s", kind);
    std::vfprintf(err_, format, args);
    std::fputc('\n', err_);
  }

  std::FILE* err_;
};

// 0 ok; a usage failure prints its message and returns kRdBadInput.  With
// --set list, *listFields is set and nothing else is required.
int ParseOptions(int argc, const char* const* argv, Options* o, Messages& m, bool* listFields);

// The names --set takes, one a line.
void PrintConfigFields(std::FILE* out);

}  // namespace briskbench
