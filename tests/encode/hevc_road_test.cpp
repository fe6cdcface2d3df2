// The HEVC encoder through the extension channel, as an application drives it, to the simulated engine and back:
// the stream decodes, strictly, to exactly the engine's reconstruction, and its headers say what was asked.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "encode/framework/format_conversion.h"
#include "encode/h264_stream.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/engines/encode/format_converter.h"
#include "sim/host/encoder_client.h"
#include "sim/media/reference_scaler.h"
#include "support/clips.h"
#include "support/coded_qps.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/own_folder.h"
#include "support/pictures.h"
#include "support/strict_decode.h"
#include "zyl/hevc_encode.h"

namespace zyl::test {
namespace {

using hevc_encode::Result;
using hevc_encode::State;
using sim::ByteVector;
namespace parameter = hevc_encode::parameter;

// Samples as 16-bit values, whatever their depth.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> luma;
  std::vector<uint16_t> chroma;  // Cb and Cr interleaved
  bool operator==(const Frame&) const = default;
};

// The visible part of the engine's reconstruction, with the samples' values.
Frame Visible(const sim::EncodedPicture& picture, uint32_t width, uint32_t height) {
  const uint32_t bytes = picture.bitDepth > 8 ? 2 : 1;
  const auto sample = [&](const std::vector<uint8_t>& plane, uint32_t x, uint32_t y) -> uint16_t {
    const size_t at = size_t{y} * picture.width + size_t{x} * bytes;
    return bytes == 1 ? plane[at] : static_cast<uint16_t>((plane[at] | plane[at + 1] << 8) >> 6);
  };
  Frame frame{width, height};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) frame.luma.push_back(sample(picture.luma, x, y));
  for (uint32_t y = 0; y < height / 2; ++y)
    for (uint32_t x = 0; x < width; ++x) frame.chroma.push_back(sample(picture.chroma, x, y));
  return frame;
}

std::vector<Frame> DecodeFrames(const std::vector<ByteVector>& pictures, std::vector<std::string>& messages) {
  std::vector<Frame> frames;
  messages = DecodeStrictly(AV_CODEC_ID_HEVC, pictures, [&](const AVFrame& picture) {
               const bool wide = picture.format != AV_PIX_FMT_YUV420P;
               const auto at = [&](int plane, int x, int y) -> uint16_t {
                 const uint8_t* pRow = picture.data[plane] + y * picture.linesize[plane];
                 return wide ? reinterpret_cast<const uint16_t*>(pRow)[x] : pRow[x];
               };
               Frame& frame = frames.emplace_back(
                   Frame{static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height)});
               for (int y = 0; y < picture.height; ++y)
                 for (int x = 0; x < picture.width; ++x) frame.luma.push_back(at(0, x, y));
               for (int y = 0; y < picture.height / 2; ++y)
                 for (int x = 0; x < picture.width / 2; ++x) {
                   frame.chroma.push_back(at(1, x, y));
                   frame.chroma.push_back(at(2, x, y));
                 }
             }).messages;
  return frames;
}

struct RoadCase {
  ChipId chip;
  uint32_t qp = 26;
  bool tenBit = false;
};

std::string CaseName(const testing::TestParamInfo<RoadCase>& info) {
  const RoadCase& c = info.param;
  return std::to_string(c.chip.family) + "_" + std::to_string(c.chip.revision) + "_qp" + std::to_string(c.qp) +
         (c.tenBit ? "_10bit" : "");
}

class HevcRoad : public DeviceTest, public testing::WithParamInterface<RoadCase> {
 protected:
  HevcRoad() { options.chip = GetParam().chip; }

