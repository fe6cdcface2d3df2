// zyl decode, as a user runs it.

#include <gmock/gmock.h>

extern "C" {
#include <libavutil/md5.h>
}

#include "sim/engines/bitstream.h"
#include "sim/media/y4m.h"
#include "support/command.h"
#include "support/stream_file.h"

namespace zyl::test {
namespace {

using testing::HasSubstr;

// The software decoder's frames as planar bytes, one after another, which is the layout the
// command's raw output is compared with. A count beyond the file's pictures takes them all.
sim::ByteVector ReferenceFrames(const StreamFile& file, size_t count = SIZE_MAX) {
  sim::ByteVector bytes;
  const std::vector<sim::Picture> pictures = sim::DecodeInSoftware(file.Path());
  for (size_t i = 0; i < std::min(count, pictures.size()); ++i) sim::Append(bytes, sim::PlanarBytes(pictures[i]));
  return bytes;
}

// The braces append two characters for each byte, high half first: 63 gives 3f.
std::string Md5Line(sim::ByteView bytes) {
  uint8_t digest[16];
  av_md5_sum(digest, bytes.data(), bytes.size());
  std::string line = "MD5=";
  for (const uint8_t byte : digest) line += {"0123456789abcdef"[byte / 16], "0123456789abcdef"[byte % 16]};
  return line + "\n";
}

TEST(DecodeCommand, WritesAndSumsCroppedFramesInDisplayOrder) {
  const StreamFile input("mp4", {"libx264"});
  const StreamFile raw("yuv");
  const CommandResult result = RunZyl("decode " + input.Path() + " --md5 --frames 7 -o " + raw.Path());
  EXPECT_EQ(result.status, 0) << result.messages;
  EXPECT_EQ(result.output, Md5Line(ReferenceFrames(input, 7)));
  // EXPECT_TRUE on a comparison keeps a failure from printing whole frames.
  EXPECT_TRUE(raw.Read() == ReferenceFrames(input, 7));

  const StreamFile y4m("y4m");
  EXPECT_EQ(RunZyl("decode " + input.Path() + " -o " + y4m.Path()).status, 0);
  // A y4m file holds headers besides the samples, so it is decoded again instead of being compared
  // byte for byte.
  EXPECT_TRUE(ReferenceFrames(y4m) == ReferenceFrames(input));
}

TEST(DecodeCommand, ACutFileGivesTheFramesBeforeTheCut) {
  // The H.264 recipes go without B pictures and the MPEG-2 one has intra pictures only, so there
  // decoding order is display order.
  const std::pair<const char*, sim::StreamRecipe> streams[] = {
      {"264", {"libx264", "bf=0"}},
      {"mkv", {"libx264", "bf=0"}},
      {"m2v", {"mpeg2video", "g=1"}},
      {"265", {"libx265", "preset=veryfast x265-params=log-level=none:pools=none:frame-threads=1"}}};
  for (const auto& [extension, recipe] : streams) {
    SCOPED_TRACE(extension);
    const StreamFile input(extension, recipe);
    // Both reads must come before the write below, which replaces the input with its first seven
    // eighths.
    const sim::ByteVector whole = ReferenceFrames(input);
    const sim::ByteVector bytes = input.Read();
    input.Write(std::span(bytes).first(bytes.size() * 7 / 8));

    const StreamFile output("yuv");
    // The output holds a byte beforehand, so that the message has something to report as replaced.
    output.Write(std::span(bytes).first(1));
    const CommandResult result = RunZyl("decode " + input.Path() + " -o " + output.Path());
    EXPECT_NE(result.status, 0);
    EXPECT_THAT(result.messages, HasSubstr("damaged after"));
    EXPECT_THAT(result.messages,
                HasSubstr("; the frames before it were decoded into " + output.Path() + ", replacing what it held\n"));
    const sim::ByteVector frames = output.Read();
    // Some frames must be there, but not all. The assertion also guards the comparison below,
    // which would read past the end of whole if the output were longer.
    ASSERT_THAT(frames.size(), testing::AllOf(testing::Gt(0u), testing::Lt(whole.size())));
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), whole.begin()));
  }
}

TEST(DecodeCommand, SaysWhyItCannotDecode) {
  const StreamFile vp9("ivf", {.encoder = "libvpx-vp9", .frames = 1});
  const StreamFile fullChroma("264", {.encoder = "libx264", .pixelFormat = "yuv444p", .frames = 1});
  // Three separate reasons: a codec that the chosen chip lacks, a chroma format, and a missing
  // file. Each message must name its own.
  const std::pair<std::string, const char*> cases[] = {
      {vp9.Path() + " --chip 130:80", "does not decode VP9; --chip 142:1 does"},
      {fullChroma.Path(), "yuv444p"},
      {vp9.Path() + ".missing", "No such file"},
  };
  for (const auto& [arguments, message] : cases) {
    const CommandResult result = RunZyl("decode " + arguments);
    EXPECT_NE(result.status, 0);
    EXPECT_THAT(result.messages, HasSubstr(message));
  }
}

}  // namespace
}  // namespace zyl::test
