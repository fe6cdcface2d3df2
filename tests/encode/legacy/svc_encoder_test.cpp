#include "encode/legacy/svc_encoder.h"

#include <gmock/gmock.h>

#include <cstring>

#include "core/adapter.h"
#include "core/power/voltrane_interface.h"
#include "encode/legacy/legacy_rig.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/host/lanth_client.h"
#include "sim/kernel/kernel.h"
#include "support/encode_clocks.h"
#include "support/lavfi.h"
#include "support/stream_checks.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

constexpr uint32_t kSvcWidth = 176;
constexpr uint32_t kSvcHeight = 96;

TEST(TemporalPattern, EachPictureRefersToTheLastOfALowerLayer) {
  // For four layers: the layer of each place, and the layer it refers to.
  const uint32_t layers[] = {0, 3, 2, 3, 1, 3, 2, 3};
  const uint32_t references[] = {0, 0, 0, 2, 0, 1, 1, 2};
  for (uint32_t position = 0; position < 8; ++position) {
    EXPECT_EQ(LANTHReferenceManagerH264SVC::LayerAt(position, 4), layers[position]) << position;
    EXPECT_EQ(LANTHReferenceManagerH264SVC::ReferenceLayerAt(position, 4), references[position]) << position;
    EXPECT_LE(references[position], layers[position]);
  }
  constexpr uint32_t kThreeLayers[] = {0, 2, 1, 2};
  for (uint32_t position = 0; position < 4; ++position)
    EXPECT_EQ(LANTHReferenceManagerH264SVC::LayerAt(position, 3), kThreeLayers[position]);
}

// A layered record for the scalable encoder, with `given` saying which of its optional words it carries.
std::array<uint32_t, lanth_encode::layered::kWords> LayeredRecord(uint32_t given) {
  namespace w = lanth_encode::layered;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[1] = given;
  record[w::kWidth] = kSvcWidth;
  record[w::kHeight] = kSvcHeight;
  record[w::kProfile] = 77;
  record[w::kLevel] = 30;
  record[w::kNumerator] = 30;
  record[w::kDenominator] = 1;
  record[w::kPreset] = 5;
  record[w::kStructure] = 1;
  return record;
}

// The full encoder's creation record, asking for a scalable encoder of `layers` layers as clients before interface
// revision 4 do.
std::array<uint32_t, lanth_encode::create::kWords> FullRecordWithLayers(uint32_t layers) {
  namespace w = lanth_encode::create;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[w::kWidth] = kSvcWidth;
  record[w::kHeight] = kSvcHeight;
  record[w::kProfile] = 77;
  record[w::kLevel] = 30;
  record[w::kNumerator] = 30;
  record[w::kDenominator] = 1;
  record[w::kPreset] = 5;
  record[w::kStructure] = 1;
  record[w::kLayers] = layers;
  return record;
}

