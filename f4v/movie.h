// The box tree above the sample tables: "moov" > "mvhd", "trak" >
// "tkhd", ["edts" > "elst"], "mdia" > "mdhd", "hdlr", "minf" > media header,
// "dinf", "stbl".
#pragma once

#include <cstdint>

#include "f4v/boxes.h"
#include "f4v/sample_tables.h"

namespace Quarry {

class MediaInfoBox final : public Box {
 public:
  MediaInfoBox() : Box(FourCC("minf")) {}
  uint64_t WriteContents(CWriteStream* stream) override;

  // 2 "smhd", 3 "hmhd", 5 "nmhd", anything else "vmhd".
  int32_t mediaKind = 1;
  VideoMediaHeaderBox vmhd;
  SoundMediaHeaderBox smhd;
  HintMediaHeaderBox hmhd;
  NullMediaHeaderBox nmhd;
  DataInfoBox dinf;
  SampleTableBox stbl;
};

class MediaBox final : public Box {
 public:
  MediaBox(uint8_t version, uint32_t flags) : Box(FourCC("mdia")), mdhd(version, flags) {}
  uint64_t WriteContents(CWriteStream* stream) override {
    return mdhd.Write(stream) + hdlr.Write(stream) + minf.Write(stream);
  }
  MediaHeaderBox mdhd;
  HandlerBox hdlr;
  MediaInfoBox minf;
};

class TrackBox final : public Box {
 public:
  TrackBox(uint8_t version, uint32_t flags) : Box(FourCC("trak")), tkhd(version, flags), mdia(version, flags) {
    tkhd.recordsPosition = true;  // its duration is brought up to date at the end
  }
  uint64_t WriteContents(CWriteStream* stream) override {
    return tkhd.Write(stream) + (hasEdits ? edts.Write(stream) : 0) + mdia.Write(stream);
  }

  SampleTableBox& Tables() { return mdia.minf.stbl; }

  TrackHeaderBox tkhd;
  // Written between "tkhd" and "mdia" when hasEdits is set.
  EditBox edts;
  uint8_t hasEdits = 0;
  MediaBox mdia;
};

class MovieBox final : public Box {
 public:
  MovieBox(uint8_t version, uint32_t flags)
      : Box(FourCC("moov")),
        mvhd(version, flags),
        audio(version, flags),
        video(version, flags),
        metadata(version, flags) {
    recordsPosition = true;
    mvhd.recordsPosition = true;
  }
  uint64_t WriteContents(CWriteStream* stream) override;

  MovieHeaderBox mvhd;
  TrackBox audio, video, metadata;
  uint8_t hasAudio = 0, hasVideo = 0, hasMetadata = 0;
};

}  // namespace Quarry
