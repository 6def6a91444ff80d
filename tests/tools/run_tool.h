// Runs an outside program (ffprobe, ffmpeg, flvmeta) and captures what it
// prints, so tests can read our files with tools we did not write.
#pragma once

#include <string>
#include <vector>

namespace brisk_test {

struct ToolResult {
  int exitCode = -1;  // -1 when the program could not be started or was killed
  std::string out;    // standard output
  std::string err;    // standard error
};

// argv[0] is looked up on PATH; no shell is involved.
ToolResult RunTool(const std::vector<std::string>& argv);

// How RunBounded starts a program.
struct RunLimits {
  double timeoutSeconds = 10;  // then the child is killed (SIGKILL) and timedOut set
  int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE of the child in bytes; -1 leaves it
  std::string stdinPath;       // what the child reads on standard input; empty: /dev/null
  std::string stdinText;       // or these bytes, through a pipe (when stdinPath is empty)
};

struct BoundedResult : ToolResult {
  bool timedOut = false;
  int signal = 0;  // the signal that ended the child, 0 when it exited
};

// Runs a program (argv[0] a path or a name on PATH) as a child within the
// limits, capturing both output streams.
BoundedResult RunBounded(const std::vector<std::string>& argv, const RunLimits& limits);
bool ToolAvailable(const std::string& name);

// The common checks.  Each returns the text the tool printed where it
// should have printed nothing (empty when the file passed).
std::string FfprobeErrors(const std::string& path);       // ffprobe -v error
std::string FfmpegDecodeErrors(const std::string& path);  // ffmpeg -v error -i f -f null -
std::string FlvmetaCheckErrors(const std::string& path);  // flvmeta --check --level=error

// Decodes the first audio stream to interleaved 32-bit floats at its own
// rate and channel count.  Empty on failure.
std::vector<float> DecodeAudioF32(const std::string& path, int* sampleRate, int* channels);

}  // namespace brisk_test