  // Each picture's bytes, in the order of the pictures.
  std::vector<ByteVector> Encode(const Clip& clip, const std::vector<std::pair<uint32_t, uint32_t>>& parameters) {
    machine().GetEncodeEngine().SetPictureListener(
        [this](const sim::EncodedPicture& picture) { m_coded.push_back(picture); });
    sim::HevcEncoderClient client(host());
    EXPECT_EQ(client.Create(), Result::Ok);
    for (const auto& [id, value] : parameters) {
      const bool flag = id == parameter::kMarkLongTerm || id == parameter::kConstrainedIntra;
      EXPECT_EQ(client.Set(id, value, flag ? SarnValueType::Bool : SarnValueType::UInt), Result::Ok)
          << "parameter " << id << " = " << value;
    }
    EXPECT_EQ(client.SetState(State::Encoding), Result::Ok);
    std::vector<ByteVector> pictures;
    std::vector<std::unique_ptr<sim::HostSurface>> surfaces;
    const auto collect = [&] {
      for (sim::HevcEncoderClient::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) {
        if (piece.first || pictures.empty()) {
          pictures.emplace_back();
          m_pictureKinds.push_back(0);
        }
        sim::Append(pictures.back(), piece.bytes);
        // The header record carries no kind (0); the engine's pieces carry the picture's.
        m_pictureKinds.back() = std::max(m_pictureKinds.back(), piece.picture);
      }
    };
    for (const sim::Picture& picture : clip) {
      surfaces.push_back(host().Upload(picture));
      uint32_t taskId = 0;
      EXPECT_EQ(client.Encode(*surfaces.back(), taskId), Result::Ok);
      collect();
    }
    EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
    collect();
    EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    machine().GetEncodeEngine().SetPictureListener({});
    return pictures;
  }

  // The pictures decode without a message to what the engine reconstructed, cropped to the picture. Answers the
  // decoded frames, none when there is not one for each coded picture.
  std::vector<Frame> ExpectTheReconstruction(const std::vector<ByteVector>& pictures, uint32_t width, uint32_t height) {
    std::vector<std::string> messages;
    const std::vector<Frame> decoded = DecodeFrames(pictures, messages);
    EXPECT_THAT(messages, testing::IsEmpty());
    EXPECT_EQ(decoded.size(), m_coded.size());
    if (decoded.size() != m_coded.size()) return {};
    for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], Visible(m_coded[i], width, height)) << i;
    return decoded;
  }

  std::vector<sim::EncodedPicture> m_coded;
  std::vector<uint32_t> m_pictureKinds;  // 1 intra, 2 inter
};

// The pictures' units as one stream.
ByteVector Joined(const std::vector<ByteVector>& pictures) {
  ByteVector stream;
  for (const ByteVector& picture : pictures) sim::Append(stream, picture);
  return stream;
}

TEST_P(HevcRoad, TheStreamDecodesToTheEnginesReconstruction) {
  // Neither is a whole number of coding tree blocks: the SPS crops the coded picture.
  constexpr uint32_t kWidth = 200, kHeight = 136;
  const RoadCase& c = GetParam();
  const Clip clip = MovingScene(c.tenBit ? sim::Format::P010 : sim::Format::Nv12, kWidth, kHeight, 6, 3);
  std::vector<std::pair<uint32_t, uint32_t>> parameters = {{parameter::kWidth, kWidth},
                                                           {parameter::kHeight, kHeight},
                                                           {parameter::kIntraQp, c.qp},
                                                           {parameter::kInterQp, c.qp}};
  if (c.tenBit) parameters.insert(parameters.end(), {{parameter::kInputBitDepth, 1}, {parameter::kOutputBitDepth, 1}});
  const std::vector<ByteVector> pictures = Encode(clip, parameters);
  ASSERT_EQ(pictures.size(), clip.size());
  ASSERT_EQ(m_coded.size(), clip.size());
  EXPECT_THAT(m_pictureKinds, testing::ElementsAre(1, 2, 2, 2, 2, 2));

  const std::string trace = TraceHeaders(Joined(pictures), ".h265");
  EXPECT_THAT(TracedValues(trace, "pic_width_in_luma_samples"), testing::ElementsAre(256));
  EXPECT_THAT(TracedValues(trace, "conf_win_right_offset"), testing::ElementsAre(28));
  EXPECT_THAT(TracedValues(trace, "conf_win_bottom_offset"), testing::ElementsAre(4));
  EXPECT_THAT(TracedValues(trace, "bit_depth_luma_minus8"), testing::ElementsAre(c.tenBit ? 2 : 0));
  EXPECT_THAT(TracedValues(trace, "first_slice_segment_in_pic_flag"), testing::Each(1));
  EXPECT_THAT(TracedValues(trace, "slice_qp_delta"),
              testing::ElementsAreArray(std::vector<int64_t>(clip.size(), static_cast<int>(c.qp) - 26)));
  ExpectTheReconstruction(pictures, kWidth, kHeight);
}

