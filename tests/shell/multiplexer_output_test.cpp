// The multiplexer's F4V output: the host write stream it opens, the
// container it creates and finalises, and what becomes of a failed open or
// a write that does not reach the disc.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "f4v/f4v_container.h"
#include "shell/multiplexer.h"
#include "shell_fixture.h"
#include "tests/tools/iso_reader.h"

namespace {

using namespace shelltest;
namespace fs = std::filesystem;

struct F4VOutput : WriterFixture {
  RefPtr<CFLVMultiplexer> mux;
  fs::path dir = fs::path(BRISK_TEST_OUTPUT_DIR) / "f4v_output";

  void SetUp() override {
    WriterFixture::SetUp();
    fs::create_directories(dir);
    mux = RefPtr<CFLVMultiplexer>(writer->Multiplexer());
    ASSERT_EQ(mux->SetFormat(kFormatF4V), kVOk);
    EncoderSettings s;
    s.videoCodec = kVideoCodecH264;
    s.audioCodec = kAudioCodecAAC;
    mux->SetEncoderSettings(s);
  }
  std::u16string Path(const char* name) { return (dir / name).u16string(); }
  // The track set-up of an encode with only its timed metadata: what the
  // start of an encode does before its first sample.
  void DescribeTracks() {
    ASSERT_EQ(mux->InitContainer(0, 0, 2 * 90000.0, 90000, 0), kVOk);
    ASSERT_EQ(mux->AddMetadataTrack(2 * 90000.0, 90000, 1), kVOk);
  }
};

TEST_F(F4VOutput, ContainerCreatedWrittenAndFinalised) {
  ASSERT_EQ(mux->OpenOutput(Path("meta.mov").c_str()), kVOk);
  uint32_t len = 0;
  VWChar path[512];
  ASSERT_EQ(mux->GetOutputPath(path, &len), kVOk);
  EXPECT_EQ(std::u16string(path), Path("meta.f4v"));
  FLVCore::Destination* d = reinterpret_cast<FLVCore::Destination*>(1);
  EXPECT_EQ(mux->GetDestination(&d), kVOk);
  EXPECT_EQ(d, nullptr);  // F4V writes through the container's stream
  EXPECT_TRUE(mux->HasWriteStream());

  DescribeTracks();
  // XMP in F4V only enlarges the free box.
  const uint32_t before = mux->Container().FreeBox()->payloadSize;
  EXPECT_EQ(writer->WriteXMPMetadata(1000), kVOk);
  EXPECT_EQ(mux->Container().FreeBox()->payloadSize, before + 1000);
  ASSERT_EQ(mux->WriteHeader(), kVOk);
  const uint8_t body[] = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
  ASSERT_EQ(mux->Container().AddSample(Quarry::kF4VTrackMetadata, 0, body, sizeof body, 0, 0), kVOk);
  ASSERT_EQ(mux->Finish(), kVOk);
  EXPECT_FALSE(mux->HasWriteStream());

  const brisk_test::IsoFile f = brisk_test::ReadIsoFile(fs::path(Path("meta.f4v")).string());
  EXPECT_TRUE(f.errors.empty()) << f.errors.front();
  EXPECT_EQ(f.TopLevelTypes(), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
  const brisk_test::IsoBox* free = f.Find("free");
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(free->PayloadSize(), before + 1000);
  const brisk_test::IsoBox* track = f.Find("moov/trak");
  ASSERT_NE(track, nullptr);
  const brisk_test::IsoTrack t = brisk_test::ReadTrack(f, *track);
  EXPECT_EQ(t.sampleEntry, 0x616d6630u);
  EXPECT_EQ(t.stsz.size(), 1u);
  // Finishing twice finds nothing open.
  EXPECT_EQ(mux->Finish(), kVOk);
}

// A file that cannot be created: the port's result, and no stream stays
// attached to the multiplexer or the container.
TEST_F(F4VOutput, FailedOpenLeavesNothingAttached) {
  EXPECT_EQ(mux->OpenOutput(u"/nonexistent-folder/x/clip.f4v"), kVErrFileOpen);
  EXPECT_FALSE(mux->HasWriteStream());
  // The container has no stream: a header has nowhere to go.
  EXPECT_EQ(mux->Container().WriteHeader(), kVErrNoStream);
  EXPECT_EQ(mux->Finish(), kVOk);
  // An open over one left unfinished closes the first.
  ASSERT_EQ(mux->OpenOutput(Path("first.f4v").c_str()), kVOk);
  ASSERT_EQ(mux->OpenOutput(Path("second.f4v").c_str()), kVOk);
  EXPECT_TRUE(mux->HasWriteStream());
  EXPECT_EQ(mux->Finish(), kVErrNotReady);  // no header was written: not a complete file
}

// Writes that never reach the disc are reported by Finish, never success.
TEST_F(F4VOutput, FinishReportsAFlushThatFailed) {
  const fs::path link = dir / "full.f4v";
  fs::remove(link);
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", link);
  ASSERT_EQ(mux->OpenOutput(link.u16string().c_str()), kVOk);
  DescribeTracks();
  mux->WriteHeader();
  EXPECT_EQ(mux->Finish(), kVErrDiskFull);
  EXPECT_FALSE(mux->HasWriteStream());
  fs::remove(link);
}

// FLV output's destination is finished once more at the end, so a write
// that failed is reported there too.
TEST_F(F4VOutput, FLVFinishReportsAFailedWrite) {
  ASSERT_EQ(mux->SetFormat(kFormatFLV), kVOk);
  const fs::path link = dir / "full.flv";
  fs::remove(link);
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", link);
  ASSERT_EQ(mux->OpenOutput(link.u16string().c_str()), kVOk);
  FLVCore::Destination* d = nullptr;
  ASSERT_EQ(mux->GetDestination(&d), kVOk);
  const uint8_t bytes[16] = {};
  d->Write(sizeof bytes, bytes);
  EXPECT_EQ(mux->Finish(), kVErrDiskFull);
  fs::remove(link);
}

}  // namespace
