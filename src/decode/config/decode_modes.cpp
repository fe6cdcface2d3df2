/*
 * Describes each decode mode in a constant table: its capability bits, the buffers a client fills
 * for it, its codec and its bitstream sizes. The helpers at the top build the buffer rules that
 * the table's rows list. A rule is not yet a size: it names a way of sizing and a byte count, and
 * the chip configuration turns both into bytes once chip and picture are known. The table is the
 * same for all chips, so finding a mode here does not mean that a given chip can decode it.
 */
#include "decode/config/decode_modes.h"

#include <algorithm>

#include "core/surface/formats.h"
#include "zyl/dxva_av1.h"
#include "zyl/dxva_h264.h"
#include "zyl/dxva_hevc.h"
#include "zyl/dxva_vp9.h"

namespace zyl {
namespace {

using engine::CodecId;
using enum BufferSizing;

// The size follows the record type, so a change to the struct changes the buffer with it.
template <typename Record>
constexpr BufferRule kPicture{SurfaceFormatId::PictureParamsData, Fixed, sizeof(Record)};
template <typename Record>
constexpr BufferRule kMatrices{SurfaceFormatId::InverseQuantizationData, Fixed, sizeof(Record)};
// With Fixed, `bytes` is the whole buffer. With a column sizing it is the share of one 16-pixel
// column of the chip's slice control width, which makes 120 shares at 1920.
constexpr BufferRule Slices(BufferSizing sizing, uint32_t bytes) {
  return {SurfaceFormatId::SliceControlData, sizing, bytes};
}
// Gives no byte count, since the size comes from the chip's record.
constexpr BufferRule Stream(BufferSizing sizing = Bitstream) { return {SurfaceFormatId::BitStreamData, sizing}; }

constexpr uint32_t kShortSlice = sizeof(dxva::SliceShort);
constexpr BufferRule kPlainPicture = kPicture<dxva::PictureParameters>;
constexpr BufferRule kMacroblocks{SurfaceFormatId::MacroBlockData, PerMacroblock, 32};
// At 1920x1080 this comes to (120 * 68 + 1) * 1536 = 12,535,296 bytes.
constexpr BufferRule kResiduals{SurfaceFormatId::ResidualDifferenceData, PerMacroblock, 1536};
constexpr BufferRule kDeblocking{SurfaceFormatId::DeblockingData, PerMacroblock, 6};
// Has the same kind as kMacroblocks. No mode lists both, so a kind occurs at most once per mode.
constexpr BufferRule kMultiview{SurfaceFormatId::MacroBlockData, PerExtraView, 132};

// Shared by Hevc and HevcMain10, so a change reaches both. The slice buffer asks for a single
// short record. Of the six places four are used here, but Mpeg2IdctAndVld fills all six.
constexpr FixedList<BufferRule, 6> kHevcBuffers{kPicture<dxva::PicParamsHevc>, kMatrices<dxva::QmatrixHevc>,
                                                Slices(Fixed, kShortSlice), Stream(HevcBitstream)};
constexpr FixedList<BufferRule, 6> kVp9Buffers{kPicture<dxva::PicParamsVp9>, Stream(), Slices(Fixed, kShortSlice)};

// The same numbers occur as stream buffer sizes in the chip records: 1,843,200 is the default
// there, 7,077,888 is 0x6C0000 and 28,311,552 is 0x1B00000.
constexpr BitstreamSizes kSmallFrames{1'843'200};
constexpr BitstreamSizes kH264Frames{3'686'400};
constexpr BitstreamSizes kLargeFrames{7'077'888};
constexpr BitstreamSizes kHugeFrames{28'311'552};

// The lookup takes the first row with a matching mode, so each mode needs a single row. The order
// of the capability bits counts too, because the first one serves as the basic capability. A bit
// does not identify a mode: 26 and 27 stand in the rows of both Mpeg2 and Mpeg2IdctAndVld. Fields
// that a row leaves out keep their defaults, and H264Perf, with no bits and no buffers, matters
// here for its size class alone.
constexpr DecodeModeInfo kModes[] = {
    {.mode = DecodeMode::Mpeg2Idct,
     .capabilities = {1, 2},
     .buffers = {kPlainPicture, kMacroblocks, kResiduals},
     .codecId = CodecId::Mpeg2Idct,
     .codecLimit = {1920, 1152}},
    {.mode = DecodeMode::Vc1Idct,
     .capabilities = {43, 44},
     .buffers = {kPlainPicture, kMacroblocks, kResiduals, kDeblocking},
     .codecId = CodecId::Vc1Idct,
     .codecLimit = {1920, 1152}},
    {.mode = DecodeMode::Mpeg2,
     .capabilities = {26, 27},
     .buffers = {kPlainPicture, kMatrices<dxva::QmatrixData>, Slices(Fixed, 16384), Stream()},
     .codecId = CodecId::Mpeg2,
     .codecLimit = {2048, 2048},
     .bitstream = kSmallFrames},
    {.mode = DecodeMode::Vc1,
     .capabilities = {22, 23},
     .buffers = {kPlainPicture, Slices(PerSliceColumn, sizeof(dxva::SliceInfo)), Stream()},
     .codecId = CodecId::Vc1,
     .codecLimit = {2048, 2048},
     .bitstream = kSmallFrames},
    {.mode = DecodeMode::Mpeg4Private,
     .capabilities = {28, 29},
     .buffers = {kPlainPicture, Stream()},
     .codecId = CodecId::Mpeg4,
     .codecLimit = {2304, 2304},
     .bitstream = kSmallFrames},
    {.mode = DecodeMode::Mpeg4,
     .capabilities = {53, 54},
     .buffers = {kPicture<dxva::PicParamsMpeg4>, kMatrices<dxva::QmatrixData>, Slices(PerSliceColumn, kShortSlice),
                 Stream()},
     .codecId = CodecId::Mpeg4,
     .bitstream = kSmallFrames},
    {.mode = DecodeMode::H264,
     .sizeClass = SizeClass::H264,
     .capabilities = {5, 6, 7},
     .buffers = {kPicture<dxva::PicParamsH264>, kMatrices<dxva::QmatrixH264>, Slices(PerH264SliceColumn, kShortSlice),
                 Stream(H264Bitstream)},
     .codecId = CodecId::H264,
     .bitstream = kH264Frames},
    {.mode = DecodeMode::H264Mvc,
     .sizeClass = SizeClass::H264,
     .capabilities = {16, 17},
     .buffers = {kPicture<dxva::PicParamsH264>, kMatrices<dxva::QmatrixH264>, Slices(PerH264SliceColumn, kShortSlice),
                 Stream(H264Bitstream), kMultiview},
     .codecId = CodecId::H264,
     .bitstream = kH264Frames},
    {.mode = DecodeMode::H264Stereo,
     .sizeClass = SizeClass::H264,
     .capabilities = {47, 48},
     .buffers = {kPicture<dxva::PicParamsH264Mvc>, kMatrices<dxva::QmatrixH264>, Slices(PerSliceColumn, kShortSlice),
                 Stream()},
     .codecId = CodecId::H264,
     .bitstream = kH264Frames},
    {.mode = DecodeMode::Mjpeg,
     .sizeClass = SizeClass::Mjpeg,
     .capabilities = {45},
     .buffers = {kPlainPicture, Stream()},
     .codecId = CodecId::Mjpeg,
     .bitstream = kLargeFrames},
    {.mode = DecodeMode::Hevc,
     .sizeClass = SizeClass::Hevc,
     .capabilities = {32},
     .buffers = kHevcBuffers,
     .codecId = CodecId::Hevc,
     .bitstream = kLargeFrames},
    {.mode = DecodeMode::HevcMain10,
     .sizeClass = SizeClass::Hevc,
     .capabilities = {37},
     .buffers = kHevcBuffers,
     .codecId = CodecId::Hevc,
     .bitstream = kLargeFrames,
     .highBitDepth = true},
    {.mode = DecodeMode::Vp9,
     .sizeClass = SizeClass::Vp9,
     .capabilities = {55},
     .buffers = kVp9Buffers,
     .codecId = CodecId::Vp9,
     .bitstream = kLargeFrames},
    {.mode = DecodeMode::Vp9Profile2,
     .sizeClass = SizeClass::Vp9,
     .capabilities = {59},
     .buffers = kVp9Buffers,
     .codecId = CodecId::Vp9,
     .bitstream = kLargeFrames,
     .highBitDepth = true},
    {.mode = DecodeMode::Av1,
     .sizeClass = SizeClass::Av1,
     .capabilities = {64},
     .buffers = {kPicture<dxva::PicParamsAv1>, Stream(), Slices(Fixed, 256 * sizeof(dxva::TileAv1))},
     .codecId = CodecId::Av1,
     .bitstream = kHugeFrames,
     .highBitDepth = true},

    // These are asked about, but have no codec.
    {.mode = DecodeMode::Mpeg2IdctAndVld,
     .capabilities = {26, 27, 1, 2},
     .buffers = {kPlainPicture, kMatrices<dxva::QmatrixData>, Slices(Fixed, 16384), Stream(), kMacroblocks,
                 kResiduals}},
    {.mode = DecodeMode::NoCodec, .capabilities = {1, 2}, .buffers = {kPlainPicture, kMacroblocks, kResiduals}},
    {.mode = DecodeMode::H264Perf, .sizeClass = SizeClass::H264},
    {.mode = DecodeMode::JpegInstance, .sizeClass = SizeClass::Mjpeg},
    {.mode = DecodeMode::ExtensionChannel, .capabilities = {46}, .buffers = {kPlainPicture}},
    {.mode = DecodeMode::SessionOnly, .capabilities = {31}, .hasBasicCapability = false, .buffers = {kPlainPicture}},
    {.mode = DecodeMode::ComputeChannel, .capabilities = {42}, .hasBasicCapability = false, .buffers = {kPlainPicture}},
    {.mode = DecodeMode::ShaderTestChannel, .capabilities = {63}, .hasBasicCapability = false},
};

}  // namespace

// Searches the table from the start, comparing the `mode` field of each row. The result points
// into constant data, so it stays valid and the caller does not own it.
const DecodeModeInfo* FindDecodeModeInfo(DecodeMode mode) {
  const auto* pInfo = std::ranges::find(kModes, mode, &DecodeModeInfo::mode);
  // A mode without a row gives null, which callers must check before they read the entry.
  return pInfo == std::end(kModes) ? nullptr : pInfo;
}

}  // namespace zyl
