// The engines the host's H.264 and AAC codec objects encode with: the
// stand-in host's libavcodec encoders, set up from the codec's properties
// and input properties at the start of every pass.
#pragma once

#include <memory>

#include "host/host_codec.h"

namespace host {

// Host property of the H.264 codec: B-frames between reference pictures.
inline constexpr uint32_t kHostPropIdBFrames = 5001;

std::unique_ptr<HostEncoderEngine> MakeH264Engine();
std::unique_ptr<HostEncoderEngine> MakeAACEngine();

}  // namespace host
