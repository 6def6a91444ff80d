/*
 * Keeps one plug-in library open and its two entry points resolved, where a failed load leaves
 * nothing loaded but the reason in error_.
 */
#include "host/plugin.h"

#include <dlfcn.h>

#include <filesystem>

namespace host {

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path) {
  Unload();
  error_.clear();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = why ? why : ("cannot load " + path);
    return false;
  }
  createPushWriter = reinterpret_cast<VCreatePushWriterFn>(dlsym(handle_, kEntryCreatePushWriter));
  getCodecIterator = reinterpret_cast<VGetCodecIteratorFn>(dlsym(handle_, kEntryGetCodecIterator));
  if (!createPushWriter || !getCodecIterator) {
    // If both are missing, the create entry is the one named. Unload leaves error_ alone, so the
    // message survives it.
    error_ = path + " lacks the entry point " + (createPushWriter ? kEntryGetCodecIterator : kEntryCreatePushWriter);
    Unload();
    return false;
  }
  return true;
}

void PluginLibrary::Unload() {
  // These point into the library's code, so they must not outlive the dlclose below.
  createPushWriter = nullptr;
  getCodecIterator = nullptr;
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

std::string DefaultPluginPath(const std::string& programPath) {
  // Links are resolved first, so a linked program finds the plug-in of the tree its real file lies
  // in.
  std::error_code ec;
  std::filesystem::path program = std::filesystem::weakly_canonical(programPath, ec);
  if (ec) program = programPath;
  return (program.parent_path().parent_path() / "shell" / "libBriskWriter.so").string();
}

}  // namespace host
