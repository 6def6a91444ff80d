/*
 * Turns the bytes of an ISO media file into a tree of boxes, and one track's tables into a flat
 * list of samples with offset, size, times and sync flag. ParseIso hands the bytes to Walker,
 * which recurses through the boxes and checks each one once its children are read. Boxes hold
 * offsets into the file's bytes and no payload, so a box is useful only together with the IsoFile
 * it came from. ReadTrack then works from that tree. Problems are collected as text and do not
 * stop the caller: structural ones in the file's errors, disagreements between tables in the
 * track's.
 */
#include "tests/tools/iso_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace brisk_test {

namespace {

// Packs four characters with the first in the top byte, the same order U32 reads, so the result
// compares directly with a type from the file. The casts through uint8_t keep a character above
// 0x7F from sign-extending over the others. The string needs at least four characters.
uint32_t Code(const char* s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

// Boxes whose payload is a list of boxes, and how many bytes come before
// that list.
bool ChildOffset(uint32_t type, uint64_t* skip) {
  // A type found neither here nor in the cases below is a leaf: its payload is not searched for
  // boxes.
  static const std::set<std::string> plain = {"moov", "trak", "mdia", "minf", "dinf", "stbl",
                                              "edts", "udta", "mvex", "moof", "traf"};
  const std::string t = FourCCText(type);
  if (plain.count(t)) {
    *skip = 0;
    return true;
  }
  // The entry count is stepped over and not compared with the number of children found.
  if (t == "stsd" || t == "dref") {  // version, flags, entry count
    *skip = 8;
    return true;
  }
  if (t == "avc1" || t == "VP6F" || t == "avc3") {  // sample entry and visual fields
    *skip = 8 + 70;
    return true;
  }
  if (t == "mp4a" || t == ".mp3") {
    *skip = 8 + 20;
    return true;
  }
  return false;
}

// Fills the tree of one file. It keeps a reference, reading the file's bytes and appending to its
// errors as it goes, so the file must outlive it.
struct Walker {
  IsoFile& f;
  void Error(const std::string& e) { f.errors.push_back(e); }

  // Appends the boxes found between begin and end to out. A bad header or size ends this level,
  // since the start of the next box is then unknown; the boxes already read stay, and the parent's
  // level goes on because the parent's own size was checked before descending.
  void Walk(uint64_t begin, uint64_t end, std::vector<IsoBox>* out, int depth) {
    uint64_t pos = begin;
    while (pos < end) {
      if (end - pos < 8) {
        Error("trailing " + std::to_string(end - pos) + " bytes at " + std::to_string(pos));
        return;
      }
      IsoBox b;
      b.offset = pos;
      uint64_t size = f.U32(pos);
      b.type = f.U32(pos + 4);
      b.headerSize = 8;
      // Size 1 means that the real size follows the type as 64 bits, which makes the header 16
      // bytes.
      if (size == 1) {
        if (end - pos < 16) {
          Error("truncated 64-bit size at " + std::to_string(pos));
          return;
        }
        size = f.U64(pos + 8);
        b.headerSize = 16;
        b.largeSize = true;
      } else if (size == 0) {
        // Here end is the limit of the current level, so inside a parent a zero size takes the
        // rest of that parent.
        size = end - pos;  // to the end of the file
      }
      // The 16-byte extended type counts as header, so the payload starts after it; headerSize is
      // then 24, or 32 with a 64-bit size.
      if (b.type == Code("uuid")) b.headerSize += 16;
      // Comparing with end - pos, not adding size to pos, keeps a huge 64-bit size from wrapping.
      // The lower bound keeps PayloadSize from wrapping below zero and makes pos advance on each
      // turn.
      if (size < b.headerSize || size > end - pos) {
        Error("box " + b.Type() + " at " + std::to_string(pos) + " has size " + std::to_string(size) +
              " outside its parent");
        return;
      }
      b.size = size;
      uint64_t skip = 0;
      // The depth limit bounds the recursion on deeply nested input; a container at depth 16 is
      // kept without children and without an error.
      if (depth < 16 && ChildOffset(b.type, &skip)) {
        if (skip > b.PayloadSize()) {
          Error("box " + b.Type() + " too short for its fields");
        } else {
          Walk(b.PayloadOffset() + skip, b.offset + b.size, &b.children, depth + 1);
        }
      }
      // These run after the recursion because CheckOrder looks at the children. Each returns at
      // once for a type it does not handle.
      CheckTable(b);
      CheckEditList(b);
      CheckOrder(b);
      out->push_back(std::move(b));
      // Uses the local size, as b has just been moved from.
      pos += size;
    }
  }

  // The children of a track in the order ISO/IEC 14496-12 gives them, each
  // at most once: the header first, the edit box before the media box.
  void CheckOrder(const IsoBox& b) {
    if (b.Type() != "trak") return;
    static const char* const kOrder[] = {"tkhd", "tref", "trgr", "edts", "meta", "mdia", "udta"};
    int last = -1;
    for (const IsoBox& c : b.children) {
      const auto at = std::find(std::begin(kOrder), std::end(kOrder), c.Type());
      // A child not in the list is passed over and may stand anywhere.
      if (at == std::end(kOrder)) continue;
      const int rank = int(at - std::begin(kOrder));
      // An equal rank is a repeat, a lower one a box out of place. For tkhd, mdia, edts the ranks
      // are 0, 5, 3, and edts is reported.
      if (rank <= last) Error("trak at " + std::to_string(b.offset) + ": " + c.Type() + " out of order or repeated");
      last = rank;
    }
  }

  // An edit list: version 0 or 1, its entries (12 or 20 bytes) filling it.
  void CheckEditList(const IsoBox& b) {
    if (b.Type() != "elst") return;
    if (b.PayloadSize() < 8) {
      Error("elst too short");
      return;
    }
    // The direct index is in range: the payload has at least 8 bytes and Walk has kept the box
    // inside the file.
    const uint8_t version = f.bytes[b.PayloadOffset()];
    if (version > 1) {
      Error("elst of version " + std::to_string(version));
      return;
    }
    const uint64_t count = f.U32(b.PayloadOffset() + 4);
    // Two entries of version 0 need 8 + 2 * 12 = 32 bytes of payload. The count is held in 64
    // bits, so the product cannot wrap.
    if (8 + count * (version == 1 ? 20 : 12) != b.PayloadSize())
      Error("elst at " + std::to_string(b.offset) + " counts " + std::to_string(count) + " entries in " +
            std::to_string(b.PayloadSize()) + " bytes");
  }

  // A sample table: its count must fit; anything after the entries must be
  // one "skip" box filling the rest exactly.
  void CheckTable(const IsoBox& b) {
    const std::string t = b.Type();
    // fixed is what precedes the entries, version and flags first and the count in its last four
    // bytes; entry is the length of one entry.
    uint64_t fixed = 8, entry = 0;
    if (t == "stts" || t == "ctts" || t == "co64")
      entry = 8;
    else if (t == "stss" || t == "stco")
      entry = 4;
    else if (t == "stsc")
      entry = 12;
    else if (t == "stsz")
      fixed = 12;
    else
      return;
    if (b.PayloadSize() < fixed) {
      Error(t + " too short");
      return;
    }
    uint64_t count = f.U32(b.PayloadOffset() + fixed - 4);
    if (t == "stsz") {
      // A non-zero common size replaces the list of sizes, so there are no entries whatever the
      // count says.
      entry = f.U32(b.PayloadOffset() + 4) == 0 ? 4 : 0;
    }
    const uint64_t used = fixed + count * entry;
    if (used > b.PayloadSize()) {
      Error(t + " at " + std::to_string(b.offset) + " counts " + std::to_string(count) + " entries past its end");
      return;
    }
    const uint64_t rest = b.PayloadSize() - used;
    if (rest == 0) return;
    const uint64_t at = b.PayloadOffset() + used;
    // The skip box must have room for its 8-byte header and a size equal to everything left: after
    // 3 stts entries (8 + 24 bytes) in a 48-byte payload, it must say 16.
    if (rest < 8 || f.U32(at + 4) != Code("skip") || f.U32(at) != rest)
      Error(t + " at " + std::to_string(b.offset) + " has " + std::to_string(rest) +
            " bytes after its entries that are not one skip box");
  }
};

// Empty parts are kept: an empty path gives one empty part, and a trailing slash adds one. Find
// then returns null for them, as no four-character type equals an empty string.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Takes one path part, "trak" or "trak[1]", counting from 0 among boxes of that type; no bracket
// means the first. The number is parsed up to the closing bracket, and std::stoul throws if no
// digits follow the opening one.
const IsoBox* FindIn(const std::vector<IsoBox>& boxes, const std::string& part) {
  std::string type = part;
  size_t index = 0;
  const size_t bracket = part.find('[');
  if (bracket != std::string::npos) {
    type = part.substr(0, bracket);
    index = std::stoul(part.substr(bracket + 1));
  }
  // The index counts down only on boxes whose type matches, because the && skips the decrement for
  // the others.
  for (const IsoBox& b : boxes)
    if (b.Type() == type && index-- == 0) return &b;
  return nullptr;
}

}  // namespace

// The reverse of Code. The text is four characters long even when the type holds zero or
// unprintable bytes.
std::string FourCCText(uint32_t type) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(type >> (24 - 8 * i));
  return s;
}