// The scalable encoder made directly; what it made, and what the engine reconstructed.
// On battery a scalable session asks for the clock level of its clock mode: 3 for pictures of at most 921,600 pixels,
// 4 for larger ones. Of four listed clocks of 10 to 40 MHz, mode 3 takes the clock table's fifth level, 20 MHz, and
// mode 4 its sixth, 10 MHz.
TEST_F(LegacyRig, AScalableSessionOnBatteryAsksForTheClocksOfItsPictureSize) {
  options.chip = {130, 20};
  options.settings = {{"LANTHEnableContextBasedPowerManagement", 0}};
  sim::Escapes& escapes = kernel().GetEscapes();
  ListEncodeClocks(escapes, {10000, 20000, 30000, 40000});
  device().GetAdapter().GetPowerInterface().SetPollEventData(
      device(), {.valid = PowerPolicyEvent::kHasPowerSource, .powerSource = PowerPolicyEvent::kOnBattery});
  for (const auto& [width, height, clock] : {std::tuple{1280u, 720u, 20000u}, {1920u, 1080u, 10000u}}) {
    escapes.StartLog();
    LanthSvcSetup setup{
        .base = {.width = width, .height = height, .numerator = 30, .denominator = 1, .profile = 77, .level = 40}};
    auto pEncoder = std::make_unique<LANTHEncoderH264SVCFull>(setup);
    ASSERT_EQ(pEncoder->Initialize(device()), LanthStatus::Ok) << width;
    const auto requests = escapes.TakeLog(ServiceFunction::PowerRequest);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(ReadRecord<PowerRequest>(requests.back().input)->firstEncodeClock, clock) << width << " x " << height;
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

class SvcEncoder : public LegacyRig, public testing::WithParamInterface<ChipId> {
 protected:
  SvcEncoder() { options.chip = GetParam(); }
  void SetUp() override {
    LegacyRig::SetUp();
    machine().GetEncodeEngine().SetPictureListener([this](const sim::EncodedPicture& picture) {
      const std::scoped_lock lock(mutex);
      reconstructions.push_back(picture);
    });
    machine().GetEncodeEngine().SetLanthBufferListener([this](const sim::Submission& submission) {
      const std::scoped_lock lock(mutex);
      buffers.push_back(PackagesOf({submission.Words().begin(), submission.Words().end()}));
    });
  }
  void TearDown() override {
    if (pEncoder) EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
    machine().GetEncodeEngine().SetPictureListener({});
    machine().GetEncodeEngine().SetLanthBufferListener({});
  }
  // The payloads of every package `id` that the engine ran, in order; of the last submission that had one only when
  // `lastOnly`.
  std::vector<std::vector<uint32_t>> Sent(uint32_t id, bool lastOnly = false) {
    const std::scoped_lock lock(mutex);
    std::vector<std::vector<uint32_t>> payloads;
    for (const std::vector<Package>& buffer : buffers) {
      std::vector<std::vector<uint32_t>> ofBuffer;
      for (const Package& package : buffer)
        if (package.id == id) ofBuffer.push_back(package.payload);
      if (lastOnly && !ofBuffer.empty()) payloads.clear();
      payloads.insert(payloads.end(), ofBuffer.begin(), ofBuffer.end());
    }
    return payloads;
  }
  LanthStatus Update(auto change) {
    LanthConfiguration c;
    EXPECT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
    change(c);
    return pEncoder->UpdateConfig(device(), c);
  }

  LanthStatus Open(LanthSvcSetup setup, uint32_t level = 30) {
    setup.base.width = kSvcWidth;
    setup.base.height = kSvcHeight;
    setup.base.numerator = 30;
    setup.base.denominator = 1;
    setup.base.profile = 77;
    setup.base.level = level;
    auto pMade = std::make_unique<LANTHEncoderH264SVCFull>(setup);
    const LanthStatus status = pMade->Initialize(device());
    pSvc = pMade.get();
    pEncoder = std::move(pMade);
    return status;
  }
  // Fixed QP and the temporal layers.
  void Configure(uint32_t temporalLayers) {
    LanthConfiguration c;
    ASSERT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
    c.sections = lanth_section::kLayers | lanth_section::Rates(0);
    c.layers[layer_structure::kTemporalIndex] = temporalLayers - 1;
    c.rates[0][layer_rates::kMethod] = 0;
    c.rates[0][layer_rates::kQpI] = c.rates[0][layer_rates::kQpP] = 26;
    ASSERT_EQ(pEncoder->UpdateConfig(device(), c), LanthStatus::Ok);
  }
  // Type 1: the layer pattern decides.
  void EncodeClip(std::span<const Picture> clip, LanthPictureParameters parameters = {.type = 1}) {
    for (const Picture& picture : clip) {
      SurfacePtr surface = MakeNv12(picture.Width(), picture.Height());
      {
        SurfaceLock lock(device(), *surface);
        const sim::PictureView view = picture.View();
        for (uint32_t plane = 0; plane < 2; ++plane)
          for (uint32_t y = 0; y < (plane == 0 ? picture.Height() : picture.Height() / 2); ++y)
            std::memcpy(surface->GetPlane(plane)->GetRow<uint8_t>(y), view.planes[plane].Row(y), picture.Width());
      }
      const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                       {lanth_item::kInput, reinterpret_cast<uintptr_t>(surface.get())}};
      uint32_t id = 0;
      ASSERT_EQ(pEncoder->Encode(device(), items, id), LanthStatus::Ok);
      Drain();
    }
  }
  LanthStatus EncodeOne(const Picture& picture, uint32_t type) {
    SurfacePtr surface = MakeNv12(picture.Width(), picture.Height());
    LanthPictureParameters parameters{.type = type};
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(surface.get())}};
    uint32_t id = 0;
    return pEncoder->Encode(device(), items, id);
  }
  void Drain() {
    std::array<LanthOutput, 16> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(pEncoder->GetOutputs(device(), false, count, outputs.data()), LanthStatus::Ok);
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_EQ(outputs[i].status, 1u);
      units.emplace_back(outputs[i].pData, outputs[i].pData + outputs[i].size);
      types.push_back(outputs[i].pictureType);
    }
    if (count != 0) ASSERT_EQ(pEncoder->ReleaseOutputResource(device(), outputs[count - 1].outputId), LanthStatus::Ok);
  }
  // The pictures of layers up to `highest`, with their reconstructions.
  sim::ByteVector Stream(uint32_t layers, uint32_t highest, std::vector<Picture>* pReconstructions) {
    sim::ByteVector stream;
    const std::scoped_lock lock(mutex);
    for (size_t n = 0; n < units.size(); ++n) {
      if (LANTHReferenceManagerH264SVC::LayerAt(n % (1u << (layers - 1)), layers) > highest) continue;
      stream.insert(stream.end(), units[n].begin(), units[n].end());
      const sim::EncodedPicture& r = reconstructions[n];
      Picture picture(sim::Format::Nv12, kSvcWidth, kSvcHeight);
      const sim::PictureView view = picture.View();
      for (uint32_t y = 0; y < kSvcHeight; ++y) std::memcpy(view.planes[0].Row(y), &r.luma[y * r.width], kSvcWidth);
      for (uint32_t y = 0; y < kSvcHeight / 2; ++y)
        std::memcpy(view.planes[1].Row(y), &r.chroma[y * r.width], kSvcWidth);
      if (pReconstructions) pReconstructions->push_back(picture);
    }
    return stream;
  }

  std::unique_ptr<LANTHEncoderH264Full> pEncoder;
  LANTHEncoderH264SVCFull* pSvc = nullptr;
  std::mutex mutex;
  std::vector<sim::EncodedPicture> reconstructions;
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint32_t> types;
  std::vector<std::vector<Package>> buffers;
};

constexpr uint32_t kIdr = 1, kI = 2, kP = 3;
constexpr uint32_t kPicturePackage = 0x03000001, kPictureControlPackage = 0x04000002, kRatesPackage = 0x04000005;

// The I period counts units of 2^(M - 1) pictures, or whole patterns when the companion word is 0: of three layers
// (patterns of four), an I period of two pictures gives an I picture every unit of two, or every pattern. Types 0
// and 4 are refused; type 2 forces an IDR picture and type 3 an I picture, and the stream decodes.
TEST_P(SvcEncoder, TheIPeriodCountsUnitsOfTheLayerStructure) {
  for (const auto& [exponent, companion, expected] :
       {std::tuple{2u, 1u, std::vector<uint32_t>{kIdr, kP, kI, kP, kI, kP, kIdr, kP, kI, kI}},
        {0u, 0u, std::vector<uint32_t>{kIdr, kP, kP, kP, kI, kP, kIdr, kP, kP, kI}}}) {
    SCOPED_TRACE(exponent);
    types.clear();
    units.clear();
    LanthSvcSetup setup{.layerCount = 4};
    setup.base.referenceFrames = 4;
    ASSERT_EQ(Open(setup), LanthStatus::Ok);
    ASSERT_EQ(Update([&](LanthConfiguration& c) {
                c.sections = lanth_section::kLayers | lanth_section::kPictureControl;
                c.layers[layer_structure::kTemporalIndex] = 2;
                c.layers[layer_structure::kUnitExponent] = exponent;
                c.layers[layer_structure::kUnitCompanion] = companion;
                c.pictureControl[picture_control::kKeyFramePeriod] = 2;
              }),
              LanthStatus::Ok);
    const Clip clip = Generated("testsrc2=size=176x96:rate=30", 10);
    EncodeClip(std::span(clip).first(6));
    EncodeClip(std::span(clip).subspan(6, 1), {.type = 2});
    EncodeClip(std::span(clip).subspan(7, 2));
    EncodeClip(std::span(clip).subspan(9, 1), {.type = 3});
    for (const uint32_t refused : {0u, 4u}) EXPECT_EQ(EncodeOne(clip[0], refused), LanthStatus::Fail) << refused;
    EXPECT_EQ(types, expected);
    sim::ByteVector stream;
    for (const auto& unit : units) stream.insert(stream.end(), unit.begin(), unit.end());
    EXPECT_EQ(StrictDecodeMessages(stream), "");
    EXPECT_EQ(Decode(stream).size(), clip.size());
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

// The header period and layer mode 2's refresh period count whole patterns, where the I period here counts single
// pictures: of three layers (patterns of four), a key-frame period of 6 gives an I picture every 6 pictures and the
// parameter sets every 2 patterns, and a refresh period of 8 pictures marks every second pattern a refresh pattern.
TEST_P(SvcEncoder, TheHeaderAndRefreshPeriodsCountWholePatterns) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  ASSERT_EQ(Update([&](LanthConfiguration& c) {
              c.sections = lanth_section::kLayers | lanth_section::kPictureControl;
              c.layers[layer_structure::kTemporalIndex] = 2;
              c.layers[layer_structure::kUnitExponent] = 1;
              c.layers[layer_structure::kUnitCompanion] = 1;
              c.layers[layer_structure::kLayerMode] = 2;
              c.layers[layer_structure::kRefreshPeriod] = 8;
              c.pictureControl[picture_control::kKeyFramePeriod] = 6;
            }),
            LanthStatus::Ok);
  EncodeClip(Generated("testsrc2=size=176x96:rate=30", 17));
  EXPECT_EQ(types, (std::vector<uint32_t>{kIdr, kP, kP, kP, kP, kP, kI, kP, kP, kP, kP, kP, kI, kP, kP, kP, kP}));
  std::vector<uint32_t> flags, refresh;
  for (const std::vector<uint32_t>& record : Sent(kPicturePackage)) {
    flags.push_back(record[0]);
    refresh.push_back(record[336 / 4]);
  }
  EXPECT_EQ(flags, (std::vector<uint32_t>{17, 0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 17}));
  EXPECT_EQ(refresh, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0}));
}

