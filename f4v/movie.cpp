/*
 * Writes the two boxes whose children are chosen at run time, by media kind or track flags, and
 * returns the summed lengths of the children written.
 */
#include "f4v/movie.h"

namespace Quarry {

uint64_t MediaInfoBox::WriteContents(CWriteStream* s) {
  uint64_t n = 0;
  switch (mediaKind) {
    case 2:
      n = smhd.Write(s);
      break;
    case 3:
      n = hmhd.Write(s);
      break;
    case 5:
      n = nmhd.Write(s);
      break;
    default:
      n = vmhd.Write(s);
      break;
  }
  return n + dinf.Write(s) + stbl.Write(s);
}

// Tracks go out as video, audio, metadata, whatever their declaration order.
uint64_t MovieBox::WriteContents(CWriteStream* s) {
  uint64_t n = mvhd.Write(s);
  if (hasVideo) n += video.Write(s);
  if (hasAudio) n += audio.Write(s);
  if (hasMetadata) n += metadata.Write(s);
  return n;
}

}  // namespace Quarry
