// Loads libBriskWriter.so as the host does: dlopen, then the entry points by
// their plain names.
#pragma once

#include <string>

#include "sdk/entry_points.h"

namespace host {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // False with Error() telling why when the library cannot be loaded or
  // lacks an entry point.
  bool Load(const std::string& path);
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  VCreatePushWriterFn createPushWriter = nullptr;
  VGetCodecIteratorFn getCodecIterator = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Where the plug-in sits next to a program of this build tree: for a program
// at <tree>/host/brisk-encode, <tree>/shell/libBriskWriter.so.
std::string DefaultPluginPath(const std::string& programPath);

}  // namespace host
