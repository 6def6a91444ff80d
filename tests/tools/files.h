// Files as the tool tests see them: read and write whole files, and the
// state of a folder in one comparable value, so a test can tell that a run
// left every file as it was and added none.
#pragma once

#include <map>
#include <string>

namespace brisk_test {

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& bytes);

// Name -> what it is: a regular file by its size, a hash of its bytes and
// its first bytes (so a difference prints short); FIFOs, devices (with their
// numbers) and links (with their targets) by their type.
std::map<std::string, std::string> SnapshotFolder(const std::string& dir);

}  // namespace brisk_test
