/*
 * Reads and writes whole files as raw bytes, and reduces the direct entries of a folder to a map
 * that can be compared before and after a run. SnapshotFolder sorts entries by their type; regular
 * files go through ReadFileText and Digest, and the rest are described without being opened, so a
 * FIFO cannot block it.
 */
#include "tests/tools/files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace brisk_test {

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFileText(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

namespace {

std::string Digest(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  std::string head;
  // Unprintable bytes become dots, so the digest prints on one line.
  for (char c : bytes.substr(0, 12)) head += (c >= 32 && c < 127) ? c : '.';
  char b[64];
  std::snprintf(b, sizeof b, "%zu bytes %016llx", bytes.size(), static_cast<unsigned long long>(h));
  return std::string(b) + " \"" + head + "\"";
}

}  // namespace

std::map<std::string, std::string> SnapshotFolder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    struct stat st;
    // lstat does not follow links, so a link is recorded as itself, even when its target is gone.
    if (lstat(e.path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode))
      m[name] = Digest(ReadFileText(e.path().string()));
    else if (S_ISFIFO(st.st_mode))
      m[name] = "<fifo>";
    else if (S_ISCHR(st.st_mode))
      m[name] = "<char " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev)) + ">";
    else if (S_ISLNK(st.st_mode))
      m[name] = "<link " + fs::read_symlink(e.path()).string() + ">";
    else if (S_ISDIR(st.st_mode))
      m[name] = "<folder>";
    else
      m[name] = "<other>";
  }
  return m;
}

}  // namespace brisk_test