// Under rate control each picture type keeps to its own QP bounds: a rate that the coarsest QP of the range would
// meet many times over still codes the intra picture at its minimum, and the others at theirs.
TEST_P(HevcRoad, EachPictureTypeKeepsToItsOwnQpBounds) {
  constexpr uint32_t kWidth = 192, kHeight = 128;
  const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, 3, 3);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, kWidth},
                                                         {parameter::kHeight, kHeight},
                                                         {parameter::kRateControlMethod, 1},
                                                         {parameter::kTargetBitRate, 20'000'000},
                                                         {parameter::kPeakBitRate, 40'000'000},
                                                         {parameter::kIntraMinQp, 30},
                                                         {parameter::kIntraMaxQp, 45},
                                                         {parameter::kInterMinQp, 36},
                                                         {parameter::kInterMaxQp, 40}});
  EXPECT_THAT(CodedQps(m_coded), testing::ElementsAre(30, 36, 36));
  ExpectTheReconstruction(pictures, kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(On, HevcRoad,
                         testing::Values(RoadCase{{142, 1}, 22}, RoadCase{{142, 145}, 26}, RoadCase{{143, 40}, 30},
                                         RoadCase{{130, 80}, 34}, RoadCase{{142, 145}, 30, true},
                                         RoadCase{{143, 40}, 22, true}),
                         CaseName);

// Layers, long-term pictures, periodic intra pictures and slices change which pictures reference which, and how a
// picture is cut; each stream still decodes to the reconstruction, with the structure it was asked for.
struct StructureCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> parameters;
  std::vector<int64_t> temporalIds;  // nuh_temporal_id_plus1 of the slices, when the case fixes them
  std::vector<int64_t> nalTypes;
};

class HevcStructureRoad : public HevcRoad {};

TEST_P(HevcStructureRoad, EveryStructureDecodesToTheReconstruction) {
  constexpr uint32_t kWidth = 256, kHeight = 128, kPictures = 10;
  const StructureCase cases[] = {
      {"four layers",
       {{parameter::kMaxTemporalLayers, 4}, {parameter::kTemporalLayers, 4}},
       {1, 4, 3, 4, 2, 4, 3, 4, 1, 4},
       {20, 2, 3, 2, 3, 2, 3, 2, 1, 2}},
      {"two layers of four",
       {{parameter::kMaxTemporalLayers, 4}, {parameter::kTemporalLayers, 2}},
       {1, 2, 1, 2, 1, 2, 1, 2, 1, 2},
       {20, 2, 1, 2, 1, 2, 1, 2, 1, 2}},
      {"a long-term picture",
       {{parameter::kLongTermCount, 1}, {parameter::kLongTermMode, 1}, {parameter::kMarkLongTerm, 1}},
       {},
       {}},
      {"clean random access every four pictures",
       {{parameter::kIntraPeriod, 4}, {parameter::kIdrInterval, 0}},
       {},
       {21, 1, 1, 1, 21, 1, 1, 1, 21, 1}},
      {"slices of three coding tree blocks", {{parameter::kSliceSize, 3}}, {}, {}},
      // The decode engine's path is told no level: the engine merges only where every level agrees.
      {"one merge estimation region a coding tree block", {{parameter::kParallelMergeLevel, 64}}, {}, {}},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_coded.clear();
    std::vector<std::pair<uint32_t, uint32_t>> parameters = {{parameter::kWidth, kWidth},
                                                             {parameter::kHeight, kHeight}};
    parameters.insert(parameters.end(), c.parameters.begin(), c.parameters.end());
    const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, kPictures, 3);
    const std::vector<ByteVector> pictures = Encode(clip, parameters);
    ASSERT_EQ(pictures.size(), clip.size());
    const std::string trace = TraceHeaders(Joined(pictures), ".h265");
    std::vector<int64_t> temporalIds, nalTypes;
    // The slices' own units, whose types are those of pictures.
    const std::vector<int64_t> allIds = TracedValues(trace, "nuh_temporal_id_plus1");
    const std::vector<int64_t> allTypes = TracedValues(trace, "nal_unit_type");
    constexpr int64_t kLastPictureType = 21;
    for (size_t i = 0; i < allTypes.size() && i < allIds.size(); ++i) {
      if (allTypes[i] > kLastPictureType) continue;
      temporalIds.push_back(allIds[i]);
      nalTypes.push_back(allTypes[i]);
    }
    if (!c.temporalIds.empty()) EXPECT_EQ(temporalIds, c.temporalIds);
    if (!c.nalTypes.empty()) EXPECT_EQ(nalTypes, c.nalTypes);
    ExpectTheReconstruction(pictures, kWidth, kHeight);
  }
}

