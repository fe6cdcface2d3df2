// MPEG-1, MPEG-2 and MPEG-4 part 2.

#include <utility>

#include "sim/media/dxva/mapping.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

// Rounds up, so 1080 lines give 68 rows.
uint32_t ToMacroblocks(int pixels) { return (pixels + kMacroblockSize - 1) / kMacroblockSize; }

// Serves MPEG-2 and MPEG-4 alike, since both reports use the same names for the two matrices. The
// intra matrix comes first.
dxva::QmatrixData MapMatrices(const auto& info) {
  dxva::QmatrixData matrices{.newQmatrix = {true, true}};
  ToZigZagOrder(matrices.qmatrix[0], info.intra_quantizer_matrix);
  ToZigZagOrder(matrices.qmatrix[1], info.non_intra_quantizer_matrix);
  return matrices;
}

void MapCoding(dxva::PictureParameters& picture, const VdpPictureInfoMPEG1Or2& info) {
  enum CodingType { kIntra = 1, kBidirectional = 3 };
  picture.forwardRefPictureIndex = WideIndexOf(info.forward_reference);
  picture.backwardRefPictureIndex = WideIndexOf(info.backward_reference);
  picture.picStructure = info.picture_structure;
  picture.picIntra = info.picture_coding_type == kIntra;
  picture.picBackwardPrediction = info.picture_coding_type == kBidirectional;
  for (const auto& direction : info.f_code) {
    // Packs four codes of 4 bits with the first one on top: {3, 2} and {15, 15} give 0x32 and then
    // 0x32FF.
    picture.bitstreamFcodes = static_cast<uint16_t>(picture.bitstreamFcodes << 8 | direction[0] << 4 | direction[1]);
  }
  dxva::Mpeg2CodingElements& coding = picture.bitstreamPceElements;
  coding.intraDcPrecision = info.intra_dc_precision;
  coding.pictureStructure = info.picture_structure;
  coding.topFieldFirst = info.top_field_first;
  coding.framePredFrameDct = info.frame_pred_frame_dct;
  coding.concealmentMotionVectors = info.concealment_motion_vectors;
  coding.qScaleType = info.q_scale_type;
  coding.intraVlcFormat = info.intra_vlc_format;
  coding.alternateScan = info.alternate_scan;
}

// Gives the number of macroblock rows in which slices begin.
uint32_t MapSlices(DxvaPicture& picture, const ParsedPicture& parsed) {
  uint32_t rows = 0;
  for (const ByteView data : parsed.data) {
    // The byte after the start code prefix is the slice's row, counted from 1, so 00 00 01 05 is
    // stored as position 4. Data too short to have this byte counts as row 1.
    const uint8_t position = data.size() > kStartCodePrefix.size() ? data[kStartCodePrefix.size()] : 1;
    // Several slices can begin in one row, so the highest row is what matters and not the number
    // of slices.
    rows = std::max<uint32_t>(rows, position);
    // The offset has to be taken before the data is appended. No prefix is added, as the data
    // already has its start code.
    AppendRecord(picture.slices, dxva::SliceInfo{.verticalPosition = static_cast<uint16_t>(position - 1),
                                                 .sliceBitsInBuffer = static_cast<uint32_t>(8 * data.size()),
                                                 .sliceDataLocation = static_cast<uint32_t>(picture.bitstream.size())});
    Append(picture.bitstream, data);
  }
  return rows;
}

// Handles MPEG-1 too, through the same records. The feedback number goes unused and statusSize
// stays 0. The one thing remembered between pictures is a first field that waits for its second.
class Mpeg2Mapping : public CodecMapping {
 public:
  DxvaPicture Map(const ParsedPicture& parsed, uint32_t) override {
    const auto& info = parsed.As<VdpPictureInfoMPEG1Or2>();
    const bool mpeg1 = parsed.context.codec_id == AV_CODEC_ID_MPEG1VIDEO;
    const uint32_t fields = info.picture_structure == dxva::kFrame ? 1 : 2;

    // An interlaced sequence has an even number of rows. The parser does not report it, but the slices show it.
    DxvaPicture picture;
    // A field numbers only its own rows, so they count double: 23 rows in a field stand for 46 in
    // the frame.
    const uint32_t slicedRows = MapSlices(picture, parsed) * fields;
    const uint32_t columns = ToMacroblocks(parsed.context.width);
    uint32_t rows = ToMacroblocks(parsed.context.height);
    // A height of 720 gives 45 rows, but in an interlaced sequence there are 46 and the slices
    // reach the last one. At most one row is added, whatever the slices say.
    if (slicedRows > rows) rows += rows % 2;
    // An MPEG-1 slice may run on over several rows, so there a last slice that begins early proves
    // nothing.
    picture.incomplete = !mpeg1 && slicedRows < rows;
    picture.decoder = {profile::kMpeg2Vld, columns * kMacroblockSize, rows * kMacroblockSize};

    // For a field the height is that of the field, so 46 rows give 22. The picture is a second
    // field if the one mapped just before left the same index open. The exchange empties
    // m_openField in either case, so an unpaired field is not matched later on.
    dxva::PictureParameters parameters{.decodedPictureIndex = parsed.index,
                                       .picWidthInMbMinus1 = static_cast<uint16_t>(columns - 1),
                                       .picHeightInMbMinus1 = static_cast<uint16_t>(rows / fields - 1),
                                       .macroblockWidthMinus1 = kMacroblockSize - 1,
                                       .macroblockHeightMinus1 = kMacroblockSize - 1,
                                       .blockWidthMinus1 = 7,
                                       .blockHeightMinus1 = 7,
                                       .bppMinus1 = 7,
                                       .secondField = std::exchange(m_openField, {}) == parsed.index,
                                       .chromaFormat = 1};
    // A second field leaves nothing open, so another field with the same index begins a new pair.
    if (fields == 2 && !parameters.secondField) m_openField = parsed.index;
    MapCoding(parameters, info);
    if (mpeg1) {
      // Only MPEG-1 has vectors in full pixels, and these flags travel in the reserved bits.
      parameters.reservedBits = dxva::kMpeg1Syntax | (info.full_pel_forward_vector ? dxva::kFullPelForward : 0) |
                                (info.full_pel_backward_vector ? dxva::kFullPelBackward : 0);
    }
    AppendRecord(picture.parameters, parameters);
    AppendRecord(picture.matrices, MapMatrices(info));
    return picture;
  }

