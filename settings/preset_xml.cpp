/*
 * Turns encoder settings and cue points into XML text, and replaces a file once its new bytes have
 * been checked. A Doc gathers the indented text and remembers whether a value could not be
 * written, so both document writers build everything first and ask ok() once at the end.
 * CuePointsView picks the cue points that go into the file, for the writers and for PresetFileView
 * alike, so the two agree. ReplaceFileVerified takes finished bytes and leaves judging them to its
 * caller.
 */
#include "settings/preset_xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/foundation/paths.h"
#include "platform/foundation/strings.h"
#include "settings/preset_parser.h"

namespace {

// Appends text as XML character data.  False for text that is not valid
// UTF-8 or holds a character XML 1.0 cannot carry.  A carriage return is
// written as a reference: parsers turn a literal one into a line feed.
bool AppendText(std::string& out, const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else if (c == '\r')
        out += "&#13;";
      else if (c < 0x20 && c != '\t' && c != '\n')
        return false;
      else
        out += char(c);
      ++i;
      continue;
    }
    // A complete, shortest-form sequence of a scalar value.
    size_t len;
    uint32_t cp;
    // The lead byte fixes the length and gives the top bits, and every further byte adds six: E2
    // 82 AC goes from 0x02 to 0x82 to 0x20AC. C0 and C1 are refused because they could start only
    // an overlong form.
    if (c >= 0xC2 && c <= 0xDF)
      len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, cp = c & 0x07;
    else
      return false;
    // Tested before the loop, so a sequence cut off at the end of the text is refused without
    // reading past it.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The lead byte does not rule out all bad values: E0 80 AF decodes to 0x2F, below 0x800, and
    // F4 90 80 80 to 0x110000. FFFE and FFFF are good UTF-8 but not XML characters.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF) ||
        cp == 0xFFFE || cp == 0xFFFF)
      return false;
    out.append(text, i, len);
    i += len;
  }
  return true;
}