// While every task holds an output that the client has not given back, a picture is answered busy, not refused; once
// the outputs go back it is taken.
TEST_P(SvcEncoder, APictureWithoutAFreeTaskIsAnsweredBusy) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(1);
  const Picture picture = Generated("testsrc2=size=176x96:rate=30", 1)[0];
  LanthStatus status = LanthStatus::Ok;
  int taken = 0;
  for (; taken < 200 && status == LanthStatus::Ok; ++taken) status = EncodeOne(picture, 1);
  EXPECT_EQ(status, LanthStatus::Busy) << "after " << taken << " pictures";
  Drain();
  EXPECT_EQ(EncodeOne(picture, 1), LanthStatus::Ok);
  Drain();
}

// A picture's long-term request reaches the layers' manager, whose index must lie below the session's count.
TEST_P(SvcEncoder, ALongTermIndexLiesBelowTheCount) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  setup.base.longTermOn = 1;
  setup.base.longTermCount = 2;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(1);
  const Clip clip = Generated("testsrc2=size=176x96:rate=30", 1);
  EncodeClip(clip);
  constexpr uint32_t kForcedI = 3;
  for (const auto& [index, status] : {std::pair{2u, LanthStatus::Fail}, {1u, LanthStatus::Ok}}) {
    SurfacePtr surface = MakeNv12(kSvcWidth, kSvcHeight);
    LanthPictureParameters parameters{
        .type = kForcedI, .longTermUse = 1, .longTermIndex = static_cast<uint16_t>(index)};
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(surface.get())}};
    uint32_t id = 0;
    EXPECT_EQ(pEncoder->Encode(device(), items, id), status) << index;
    Drain();
  }
  // The accepted one lets the picture before it go, and is marked long-term: the limit of two, then its index.
  const std::vector<uint32_t> record = Sent(kPicturePackage).back();
  EXPECT_EQ(record[80 / 4], 1u);
  EXPECT_THAT(std::vector(record.begin() + 132 / 4, record.begin() + 132 / 4 + 10),
              testing::ElementsAre(1, 0, 0, 4, 0, 2, 6, 0, 1, 0));
}

// A new group is counted layer by layer over 1,024 pictures: of two layers, the base has the IDR picture, an I
// picture every 30 patterns of the default 60-picture period and P pictures, the upper layer P pictures only. The
// picture control's package carries the manager's temporal layers.
TEST_P(SvcEncoder, EachLayerCountsItsGroupAndThePictureControlCarriesTheLayers) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(2);
  EncodeClip(Generated("testsrc2=size=176x96:rate=30", 3));
  const auto pictures = Sent(kPicturePackage);
  ASSERT_EQ(pictures.size(), 3u);
  constexpr size_t kCounts = 320 / 4;
  const auto counts = [&](size_t n) {
    return std::vector(pictures[n].begin() + kCounts, pictures[n].begin() + kCounts + 4);
  };
  EXPECT_THAT(counts(0), testing::ElementsAre(1, 17, 494, 0));
  EXPECT_THAT(counts(1), testing::ElementsAre(0, 0, 512, 0));
  EXPECT_THAT(counts(2), testing::ElementsAre(0, 17, 494, 0));
  const std::vector<uint32_t> control = Sent(kPictureControlPackage).back();
  EXPECT_EQ(control[15], 0u) << "the scalable manager answers no B pictures";
  EXPECT_EQ(control[23], 2u);
  EXPECT_EQ(control[24], 1u);
}

// A new layer structure alone starts the group again: the next picture counts a fresh group of 1,024 pictures, of
// which the base layer takes one in four when three layers make a pattern of four.
TEST_P(SvcEncoder, ANewLayerStructureCountsAFreshGroup) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(2);
  const Clip clip = Generated("testsrc2=size=176x96:rate=30", 3);
  EncodeClip(std::span(clip).first(2));
  ASSERT_EQ(Update([](LanthConfiguration& c) {
              c.sections = lanth_section::kLayers;
              c.layers[layer_structure::kTemporalIndex] = 2;
            }),
            LanthStatus::Ok);
  EncodeClip(std::span(clip).subspan(2, 1));
  const auto pictures = Sent(kPicturePackage);
  ASSERT_EQ(pictures.size(), 3u);
  constexpr size_t kCounts = 320 / 4;
  EXPECT_THAT(std::vector(pictures[2].begin() + kCounts, pictures[2].begin() + kCounts + 4),
              testing::ElementsAre(0, 17, 239, 0));
}