// Under constrained intra prediction the P pictures' intra coding units take no sample of an inter one: the decoder
// substitutes their neighbours' samples, as the flag in the picture parameter set tells it.
TEST_P(HevcStructureRoad, ConstrainedIntraPredictionDecodesToTheReconstruction) {
  constexpr uint32_t kWidth = 192, kHeight = 128;
  // A patch of new detail appears in the third picture: its coding units are coded intra, next to inter ones.
  const Clip clip = Generated(
      "testsrc2=size=192x128:rate=25,drawbox=x=40:y=40:w=72:h=56:color=white:t=fill:enable='gte(n,2)',"
      "noise=alls=40:allf=t",
      5);
  const std::vector<ByteVector> pictures =
      Encode(clip, {{parameter::kWidth, kWidth}, {parameter::kHeight, kHeight}, {parameter::kConstrainedIntra, 1}});
  ASSERT_EQ(pictures.size(), clip.size());
  EXPECT_THAT(TracedValues(TraceHeaders(Joined(pictures), ".h265"), "constrained_intra_pred_flag"),
              testing::ElementsAre(1));
  ExpectTheReconstruction(pictures, kWidth, kHeight);
}

INSTANTIATE_TEST_SUITE_P(On, HevcStructureRoad,
                         testing::Values(RoadCase{{142, 1}}, RoadCase{{143, 40}}, RoadCase{{130, 80}}), CaseName);

// An RGB input goes through the engine's own format converter, by the table that the driver loads from the file in
// its folder: the planes that the coder takes are libswscale's BT.709 conversion of the input.
class HevcConversionRoad : public HevcRoad {
 protected:
  static constexpr uint32_t kInputFormat = 0, kInputColorVolume = 114, kOutputColorVolume = 119;

