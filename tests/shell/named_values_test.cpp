// The values the shell holds under its own names: the Lexon keys the host
// looks texts up by, the codes and flags the host and the stored presets
// share with the writer, and the container's delay setter that the
// multiplexer sets the F4V sound track's start through.  Every key and value
// is written out in full here, so a changed character shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/services.h"
#include "sdk/writer.h"
#include "shell/error_report.h"
#include "shell/media.h"
#include "shell/module_ops.h"
#include "shell/multiplexer.h"
#include "shell/push_writer.h"
#include "shell/timeline.h"
#include "shell_fixture.h"

namespace {

using namespace shelltest;

TEST(NamedValues, LexonKeysAsTheHostLooksThemUp) {
  struct Case {
    const char* held;
    const char* key;
  };
  // clang-format off
  const Case cases[] = {
      {kLexonCannotCreateFile, "$$$/Rook/Writer/Brisk/Error_CannotCreateFile=Cannot open \"^1\" file for writing. Please check the output filename and try again."},
      {kLexonDiscSpaceUnavailable, "$$$/Rook/Writer/Brisk/Error_DiscSpaceUnavailable=The destination drive is almost full. Please free some disk space and try again."},
      {kLexonLogErrorPrefix, "$$$/Rook/PostEncodeCmd/LOG/FLVLog_Error=Error: "},
      {kLexonIncompatibleVideoCodec, "$$$/Rook/Writer/FLV/FLV_ERR_MSG_INCOMPATIBLE_VIDEOCODEC=Video Codec selected is not compatible with this multiplexing mode. Please change the selection."},
      {kLexonIncompatibleAudioCodec, "$$$/Rook/Writer/FLV/FLV_ERR_MSG_INCOMPATIBLE_AUDIOCODEC=Audio Codec selected is not compatible with this multiplexing mode. Please change the selection."},
      {kLexonSparkPreset, "$$$/Rook/Writer/Brisk/Error_TryingToLoadSparkPreset=Spark Codec is not supported in this version of Rook. Preset load failed."},
      {kLexonCodecIncompatible, "$$$/Rook/Writer/Brisk/Error_CodecIncompatible=Incompatible Codec found in the preset. Preset load failed."},
      {kLexonUnitsFps, "$$$/RookSettingsUI/BS_Units_FPS=^1 [fps]"},
      {kLexonUnitsKbps, "$$$/RookSettingsUI/BS_Units_Kbps=^1 [kbps]"},
      {kLexonCBR, "$$$/RookSettingsUI/BS_Text_CBR=CBR"},
      {kLexonMono, "$$$/Rook/Codec/Common/Audio_Channels_Mono=Mono"},
      {kLexonStereo, "$$$/Rook/Codec/Common/Audio_Channels_Stereo=Stereo"},
      {kLexonMuxGroupName, "$$$/Rook/Codec/Common/Gr_Basic_Muxer_Name=Basic Settings"},
      {kLexonMuxGroupDesc, "$$$/Rook/Codec/Common/Gr_Basic_Muxer_Desc=Basic Muxer Settings."},
      {kLexonMuxTypeName, "$$$/Rook/Codec/Common/MCMux_Type_Name=Multiplexing"},
      {kLexonMuxTypeDesc, "$$$/Rook/Codec/Common/MCH264Mux_Type_Desc=Type of stream to which audio and video data are multiplexed."},
      {kLexonMuxTypeFLV, "$$$/Rook/Codec/Common/FLV_MuxerProp_Type_FLV=FLV"},
      {kLexonMuxTypeF4V, "$$$/Rook/Codec/Common/FLV_MuxerProp_Type_F4V=F4V"},
      {kLexonMuxAlternates, "$$$/Rook/Writer/Brisk/Alternates=Format"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_STREQ(c.held, c.key);
}

// Every selection id of the frame-rate property, and ids past the list.
TEST(NamedValues, SummaryFrameRateTextsBySelectionId) {
  const std::string prefix = "$$$/Rook/Codec/Common/Video_FrameRate_";
  struct Case {
    uint32_t id;
    const char* key;
  };
  const Case cases[] = {
      {0, "SameAsSource=Same as source"},
      {1, "10_0=10"},
      {2, "12_0=12"},
      {3, "15_0=15"},
      {4, "24_0=24"},
      {5, "25_0=25"},
      {6, "30_0=30"},
      {7, "30_0=30"},
      {8, "29_97=29.97"},
      {9, "60_0=60"},
      {10, "12_5=12.5"},
      {11, "1_0=1"},
      {12, "5_0=5"},
      {13, "8_0=8"},
      {14, "30_0=30"},
      {0xffff, "30_0=30"},
  };
  for (const Case& c : cases) EXPECT_EQ(SummaryFrameRateKey(c.id), prefix + c.key) << c.id;
}

TEST(NamedValues, CodesAndFlagsTheHostShares) {
  struct Case {
    const char* what;
    uint32_t held, value;
  };
  // clang-format off
  const Case cases[] = {
      {"capability: last pass", kCapLastPass, 0x400000},
      {"capability: frame rate", kCapFrameRate, 0x80000},
      {"capability: frame size", kCapFrameSize, 0x100000},
      {"capability: review format", kCapReviewFormat, 0x2000000},
      {"capability: the number 1024", kCapFixedValue, 0x1000000},
      {"codec id: MP3", kCodecIdMP3, 0},
      {"codec id: VP6", kCodecIdVP6, 1},
      {"codec id: AVCF", kCodecIdH264, 0x41564346},
      {"codec id: AAC1", kCodecIdAAC1, 0x41414331},
      {"codec id: AAC2", kCodecIdAAC2, 0x41414332},
      {"codec id: AACA", kCodecIdAACA, 0x41414341},
      {"multiplexing type: FLV", kMuxTypeFLV, 2},
      {"multiplexing type: F4V", kMuxTypeF4V, 4},
      {"format: FLVN", kFormatFLV, 0x464C564E},
      {"format: F4VN", kFormatF4V, 0x4634564E},
      {"format: F4VR", kFormatF4VReview, 0x46345652},
      {"mux flag: write the format", kMuxWriteFormat, 1},
      {"mux flag: notifying setter", kMuxNotifying, 2},
      {"mux flag: read the selection", kMuxReadSelection, 8},
      {"marker bits refused", kMarkerRefusedBits, 0x0E},
      {"marker bits keeping the text", kMarkerTextBits, 0x61},
      {"marker bits keeping the parameters", kMarkerParamBits, 0x60},
      {"marker bits of navigation", kMarkerNavigationBits, 0x41},
      {"error severity", kErrorSeverityError, 2},
      {"log level of an error line", kLogLevelError, 16},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.held, c.value) << c.what;

  EXPECT_EQ(std::u16string(kHostCodecNameH264), u"H.264-FLV");
  EXPECT_EQ(std::u16string(kHostCodecNameAAC), u"AAC-FLV");
  EXPECT_EQ(std::u16string(kErrorSourceName), u"FLV");
  EXPECT_STREQ(kEmptyXMPPacket, "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>");
  EXPECT_EQ(std::strlen(kEmptyXMPPacket), 66u);
}

// The delay the start of an encode gives the multiplexer reaches the
// container through the setter, and a later encode's replaces it.  (No
// output is open, so the container refuses the track parameters; the delay
// is kept all the same.)
TEST_F(WriterFixture, ContainerDelaySetterIsTheMultiplexers) {
  Quarry::CFLVF4VContainer container;
  EXPECT_EQ(SetContainerAudioDelay(nullptr, 90), kVErrNullPointer);
  EXPECT_EQ(SetContainerAudioDelay(&container, -90), kVOk);
  EXPECT_EQ(container.audioDelay, -90);

  CFLVMultiplexer* mux = writer->Multiplexer();
  EXPECT_EQ(mux->Container().audioDelay, 0);
  mux->InitContainer(1, 1, 10 * 90000.0, 90000, 1152 * 90 / 44);
  EXPECT_EQ(mux->Container().audioDelay, 1152 * 90 / 44);
  mux->InitContainer(0, 1, 10 * 90000.0, 90000, 0);
  EXPECT_EQ(mux->Container().audioDelay, 0);
}

}  // namespace