// Each temporal layer t above the base has its own rate control at 2^(t - 1) times the base's: target and peak of
// 1.25 Mbit/s times that, and word 4 of 128 times it, which is also what a change that leaves word 4 at 0 sends.
TEST_P(SvcEncoder, EachLayersRatesDefaultToItsShareOfTheBase) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  LanthConfiguration c;
  ASSERT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
  constexpr uint32_t kTargets[] = {1'250'000, 1'250'000, 2'500'000, 5'000'000};
  constexpr uint32_t kWord4[] = {128, 128, 256, 512};
  for (uint32_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(c.sections & lanth_section::Rates(2 * t));
    EXPECT_EQ(c.rates[2 * t][layer_rates::kTarget], kTargets[t]);
    EXPECT_EQ(c.rates[2 * t][layer_rates::kPeak], kTargets[t]);
    EXPECT_EQ(c.rates[2 * t][layer_rates::kGroupSize], kWord4[t]);
    EXPECT_EQ(c.rates[2 * t][layer_rates::kNumerator], 30 * kTargets[t] / 1'250'000);
  }
  ASSERT_EQ(Update([](LanthConfiguration& c) {
              c.sections = 0;
              for (uint32_t t = 0; t < 4; ++t) {
                c.sections |= lanth_section::Rates(2 * t);
                c.rates[2 * t][layer_rates::kGroupSize] = 0;
              }
            }),
            LanthStatus::Ok);
  const auto rates = Sent(kRatesPackage, true);
  ASSERT_EQ(rates.size(), 4u);
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(rates[t][layer_rates::kGroupSize], kWord4[t]) << t;
}

// A change of the layer structure sends the rates of every layer that it holds, and the same structure again sends
// none; the layers must fit the free references of the manager: three references hold temporal index 2, not 3. A
// refresh period needs layer mode 2.
TEST_P(SvcEncoder, ALayerStructureChangeFitsTheReferencesAndSendsEveryLayersRates) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 3;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(1);
  const auto layers = [&](uint32_t temporal, uint32_t mode = 0, uint32_t refresh = 0) {
    return Update([=](LanthConfiguration& c) {
      c.sections = lanth_section::kLayers;
      c.layers[layer_structure::kTemporalIndex] = temporal;
      c.layers[layer_structure::kLayerMode] = mode;
      c.layers[layer_structure::kRefreshPeriod] = refresh;
    });
  };
  EXPECT_EQ(layers(3), LanthStatus::Fail);
  ASSERT_EQ(layers(2), LanthStatus::Ok);
  EXPECT_EQ(Sent(kRatesPackage, true).size(), 3u) << "layers 0, 1 and 2";
  const size_t ratesSent = Sent(kRatesPackage).size();
  ASSERT_EQ(layers(2), LanthStatus::Ok);
  EXPECT_EQ(Sent(kRatesPackage).size(), ratesSent) << "the same structure again sends no rates";
  EXPECT_EQ(layers(2, 0, 8), LanthStatus::Fail);
  EXPECT_EQ(layers(2, 2, 8), LanthStatus::Ok);
}

// The layer structure goes to the engine as eleven words: its first nine, the low bytes of the four layers' counting
// periods in one word, and its word 14.
TEST_P(SvcEncoder, TheLayerStructurePackageCarriesTheCountingPeriodsAsBytes) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 3;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  std::array<uint32_t, 16> layers{};
  ASSERT_EQ(Update([&](LanthConfiguration& c) {
              c.sections = lanth_section::kLayers;
              c.layers[layer_structure::kTemporalIndex] = 2;
              c.layers[layer_structure::kUnitExponent] = 1;
              c.layers[layer_structure::kUnitCompanion] = 1;
              const uint32_t periods[] = {0x102, 4, 6, 8};
              std::ranges::copy(periods, c.layers.begin() + layer_structure::kLayerRefresh);
              c.layers[13] = 5;
              c.layers[14] = 9;
              layers = c.layers;
            }),
            LanthStatus::Ok);
  constexpr uint32_t kLayerStructurePackage = 0x04000004;
  const auto sent = Sent(kLayerStructurePackage);
  ASSERT_FALSE(sent.empty());
  std::vector<uint32_t> expected(layers.begin(), layers.begin() + 9);
  expected.insert(expected.end(), {0x08060402, 9});
  EXPECT_EQ(sent.back(), expected);
}

// A usability section whose clock has no units in a tick gives no frame rate and is refused; a tick of 1001 is kept.
TEST_P(SvcEncoder, AUsabilitySectionNeedsUnitsInATick) {
  ASSERT_EQ(Open({.layerCount = 4}), LanthStatus::Ok);
  const auto vui = [&](uint32_t units) {
    return Update([=](LanthConfiguration& c) {
      c.sections = lanth_section::kVui;
      c.vui[lanth_vui::kNumUnitsInTick] = units;
    });
  };
  EXPECT_EQ(vui(0), LanthStatus::Fail);
  EXPECT_EQ(vui(1001), LanthStatus::Ok);
}

// A new count of temporal layers starts again with an IDR picture when it comes within a pattern; at a pattern's
// end, or with the same count, the stream goes on.
TEST_P(SvcEncoder, ANewLayerCountWithinAPatternStartsAgainWithAnIdrPicture) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 3;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(2);
  const auto layers = [&](uint32_t temporal) {
    return Update([=](LanthConfiguration& c) {
      c.sections = lanth_section::kLayers;
      c.layers[layer_structure::kTemporalIndex] = temporal;
    });
  };
  const Clip clip = Generated("testsrc2=size=176x96:rate=30", 7);
  EncodeClip(std::span(clip).first(2));  // a whole pattern of two
  ASSERT_EQ(layers(2), LanthStatus::Ok);
  EncodeClip(std::span(clip).subspan(2, 1));
  ASSERT_EQ(layers(2), LanthStatus::Ok);
  EncodeClip(std::span(clip).subspan(3, 2));
  ASSERT_EQ(layers(1), LanthStatus::Ok);
  EncodeClip(std::span(clip).subspan(5, 2));
  EXPECT_THAT(types, testing::ElementsAre(kIdr, kP, kP, kP, kP, kIdr, kP));
}

// The engine's feature byte lets a picture choose its speed controls where the speed grade is off, and be read in
// place; without it both controls stay on.
TEST_P(SvcEncoder, TheFeatureByteLetsAPictureChooseItsSpeedControls) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(1);
  EncodeClip(Generated("testsrc2=size=176x96:rate=30", 1), {.type = 1, .controls = {0, 0}});
  const auto pictures = Sent(kPicturePackage);
  ASSERT_EQ(pictures.size(), 1u);
  const uint32_t expected = GetParam().family == 141 ? 0 : 1;
  EXPECT_EQ(pictures[0][4], expected);
  EXPECT_EQ(pictures[0][5], expected);
}

