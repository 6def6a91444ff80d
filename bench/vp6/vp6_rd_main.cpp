// brisk-vp6-rd: see vp6_rd.h and `brisk-vp6-rd --help`.
#include <cstdio>

#include "bench/vp6/vp6_rd.h"

int main(int argc, char** argv) { return briskbench::Vp6RdMain(argc, argv, stdout, stderr); }
