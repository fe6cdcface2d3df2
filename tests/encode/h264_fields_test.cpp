// Interlaced H.264: one field a picture task, each predicting from the latest field of its parity, checked by FFmpeg
// on streams whose fields show which field they copied.

#include <gmock/gmock.h>

#include <map>

#include "encode/frontend/h264/field_decisions.h"
#include "encode/h264_stream.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t kWidth = 176;

// Fields coded as I_PCM when intra or every third, else skipped, so that what a field shows is the field it
// references; the decoder weaves each pair into a frame.
TEST(H264FieldDecisions, FieldStreamsDecodeAsDecided) {
  constexpr uint32_t kFieldHeight = 64;
  SarnH264ParameterSubsets subsets = Subsets(kWidth, kFieldHeight);
  subsets.staticSubset.progressiveOnly = 0;
  subsets.staticSubset.maxNumReferenceFrames = 2;
  subsets.staticSubset.gopSize = 10;
  subsets.pictureControl.parameter123 = 1;
  SarnH264FieldState state;
  state.Setup(subsets);
  SarnH264EncodeParam parameters{};
  char input = 0;
  parameters.pInputPicture = reinterpret_cast<SarnSurface*>(&input);

  sim::ByteVector stream;
  std::map<uint32_t, sim::Picture> slots;
  std::vector<sim::Picture> shown;
  for (uint32_t i = 0; i < 14; ++i) {
    parameters.fieldMode = 1 + i % 2;
    SarnH264FieldDecision decision;
    ASSERT_EQ(state.Decide(nullptr, &parameters, decision), Status::Ok);
    state.Commit(decision);
    if (decision.parameterSets) stream = stream + Sps(subsets) + Pps(subsets);
    const SarnH264PictureRecord& record = decision.record;
    sim::Picture field;
    const uint32_t macroblocks = kWidth / 16 * (kFieldHeight / 16);
    if (record.sliceKind == 0 || i % 3 == 0) {
      field = Pattern(kWidth, kFieldHeight, i);
      sim::Append(stream, PcmSlice(Header(decision.sliceHeader), field, record.sliceKind == 0));
    } else {
      field = slots.at(record.references[0].slot);
      sim::Append(stream, SkipSlice(Header(decision.sliceHeader), macroblocks));
    }
    slots[record.currentSlot] = field;
    shown.push_back(field);
  }
  EXPECT_THAT(StrictDecodeMessages(stream), IsEmpty());
  const std::vector<sim::Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), shown.size() / 2);
  for (size_t f = 0; f < shown.size(); ++f) {
    size_t differences = 0;
    for (uint32_t y = 0; y < kFieldHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        differences += decoded[f / 2].Get(x, 2 * y + f % 2)[0] != shown[f].Get(x, y)[0];
    EXPECT_EQ(differences, 0u) << "field " << f;
  }
}

// The decisions alone, against the cases the standard's field pairs must meet.
TEST(H264FieldDecisions, FieldsPredictFromTheirParityAndIdrFieldsRestart) {
  SarnH264ParameterSubsets subsets = Subsets(kWidth, 72);
  subsets.staticSubset.progressiveOnly = 0;
  subsets.staticSubset.gopSize = 6;
  subsets.pictureControl.parameter123 = 1;
  SarnH264FieldState state;
  state.Setup(subsets);
  SarnH264EncodeParam parameters{};
  char input = 0;
  parameters.pInputPicture = reinterpret_cast<SarnSurface*>(&input);  // the decisions only ask for one
  std::vector<int32_t> references;
  std::vector<uint32_t> entries, pocs, frames, idr;
  for (int i = 0; i < 8; ++i) {
    parameters.fieldMode = 1 + i % 2;
    parameters.parameter93 = i == 7 ? 2 : 0;
    SarnH264FieldDecision decision;
    ASSERT_EQ(state.Decide(nullptr, &parameters, decision), Status::Ok);
    state.Commit(decision);
    references.push_back(decision.record.references[0].slot);
    entries.push_back(decision.record.currentSlot);
    pocs.push_back(decision.record.poc);
    frames.push_back(decision.sliceHeader.frameNum);
    idr.push_back(decision.record.idr);
    EXPECT_EQ(decision.parameterSets, i == 0);
  }
  EXPECT_THAT(entries, ElementsAre(0, 1, 2, 3, 0, 1, 0, 1));
  EXPECT_THAT(references, ElementsAre(-1, 0, 0, 1, 2, 3, -1, -1)) << "the last is an intra field";
  EXPECT_THAT(pocs, ElementsAre(0, 1, 2, 3, 4, 5, 0, 1));
  EXPECT_THAT(frames, ElementsAre(0, 0, 1, 1, 2, 2, 0, 0));
  EXPECT_THAT(idr, ElementsAre(1, 0, 0, 0, 0, 0, 1, 0)) << "an IDR field every six";
}

}  // namespace
}  // namespace zyl::test