// As for the full encoder: the picture option needs the engine's feature flag (family 141 has it) and reaches the
// record's third control; the device option needs both speed grades, which no chip here has. A refused picture
// leaves nothing behind.
TEST_P(SvcEncoder, PictureAndDeviceOptionsNeedTheEnginesFlags) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(1);
  const bool pictureOption = GetParam().family == 141;
  const Picture picture = Generated("testsrc2=size=176x96:rate=30", 1)[0];
  const auto encode = [&](LanthPictureParameters parameters) {
    SurfacePtr surface = MakeNv12(picture.Width(), picture.Height());
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(surface.get())}};
    uint32_t id = 0;
    const LanthStatus status = pEncoder->Encode(device(), items, id);
    Drain();
    return status;
  };
  EXPECT_EQ(encode({.type = 1, .deviceOption = 1}), LanthStatus::Fail);
  EXPECT_EQ(encode({.type = 1, .pictureOption = 1}), pictureOption ? LanthStatus::Ok : LanthStatus::Fail);
  EXPECT_EQ(encode({.type = 1}), LanthStatus::Ok);
  const auto records = Sent(kPicturePackage);
  ASSERT_EQ(records.size(), pictureOption ? 2u : 1u);
  EXPECT_EQ(records[0][6], pictureOption ? 1u : 0u) << "the third control carries the picture option";
}

// Each picture's record carries the header flags that it asks for (1 the parameter sets, 16 the timing messages;
// both for the IDR picture) and its two content flags in bytes 58 and 59.
TEST_P(SvcEncoder, APicturesRecordCarriesItsHeaderAndContentFlags) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(2);
  const struct {
    LanthPictureParameters parameters;
    uint32_t flags, contentFlags;
  } pictures[] = {
      {{.type = 1}, 17, 0},
      {{.timingHeaders = 1, .type = 1}, 16, 0},
      {{.headers = 1, .type = 1}, 1, 0},
      {{.type = 1, .flush = 1}, 0, 0x0001},
      {{.type = 1, .flushContent = 1}, 0, 0x0100},
  };
  const Clip clip = Generated("testsrc2=size=176x96:rate=30", 1);
  for (const auto& picture : pictures) EncodeClip(clip, picture.parameters);
  const auto records = Sent(kPicturePackage);
  ASSERT_EQ(records.size(), std::size(pictures));
  for (size_t n = 0; n < records.size(); ++n) {
    EXPECT_EQ(records[n][0], pictures[n].flags) << n;
    EXPECT_EQ(records[n][56 / 4] >> 16, pictures[n].contentFlags) << n;
  }
}

// An input that the engine may read is read in place where the engine's feature byte lets a picture ask for it and
// the picture does; otherwise, and while the client's force flag is on, the engine reads a copy.
TEST_P(SvcEncoder, AnInputIsReadInPlaceWhereTheFeatureByteAndThePictureAllowIt) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(1);
  const Picture picture = Generated("testsrc2=size=176x96:rate=30", 1)[0];
  SurfacePtr input = MakeNv12(kSvcWidth, kSvcHeight);
  {
    SurfaceLock lock(device(), *input);
    const sim::PictureView view = picture.View();
    for (uint32_t plane = 0; plane < 2; ++plane)
      for (uint32_t y = 0; y < (plane == 0 ? kSvcHeight : kSvcHeight / 2); ++y)
        std::memcpy(input->GetPlane(plane)->GetRow<uint8_t>(y), view.planes[plane].Row(y), kSvcWidth);
  }
  // Whether the engine was given the input's own luma.
  const auto readInPlace = [&](uint8_t allowDirect) {
    LanthPictureParameters parameters{.type = 1, .allowDirect = allowDirect};
    const LanthEncodeItem items[] = {{lanth_item::kPicture, reinterpret_cast<uintptr_t>(&parameters)},
                                     {lanth_item::kInput, reinterpret_cast<uintptr_t>(input.get())}};
    uint32_t id = 0;
    EXPECT_EQ(pEncoder->Encode(device(), items, id), LanthStatus::Ok);
    Drain();
    const std::vector<uint32_t> record = Sent(kPicturePackage).back();
    return (uint64_t{record[7]} << 32 | record[8]) == input->GetPlane(0)->GetGpuAddress();
  };
  const bool featureByte = GetParam().family == 141;
  EXPECT_EQ(readInPlace(1), featureByte);
  EXPECT_FALSE(readInPlace(0));
  pEncoder->SetForceFlag(true);
  EXPECT_FALSE(readInPlace(1));
  pEncoder->SetForceFlag(false);
  EXPECT_EQ(readInPlace(1), featureByte);
}

