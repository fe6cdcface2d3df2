// How the progressive H.264 picture management chooses picture types, references and long-term pictures, checked by
// a real decoder on streams whose pictures show which reference they copied.

#include <gmock/gmock.h>

#include <map>

#include "encode/frontend/h264/picture_decisions.h"
#include "encode/h264_stream.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// PictureRun is the centre of these tests: each push asks the state for a decision, commits it,
// and codes a small picture just as the decision says. While doing so it keeps a map from slot to
// picture, so it knows what a skipped picture must show, and at the end the decoder's pictures are
// compared with that list. The tests then check the recorded decisions against the expected
// layers, references and numbers. A few drive a state of their own, where only the decisions
// matter.
constexpr uint32_t kWidth = 64, kHeight = 32, kMacroblocks = 4 * 2;

// Unpacks the words that the header writers fill, with the first byte in the top bits; the size is
// in bytes.
std::vector<uint8_t> Bytes(const uint32_t* pWords, uint32_t size) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(pWords[i / 4] >> (24 - 8 * (i % 4))));
  return bytes;
}

// Pushes pictures through the decisions and builds the stream they describe: a picture is coded as I_PCM when it is
// intra or every third one, else skipped, so that what it shows is the picture in its reference slot.
class PictureRun {
 public:
  // The outcome is checked with EXPECT because ASSERT returns from its function, which a
  // constructor cannot do.
  explicit PictureRun(SarnH264ParameterSubsets subsets) : m_subsets(subsets) {
    EXPECT_EQ(m_state.Setup(m_subsets), Status::Ok);
    m_parameters.pInputPicture = reinterpret_cast<SarnSurface*>(&m_input);  // the decisions only ask for one
  }

  // A refused decision returns before Commit, so it leaves no entry in the lists and no bytes in
  // the stream, and a test can go on pushing. The decision is recorded before it is coded, so Code
  // sees a count that includes the current picture.
  Status Push(uint32_t request = 0) {
    m_parameters.parameter93 = request;
    SarnH264PictureDecision decision;
    const Status status = m_state.Decide(nullptr, &m_parameters, decision);
    if (status != Status::Ok) return status;
    m_state.Commit(decision);
    decisions.push_back(decision);
    Code(decision);
    return status;
  }
  // A failure ends this loop only; the test that called it goes on.
  void PushPictures(size_t count) {
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(Push(), Status::Ok);
  }

  std::vector<uint32_t> Values(uint32_t SarnH264PictureRecord::*field) const {
    std::vector<uint32_t> values;
    for (const auto& decision : decisions) values.push_back(decision.record.*field);
    return values;
  }