// Looks at direct children only. The pointer leads into the children vector and lasts as long as
// that vector is left unchanged.
const IsoBox* IsoBox::Child(const std::string& t, size_t index) const {
  for (const IsoBox& b : children)
    if (b.Type() == t && index-- == 0) return &b;
  return nullptr;
}

size_t IsoBox::CountOf(const std::string& t) const {
  size_t n = 0;
  for (const IsoBox& b : children) n += b.Type() == t;
  return n;
}

// Big-endian, with 0 for a read that runs past the end, so a caller cannot tell a missing field
// from a zero one.
uint32_t IsoFile::U32(uint64_t at) const {
  if (at + 4 > bytes.size()) return 0;
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

uint16_t IsoFile::U16(uint64_t at) const {
  if (at + 2 > bytes.size()) return 0;
  return uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

uint64_t IsoFile::U64(uint64_t at) const { return uint64_t(U32(at)) << 32 | U32(at + 4); }

std::vector<std::string> IsoFile::TopLevelTypes() const {
  std::vector<std::string> v;
  for (const IsoBox& b : boxes) v.push_back(b.Type());
  return v;
}

// Goes down one level per path part and gives null at the first part without a match. The result
// points into this file's own tree.
const IsoBox* IsoFile::Find(const std::string& path) const {
  const std::vector<std::string> parts = SplitPath(path);
  const std::vector<IsoBox>* level = &boxes;
  const IsoBox* found = nullptr;
  for (const std::string& p : parts) {
    found = FindIn(*level, p);
    if (!found) return nullptr;
    level = &found->children;
  }
  return found;
}

IsoFile ParseIso(std::vector<uint8_t> bytes) {
  IsoFile f;
  f.bytes = std::move(bytes);
  Walker w{f};
  w.Walk(0, f.bytes.size(), &f.boxes, 0);
  return f;
}

// A file that cannot be opened gives an error and no boxes; an empty one gives no boxes and no
// error.
IsoFile ReadIsoFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    IsoFile f;
    f.errors.push_back("cannot open " + path);
    return f;
  }
  return ParseIso(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// The box must come from this same file, as its offsets index the file's bytes. Without mdia or
// stbl it returns early with an error and whatever was read so far.
IsoTrack ReadTrack(const IsoFile& f, const IsoBox& trak) {
  IsoTrack t;
  auto err = [&](const std::string& e) { t.errors.push_back(e); };
  if (const IsoBox* tkhd = trak.Child("tkhd")) {
    const uint64_t p = tkhd->PayloadOffset();
    const uint8_t version = f.bytes[p];
    t.tkhdFlags = f.U32(p) & 0xFFFFFF;
    // Version 1 widens the two times before the track id from 4 to 8 bytes, which moves the id
    // from 12 to 20, and widens the duration too. Width and height are 16.16, and the shift drops
    // the fraction.
    if (version == 1) {
      t.trackId = f.U32(p + 20);
      t.tkhdDuration = f.U64(p + 28);
      t.width = f.U32(p + 88) >> 16;
      t.height = f.U32(p + 92) >> 16;
    } else {
      t.trackId = f.U32(p + 12);
      t.tkhdDuration = f.U32(p + 20);
      t.width = f.U32(p + 76) >> 16;
      t.height = f.U32(p + 80) >> 16;
    }
  } else {
    err("no tkhd");
  }
  if (const IsoBox* elst = trak.Child("edts") ? trak.Child("edts")->Child("elst") : nullptr) {
    t.hasEdits = true;
    const uint64_t p = elst->PayloadOffset();
    const bool wide = f.bytes[p] == 1;
    const uint32_t n = f.U32(p + 4);
    const uint64_t entry = wide ? 20 : 12;
    // Stops at the end of the box as well as at the count, so a count too large gives fewer edits.
    for (uint32_t i = 0; i < n && p + 8 + (i + 1) * entry <= elst->offset + elst->size; ++i) {
      const uint64_t e = p + 8 + i * entry;
      IsoEdit edit;
      edit.segmentDuration = wide ? f.U64(e) : f.U32(e);
      // The 32-bit form goes through int32_t first, so that 0xFFFFFFFF becomes -1 and not
      // 4294967295.
      edit.mediaTime = wide ? int64_t(f.U64(e + 8)) : int64_t(int32_t(f.U32(e + 4)));
      edit.rate = f.U32(e + (wide ? 16 : 8));
      t.edits.push_back(edit);
    }
  }
  const IsoBox* mdia = trak.Child("mdia");
  if (!mdia) {
    err("no mdia");
    return t;
  }
  if (const IsoBox* mdhd = mdia->Child("mdhd")) {
    const uint64_t p = mdhd->PayloadOffset();
    if (f.bytes[p] == 1) {
      t.timescale = f.U32(p + 20);
      t.mediaDuration = f.U64(p + 24);
      t.language = f.U16(p + 32);
    } else {
      t.timescale = f.U32(p + 12);
      t.mediaDuration = f.U32(p + 16);
      t.language = f.U16(p + 20);
    }
  }
  if (const IsoBox* hdlr = mdia->Child("hdlr")) {
    const uint64_t p = hdlr->PayloadOffset();
    t.handler = f.U32(p + 8);
    // The name ends at a zero byte or, failing that, at the end of the box.
    for (uint64_t i = p + 24; i < hdlr->offset + hdlr->size && f.bytes[i]; ++i) t.handlerName += char(f.bytes[i]);
  }
  const IsoBox* minf = mdia->Child("minf");
  const IsoBox* stbl = minf ? minf->Child("stbl") : nullptr;
  if (!stbl) {
    err("no stbl");
    return t;
  }
  // Only the first sample entry is described.
  if (const IsoBox* stsd = stbl->Child("stsd"); stsd && !stsd->children.empty()) {
    const IsoBox& e = stsd->children[0];
    t.sampleEntry = e.type;
    const uint64_t p = e.PayloadOffset();
    if (e.Type() == "mp4a") {
      t.channelCount = f.U16(p + 16);
      t.sampleSize = f.U16(p + 18);
      t.sampleRate1616 = f.U32(p + 24);
    }
    if (const IsoBox* c = e.Child("avcC"))
      t.avcC.assign(f.bytes.begin() + int64_t(c->PayloadOffset()), f.bytes.begin() + int64_t(c->offset + c->size));
    if (const IsoBox* c = e.Child("esds"))
      t.esds.assign(f.bytes.begin() + int64_t(c->PayloadOffset()), f.bytes.begin() + int64_t(c->offset + c->size));
  }
  auto pairs = [&](const IsoBox* b, std::vector<std::pair<uint32_t, uint32_t>>* out) {
    if (!b) return;
    const uint64_t p = b->PayloadOffset();
    const uint32_t n = f.U32(p + 4);
    for (uint32_t i = 0; i < n; ++i) out->emplace_back(f.U32(p + 8 + 8 * i), f.U32(p + 12 + 8 * i));
  };
  pairs(stbl->Child("stts"), &t.stts);
  // Kept apart from the table, so that an empty ctts differs from none.
  t.hasCtts = stbl->Child("ctts") != nullptr;
  pairs(stbl->Child("ctts"), &t.ctts);
  if (const IsoBox* b = stbl->Child("stsz")) {
    const uint64_t p = b->PayloadOffset();
    const uint32_t fixed = f.U32(p + 4), n = f.U32(p + 8);
    // A common size is repeated for each sample, so later steps can index stsz by sample in both
    // forms.
    for (uint32_t i = 0; i < n; ++i) t.stsz.push_back(fixed ? fixed : f.U32(p + 12 + 4 * i));
  }
  if (const IsoBox* b = stbl->Child("stss")) {
    t.hasStss = true;
    const uint64_t p = b->PayloadOffset();
    const uint32_t n = f.U32(p + 4);
    for (uint32_t i = 0; i < n; ++i) t.stss.push_back(f.U32(p + 8 + 4 * i));
  }
  if (const IsoBox* b = stbl->Child("stsc")) {
    const uint64_t p = b->PayloadOffset();
    const uint32_t n = f.U32(p + 4);
    for (uint32_t i = 0; i < n; ++i)
      t.stsc.push_back({f.U32(p + 8 + 12 * i), f.U32(p + 12 + 12 * i), f.U32(p + 16 + 12 * i)});
  }
  // co64 wins if both tables are present; stco offsets are widened into the same vector.
  if (const IsoBox* b = stbl->Child("co64")) {
    const uint64_t p = b->PayloadOffset();
    const uint32_t n = f.U32(p + 4);
    for (uint32_t i = 0; i < n; ++i) t.chunkOffsets.push_back(f.U64(p + 8 + 8 * i));
  } else if (const IsoBox* c = stbl->Child("stco")) {
    const uint64_t p = c->PayloadOffset();
    const uint32_t n = f.U32(p + 4);
    for (uint32_t i = 0; i < n; ++i) t.chunkOffsets.push_back(f.U32(p + 8 + 4 * i));
  }

  // Samples: chunk by chunk from stsc and the offsets, sizes from stsz.
  size_t sample = 0;
  for (size_t e = 0; e < t.stsc.size(); ++e) {
    const uint32_t first = t.stsc[e][0];
    // An entry holds from its first chunk to the one before the next entry's, and the last entry
    // to the final chunk. With 4 chunks, entries for chunk 1 (3 samples) and chunk 3 (2 samples)
    // place 3 + 3 + 2 + 2 = 10 samples.
    const uint32_t last = e + 1 < t.stsc.size() ? t.stsc[e + 1][0] - 1 : uint32_t(t.chunkOffsets.size());
    // Chunk numbers start at 1. If the next entry names chunk 0, last wraps to the maximum and
    // last + 1 to 0, so the test catches that as well.
    if (first == 0 || first > last + 1) {
      err("stsc entry " + std::to_string(e) + " out of order");
      break;
    }
    for (uint32_t chunk = first; chunk <= last; ++chunk) {
      if (chunk > t.chunkOffsets.size()) {
        err("stsc names chunk " + std::to_string(chunk) + " past the chunk offsets");
        break;
      }
      uint64_t off = t.chunkOffsets[chunk - 1];
      for (uint32_t k = 0; k < t.stsc[e][1]; ++k) {
        if (sample >= t.stsz.size()) {
          err("stsc covers more samples than stsz");
          break;
        }
        IsoSample s;
        s.offset = off;
        s.size = t.stsz[sample];
        // Samples of a chunk lie back to back, so each starts where the one before ends.
        off += s.size;
        t.samples.push_back(s);
        ++sample;
      }
    }
  }
  if (t.samples.size() != t.stsz.size())
    err("stsc/co64 place " + std::to_string(t.samples.size()) + " samples, stsz has " + std::to_string(t.stsz.size()));
  uint64_t timeCount = 0, dts = 0;
  size_t i = 0;
  for (const auto& [count, delta] : t.stts) {
    // Counts the whole run even when the samples give out first, so the total below shows the
    // mismatch. Runs (2, 100) and (1, 50) give decode times 0, 100, 200.
    timeCount += count;
    for (uint32_t k = 0; k < count && i < t.samples.size(); ++k, ++i) {
      t.samples[i].decodeTime = dts;
      dts += delta;
    }
  }
  if (timeCount != t.stsz.size())
    err("stts times " + std::to_string(timeCount) + " samples, stsz has " + std::to_string(t.stsz.size()));
  if (t.hasCtts) {
    uint64_t n = 0;
    i = 0;
    for (const auto& [count, off] : t.ctts) {
      n += count;
      for (uint32_t k = 0; k < count && i < t.samples.size(); ++k, ++i) t.samples[i].compositionOffset = off;
    }
    if (n != t.stsz.size())
      err("ctts covers " + std::to_string(n) + " samples, stsz has " + std::to_string(t.stsz.size()));
  }
  if (t.hasStss) {
    // Samples start out as sync, which is right when there is no stss. Once there is one, only the
    // samples it names, counted from 1, keep the flag, and an empty table leaves none.
    for (IsoSample& s : t.samples) s.sync = false;
    for (uint32_t number : t.stss) {
      if (number == 0 || number > t.samples.size())
        err("stss names sample " + std::to_string(number));
      else
        t.samples[number - 1].sync = true;
    }
  }
  for (const IsoSample& s : t.samples)
    if (s.offset + s.size > f.bytes.size()) {
      err("a sample runs past the end of the file");
      break;
    }
  return t;
}

// Tracks come in file order from the direct children of the first moov; without a moov the list is
// empty and no error is added.
std::vector<IsoTrack> ReadTracks(const IsoFile& f) {
  std::vector<IsoTrack> v;
  const IsoBox* moov = f.Find("moov");
  if (!moov) return v;
  for (const IsoBox& b : moov->children)
    if (b.Type() == "trak") v.push_back(ReadTrack(f, b));
  return v;
}

}  // namespace brisk_test