TEST_P(SvcEncoder, EveryLayersStreamDecodesAndTheBaseIsTheReconstruction) {
  for (uint32_t layers : {3u, 4u}) {
    SCOPED_TRACE(layers);
    reconstructions.clear();
    units.clear();
    // Four references keep the base layer's pictures in a stream without the layers above.
    LanthSvcSetup setup{.layerCount = 4};
    setup.base.referenceFrames = 4;
    ASSERT_EQ(Open(setup), LanthStatus::Ok);
    Configure(layers);
    EXPECT_EQ(pSvc->GetTemporalLayers(), layers);
    EncodeClip(Generated("testsrc2=size=176x96:rate=30", 16));
    ASSERT_EQ(units.size(), 16u);
    for (uint32_t highest = 0; highest < layers; ++highest) {
      SCOPED_TRACE(highest);
      std::vector<Picture> expected;
      const sim::ByteVector stream = Stream(layers, highest, &expected);
      EXPECT_EQ(StrictDecodeMessages(stream), "");
      // Picture order counts run over nine bits.
      EXPECT_THAT(TracedValues(TraceHeaders(stream), "log2_max_pic_order_cnt_lsb_minus4"),
                  testing::AllOf(testing::Not(testing::IsEmpty()), testing::Each(5)));
      const std::vector<Picture> decoded = Decode(stream);
      ASSERT_EQ(decoded.size(), expected.size());
      // The base layer and the whole stream decode to the engine's pictures.
      if (highest == 0 || highest + 1 == layers)
        for (size_t i = 0; i < decoded.size(); ++i)
          EXPECT_TRUE(std::ranges::equal(decoded[i].Bytes(), expected[i].Bytes())) << "picture " << i;
    }
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

// Each temporal layer's default rates grow with the layer: the base and the first layer above it at k = 1, each
// further one twice the one below, in its bit rate, its group size and its frame rate.
// Beside the full encoder's defaults, the scalable encoder marks the layer structure (one layer of each kind) and
// the rate control of every layer that the engine can have, layer t at 2^(t - 1) times the base's rate and group;
// its motion search leaves words 8 and 9 at 0, and the sequence header's two reorder counts take its reorder value.
TEST_P(SvcEncoder, TheDefaultsAreTheFullEncodersWithEveryLayersRates) {
  // Preset 10 takes the level's largest buffer: 25,000,000 bits at level 4.0, where the others keep their own.
  for (const auto& [preset, level, bufferSize] :
       {std::tuple{1u, 30u, 5'000'000u}, {5u, 30u, 10'000'000u}, {10u, 40u, 25'000'000u}}) {
    SCOPED_TRACE(preset);
    LanthSvcSetup setup{.layerCount = 1};
    setup.base.preset = preset;
    ASSERT_EQ(Open(setup, level), LanthStatus::Ok);
    LanthConfiguration c;
    ASSERT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
    LanthConfiguration expected;
    ASSERT_TRUE(FillFullDefaults(expected,
                                 {.width = kSvcWidth,
                                  .height = kSvcHeight,
                                  .profile = 77,
                                  .level = level,
                                  .numerator = 30,
                                  .denominator = 1,
                                  .preset = preset},
                                 0, true));
    expected.sections |= lanth_section::kLayers;
    expected.motionSearch[8] = expected.motionSearch[9] = 0;
    expected.vui[lanth_vui::kReorderFrames] = expected.vui[lanth_vui::kDecodeBuffering] = 0;
    const uint32_t temporal = std::max(pSvc->GetCaps().maxTemporalLayers, 1u);
    const uint32_t spatial = std::max(pSvc->GetCaps().maxSpatialLayers, 1u);
    for (uint32_t t = 0; t < temporal; ++t)
      for (uint32_t s = 0; s < spatial; ++s) {
        const uint32_t k = t == 0 ? 1 : 1u << (t - 1);
        // Each layer's rate over its frame rate is the base's: 41,666 and two thirds bits a frame.
        expected.rates[2 * t + s] = {
            0,      k * 1'250'000, k * 1'250'000, k * 30, k * 128, 22, 22, 22, bufferSize, 1, 48, 0, 0,
            41'666, 41'666,        2'863'311'530, 0,      51,      0,  0,  0,  4,          2, 0,  0, 0};
        expected.sections |= lanth_section::Rates(2 * t + s);
      }
    EXPECT_EQ(c.sections, expected.sections);
    EXPECT_EQ(c.pictureControl, expected.pictureControl);
    EXPECT_EQ(c.layers, expected.layers);
    for (uint32_t n = 0; n < kLanthLayerSlots; ++n) EXPECT_EQ(c.rates[n], expected.rates[n]) << "layer " << n;
    EXPECT_EQ(c.motionSearch, expected.motionSearch);
    EXPECT_EQ(c.vui, expected.vui);
    EXPECT_EQ(c.bufferingPeriod, expected.bufferingPeriod);
    EXPECT_EQ(c.pictureTiming, expected.pictureTiming);
    EXPECT_EQ(c.regions, expected.regions);
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

TEST_P(SvcEncoder, EachLayersDefaultRatesGrowWithTheLayer) {
  ASSERT_EQ(Open({.layerCount = 4}), LanthStatus::Ok);
  LanthConfiguration c;
  ASSERT_EQ(pEncoder->GetConfig(c), LanthStatus::Ok);
  uint32_t filled = 0;
  for (uint32_t t = 0; 2 * t < std::size(c.rates) && c.rates[2 * t][layer_rates::kTarget] != 0; ++t, ++filled) {
    SCOPED_TRACE(t);
    const uint32_t k = t == 0 ? 1 : 1u << (t - 1);
    const auto& r = c.rates[2 * t];
    EXPECT_EQ(r[layer_rates::kTarget], k * 1'250'000);
    EXPECT_EQ(r[layer_rates::kGroupSize], 128 * k);
    EXPECT_EQ(r[layer_rates::kNumerator], k * 30);
  }
  EXPECT_GE(filled, 3u);
  EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
}

TEST_P(SvcEncoder, ASessionStartsAgainWithTheScalableGroupAndDecodes) {
  LanthSvcSetup setup{.layerCount = 4};
  setup.base.referenceFrames = 4;
  ASSERT_EQ(Open(setup), LanthStatus::Ok);
  Configure(2);
  EncodeClip(Generated("testsrc2=size=176x96:rate=30", 4));
  LanthReInitRecord full{.kind = 1};
  EXPECT_EQ(pEncoder->ReInitialize(device(), full), LanthStatus::Fail);
  // The same picture, now at 15 frames a second, three layers allowed and four references. The first client word,
  // which follows the temporal structure, is 7: taken as the structure it would be refused.
  LanthReInitRecord again{.kind = 2};
  again.scalable = {kSvcWidth, kSvcHeight, 77, 30, 15, 1, 0, 0, 7, 0, 5, 4, 3, 0, 0};
  ASSERT_EQ(pEncoder->ReInitialize(device(), again), LanthStatus::Ok);
  EXPECT_EQ(pSvc->GetLayerCount(), 3u);
  EXPECT_EQ(pEncoder->GetSetup().longTermOn, 0u) << "word 13, not the layer count before it";
  Configure(3);
  EncodeClip(Generated("testsrc2=size=176x96:rate=30", 8));
  ASSERT_EQ(units.size(), 12u);
  // Each session's stream stands alone: the new one opens with its own IDR and parameter sets.
  for (const auto& [first, end] : {std::pair{0, 4}, std::pair{4, 12}}) {
    sim::ByteVector stream;
    for (int n = first; n < end; ++n) stream.insert(stream.end(), units[n].begin(), units[n].end());
    EXPECT_EQ(StrictDecodeMessages(stream), "");
    EXPECT_EQ(Decode(stream).size(), static_cast<size_t>(end - first));
  }
}

TEST_P(SvcEncoder, SessionsOutsideTheEnginesLayersAreRefused) {
  struct Case {
    LanthSvcSetup setup;
    LanthStatus status;
  };
  const auto references = [](uint32_t count) {
    LanthSvcSetup setup{.layerCount = 4};
    setup.base.referenceFrames = count;
    return setup;
  };
  LanthSvcSetup interlaced{.layerCount = 1};
  interlaced.base.interlaced = 1;
  // Long-term references are on (1) or off (0).
  LanthSvcSetup longTermTwo = references(4);
  longTermTwo.base.longTermOn = 2;
  longTermTwo.base.longTermCount = 2;
  // Two to sixteen references. The engine codes temporal layers only: every structure past 0 needs a second spatial
  // layer.
  for (const Case& c : {Case{references(1), LanthStatus::Fail}, Case{references(2), LanthStatus::Ok},
                        Case{references(16), LanthStatus::Ok}, Case{references(17), LanthStatus::Fail},
                        Case{interlaced, LanthStatus::Fail}, Case{{.layerCount = 5}, LanthStatus::Fail},
                        Case{{.temporalStructure = 1}, LanthStatus::Fail},
                        Case{{.temporalStructure = 2, .layerCount = 4}, LanthStatus::Fail},
                        Case{{.temporalStructure = 3, .layerCount = 4}, LanthStatus::Fail},
                        Case{longTermTwo, LanthStatus::Fail}, Case{{.layerCount = 4}, LanthStatus::Ok}}) {
    EXPECT_EQ(Open(c.setup), c.status);
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(pEncoder)), LanthStatus::Ok);
  }
}

// Of 66 macroblocks: the scalable encoder refuses a longer slice, any refresh and any B picture (its layers decide
// every picture's type, and nothing holds a picture back for a later anchor), and keeps words 20, 21 and 23 to the
// full encoder's sets.
TEST_P(SvcEncoder, ThePictureControlIsRefusedOutsideItsBounds) {
  ASSERT_EQ(Open({.layerCount = 4}), LanthStatus::Ok);
  using namespace picture_control;
  struct Case {
    uint32_t word;
    uint32_t value;
    LanthStatus status;
  };
  for (const Case& c :
       {Case{kSliceSize, 66, LanthStatus::Ok}, Case{kSliceSize, 67, LanthStatus::Fail},
        Case{kRefreshMode, 1, LanthStatus::Fail}, Case{kBPictures, 1, LanthStatus::Fail},
        Case{kWord20, 2, LanthStatus::Ok}, Case{kWord20, 1, LanthStatus::Fail}, Case{kWord20, 3, LanthStatus::Fail},
        Case{kWord21, 31, LanthStatus::Ok}, Case{kWord21, 32, LanthStatus::Fail}, Case{kWord23, 4, LanthStatus::Ok},
        Case{kWord23, 2, LanthStatus::Fail}}) {
    EXPECT_EQ(Update([&](LanthConfiguration& configuration) {
                configuration.sections = lanth_section::kPictureControl;
                configuration.pictureControl[kRefreshSize] = 8;
                configuration.pictureControl[c.word] = c.value;
              }),
              c.status)
        << "word " << c.word << " = " << c.value;
  }
}

TEST_P(SvcEncoder, TheChannelMakesScalableEncodersFromInterfaceRevisionFour) {
  for (const auto& [version, result] :
       {std::pair{0x120003u, lanth_encode::Result::Ok}, std::pair{0x30000u, lanth_encode::Result::InvalidArgument}}) {
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(version), lanth_encode::Result::Ok);
    const sim::LanthEncoderClient::Setup setup{
        .width = kSvcWidth, .height = kSvcHeight, .level = 30, .referenceFrames = 4};
    EXPECT_EQ(client.CreateLayered(setup, 3), result) << std::hex << version;
    EXPECT_EQ(client.Handle() != 0, result == lanth_encode::Result::Ok);
    if (client.Handle() == 0) continue;
    EXPECT_EQ(client.Destroy(), lanth_encode::Result::Ok);
  }
}

// Without its bit the layered record's layer count is four; with it, the count given bounds the temporal layers.
TEST_P(SvcEncoder, TheLayeredRecordsLayerCountIsFourUnlessGiven) {
  namespace w = lanth_encode::layered;
  for (const auto& [given, result] :
       {std::pair{0x1u, lanth_encode::Result::Ok}, {0x3u, lanth_encode::Result::Failed}}) {
    SCOPED_TRACE(given);
    auto record = LayeredRecord(given);
    record[w::kReferenceFrames] = 4;
    record[w::kLayerCount] = 3;
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(), lanth_encode::Result::Ok);
    ASSERT_EQ(client.CreateFrom(3, record.data()), lanth_encode::Result::Ok);
    EXPECT_EQ(client.SetTemporalLayers(3), lanth_encode::Result::Ok);
    EXPECT_EQ(client.SetTemporalLayers(4), result);
    EXPECT_EQ(client.Destroy(), lanth_encode::Result::Ok);
  }
}

// The layered record turns long-term references on with the word 1 alone: two of them need three reference frames,
// which a record of two has not.
TEST_P(SvcEncoder, TheLayeredRecordTurnsLongTermReferencesOnWithTheWordOneAlone) {
  namespace w = lanth_encode::layered;
  for (const auto& [word, result] :
       {std::pair{1u, lanth_encode::Result::Failed}, {2u, lanth_encode::Result::Ok}, {0u, lanth_encode::Result::Ok}}) {
    SCOPED_TRACE(word);
    auto record = LayeredRecord(0x1 | 0x4);  // the reference frames and the long-term words are given
    record[w::kReferenceFrames] = 2;
    record[w::kLongTermOn] = word;
    record[w::kLongTermCount] = 2;
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(), lanth_encode::Result::Ok);
    EXPECT_EQ(client.CreateFrom(3, record.data()), result);
    if (client.Handle() != 0) EXPECT_EQ(client.Destroy(), lanth_encode::Result::Ok);
  }
}

