// Interlaced H.264: one field a picture task, each predicting from the latest field of its parity, checked by FFmpeg
// on streams whose fields show which field they copied.

#include <gmock/gmock.h>

#include <map>

#include "encode/frontend/h264/field_decisions.h"
#include "encode/h264_stream.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/host/encoder_client.h"
#include "support/clips.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The first two tests drive the field decisions by hand, with a Decide and then a Commit for each
// field; the last sends frames through the encoder client to the simulated engine. The first test
// turns each decision into stream bytes and keeps its own model of the picture slots, which tells
// what each decoded field should show. The second checks slots, order counts and frame numbers
// without a stream. The last compares the decoder's rows with the engine's reconstruction.
constexpr uint32_t kWidth = 176;

// Fields coded as I_PCM when intra or every third, else skipped, so that what a field shows is the field it
// references; the decoder weaves each pair into a frame.
TEST(H264FieldDecisions, FieldStreamsDecodeAsDecided) {
  // Whole macroblocks, 11 by 4, so the count of 44 given to a skipped slice covers the field
  // exactly.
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
    // Field 4 copies field 2, itself a copy of field 0, while field 5 copies the pattern of field
    // 3, so a reference to the wrong parity shows in the picture.
    if (record.sliceKind == 0 || i % 3 == 0) {
      field = Pattern(kWidth, kFieldHeight, i);
      sim::Append(stream, PcmSlice(Header(decision.sliceHeader), field, record.sliceKind == 0));
    } else {
      // Read before the current slot is overwritten below. The lookup throws if the decision names
      // a slot that nothing has filled, or -1 for no reference.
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
    // Row 3 of field 5 is row 7 of frame 2. Differences are counted so that a bad field fails once
    // and not once a sample.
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
  // Counted in fields, so the next IDR falls on field 6, the top field of the fourth frame.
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
    // Field 7, the bottom field behind the second IDR, is asked to be intra; it is not an IDR
    // itself.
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
  // Field 1 has no earlier bottom field and takes the top field of its own frame; fields 2 to 5
  // name the slot filled two fields before.
  EXPECT_THAT(references, ElementsAre(-1, 0, 0, 1, 2, 3, -1, -1)) << "the last is an intra field";
  EXPECT_THAT(pocs, ElementsAre(0, 1, 2, 3, 4, 5, 0, 1));
  EXPECT_THAT(frames, ElementsAre(0, 0, 1, 1, 2, 2, 0, 0));
  EXPECT_THAT(idr, ElementsAre(1, 0, 0, 0, 0, 0, 1, 0)) << "an IDR field every six";
}

// The chip goes into the options in the constructor because that runs before the fixture's SetUp.
class H264FieldsTest : public DeviceTest, public testing::WithParamInterface<ChipId> {
 protected:
  H264FieldsTest() { options.chip = GetParam(); }
};

// Through the channel on the stand-in engine: each field of each frame is one picture.
TEST_P(H264FieldsTest, FieldsDecodeIntoTheEnginesReconstruction) {
  using namespace h264_encode;
  using Client = sim::H264EncoderClient;
  constexpr uint32_t kHeight = 144;
  constexpr int kFrames = 6;
  std::vector<sim::EncodedPicture> fields;
  machine().GetEncodeEngine().SetPictureListener(
      [&](const sim::EncodedPicture& picture) { fields.push_back(picture); });
  Client client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  // The height of an interlaced stream is that of its fields.
  for (auto [id, value] : {std::pair{parameter::kWidth, kWidth},
                           {parameter::kHeight, kHeight / 2},
                           {parameter::kMaxReferenceFrames, 2u},
                           {parameter::kInterlaced, 1u}}) {
    ASSERT_EQ(client.Set(id, value), Result::Ok) << id;
  }
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);

  const Clip clip = WithNoise(MovingScene(Format::Nv12, kWidth, kHeight, kFrames, 2), 2);
  sim::ByteVector stream;
  uint32_t headers = 0;
  // Takes pieces until the client returns something other than Ok, so it can be called whether or
  // not output is ready.
  const auto collect = [&] {
    for (Client::Piece piece; client.NextPiece(piece) == Result::Ok;) {
      sim::Append(stream, piece.bytes);
      headers += piece.kind == static_cast<uint32_t>(OutputKind::Header);
    }
  };
  for (const Picture& frame : clip) {
    const auto pSurface = host().Upload(frame);
    for (uint32_t bottom : {0u, 1u}) {
      // Both fields come from one uploaded surface, so the parity must be set before each Encode.
      ASSERT_EQ(client.Set(parameter::kBottomField, bottom, SarnValueType::Bool), Result::Ok);
      uint32_t taskId = 0;
      ASSERT_EQ(client.Encode(*pSurface, taskId), Result::Ok);
      collect();
    }
  }
  // Output that was not ready after the last task is picked up between leaving the encoding state
  // and destroying the client.
  ASSERT_EQ(client.SetState(State::Idle), Result::Ok);
  collect();
  ASSERT_EQ(client.Destroy(), Result::Ok);
  EXPECT_EQ(headers, uint32_t{2 * kFrames}) << "every field opens with its header bytes";

  EXPECT_THAT(StrictDecodeMessages(stream), IsEmpty());
  const std::string trace = TraceHeaders(stream);
  EXPECT_THAT(TracedValues(trace, "frame_mbs_only_flag"), ElementsAre(0));
  // Slice headers carry this flag only when frame_mbs_only_flag is 0, so twelve values mean one
  // slice a field.
  EXPECT_EQ(TracedValues(trace, "field_pic_flag").size(), size_t{2 * kFrames});

  const std::vector<sim::Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), size_t{kFrames});
  ASSERT_EQ(fields.size(), size_t{2 * kFrames});
  for (size_t f = 0; f < fields.size(); ++f) {
    const sim::EncodedPicture& field = fields[f];
    const uint32_t pitch = field.width, parity = f % 2;  // whole macroblocks
    // Guards the indexing below, which reads the 72 shown rows of the field.
    ASSERT_GE(field.luma.size(), size_t{pitch} * (kHeight / 2));
    size_t differences = 0;
    for (uint32_t y = 0; y < kHeight / 2; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        differences += decoded[f / 2].Get(x, 2 * y + parity)[0] != field.luma[y * pitch + x];
    EXPECT_EQ(differences, 0u) << "field " << f;
  }
  // Equal reconstructions prove only that engine and decoder agree; this ties them to the source
  // clip.
  EXPECT_GT(MeanPsnr(decoded, clip, 0, clip.size()), 30);
}

INSTANTIATE_CHIPS(H264FieldsTest, (std::vector<ChipId>{{142, 1}, {142, 145}, {143, 40}}));

}  // namespace
}  // namespace zyl::test
