// brisk-vp6-rd: codes a Y4M clip through the vp6e_ interface with the
// configuration the FLV core would fill, writes the FLV with the FLV core's
// tag writer and prints one JSON line of rates, counts and speed.  The
// program's main is a thin wrapper so the tests can run it in-process.
#pragma once

#include <cstdio>

namespace briskbench {

// Exit codes of brisk-vp6-rd.
inline constexpr int kRdOk = 0;
inline constexpr int kRdEncodeFailure = 1;
inline constexpr int kRdBadInput = 2;

// Runs the tool: the JSON line goes to out, messages to err.
int Vp6RdMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace briskbench