// The layered record's temporal structure is taken from 0 to 3, which the engine refuses past 0; any larger value
// stands for 0.
TEST_P(SvcEncoder, TheLayeredRecordsTemporalStructureIsTakenUpToThree) {
  namespace w = lanth_encode::layered;
  using lanth_encode::Result;
  for (const auto& [structure, result] : {std::pair{0u, Result::Ok},
                                          {1u, Result::Failed},
                                          {3u, Result::Failed},
                                          {4u, Result::Ok},
                                          {0xFFFFFFFFu, Result::Ok}}) {
    SCOPED_TRACE(structure);
    auto record = LayeredRecord(0x1);  // the reference frames are given
    record[w::kReferenceFrames] = 4;
    record[w::kTemporalStructure] = structure;
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(), Result::Ok);
    EXPECT_EQ(client.CreateFrom(3, record.data()), result);
    if (client.Handle() != 0) EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

// The layering group and the rates of one layer go to the layered encoder through the channel, within its layers.
TEST_P(SvcEncoder, TheChannelSetsTheLayeringAndEachLayersRates) {
  using Function = lanth_encode::Function;
  using lanth_encode::Result;
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(), Result::Ok);
  ASSERT_EQ(client.CreateLayered({.width = kSvcWidth, .height = kSvcHeight, .level = 30, .referenceFrames = 4}, 3),
            Result::Ok);
  std::vector<uint32_t> layering(16);
  ASSERT_EQ(client.Query(Function::GetLayering, {}, layering), Result::Ok);
  layering[0] = 64;
  layering[2 + layer_structure::kTemporalIndex] = 1;  // two temporal layers
  ASSERT_EQ(client.SetConfig(10, layering.data()), Result::Ok);
  std::vector<uint32_t> back(16);
  ASSERT_EQ(client.Query(Function::GetLayering, {}, back), Result::Ok);
  EXPECT_EQ(back[2 + layer_structure::kTemporalIndex], 1u);
  layering[2 + layer_structure::kTemporalIndex] = 3;
  EXPECT_EQ(client.SetConfig(10, layering.data()), Result::Failed) << "more layers than the encoder was made with";

  // Layer 1's rates, chosen by a selector.
  std::vector<uint32_t> rates(24);
  ASSERT_EQ(client.Query(Function::GetLayerRates, {0, 0, 1, 0}, rates), Result::Ok);
  rates[0] = 96;
  rates[8] = 31;  // the intra QP
  struct Selector {
    uint32_t layer;
    uint32_t sublayer;
    uint64_t pRates;
  };
  Selector selector{1, 0, reinterpret_cast<uintptr_t>(rates.data())};
  ASSERT_EQ(client.SetConfig(11, &selector), Result::Ok);
  std::vector<uint32_t> layerBack(24);
  ASSERT_EQ(client.Query(Function::GetLayerRates, {0, 0, 1, 0}, layerBack), Result::Ok);
  EXPECT_EQ(layerBack[8], 31u);
  std::vector<uint32_t> baseBack(24);
  ASSERT_EQ(client.Query(Function::GetLayerRates, {0, 0, 0, 0}, baseBack), Result::Ok);
  EXPECT_NE(baseBack[8], 31u) << "the base layer keeps its own";
  for (Selector refused : {Selector{9, 0, selector.pRates}, Selector{1, 2, selector.pRates}, Selector{1, 0, 0}})
    EXPECT_EQ(client.SetConfig(11, &refused), Result::InvalidArgument) << refused.layer << " " << refused.sublayer;
  ASSERT_EQ(client.Destroy(), Result::Ok);
}

