/*
 * Starts outside programs as child processes, gathers their two output streams through pipes and
 * turns the wait status into a result. Both runners take the same path: make the pipes, start the
 * child, close the parent's copies of the child's ends, read with poll until both streams end,
 * then reap the child with waitpid. RunBounded adds a deadline, a file size limit and input for
 * the child. The ffprobe, ffmpeg and flvmeta helpers go through RunTool and reduce its result to
 * an error text or samples.
 */
#include "tests/tools/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
  // While the parent holds a write end, read never reports end of file, and the loop below, whose
  // poll has no timeout, would not finish.
  close(out[1]);
  close(err[1]);
  if (rc == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    char buf[65536];
    // Both pipes are drained in one loop: a child blocked on a full error pipe would otherwise
    // hang together with a parent waiting on the output pipe.
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t k = read(fds[i].fd, buf, sizeof(buf));
        if (k > 0) {
          sinks[i]->append(buf, size_t(k));
        } else {
          close(fds[i].fd);
          // poll skips negative descriptors, so a finished stream can keep its slot.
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

BoundedResult RunBounded(const std::vector<std::string>& argv, const RunLimits& limits) {
  BoundedResult r;
  if (argv.empty()) return r;
  int out[2], err[2], in[2] = {-1, -1};
  // Close-on-exec drops the pipe ends in the child at execvp, while the copies dup2 makes on 0, 1
  // and 2 stay open. Were in[1] left open there, the child would hold its own input open and never
  // see its end.
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  const bool feed = limits.stdinPath.empty() && !limits.stdinText.empty();
  // A child that stops reading must not take the test down with SIGPIPE.
  if (feed) signal(SIGPIPE, SIG_IGN);
  if (feed && pipe2(in, O_CLOEXEC) != 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return r;
  }
  // Built before fork, since push_back allocates memory and that is not async-signal-safe.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.
    signal(SIGPIPE, SIG_DFL);
    // Ignored signals stay ignored across exec. With the default restored, a write past
    // RLIMIT_FSIZE ends a program that does not handle SIGXFSZ, and the result shows it in signal.
    signal(SIGXFSZ, SIG_DFL);
    if (limits.fileSizeLimit >= 0) {
      rlimit lim{rlim_t(limits.fileSizeLimit), rlim_t(limits.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    int stdinFd = feed ? in[0] : open(limits.stdinPath.empty() ? "/dev/null" : limits.stdinPath.c_str(), O_RDONLY);
    // Failures in the child come back as exit codes: 126 when the input cannot be opened, 127 when
    // execvp fails.
    if (stdinFd < 0) _exit(126);
    dup2(stdinFd, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (feed) close(in[0]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    if (feed) close(in[1]);
    return r;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.timeoutSeconds));
  size_t fed = 0;
  // A blocking write of a long text could stall the parent while the child waits for its own
  // output to be read.
  if (feed) fcntl(in[1], F_SETFL, O_NONBLOCK);
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {feed ? in[1] : -1, POLLOUT, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int streams = 2;
  char buf[65536];
  while (streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      r.timedOut = true;
      break;
    }
    if (poll(fds, 3, int(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t k = write(fds[2].fd, limits.stdinText.data() + fed, limits.stdinText.size() - fed);
      if (k > 0) fed += size_t(k);
      // EAGAIN only means a full pipe and is tried again later. Other errors, such as EPIPE from a
      // child that closed its input, count as all text fed, so the close below serves them too.
      if (k < 0 && errno != EAGAIN) fed = limits.stdinText.size();
      if (fed == limits.stdinText.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t k = read(fds[i].fd, buf, sizeof(buf));
      if (k > 0) {
        sinks[i]->append(buf, size_t(k));
      } else if (k == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --streams;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  return r;
}

bool ToolAvailable(const std::string& name) {
  // Any exit status counts as available, even from a tool that rejects the option; the second
  // spelling is tried only after -1.
  return RunTool({name, "-version"}).exitCode >= 0 || RunTool({name, "--version"}).exitCode >= 0;
}

std::string FfprobeErrors(const std::string& path) {
  const ToolResult r = RunTool({"ffprobe", "-v", "error", path});
  if (r.exitCode != 0) return "ffprobe exit " + std::to_string(r.exitCode) + ": " + r.err;
  return r.err;
}

std::string FfmpegDecodeErrors(const std::string& path) {
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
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
  const ToolResult probe = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                    "stream=sample_rate,channels", "-of", "default=noprint_wrappers=1", path});
  int rate = 0, ch = 0;
  // Walks the key=value lines; a last line without a newline runs to the end of the text. For
  // sample_rate=44100 the 12 characters of the key are skipped and 44100 is read.
  for (size_t at = 0; at < probe.out.size();) {
    size_t end = probe.out.find('\n', at);
    if (end == std::string::npos) end = probe.out.size();
    const std::string line = probe.out.substr(at, end - at);
    if (line.rfind("sample_rate=", 0) == 0) rate = std::atoi(line.c_str() + 12);
    if (line.rfind("channels=", 0) == 0) ch = std::atoi(line.c_str() + 9);
    at = end + 1;
  }
  // Filled in before decoding, so the caller gets them, or 0, even when the samples come back
  // empty.
  if (sampleRate) *sampleRate = rate;
  if (channels) *channels = ch;
  const ToolResult r = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"});
  std::vector<float> samples;
  if (r.exitCode != 0 || rate == 0 || ch == 0) return samples;
  // Whole samples only: 4098 bytes give 1024 floats and the last 2 bytes are dropped.
  samples.resize(r.out.size() / 4);
  std::memcpy(samples.data(), r.out.data(), samples.size() * 4);
  return samples;
}

}  // namespace brisk_test