  // The decoder shows what the decisions meant.
  void ExpectDecodedAsDecided() const {
    EXPECT_THAT(StrictDecodeMessages(stream), IsEmpty());
    const std::vector<sim::Picture> decoded = Decode(stream);
    ASSERT_EQ(decoded.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(decoded[i] == shown[i]) << "picture " << i;
  }

  // What a test sets here stays for later pushes, except the request, which Push overwrites each
  // time.
  SarnH264EncodeParam& Parameters() { return m_parameters; }
  SarnH264ProgressiveState& State() { return m_state; }

  std::vector<SarnH264PictureDecision> decisions;
  sim::ByteVector stream;
  std::vector<sim::Picture> shown;

 private:
  // The units must come in this order: delimiter, parameter sets, prefix, slice. The prefix
  // describes the slice unit directly behind it, and the slice cannot be parsed without its
  // parameter sets.
  void Code(const SarnH264PictureDecision& decision) {
    uint32_t words[4];
    if (decision.aud) {
      uint32_t size = sizeof words;
      SarnH264PictureManagement::GenerateAUD(decision.record.sliceKind, words, size);
      sim::Append(stream, Bytes(words, size));
    }
    if (decision.parameterSets) stream = stream + Sps(m_subsets) + Pps(m_subsets);
    if (decision.prefix) {
      uint32_t size = sizeof words;
      SarnH264PictureManagement::GeneratePrefixNalu(decision.idrPicture, decision.referencePicture, decision.temporalId,
                                                    words, size);
      sim::Append(stream, Bytes(words, size));
    }
    const SarnH264PictureRecord& record = decision.record;
    const bool intra = record.sliceKind == 0;
    sim::Picture picture;
    // The count starts at 1, so the third, sixth and ninth pictures bring new content even when
    // they are predicted; their I_PCM macroblocks then go into a P slice.
    if (intra || decisions.size() % 3 == 0) {
      picture = Pattern(kWidth, kHeight, static_cast<uint32_t>(decisions.size()));
      sim::Append(stream, PcmSlice(Header(decision.sliceHeader), picture, intra));
    } else {
      // Throws if the decision points at a slot that has held no picture, or at none.
      picture = m_slotPictures.at(record.references[0].slot);
      sim::Append(stream, SkipSlice(Header(decision.sliceHeader), kMacroblocks));
    }
    m_slotPictures[record.currentSlot] = picture;
    shown.push_back(picture);
  }

  SarnH264ParameterSubsets m_subsets;
  SarnH264ProgressiveState m_state;
  SarnH264EncodeParam m_parameters{};
  // Only its address is used, and m_parameters keeps it, so a copied run would still point into
  // the first one.
  char m_input = 0;
  std::map<uint32_t, sim::Picture> m_slotPictures;
};

// Allows the given number of layers and also puts them all in use from the first picture, with
// reference frames to match the layers and long-term pictures.
SarnH264ParameterSubsets Layered(uint32_t layers, uint32_t longTerm = 0) {
  SarnH264ParameterSubsets subsets = Subsets(kWidth, kHeight);
  subsets.staticSubset.maxNumTemporalLayers = layers;
  subsets.staticSubset.maxNumLtrFrames = longTerm;
  subsets.pictureControl.numTemporalLayers = layers;
  subsets.pictureControl.parameter123 = 1;
  subsets.staticSubset.maxNumReferenceFrames = H264DpbSize(layers, longTerm);
  return subsets;
}

class H264PicturesTest : public DeviceTest {
 protected:
  void SetUp() override { device(); }
};

TEST_F(H264PicturesTest, OneLayerReferencesEachPreviousPicture) {
  PictureRun run(Layered(1));
  run.PushPictures(20);
  EXPECT_EQ(run.decisions[0].record.idr, 1u);
  EXPECT_TRUE(run.decisions[0].parameterSets);
  EXPECT_FALSE(run.decisions[1].parameterSets);
  for (size_t i = 1; i < run.decisions.size(); ++i) {
    const auto& decision = run.decisions[i];
    EXPECT_EQ(decision.sliceHeader.frameNum, i);
    EXPECT_EQ(decision.record.poc, 2 * i);
    EXPECT_EQ(decision.record.references[0].slot, static_cast<int32_t>(run.decisions[i - 1].record.currentSlot));
    EXPECT_EQ(decision.sliceHeader.shortTermReordering, 0u);
    EXPECT_FALSE(decision.prefix);
  }
  run.ExpectDecodedAsDecided();
}

TEST_F(H264PicturesTest, FourLayersFollowTheDyadicPattern) {
  PictureRun run(Layered(4));
  run.PushPictures(17);
  std::vector<uint32_t> ids = run.Values(&SarnH264PictureRecord::temporalId);
  EXPECT_THAT(ids, ElementsAre(0, 3, 2, 3, 1, 3, 2, 3, 0, 3, 2, 3, 1, 3, 2, 3, 0));
  for (size_t position : {1, 3, 5, 7}) {
    EXPECT_FALSE(run.decisions[position].referencePicture) << position;
    EXPECT_EQ(run.decisions[position].sliceHeader.reference, 0) << position;
  }
  // Each position of the period references the picture at its pattern's reference position, and takes the
  // pattern's frame_num and order count; the period after starts from its last picture.
  constexpr uint32_t kReferencePosition[] = {0, 0, 0, 2, 0, 4, 4, 6, 0};
  // frame_num rises after each reference picture, and only the even positions are references, so a
  // period adds 4. Picture 13 has 8 / 2 + 3 = 7.
  constexpr uint32_t kFrameNumOffset[] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  for (size_t i = 1; i < run.decisions.size(); ++i) {
    const size_t position = (i - 1) % 8 + 1, base = i - position;
    const auto& record = run.decisions[i].record;
    EXPECT_EQ(record.references[0].slot,
              static_cast<int32_t>(run.decisions[base + kReferencePosition[position]].record.currentSlot))
        << "picture " << i;
    EXPECT_EQ(run.decisions[i].sliceHeader.frameNum, base / 2 + kFrameNumOffset[position]) << "picture " << i;
    EXPECT_EQ(record.poc, 2 * i) << "picture " << i;
  }
  // The distance in frame_num to the reference, less one: position 8 is four past its base picture
  // and gives 3, position 4 gives 1. A value of 0 means that the latest reference is wanted, which
  // already heads the list.
  EXPECT_EQ(run.decisions[8].sliceHeader.shortTermReordering, 3u);
  EXPECT_EQ(run.decisions[4].sliceHeader.shortTermReordering, 1u);
  EXPECT_EQ(run.decisions[16].sliceHeader.shortTermReordering, 3u);
  EXPECT_TRUE(std::ranges::all_of(run.decisions, [](const auto& decision) { return decision.prefix; }));
  EXPECT_LE(run.State().GetDpbSize(), 4u);
  run.ExpectDecodedAsDecided();
}

TEST_F(H264PicturesTest, EveryLayerCountAndLongTermCountDecodesAsDecided) {
  for (uint32_t layers = 1; layers <= 4; ++layers) {
    for (uint32_t longTerm : {0u, 1u, 2u}) {
      SCOPED_TRACE(testing::Message() << layers << " layers, " << longTerm << " long-term");
      auto subsets = Layered(layers, longTerm);
      subsets.staticSubset.gopSize = 21;  // a periodic IDR in the middle
      PictureRun run(subsets);
      run.PushPictures(30);
      EXPECT_EQ(run.decisions[21].record.idr, 1u);
      run.ExpectDecodedAsDecided();
    }
  }
}

TEST_F(H264PicturesTest, ALongTermPictureStandsInForAMissingShortTermOne) {
  PictureRun run(Layered(1, 1));
  run.PushPictures(3);
  const auto& idr = run.decisions[0];
  // The IDR picture becomes long-term at once, so the second picture finds no short-term one and
  // must ask for long-term picture 0 explicitly.
  EXPECT_EQ(idr.record.markedLongTermIndex, 0);
  EXPECT_EQ(idr.sliceHeader.markLongTerm, 1);
  const auto& next = run.decisions[1];
  EXPECT_EQ(next.record.references[0].slot, static_cast<int32_t>(idr.record.currentSlot));
  EXPECT_EQ(next.record.references[0].longTerm, 1u);
  EXPECT_EQ(next.record.longTermReferenceMask, 1u);
  EXPECT_EQ(next.sliceHeader.longTermReordering, 1);
  EXPECT_EQ(next.sliceHeader.longTermPicNum, 0u);
  run.ExpectDecodedAsDecided();
}

TEST_F(H264PicturesTest, RequestsMakeIntraAndIdrPicturesAndLongTermMarks) {
  auto subsets = Layered(1, 2);
  PictureRun run(subsets);
  run.PushPictures(3);
  ASSERT_EQ(run.Push(2), Status::Ok);  // an I picture that is not an IDR
  EXPECT_EQ(run.decisions.back().record.sliceKind, 0u);
  EXPECT_EQ(run.decisions.back().record.idr, 0u);
  EXPECT_EQ(run.decisions.back().sliceHeader.frameNum, 3u);
  ASSERT_EQ(run.Push(1), Status::Ok);
  EXPECT_EQ(run.decisions.back().record.idr, 1u);
  ASSERT_EQ(run.Push(1), Status::Ok);
  // Two IDR pictures in a row must differ in this number, or a decoder could take them for one
  // picture. With others between them it may be 0 again.
  EXPECT_EQ(run.decisions.back().sliceHeader.idrPicId, 1u) << "back to back";
  run.PushPictures(3);
  ASSERT_EQ(run.Push(1), Status::Ok);
  EXPECT_EQ(run.decisions.back().sliceHeader.idrPicId, 0u);

  run.PushPictures(3);  // both long-term indices are filled
  // These two ask for a long-term mark and give its index, which must be below the count of 2.
  run.Parameters().parameter23 = 1;
  run.Parameters().parameter24 = 2;
  EXPECT_EQ(run.Push(), Status::InvalidArgument) << "an index beyond the count";
  run.Parameters().parameter24 = 1;
  EXPECT_EQ(run.Push(4), Status::Fail) << "a mark on a picture of the second kind";
  ASSERT_EQ(run.Push(), Status::Ok);
  EXPECT_EQ(run.decisions.back().record.markedLongTermIndex, 1);
  // Otherwise each later push would mark its picture too.
  run.Parameters().parameter23 = 0;
  run.PushPictures(3);
  run.ExpectDecodedAsDecided();

  SarnH264PictureDecision decision;
  run.Parameters().pInputPicture = nullptr;
  ExpectAssertion("Invalid pointer");
  EXPECT_EQ(run.State().Decide(nullptr, &run.Parameters(), decision), Status::InvalidArgument);
}

TEST_F(H264PicturesTest, ALayerChangeWaitsForTheBaseLayer) {
  PictureRun run(Layered(4));
  run.PushPictures(3);
  SarnH264PictureControl control{.numTemporalLayers = 2, .parameter123 = 1};
  SarnH264PictureDecision decision;
  // This picture goes to the state directly, so it is in neither the stream nor the recorded
  // decisions. The layer list below lacks it, and the run is not decoded.
  ASSERT_EQ(run.State().Decide(&control, &run.Parameters(), decision), Status::Ok);
  run.State().Commit(decision);
  EXPECT_EQ(run.State().GetLayersInUse(), 4u);
  run.PushPictures(5);  // up to position 8, the base layer
  EXPECT_EQ(run.State().GetLayersInUse(), 2u);
  run.PushPictures(4);
  EXPECT_THAT(run.Values(&SarnH264PictureRecord::temporalId),
              ElementsAre(0, 3, 2, /* the request */ 1, 3, 2, 3, 0, 1, 0, 1, 0));
}

TEST_F(H264PicturesTest, IntraRefreshWalksAcrossTheColumns) {
  auto subsets = Subsets(1920, 1080);
  subsets.staticSubset.gopSize = 30;
  subsets.staticSubset.intraRefreshMode = 1;
  subsets.staticSubset.intraRefreshNumFrames = 10;
  subsets.staticSubset.deblockingFilterDisabled = 1;
  SarnH264ProgressiveState state;
  ASSERT_EQ(state.Setup(subsets), Status::Ok);
  SarnH264EncodeParam parameters{};
  char input = 0;
  parameters.pInputPicture = reinterpret_cast<SarnSurface*>(&input);
  std::vector<uint32_t> starts, idr;
  for (int i = 0; i < 40; ++i) {
    SarnH264PictureDecision decision;
    ASSERT_EQ(state.Decide(nullptr, &parameters, decision), Status::Ok);
    state.Commit(decision);
    if (decision.intraRefresh.mode == 2) {
      starts.push_back(decision.intraRefresh.start);
      EXPECT_EQ(decision.intraRefresh.count, 12u);
    }
    idr.push_back(decision.record.idr);
  }
  // 1920 samples are 120 macroblock columns, which ten pictures cover in strips of 12. With a
  // period of 30, forty pictures hold two full walks.
  const std::vector<uint32_t> steps = {0, 12, 24, 36, 48, 60, 72, 84, 96, 108};
  std::vector<uint32_t> twice = steps;
  twice.insert(twice.end(), steps.begin(), steps.end());
  EXPECT_THAT(starts, ElementsAreArray(twice));
  EXPECT_EQ(std::ranges::count(idr, 1u), 1) << "no periodic IDR after the first";
}

TEST_F(H264PicturesTest, ATimeBasedPeriodCountsTheClientsTime) {
  auto subsets = Layered(1);
  subsets.staticSubset.gopType = 1;
  subsets.staticSubset.gopSizeMin = 100;
  PictureRun run(subsets);
  // The period counts from the last IDR: 120 is the first time at least 100 after 0, and 230 the
  // first at least 100 after 120, since 200 is only 80 later.
  for (uint32_t time : {0u, 40u, 80u, 120u, 160u, 200u, 230u}) {
    run.Parameters().parameter91 = time;
    ASSERT_EQ(run.Push(), Status::Ok);
  }
  EXPECT_THAT(run.Values(&SarnH264PictureRecord::idr), ElementsAre(1, 0, 0, 1, 0, 0, 1));
}

TEST_F(H264PicturesTest, MoreReferencesThanSlotsAreRefused) {
  SarnH264ProgressiveState state;
  // Sixteen long-term pictures leave no slot for the short-term one that two layers need. With
  // fifteen, the sixteen slots are just enough, and the same state accepts the setup after
  // refusing the first.
  auto subsets = Layered(2, 16);
  subsets.staticSubset.maxNumReferenceFrames = 16;
  ExpectAssertion("Unexpected DPB size.");
  EXPECT_EQ(state.Setup(subsets), Status::InvalidArgument);
  subsets.staticSubset.maxNumLtrFrames = 15;
  EXPECT_EQ(state.Setup(subsets), Status::Ok);
  EXPECT_EQ(state.GetDpbSize(), 16u);
}

}  // namespace
}  // namespace zyl::test
