// VC-1, and WMV9, which is its simple and main profiles.

#include "sim/media/dxva/mapping.h"
#include "zyl/bits.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

// Map compares picture_type with these two values; any other value sets neither picIntra nor
// picBackwardPrediction, so the picture goes out as forward-predicted.
enum PictureType : uint8_t { kIntraPicture = 0, kBidirectionalPicture = 3 };

// The rounding that VC-1 asks of bidirectional averaging, beside the profile.
constexpr uint8_t kVc1Rounding = 0x80;
constexpr uint8_t kProgressive = 1;  // picExtrapolation

// How an application packs the sequence's syntax into the bytes that MPEG-2 named otherwise.
uint8_t EntryPointFlags(const VdpPictureInfoVC1& info) {
  // dquant takes two bits, so loopfilter 1, dquant 2 and vstransform 1 give 32 + 4 + 1 = 37.
  // Nothing is masked here: a value wider than its place would spill into its neighbour's bits.
  return static_cast<uint8_t>(info.panscan_flag << 7 | info.refdist_flag << 6 | info.loopfilter << 5 |
                              info.fastuvmc << 4 | info.extended_mv << 3 | info.dquant << 1 | info.vstransform);
}

uint8_t QuantiserAndProfileFlags(const VdpPictureInfoVC1& info) {
  // quantizer fills the top two bits and maxbframes the low three, so quantizer 3 and maxbframes 7
  // with no flag set give 192 + 7 = 199.
  return static_cast<uint8_t>(info.quantizer << 6 | info.multires << 5 | info.syncmarker << 4 | info.rangered << 3 |
                              info.maxbframes);
}

uint8_t SequenceFlags(const VdpPictureInfoVC1& info, bool bidirectional) {
  // The negation binds before the shift, so bit 2 marks a picture that is not bidirectional: with
  // finterpflag alone the byte is 12, or 8 for a bidirectional picture.
  return static_cast<uint8_t>(info.postprocflag << 7 | info.pulldown << 6 | info.interlace << 5 | info.tfcntrflag << 4 |
                              info.finterpflag << 3 | !bidirectional << 2 | info.psf << 1 | info.extended_dmv);
}

uint8_t RangeMapping(const VdpPictureInfoVC1& info) {
  // Each flag stands right above its three-bit value: range_mapy 3 with its flag, and no chroma
  // mapping, gives 128 + 48 = 176.
  return static_cast<uint8_t>(info.range_mapy_flag << 7 | info.range_mapy << 4 | info.range_mapuv_flag << 3 |
                              info.range_mapuv);
}

// Overlap smoothing is never asked of a bidirectional picture.
uint8_t Deblocking(const VdpPictureInfoVC1& info, bool bidirectional) {
  return static_cast<uint8_t>((info.overlap && !bidirectional) << 6 | info.loopfilter << 1);
}

class Vc1Mapping : public CodecMapping {
 public:
  DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) override {
    const auto& info = parsed.As<VdpPictureInfoVC1>();
    const bool advanced = parsed.context.profile == FF_PROFILE_VC1_ADVANCED;
    const bool bidirectional = info.picture_type == kBidirectionalPicture;
    const auto width = static_cast<uint32_t>(parsed.context.coded_width);
    const auto height = static_cast<uint32_t>(parsed.context.coded_height);

    DxvaPicture picture{
        .decoder = {profile::kVc1Vld, AlignUp(width, kMacroblockSize), AlignUp(height, kMacroblockSize)},
        .statusSize = sizeof(dxva::StatusVc1)};
    // Decoded and deblocked index are the same, so the loop filter's result lands in the same
    // surface. The size goes in as samples less one, whatever the field names say: 1920 becomes
    // 1919. The low 16 bits of the feedback number are split over two bytes, so 0x1234 gives
    // picScanFixed 0x12 and picScanMethod 0x34.
    const dxva::PictureParameters parameters{
        .decodedPictureIndex = parsed.index,
        .deblockedPictureIndex = parsed.index,
        .forwardRefPictureIndex = WideIndexOf(info.forward_reference),
        .backwardRefPictureIndex = WideIndexOf(info.backward_reference),
        .picWidthInMbMinus1 = static_cast<uint16_t>(width - 1),
        .picHeightInMbMinus1 = static_cast<uint16_t>(height - 1),
        .macroblockWidthMinus1 = kMacroblockSize - 1,
        .macroblockHeightMinus1 = kMacroblockSize - 1,
        .blockWidthMinus1 = 7,
        .blockHeightMinus1 = 7,
        .bppMinus1 = 7,
        .picStructure = dxva::kFrame,
        .picIntra = info.picture_type == kIntraPicture,
        .picBackwardPrediction = bidirectional,
        .bidirectionalAveragingMode = static_cast<uint8_t>(kVc1Rounding | (advanced ? dxva::kVc1AdvancedProfile : 0)),
        .chromaFormat = 1,
        .picScanFixed = static_cast<uint8_t>(feedbackNumber >> 8),
        .picScanMethod = static_cast<uint8_t>(feedbackNumber),
        .picSpatialResid8 = EntryPointFlags(info),
        .picOverflowBlocks = QuantiserAndProfileFlags(info),
        .picExtrapolation = kProgressive,
        .picDeblocked = Deblocking(info, bidirectional),
        .picDeblockConfined = SequenceFlags(info, bidirectional),
        .picObmc = RangeMapping(info)};
    AppendRecord(picture.parameters, parameters);

    // The slice record must come before Append, because it takes the buffer's size so far as the
    // slice's start. A first piece of 100 bytes gets location 0 and 800 bits.
    for (const ByteView data : parsed.data) {
      AppendRecord(picture.slices,
                   dxva::SliceInfo{.sliceBitsInBuffer = static_cast<uint32_t>(8 * data.size()),
                                   .sliceDataLocation = static_cast<uint32_t>(picture.bitstream.size())});
      Append(picture.bitstream, data);
    }
    return picture;
  }
};

}  // namespace

std::unique_ptr<CodecMapping> MakeVc1Mapping() { return std::make_unique<Vc1Mapping>(); }

}  // namespace zyl::sim