  void WriteTableFile() {
    const std::vector<uint8_t> bytes = sim::encode::ConversionTableFile();
    std::ofstream(kEfcTableFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Whether the pipeline can be built with these parameters.
  Result Build(const std::vector<std::pair<uint32_t, uint32_t>>& parameters) {
    sim::HevcEncoderClient client(host());
    EXPECT_EQ(client.Create(), Result::Ok);
    for (const auto& [id, value] : parameters) EXPECT_EQ(client.Set(id, value), Result::Ok) << id;
    const Result result = client.SetState(State::Encoding);
    if (result == Result::Ok) EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
    return result;
  }

  OwnFolder folder{"zyl_hevc_efc_road"};  // the driver's folder, the simulated adapter's "./"
};

TEST_P(HevcConversionRoad, AnRgbInputReachesTheCoderAsLibswscaleConvertsIt) {
  constexpr uint32_t kWidth = 200, kHeight = 136;
  Clip clip = Generated("testsrc2=size=200x136:rate=30", 3);
  for (sim::Picture& picture : clip) picture = picture.Converted(sim::Format::Argb);
  // Input format 1 with colour volume 4 asks for the table of BT.709 at limited range.
  const std::vector<std::pair<uint32_t, uint32_t>> parameters = {{parameter::kWidth, kWidth},
                                                                 {parameter::kHeight, kHeight},
                                                                 {parameter::kIntraQp, GetParam().qp},
                                                                 {parameter::kInterQp, GetParam().qp},
                                                                 {kInputFormat, 1},
                                                                 {kInputColorVolume, 4}};
  // Without the file the pipeline cannot be built; a conversion that the engine cannot make fails before the file
  // is read.
  EXPECT_NE(Build(parameters), Result::Ok);
  WriteTableFile();
  EXPECT_NE(
      Build({{parameter::kWidth, kWidth}, {parameter::kHeight, kHeight}, {kInputFormat, 1}, {kOutputColorVolume, 4}}),
      Result::Ok);

  const std::vector<ByteVector> pictures = Encode(clip, parameters);
  ASSERT_EQ(m_coded.size(), clip.size());
  const size_t decoded = ExpectTheReconstruction(pictures, kWidth, kHeight).size();
  for (size_t i = 0; i < decoded; ++i) {
    sim::Picture xrgb(sim::Format::Xrgb, kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
      std::memcpy(xrgb.View().planes[0].Row(y), clip[i].View().planes[0].Row(y), 4 * kWidth);
    const sim::Picture expected = sim::ScaleByReference(xrgb, sim::Format::Nv12, kWidth, kHeight);
    sim::Picture read(sim::Format::Nv12, kWidth, kHeight);
    const sim::PictureView view = read.View();
    ASSERT_EQ(m_coded[i].inputLuma.size(), size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::memcpy(view.planes[0].Row(y), m_coded[i].inputLuma.data() + y * kWidth, kWidth);
      if (y < kHeight / 2) std::memcpy(view.planes[1].Row(y), m_coded[i].inputChroma.data() + y * kWidth, kWidth);
    }
    EXPECT_THAT(read, PsnrAtLeast(expected, 40)) << i;
  }
}

// Every input format of the parameter's range builds a pipeline. Format 8 is ten-bit RGB with blue in the lowest
// bits: a picture of red in the lowest reaches the coder with red and blue swapped.
TEST_P(HevcConversionRoad, EveryFormatBuildsAndTenBitRgbIsReadInEitherOrder) {
  constexpr uint32_t kWidth = 200, kHeight = 136;
  WriteTableFile();
  for (uint32_t format = 0; format <= 8; ++format) EXPECT_EQ(Build({{kInputFormat, format}}), Result::Ok) << format;
  Clip clip = Generated("testsrc2=size=200x136:rate=30", 2);
  for (sim::Picture& picture : clip) picture = picture.Converted(sim::Format::Rgb10);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, kWidth},
                                                         {parameter::kHeight, kHeight},
                                                         {parameter::kIntraQp, GetParam().qp},
                                                         {parameter::kInterQp, GetParam().qp},
                                                         {kInputFormat, 8},
                                                         {kInputColorVolume, 4}});
  ASSERT_EQ(m_coded.size(), clip.size());
  ExpectTheReconstruction(pictures, kWidth, kHeight);
  for (size_t i = 0; i < clip.size(); ++i) {
    const auto reference = [&](bool swapped) {
      const sim::Picture rgb = sim::Picture::Paint(sim::Format::Xrgb, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
        const sim::Pixel p = clip[i].Get(x, y);
        return swapped ? sim::Pixel{p[2], p[1], p[0], 255} : sim::Pixel{p[0], p[1], p[2], 255};
      });
      return sim::ScaleByReference(rgb, sim::Format::Nv12, kWidth, kHeight);
    };
    sim::Picture read(sim::Format::Nv12, kWidth, kHeight);
    const sim::PictureView view = read.View();
    ASSERT_EQ(m_coded[i].inputLuma.size(), size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::memcpy(view.planes[0].Row(y), m_coded[i].inputLuma.data() + y * kWidth, kWidth);
      if (y < kHeight / 2) std::memcpy(view.planes[1].Row(y), m_coded[i].inputChroma.data() + y * kWidth, kWidth);
    }
    EXPECT_THAT(read, PsnrAtLeast(reference(true), 40)) << i;
    EXPECT_THAT(read, testing::Not(PsnrAtLeast(reference(false), 30))) << i;
  }
}

// A packing of four-byte pixels needs an input of at least as many: a picture of one byte a pixel is refused before
// the engine would read past it.
TEST_P(HevcConversionRoad, AnInputOfFewerBytesThanItsPackingIsRefused) {
  WriteTableFile();
  const Clip clip = Generated("testsrc2=size=192x128:rate=30", 1);
  for (const uint32_t format : {2u, 5u, 6u, 8u}) {
    SCOPED_TRACE(format);
    sim::HevcEncoderClient client(host());
    ASSERT_EQ(client.Create(), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kWidth, 192), Result::Ok);
    ASSERT_EQ(client.Set(parameter::kHeight, 128), Result::Ok);
    ASSERT_EQ(client.Set(kInputFormat, format), Result::Ok);
    ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(clip[0]);
    uint32_t taskId = 0;
    ExpectAssertion("The input picture has fewer bits than the stream.");
    EXPECT_NE(client.Encode(*pSurface, taskId), Result::Ok);
    EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
    EXPECT_EQ(client.Destroy(), Result::Ok);
  }
}

