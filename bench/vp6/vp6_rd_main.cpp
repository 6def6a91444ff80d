// brisk-vp6-rd: see vp6_rd.h and `brisk-vp6-rd --help`.
#include <csignal>
#include <cstdio>

#include "bench/vp6/vp6_rd.h"

int main(int argc, char** argv) {
  // A file-size limit or a reader that went away is a write error the run
  // reports (and cleans up after), not a signal that kills it half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  return briskbench::Vp6RdMain(argc, argv, stdout, stderr);
}