// A scalable encoder made from the full record takes the full re-initialisation as its own; a client that has since
// raised its revision to 4 is told that it mixes the two interfaces.
TEST_P(SvcEncoder, AFullReInitialisationOfAScalableEncoderIsItsOwn) {
  using Function = lanth_encode::Function;
  using lanth_encode::Result;
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(0x30000), Result::Ok);
  const std::array<uint32_t, lanth_encode::create::kWords> record = FullRecordWithLayers(2);
  ASSERT_EQ(client.CreateFrom(1, record.data()), Result::Ok);
  const uint64_t handle = client.Handle();

  // Twice the size, in the full re-initialisation's record.
  const std::vector<uint32_t> size{0, 0, 2 * kSvcWidth, 2 * kSvcHeight, 77, 30, 30, 1, 0, 5, 0};
  for (const uint32_t version : {0x30000u, 0x120000u}) {
    if (version != 0x30000) {
      ASSERT_EQ(client.Handshake(version), Result::Ok);
      ExpectAssertion("Unexpected compatibility version for using SVC encoding mode from Full encoding API.");
    }
    std::array<uint32_t, 8> reInit{32, 0, 1};
    const uint64_t at = reinterpret_cast<uintptr_t>(size.data());
    std::memcpy(reinterpret_cast<uint8_t*>(reInit.data()) + 16, &at, 8);
    std::array<uint32_t, 4> output{16};
    sim::LanthEncoderClient::Request request{};
    request.object = handle;
    request.first.pointer = reinterpret_cast<uintptr_t>(reInit.data());
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    EXPECT_EQ(client.Call(Function::ReInitialize, request), Result::Ok) << std::hex << version;
  }
  EXPECT_EQ(client.Destroy(), Result::Ok);
}

// The scalable re-initialisation's record takes the long-term references with mask bit 2: two of them need three
// reference frames, which a record of two has not.
TEST_P(SvcEncoder, TheScalableReInitialisationTakesLongTermReferencesWithMaskBitTwo) {
  using Function = lanth_encode::Function;
  using lanth_encode::Result;
  for (const auto& [mask, result] : {std::pair{0x1u, Result::Ok}, {0x5u, Result::Failed}}) {
    SCOPED_TRACE(mask);
    sim::LanthEncoderClient client(host());
    ASSERT_EQ(client.Handshake(), Result::Ok);
    ASSERT_EQ(client.CreateLayered({.width = kSvcWidth, .height = kSvcHeight, .level = 30, .referenceFrames = 4}, 3),
              Result::Ok);
    const std::vector<uint32_t> record{0, mask, kSvcWidth, kSvcHeight, 77, 30, 30, 1, 0, 0, 0, 0, 5, 2, 4, 1, 2};
    std::array<uint32_t, 8> reInit{32, 0, 3};
    const uint64_t at = reinterpret_cast<uintptr_t>(record.data());
    std::memcpy(reinterpret_cast<uint8_t*>(reInit.data()) + 16, &at, 8);
    std::array<uint32_t, 4> output{16};
    sim::LanthEncoderClient::Request request{};
    request.object = client.Handle();
    request.first.pointer = reinterpret_cast<uintptr_t>(reInit.data());
    request.rest.pointers.second = reinterpret_cast<uintptr_t>(output.data());
    if (result != Result::Ok) ExpectAssertion("Failed to call LANTHEncoder::ReInitialize().");
    EXPECT_EQ(client.Call(Function::ReInitialize, request), result);
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

TEST_P(SvcEncoder, BeforeRevisionFourTheFullRecordMakesAScalableEncoder) {
  sim::LanthEncoderClient client(host());
  ASSERT_EQ(client.Handshake(0x30000), lanth_encode::Result::Ok);
  const std::array<uint32_t, lanth_encode::create::kWords> record = FullRecordWithLayers(2);
  ASSERT_EQ(client.CreateFrom(1, record.data()), lanth_encode::Result::Ok);
  // A scalable encoder has no flush: an encode without a picture is refused.
  ExpectAssertion("Failed to call LANTHEncoder::Encode()");
  EXPECT_EQ(client.Flush(), lanth_encode::Result::Failed);
  EXPECT_EQ(client.Destroy(), lanth_encode::Result::Ok);
}

INSTANTIATE_TEST_SUITE_P(On, SvcEncoder, testing::Values(ChipId{130, 20}, ChipId{141, 1}));

}  // namespace
}  // namespace zyl::test