// The converter reads each packing by its own layout: the packed 4:4:4 ones at every pixel, in eight and ten bits,
// and ten-bit RGB in either order of its channels.
TEST(FormatConverter, EachPackingIsReadByItsLayout) {
  using sim::encode::InputPacking;
  const sim::encode::ConversionTable table = sim::encode::ConversionTableOf(1);
  const auto convert = [&](InputPacking packing, uint32_t word) {
    const std::array<uint32_t, 4> pixels{word, word, word, word};  // 2 × 2
    const sim::encode::PackedInput input{
        .packing = packing, .pFirst = reinterpret_cast<const uint8_t*>(pixels.data()), .firstPitch = 8};
    return sim::encode::Convert(input, table, 2, 2);
  };
  const auto expectYuv = [](const sim::encode::ConvertedPicture& picture, int y, int cb, int cr) {
    for (uint8_t luma : picture.luma) EXPECT_NEAR(luma, y, 1);
    ASSERT_EQ(picture.chroma.size(), 2u);
    EXPECT_NEAR(picture.chroma[0], cb, 1);
    EXPECT_NEAR(picture.chroma[1], cr, 1);
  };
  // Bytes V, U, Y, A.
  expectYuv(convert(InputPacking::Ayuv, 0xFF'C8'3C'5Au), 0xC8, 0x3C, 0x5A);
  // U, Y, V of ten bits from the lowest bit on: 240, 800, 360 are 60, 200, 90 of eight.
  expectYuv(convert(InputPacking::Ayuv10, 3u << 30 | 360u << 20 | 800u << 10 | 240u), 200, 60, 90);
  // The same colour as R, G, B and as B, G, R from the lowest bit on.
  const uint32_t r = 1000, g = 300, b = 40;
  const sim::encode::ConvertedPicture rgb = convert(InputPacking::Rgb10, b << 20 | g << 10 | r);
  const sim::encode::ConvertedPicture bgr = convert(InputPacking::Bgr10, r << 20 | g << 10 | b);
  EXPECT_EQ(bgr.luma, rgb.luma);
  EXPECT_EQ(bgr.chroma, rgb.chroma);
  EXPECT_NE(convert(InputPacking::Rgb10, r << 20 | g << 10 | b).luma, rgb.luma);
}

INSTANTIATE_TEST_SUITE_P(On, HevcConversionRoad, testing::Values(RoadCase{{143, 40}, 30}), CaseName);

// On the first video-core generation an RGB input is blitted into a pooled NV12 picture before the engine reads it:
// with the studio-range BT.601 matrix that a decoder assumes of a stream that names none.
class HevcBlitConversionRoad : public HevcRoad {};

TEST_P(HevcBlitConversionRoad, AnRgbInputIsBlittedAsLibswscaleConvertsIt) {
  constexpr uint32_t kWidth = 192, kHeight = 128, kInputFormat = 0;
  const std::string source = "testsrc2=size=192x128:rate=30,format=rgb24";
  const Clip clip = Generated(source, 3, Format::Argb);
  const Clip reference = Generated(source + ",scale=out_color_matrix=bt601:out_range=tv:flags=area", 3);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, kWidth},
                                                         {parameter::kHeight, kHeight},
                                                         {parameter::kIntraQp, GetParam().qp},
                                                         {parameter::kInterQp, GetParam().qp},
                                                         {kInputFormat, 1}});
  ASSERT_EQ(m_coded.size(), clip.size());
  const size_t decoded = ExpectTheReconstruction(pictures, kWidth, kHeight).size();
  for (size_t i = 0; i < decoded; ++i) {
    const auto bytes = reference[i].Bytes();
    const sim::EncodedPicture& coded = m_coded[i];
    ASSERT_EQ(coded.inputLuma.size(), size_t{kWidth} * kHeight);
    EXPECT_GT(PlanePsnr(coded.inputLuma, bytes.subspan(0, coded.inputLuma.size())), 60) << i;
    EXPECT_GT(PlanePsnr(coded.inputChroma, bytes.subspan(coded.inputLuma.size(), coded.inputChroma.size())), 60) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(On, HevcBlitConversionRoad, testing::Values(RoadCase{{142, 1}}), CaseName);

// A session that names no input format reads two planes of 4:2:0 at the stream's depth: the driver refuses any other
// input before it is sent.
class HevcUnconvertedInputRoad : public HevcRoad {};

TEST_P(HevcUnconvertedInputRoad, OnlyFourTwoZeroOfTheStreamsDepthIsSent) {
  const Clip clip = Generated("testsrc2=size=192x128:rate=30", 1);
  uint32_t coded = 0;
  machine().GetEncodeEngine().SetPictureListener([&coded](const sim::EncodedPicture&) { ++coded; });
  sim::HevcEncoderClient client(host());
  ASSERT_EQ(client.Create(), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kWidth, 192), Result::Ok);
  ASSERT_EQ(client.Set(parameter::kHeight, 128), Result::Ok);
  ASSERT_EQ(client.SetState(State::Encoding), Result::Ok);
  for (const sim::Format format : {sim::Format::Argb, sim::Format::P010, sim::Format::Nv12}) {
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(clip[0].Converted(format));
    uint32_t taskId = 0;
    EXPECT_EQ(client.Encode(*pSurface, taskId) == Result::Ok, format == sim::Format::Nv12) << sim::NameOf(format);
    if (format != sim::Format::Nv12) ExpectAssertion("not 4:2:0 of the stream's depth");
  }
  EXPECT_EQ(client.SetState(State::Draining), Result::Ok);
  for (sim::HevcEncoderClient::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {}) {
  }
  EXPECT_EQ(client.SetState(State::Idle), Result::Ok);
  EXPECT_EQ(client.Destroy(), Result::Ok);
  machine().GetEncodeEngine().SetPictureListener({});
  EXPECT_EQ(coded, 1u);
}