 private:
  // Index of a picture whose first field has come but not yet its second.
  std::optional<uint8_t> m_openField;
};

void MapVop(dxva::PicParamsMpeg4& picture, const VdpPictureInfoMPEG4Part2& info) {
  picture.shortVideoHeader = info.short_video_header;
  // A missing reference becomes UINT16_MAX. The coding type is worked out from that, so these two
  // lines have to come first.
  picture.forwardRefPictureIndex = WideIndexOf(info.forward_reference);
  picture.backwardRefPictureIndex = WideIndexOf(info.backward_reference);
  // Intra, predicted and bidirectional are 0, 1 and 2: the number of references.
  picture.vopCodingType =
      (picture.forwardRefPictureIndex != UINT16_MAX) + (picture.backwardRefPictureIndex != UINT16_MAX);
  picture.vopTimeIncrementResolution = info.vop_time_increment_resolution;
  for (size_t i = 0; i < std::size(info.trb); ++i) {
    picture.trb[i] = info.trb[i];
    picture.trd[i] = info.trd[i];
  }
  picture.interlaced = info.interlaced;
  picture.quantType = info.quant_type;
  picture.quarterSample = info.quarter_sample;
  picture.resyncMarkerDisable = info.resync_marker_disable;
  picture.vopCoded = true;
  picture.vopRoundingType = info.rounding_control;
  picture.topFieldFirst = info.top_field_first;
  picture.alternateVerticalScanFlag = info.alternate_vertical_scan_flag;
  picture.vopFcodeForward = info.vop_fcode_forward;
  picture.vopFcodeBackward = info.vop_fcode_backward;
}

// Some encoders pack a B-VOP behind the VOP before it. The parser holds that one back until the next packet.
ByteView UpToSecondVop(ByteView data) {
  constexpr uint8_t kVop = 0xB6;
  int vops = 0;
  for (const ByteView unit : SplitAtStartCodes(data)) {
    // A unit begins behind its prefix, so the prefix is subtracted to stop right before the second
    // start code: with a three-byte prefix, a unit at 503 leaves 500 bytes.
    if (unit[0] == kVop && ++vops == 2) return {data.data(), unit.data() - kStartCodePrefix.size()};
  }
  return data;
}

// The simulated engine needs the real headers, so a picture's data begins with the packets that gave no picture.
class Mpeg4Mapping : public CodecMapping {
 public:
  void SeeStreamHeaders(ByteView headers) override { SeePacket(headers); }
  void SeePacket(ByteView packet) override {
    // Map empties m_packet, so a packet that is still there has given no picture. Its bytes then
    // wait in m_unsent for the next one.
    Append(m_unsent, std::exchange(m_packet, ByteVector(packet.begin(), packet.end())));
  }

  DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) override {
    const auto& info = parsed.As<VdpPictureInfoMPEG4Part2>();
    dxva::PicParamsMpeg4 parameters{};
    parameters.decodedPictureIndex = parsed.index;
    parameters.vopWidth = static_cast<uint16_t>(parsed.context.width);
    parameters.vopHeight = static_cast<uint16_t>(parsed.context.height);
    // The record keeps 16 bits of the number, so 65537 becomes 1.
    parameters.statusReportFeedbackNumber = static_cast<uint16_t>(feedbackNumber);
    MapVop(parameters, info);

    // No slice records are made, and DxvaPicture::Buffers leaves that buffer out.
    DxvaPicture picture{.decoder = {profile::kMpeg4AdvancedSimple, parameters.vopWidth, parameters.vopHeight},
                        .statusSize = sizeof(dxva::StatusMpeg4),
                        .bitstream = std::exchange(m_unsent, {})};
    // This packet has now given its picture, whose bytes come from the parser. If it stayed here,
    // the next SeePacket would queue it to be sent again.
    m_packet.clear();
    Append(picture.bitstream, UpToSecondVop(parsed.data.front()));
    // A start code marks where the data ends and the driver's padding begins.
    constexpr uint8_t kStuffing = 0xC3;
    Append(picture.bitstream, BitWriter().StartCode(kStuffing).Bytes());
    AppendRecord(picture.parameters, parameters);
    // The other way of quantizing uses no matrices, so none are sent for it.
    if (info.quant_type) AppendRecord(picture.matrices, MapMatrices(info));
    return picture;
  }

 private:
  ByteVector m_unsent;
  ByteVector m_packet;  // the last one, until it has given a picture
};

}  // namespace

std::unique_ptr<CodecMapping> MakeMpeg2Mapping() { return std::make_unique<Mpeg2Mapping>(); }
std::unique_ptr<CodecMapping> MakeMpeg4Mapping() { return std::make_unique<Mpeg4Mapping>(); }

}  // namespace zyl::sim
