// brisk-encode: encodes Y4M video (a file or a pipe), raw BGRA with alpha,
// or a built-in moving test pattern with a tone, and WAV sound, into FLV or
// F4V through the Brisk writer plug-in, driving it as a host does.  The
// command line, the inputs, the output's safety and the encode loop live in
// host/encode/; this file gives them the process: signals and the plug-in.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/encode/encode_job.h"
#include "host/encode/plugin_sink.h"

namespace {

std::atomic<bool> g_cancel{false};
pid_t g_mainThread = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Handle(void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
}

extern "C" void OnStop(int sig) {
  const int saved = errno;
  // Only the main thread reads the input and writes the output; a signal
  // that lands on an encoder's thread is passed on, so the main thread's
  // read or write is interrupted too.
  if (pid_t(syscall(SYS_gettid)) != g_mainThread) {
    syscall(SYS_tgkill, getpid(), g_mainThread, sig);
    errno = saved;
    return;
  }
  // The encode loop sees the flag at once (a blocked read or write returns
  // EINTR, as the handler is installed without SA_RESTART), ends the pass
  // through the writer (the statistics files go) and leaves no output; a
  // second signal ends the process at once.
  g_cancel.store(true);
  Handle(SIG_DFL, 0);
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  g_mainThread = pid_t(syscall(SYS_gettid));
  Handle(OnStop, 0);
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