INSTANTIATE_TEST_SUITE_P(On, HevcUnconvertedInputRoad, testing::Values(RoadCase{{142, 1}}, RoadCase{{143, 40}}),
                         CaseName);

// With the log on, each piece's line shows its picture's size, its temporal layer and, on the decode engine, the
// throughput that the engine's time for the picture gives; each engine keeps its statistics at its own places.
class HevcLogRoad : public HevcRoad {
 protected:
  HevcLogRoad() { options.settings.emplace_back("SarnEnableLogDump", 1); }

  OwnFolder folder{"zyl_hevc_log_road"};  // the log goes to the working folder
};

TEST_P(HevcLogRoad, EachPieceLogsItsSizeAndLayer) {
  constexpr uint32_t kWidth = 192, kHeight = 128, kPictures = 4;
  const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, kPictures, 3);
  const std::vector<ByteVector> pictures = Encode(clip, {{parameter::kWidth, kWidth},
                                                         {parameter::kHeight, kHeight},
                                                         {parameter::kMaxTemporalLayers, 2},
                                                         {parameter::kTemporalLayers, 2}});
  std::vector<std::string> lines;
  std::ifstream file("sarnhevc_log.txt");
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(pictures.size(), kPictures);
  ASSERT_EQ(m_coded.size(), kPictures);
  ASSERT_EQ(lines.size(), kPictures);
  const bool decodeEngine = GetParam().chip.family < 142;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const auto value = [&](const std::string& label) {
      const size_t at = lines[i].find(label + ", ");
      return at == std::string::npos ? -1 : std::stoll(lines[i].substr(at + label.size() + 2));
    };
    EXPECT_EQ(value("rc_actual_framesize"), 8 * int64_t{m_coded[i].bytes});
    EXPECT_EQ(value("temporal_layer_index"), static_cast<int64_t>(i % 2));
    if (decodeEngine) {
      EXPECT_THAT(lines[i], testing::StartsWith("throughput(fps), 1000, "));
      EXPECT_EQ(value("preencode_cycle_count"), 0);
      EXPECT_EQ(value("encLMIHistBin4"), 0);
    } else {
      EXPECT_GT(value("total_encoding_cycle_count"), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(On, HevcLogRoad, testing::Values(RoadCase{{143, 40}}, RoadCase{{130, 80}}), CaseName);

}  // namespace
}  // namespace zyl::test
