// brisk-encode: drives the Brisk plug-in as a host would.  The encode road
// (push writer, FLV engine, VP6) has not landed, so for now the tool loads
// the plug-in, asks it for a push writer, prints what the plug-in reported,
// and says plainly that it cannot encode yet.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/plugin.h"
#include "host/services.h"
#include "shell/result_codes.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitNoPlugin = 69;
constexpr int kExitNotYet = 2;

void Usage(std::FILE* out) {
  std::fputs(
      "usage: brisk-encode [--plugin PATH] [-o OUTPUT] [INPUT]\n"
      "Encodes INPUT (Y4M video, '-' for standard input) or a built-in test\n"
      "pattern into OUTPUT through the Brisk writer plug-in.\n"
      "Encoding is not available in this build yet.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = host::DefaultPluginPath(argv[0]);
  std::string output = "brisk-default.flv";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "brisk-encode: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return kExitUsage;
    }
  }

  host::PluginLibrary plugin;
  if (!plugin.Load(pluginPath)) {
    std::fprintf(stderr, "brisk-encode: %s\n", plugin.Error().c_str());
    return kExitNoPlugin;
  }

  host::HostServicesManager services;
  services.errors.EchoTo(stderr);
  IVPushWriter* writer = nullptr;
  const VResult r = plugin.createPushWriter(&writer, &services);
  char text[96];
  if (writer) writer->Release();
  std::fprintf(stderr,
               "brisk-encode: the plug-in answered %s to the push-writer request.\n"
               "brisk-encode: encoding is not there yet; %s was not written.\n",
               DescribeResult(r, text, sizeof text), output.c_str());
  return kExitNotYet;
}
