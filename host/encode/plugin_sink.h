// The seam between brisk-encode and the writer plug-in: an EncodeSink that
// drives the plug-in's push writer through the host interfaces of sdk/, as
// a host does.  It loads libBriskWriter.so, creates a push writer, chooses
// the container, the streams and their codecs, writes the settings into the
// codecs' host properties, hands over markers, cue points and the preset,
// describes the input, and then runs BeginWrite / PushData / EndWrite /
// FinishPass per pass.  Every step that fails names itself and the result
// code in words, and what the plug-in reported to the host's error service
// is kept for the tool's messages.
#pragma once

#include <memory>
#include <string>

#include "host/encode/encode_job.h"
#include "host/host_service.h"
#include "host/plugin.h"
#include "host/services.h"
#include "sdk/codec.h"
#include "sdk/writer.h"

namespace brisk_encode {

class PluginSink final : public EncodeSink {
 public:
  // The codecs are those the writer's streams offer: its own VP6 and MP3,
  // and the host's H.264 and AAC encoders, which it finds through the
  // host's "Quar Codec Info Service".
  explicit PluginSink(std::string pluginPath);
  ~PluginSink() override;

  // Loads the plug-in; false with *error set ("cannot load ...").
  bool Load(std::string* error);

  SinkStatus Open(const EncodeOptions& options, const StreamDescription& streams,
                  const std::string& outputPath) override;
  SinkStatus BeginPass(int32_t pass) override;
  SinkStatus PushVideo(const uint8_t* bgra, int32_t rowBytes, int64_t frame) override;
  SinkStatus PushAudio(const float* samples, int64_t frames, int64_t first) override;
  SinkStatus EndPass(int32_t pass, bool last) override;
  void Cancel(int32_t pass) override;
  std::vector<std::string> HostMessages() override;

 private:
  struct State;
  SinkStatus Fail(SinkStatus::Kind kind, const std::string& step, VResult r);
  SinkStatus SelectCodecs(const EncodeOptions& options);
  // The frames' size and rate, the bit rates and the sound's rate against
  // what the chosen codecs take.
  SinkStatus CheckLimits(const EncodeOptions& options, const StreamDescription& streams);
  // The frames' rate, alpha and size (direct: without the codec's rules).
  SinkStatus ApplyInputShape(const EncodeOptions& options, const StreamDescription& streams, bool direct);
  SinkStatus ApplySettings(const EncodeOptions& options);
  SinkStatus DescribeInput(const StreamDescription& streams);
  SinkStatus AddMarkersAndCues(const EncodeOptions& options);
  SinkStatus LoadPreset(const EncodeOptions& options);

  std::string pluginPath_;
  host::PluginLibrary plugin_;
  host::HostServicesManager services_;
  // "Quar Host Service": where the host's preset reader library is, which
  // the plug-in's preset manager loads to write a preset into the host's
  // preset object.
  host::HostServiceRecord hostService_;
  std::unique_ptr<State> s_;
};

}  // namespace brisk_encode