// Names are written as given, without escaping; only the text of a Leaf goes through AppendText.
// Callers must pair Open with Close and pass matching depths, since nesting is not checked here.
class Doc {
 public:
  void Open(const char* name, int depth) {
    Indent(depth);
    out_ += '<';
    out_ += name;
    out_ += ">\n";
  }
  void Close(const char* name, int depth) {
    Indent(depth);
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  void Leaf(const char* name, int depth, const std::string& text) {
    Indent(depth);
    out_ += '<';
    out_ += name;
    out_ += '>';
    // The flag, once false, stays false. A refused text may be partly in out_ by then, so the
    // document is usable only while ok() holds.
    ok_ = AppendText(out_, text) && ok_;
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  void Leaf(const char* name, int depth, uint64_t value) { Leaf(name, depth, std::to_string(value)); }
  void Flag(const char* name, int depth, bool value) { Leaf(name, depth, value ? "true" : "false"); }
  bool ok() const { return ok_; }
  std::string& text() { return out_; }

 private:
  void Indent(int depth) { out_.append(size_t(depth) * 2, ' '); }
  std::string out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  bool ok_ = true;
};

// Order and duplicates are kept. A point whose parameters are all dropped stays, with an empty
// list, and WriteCuePoints then leaves out its Parameters element.
std::vector<CuePoint> CuePointsView(const std::vector<CuePoint>& in) {
  std::vector<CuePoint> out;
  for (const CuePoint& c : in) {
    if (c.name.empty()) continue;
    CuePoint v;
    v.time = c.time;
    v.type = c.type == kParsedCueNavigation ? kParsedCueNavigation : kParsedCueEvent;
    v.name = c.name;
    for (const CuePointPair& p : c.params)
      if (!p.name.empty() && !p.value.empty()) v.params.push_back(p);
    out.push_back(std::move(v));
  }
  return out;
}

void WriteCuePoints(Doc& d, const std::vector<CuePoint>& cuePoints, int depth) {
  d.Open("CuePoints", depth);
  for (const CuePoint& c : CuePointsView(cuePoints)) {
    d.Open("CuePoint", depth + 1);
    d.Leaf("Time", depth + 2, c.time);
    d.Leaf("Type", depth + 2, c.type == kParsedCueNavigation ? "navigation" : "event");
    d.Leaf("Name", depth + 2, c.name);
    if (!c.params.empty()) {
      d.Open("Parameters", depth + 2);
      for (const CuePointPair& p : c.params) {
        d.Open("Parameter", depth + 3);
        d.Leaf("Name", depth + 4, p.name);
        d.Leaf("Value", depth + 4, p.value);
        d.Close("Parameter", depth + 3);
      }
      d.Close("Parameters", depth + 2);
    }
    d.Close("CuePoint", depth + 1);
  }
  d.Close("CuePoints", depth);
}

// 4294967295 passes and 4294967296 does not. The unfiltered list is tested, so even a nameless
// point that CuePointsView would drop can make the write fail.
bool TimesFit(const std::vector<CuePoint>& cuePoints) {
  for (const CuePoint& c : cuePoints)
    if (c.time > 0xffffffffu) return false;
  return true;
}

}  // namespace

// Starts from default settings and copies a block only when its switch is on, so values left in a
// disabled block do not count as a difference when WritePresetFile compares. A non-zero resize
// becomes 1 for the same reason.
PresetSettings PresetFileView(const PresetSettings& s) {
  PresetSettings v;
  if (s.encodeVideo) {
    v.encodeVideo = true;
    v.videoCodec = s.videoCodec;
    v.encodeAlpha = s.encodeAlpha;
    v.videoDataRate = s.videoDataRate;
    v.frameRate = s.frameRate;
    v.keyFrameDistance = s.keyFrameDistance;
    v.deinterlace = s.deinterlace;
    if (s.crop) {
      v.crop = true;
      v.cropTop = s.cropTop;
      v.cropLeft = s.cropLeft;
      v.cropBottom = s.cropBottom;
      v.cropRight = s.cropRight;
    }
    if (s.resize) {
      v.resize = 1;
      v.resizeInPercent = s.resizeInPercent;
      v.respectAspectRatio = s.respectAspectRatio;
      v.resizeWidth = s.resizeWidth;
      v.resizeHeight = s.resizeHeight;
    }
  }
  if (s.encodeAudio) {
    v.encodeAudio = true;
    v.audioDataRate = s.audioDataRate;
    v.mono = s.mono;
  }
  if (s.trim) {
    v.trim = true;
    v.trimIn = s.trimIn;
    v.trimOut = s.trimOut;
  }
  v.cuePoints = CuePointsView(s.cuePoints);
  return v;
}

// Codecs and the key-frame distance are tested inside their own block, so a disabled block may
// hold any values. The times of the cue points are tested up front.
bool WritePresetDocument(const PresetSettings& s, std::string* out) {
  if (!out || !TimesFit(s.cuePoints)) return false;
  Doc d;
  d.Open("FLVCoreSettings", 0);
  if (s.encodeVideo) {
    if ((s.videoCodec != kVideoCodecVP6 && s.videoCodec != kVideoCodecSpark) || s.keyFrameDistance < 0) return false;
    d.Open("EncodeVideo", 1);
    d.Leaf("VideoCodec", 2, s.videoCodec == kVideoCodecVP6 ? "vp6" : "spark");
    d.Flag("AlphaChannel", 2, s.encodeAlpha);
    d.Leaf("VideoDataRate", 2, s.videoDataRate);
    d.Leaf("FrameRate", 2, s.frameRate);
    d.Leaf("KeyFrameRate", 2, uint64_t(s.keyFrameDistance));
    if (s.crop) {
      d.Open("Crop", 2);
      d.Leaf("Top", 3, s.cropTop);
      d.Leaf("Left", 3, s.cropLeft);
      d.Leaf("Bottom", 3, s.cropBottom);
      d.Leaf("Right", 3, s.cropRight);
      d.Close("Crop", 2);
    }
    if (s.resize) {
      const std::string unit = s.resizeInPercent ? "%" : "";
      d.Open("Resize", 2);
      d.Leaf("Width", 3, std::to_string(s.resizeWidth) + unit);
      d.Leaf("Height", 3, std::to_string(s.resizeHeight) + unit);
      d.Flag("RespectAspectRatio", 3, s.respectAspectRatio);
      d.Close("Resize", 2);
    }
    d.Flag("Deinterlace", 2, s.deinterlace);
    d.Close("EncodeVideo", 1);
  }
  if (s.encodeAudio) {
    if (s.audioCodec != kAudioCodecMP3) return false;
    d.Open("EncodeAudio", 1);
    d.Leaf("AudioCodec", 2, "mp3");
    d.Leaf("AudioDataRate", 2, s.audioDataRate);
    d.Leaf("AudioChannels", 2, s.mono ? 1 : 2);
    d.Close("EncodeAudio", 1);
  }
  if (s.trim) {
    d.Open("Trim", 1);
    d.Leaf("In", 2, s.trimIn);
    d.Leaf("Out", 2, s.trimOut);
    d.Close("Trim", 1);
  }
  // The element is left out when filtering leaves nothing, while WriteCuePointDocument writes an
  // empty CuePoints element then.
  if (!CuePointsView(s.cuePoints).empty()) WriteCuePoints(d, s.cuePoints, 1);
  d.Close("FLVCoreSettings", 0);
  if (!d.ok()) return false;
  *out = std::move(d.text());
  return true;
}

bool WriteCuePointDocument(const std::vector<CuePoint>& cuePoints, std::string* out) {
  if (!out || !TimesFit(cuePoints)) return false;
  Doc d;
  d.Open("FLVCoreCuePoints", 0);
  WriteCuePoints(d, cuePoints, 1);
  d.Close("FLVCoreCuePoints", 0);
  if (!d.ok()) return false;
  *out = std::move(d.text());
  return true;
}

VResult ReplaceFileVerified(const std::u16string& path, const std::string& bytes,
                            const std::function<bool(const std::u16string&)>& verify) {
  const std::string target = Quarry::StringUtils::VUTF16ToPath(path);
  // The new file keeps the mode of the one it replaces.
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 0777;
  std::string temp;
  int fd = -1;
  // O_EXCL makes open fail on an existing file, so a taken name moves on to the next number, up to
  // 99, and another error ends the search. The name extends target, which puts the file in the
  // same directory, where rename can replace target in one step.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return kVErrFileOpen;
  VResult r = kVOk;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r = errno == ENOSPC || errno == EDQUOT ? kVErrDiskFull : kVErrFileWrite;
      break;
    }
    done += size_t(n);
  }
  // The data has to reach the disk before the rename; otherwise a crash could leave target naming
  // a file with missing contents.
  if (r == kVOk && ::fsync(fd) != 0) r = errno == ENOSPC || errno == EDQUOT ? kVErrDiskFull : kVErrFileWrite;
  if (::close(fd) != 0 && r == kVOk) r = kVErrFileWrite;
  // verify gets a path, not bytes, so it runs after close and before rename, while target still
  // has its earlier contents.
  if (r == kVOk && verify && !verify(Quarry::StringUtils::VPathToUTF16(temp))) r = kVErrPresetLoad;
  if (r == kVOk && ::rename(temp.c_str(), target.c_str()) != 0) r = kVErrFileWrite;
  if (r != kVOk) ::unlink(temp.c_str());
  return r;
}
