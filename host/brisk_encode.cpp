// brisk-encode: encodes Y4M video (a file or a pipe), raw BGRA with alpha,
// or a built-in moving test pattern with a tone, and WAV sound, into FLV or
// F4V through the Brisk writer plug-in, driving it as a host does.  The
// command line, the inputs, the output's safety and the encode loop live in
// host/encode/; this file gives them the process: signals and the plug-in.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/encode/encode_job.h"
#include "host/encode/plugin_sink.h"

namespace {

std::atomic<bool> g_cancel{false};

extern "C" void OnInterrupt(int) {
  // The encode loop sees the flag at its next frame, ends the pass through
  // the writer (the statistics files go) and leaves no output; a second
  // Ctrl-C ends the process at once.
  g_cancel.store(true);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // A file-size limit or a reader that went away is a write error the run
  // reports and cleans up after, not a signal that ends it half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string defaultPlugin = host::DefaultPluginPath(argv[0]);
  auto makeSink = [&](const brisk_encode::EncodeOptions& o, std::string* error,
                      int* exitCode) -> std::unique_ptr<brisk_encode::EncodeSink> {
    auto sink = std::make_unique<brisk_encode::PluginSink>(o.pluginPath.empty() ? defaultPlugin : o.pluginPath);
    if (!sink->Load(error)) {
      *exitCode = brisk_encode::kExitUnavailable;
      return nullptr;
    }
    return sink;
  };
  return brisk_encode::RunEncodeTool(args, stdout, stderr, makeSink, g_cancel);
}
