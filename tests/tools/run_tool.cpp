#include "tests/tools/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace brisk_test {

ToolResult RunTool(const std::vector<std::string>& argv) {
  ToolResult r;
  if (argv.empty()) return r;
  int out[2], err[2];
  if (pipe(out) != 0) return r;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  if (rc == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t k = read(fds[i].fd, buf, sizeof(buf));
        if (k > 0) {
          sinks[i]->append(buf, size_t(k));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  } else {
    close(out[0]);
    close(err[0]);
  }
  return r;
}

bool ToolAvailable(const std::string& name) {
  return RunTool({name, "-version"}).exitCode >= 0 || RunTool({name, "--version"}).exitCode >= 0;
}

std::string FfprobeErrors(const std::string& path) {
  const ToolResult r = RunTool({"ffprobe", "-v", "error", path});
  if (r.exitCode != 0) return "ffprobe exit " + std::to_string(r.exitCode) + ": " + r.err;
  return r.err;
}

std::string FfmpegDecodeErrors(const std::string& path) {
  const ToolResult r =
      RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  if (r.exitCode != 0) return "ffmpeg exit " + std::to_string(r.exitCode) + ": " + r.err;
  return r.err;
}

std::string FlvmetaCheckErrors(const std::string& path) {
  const ToolResult r = RunTool({"flvmeta", "--check", "--level=error", path});
  // Exit 0: valid; 10: the file has errors (listed on standard output).
  if (r.exitCode != 0) return "flvmeta exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
  return std::string();
}

std::vector<float> DecodeAudioF32(const std::string& path, int* sampleRate, int* channels) {
  const ToolResult probe =
      RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
               "stream=sample_rate,channels", "-of", "default=noprint_wrappers=1", path});
  int rate = 0, ch = 0;
  for (size_t at = 0; at < probe.out.size();) {
    size_t end = probe.out.find('\n', at);
    if (end == std::string::npos) end = probe.out.size();
    const std::string line = probe.out.substr(at, end - at);
    if (line.rfind("sample_rate=", 0) == 0) rate = std::atoi(line.c_str() + 12);
    if (line.rfind("channels=", 0) == 0) ch = std::atoi(line.c_str() + 9);
    at = end + 1;
  }
  if (sampleRate) *sampleRate = rate;
  if (channels) *channels = ch;
  const ToolResult r = RunTool(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"});
  std::vector<float> samples;
  if (r.exitCode != 0 || rate == 0 || ch == 0) return samples;
  samples.resize(r.out.size() / 4);
  std::memcpy(samples.data(), r.out.data(), samples.size() * 4);
  return samples;
}

}  // namespace brisk_test
