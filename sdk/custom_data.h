// A name/data pair of UTF-16 texts that the host SDK declares and the
// plug-in exports.  Both texts are owned arrays of length + 1 units, or null.
#pragma once

#include "sdk/vtypes.h"

namespace Quarry {

struct VEXPORT VCustomData {
  VWChar* name;
  VWChar* data;

  VCustomData();
  ~VCustomData();
  VCustomData(const VCustomData&) = delete;
  VCustomData& operator=(const VCustomData& other);

  // Frees the old text; keeps a copy of a non-null argument.
  void SetName(const VWChar* text);
  void SetData(const VWChar* text);
  // *length (when given) = units without the terminator, 0 when no text is
  // set; the text with its terminator goes into buffer (when given and a
  // text is set; an empty text when none is).  The caller asks for the length
  // first: the buffer's room is not checked.
  void GetName(VWChar* buffer, uint32_t* length) const;
  void GetData(VWChar* buffer, uint32_t* length) const;
};

}  // namespace Quarry
