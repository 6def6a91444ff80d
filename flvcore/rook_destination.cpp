/*
 * Sends the muxer's bytes to a file through a buffered big-endian stream. Create opens the file
 * and hands out the object only on success; Finish flushes and reports the outcome.
 */
#include "flvcore/rook_destination.h"

#include <memory>
#include <new>

#include "platform/foundation/file_port.h"
#include "platform/foundation/write_stream.h"

namespace FLVCore {

Status RookDestination::Open(const std::u16string& path) {
  auto* port = new Quarry::CFilePortEx(Quarry::CFilePortEx::kAccessWrite, 0);
  const VResult r = port->Open(path.c_str());
  if (r != 0) {
    delete port;
    return Status(r);
  }
  // The stream takes the port over and deletes it with itself.
  try {
    stream_ = new Quarry::CWriteStream(port, Quarry::CWriteStream::kBigEndian, 4096, 0, 1);
  } catch (...) {
    // No stream was built to take the port over, so it is still owned here.
    delete port;
    throw;
  }
  return kOk;
}

RookDestination::~RookDestination() {
  // Flushes even a stream it does not own. The result is lost here, so call Finish first to learn
  // of a failure.
  if (stream_) stream_->Flush(1);
  if (ownsStream_ && stream_) {
    delete stream_;
    stream_ = nullptr;
  }
}

Status RookDestination::Create(RookDestination** out, std::u16string path) {
  if (!out) return kBadParameter;
  *out = nullptr;
  std::unique_ptr<RookDestination> d(new RookDestination(0));
  const Status s = d->Open(path);
  if (s == kOk) *out = d.release();
  return s;
}

Status RookDestination::Write(uint32_t length, const void* bytes) {
  // Without a stream, the bytes are dropped and the call succeeds.
  return stream_ ? Status(stream_->Write(length, bytes)) : kOk;
}

Status RookDestination::SetPosition(int64_t position) {
  return stream_ ? Status(stream_->SetPosW(uint64_t(position))) : kOk;
}

Status RookDestination::Finish() { return stream_ ? Status(stream_->Flush(1)) : kOk; }

}  // namespace FLVCore
