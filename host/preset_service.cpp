/*
 * Offers the presets of a folder to an enumerator, going by each XML file's root element alone.
 * EnumeratePresets gathers and sorts the file names first, then has ReadRoot run expat over the
 * head of each file. OnRoot fills a RootInfo from inside that parse and ends it. What the root
 * says, or a default, becomes the name and format handed on.
 */
#include "host/preset_service.h"

#include <dirent.h>
#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"

namespace host {

namespace {

using Quarry::StringUtils::VUTF8ToUTF16;

// What the root element of a preset file says of it.
struct RootInfo {
  // Stays false when the file cannot be opened or no start tag is reached.
  bool found = false;
  std::string element, format, name;
  // Lets OnRoot stop the parse; valid only while XML_Parse runs.
  XML_Parser parser = nullptr;
};

void XMLCALL OnRoot(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* info = static_cast<RootInfo*>(data);
  info->found = true;
  info->element = name;
  // Expat passes names and values in turn, ending with a null: {"format", "FLV", null} takes one
  // round.
  for (const XML_Char** a = attributes; a && a[0]; a += 2) {
    if (std::string(a[0]) == "format") info->format = a[1];
    if (std::string(a[0]) == "name") info->name = a[1];
  }
  // Without the stop, each nested element would overwrite what the root said.
  XML_StopParser(info->parser, XML_FALSE);
}

// Reads the root element of a file (the first 64 KiB are plenty for it).
RootInfo ReadRoot(const std::string& path) {
  RootInfo info;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return info;
  std::vector<char> head(64 * 1024);
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p) return info;
  info.parser = p;
  XML_SetUserData(p, &info);
  XML_SetStartElementHandler(p, &OnRoot);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  // The result is not checked because stopping at the root makes it an error even for a good file;
  // info.found decides. A full buffer may be a cut file, so only a shorter read is declared final.
  XML_Parse(p, head.data(), int(n), n < head.size());
  XML_ParserFree(p);
  return info;
}

class FilePreset final : public PresetObject {
 public:
  explicit FilePreset(std::u16string name) : name_(std::move(name)) {}
  VResult VCALL GetText(uint32_t which, VWChar* buffer, uint32_t* length) override {
    if (which != 1) return kVErrOutOfRange;
    return Quarry::StringUtils::VCopyOut(name_, buffer, length);
  }

 private:
  std::u16string name_;
};

bool HasXmlExtension(const std::string& name) {
  // At least one character must precede the extension: "a.xml" passes, ".xml" does not.
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".xml";
}

}  // namespace

void HostPresetService::RegisterWith(HostServicesManager& services) {
  services.Register(kServicePreset, static_cast<PresetService*>(this));
}

void HostPresetService::WithdrawFrom(HostServicesManager& services) { services.Register(kServicePreset, nullptr); }

VResult HostPresetService::EnumeratePresets(const VWChar* folder, uint8_t scope, Rook::PresetEnumerator* enumerator) {
  if (!folder || !enumerator) return kVErrNullPointer;
  // Counted before the folder is opened, so a call that then fails with kVErrFileOpen counts too.
  ++enumerations_;
  lastScope_ = scope;
  const std::string dir = Quarry::StringUtils::VUTF16ToPath(Quarry::PathUtilities::AddTrailingslash(folder));
  DIR* d = ::opendir(dir.c_str());
  if (!d) return kVErrFileOpen;
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!HasXmlExtension(name)) continue;
    // stat follows links, so a link to a regular file is taken, while a folder named "x.xml" is
    // not.
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order; this one is by bytes, so "B.xml" comes before "a.xml".
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) {
    const RootInfo root = ReadRoot(dir + name);
    if (!root.found || root.element != "FLVCoreSettings") continue;
    const std::u16string path = Quarry::StringUtils::VPathToUTF16(dir + name);
    // A local of this round: the enumerator may use the preset and both strings only during the
    // ProcessPreset call.
    FilePreset preset(root.name.empty() ? Quarry::PathUtilities::RookGetFileTitle(path) : VUTF8ToUTF16(root.name));
    const std::u16string format = VUTF8ToUTF16(root.format.empty() ? "FLV" : root.format);
    enumerator->ProcessPreset(path.c_str(), format.c_str(), &preset);
  }
  return kVOk;
}

}  // namespace host
