// The kernels that scale an HDR picture and map its tones and colours on the way: from two-plane 10-bit YUV or from
// RGB, into RGB or two-plane YUV. Rectangles are {left, top, right, bottom}; tables are one row of 1,024 floats,
// indexed by their argument from 0 to 1; matrices are three rows of four floats.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// The flag word.
namespace hdr_flag {
inline constexpr uint32_t kOutputTransferMask = 0x7;  // a `TransferFunction`
inline constexpr uint32_t kToneMap = 1u << 3;
inline constexpr uint32_t kPerChannel = 1u << 4;  // the tone curve on each of R, G and B, not on the cone responses
inline constexpr uint32_t kStreamTransferShift = 5;
inline constexpr uint32_t kStreamTransferMask = 0x3u << kStreamTransferShift;
inline constexpr uint32_t kTenBitRgb = 1u << 7;
inline constexpr uint32_t kGamut = 1u << 8;  // the gamut matrix may leave colours that the destination cannot show
inline constexpr uint32_t kEightBit = 1u << 9;
inline constexpr uint32_t kSourceStudio = 1u << 10;
inline constexpr uint32_t kDestStudio = 1u << 11;
}  // namespace hdr_flag

// The PQ codes of the stream's maximum and minimum and of the display's, and four words that stay 0.
struct PqLuminances {
  float streamMax = 0;
  float streamMin = 0;
  float displayMax = 0;
  float displayMin = 0;
  float reserved[4] = {};
};

// What the statistics of the tone-mapping analysis hold, in floats.
namespace hdr_statistics {
inline constexpr int kLowLevel = 0;   // the 8-bit level below which 1 % of the picture lies
inline constexpr int kHighLevel = 1;  // and above which 1 % lies
inline constexpr int kMeanLevel = 2;
inline constexpr int kPeakCode = 3;  // the PQ code of the scene's peak, smoothed
inline constexpr int kFrames = 4;    // frames since the scene began
inline constexpr int kCount = 24;
}  // namespace hdr_statistics

// clang-format off
ZYL_KERNEL_ARGUMENTS(HdrCombinedArguments,
    (ReadImage, luma), (FilteredImage, chroma), (GlobalBuffer<float>, coefficients), (GlobalBuffer<float>, sourceMatrix),
    (Int4, sourceRect), (Int4, destRect), (Float2, scale), (uint32_t, localBytes), (float, sourceSpan),
    (uint32_t, rowsPerItem), (float, valueScale), (uint32_t, reserved), (int32_t, destWidth), (int32_t, destHeight),
    (uint32_t, flip), (LocalMemory, rows), (WriteImage, dest),
    (ReadImage, pqEotf), (ReadImage, pqInverseEotf), (ReadImage, toneCurve), (ReadImage, bt2020Oetf),
    (ReadImage, bt2020InverseOetf), (ReadImage, hlgInverseOetf), (GlobalBuffer<float>, lmsMatrix),
    (GlobalBuffer<float>, gamutMatrix), (float, displayMax), (float, displayMin), (uint32_t, flags),
    (float, chromaOffset));

ZYL_KERNEL_ARGUMENTS(HdrCombinedMinifyArguments,
    (FilteredImage, luma), (FilteredImage, chroma), (GlobalBuffer<float>, sourceMatrix),
    (Int4, sourceRect), (Int4, destRect), (Float2, scale), (WriteImage, dest),
    (ReadImage, pqEotf), (ReadImage, pqInverseEotf), (ReadImage, toneCurve), (ReadImage, bt2020Oetf),
    (ReadImage, bt2020InverseOetf), (ReadImage, hlgInverseOetf), (GlobalBuffer<float>, lmsMatrix),
    (GlobalBuffer<float>, gamutMatrix), (float, displayMax), (float, displayMin), (uint32_t, flags),
    (float, chromaOffset), (float, valueScale));

ZYL_KERNEL_ARGUMENTS(HdrP010ToYuvArguments,
    (ReadImage, luma), (FilteredImage, chroma), (WriteImage, destLuma), (WriteImage, destChroma),
    (GlobalBuffer<float>, coefficients), (GlobalBuffer<float>, sourceMatrix),
    (Int4, sourceRect), (Int4, destRect), (Float2, scale), (uint32_t, reserved), (uint32_t, localBytes),
    (float, sourceSpan), (uint32_t, rowsPerItem), (float, valueScale), (LocalMemory, rows),
    (ReadImage, pqEotf), (ReadImage, pqInverseEotf), (ReadImage, toneCurve), (ReadImage, bt2020InverseOetf),
    (ReadImage, bt2020Oetf), (ReadImage, hlgOetf), (ReadImage, hlgInverseOetf),
    (GlobalBuffer<float>, lmsMatrix), (GlobalBuffer<float>, gamutMatrix), (GlobalBuffer<float>, destMatrix),
    (float, displayMax), (float, displayMin), (uint32_t, flags), (int32_t, destWidth), (int32_t, destHeight),
    (uint32_t, flip), (float, chromaOffset), (uint32_t, destTransfer));

ZYL_KERNEL_ARGUMENTS(HdrP010ToYuvBilinearArguments,
    (FilteredImage, luma), (FilteredImage, chroma), (WriteImage, destLuma), (WriteImage, destChroma),
    (GlobalBuffer<float>, sourceMatrix), (Int4, sourceRect), (Int4, destRect), (Float2, scale),
    (ReadImage, pqEotf), (ReadImage, pqInverseEotf), (ReadImage, toneCurve), (ReadImage, bt2020InverseOetf),
    (ReadImage, bt2020Oetf), (ReadImage, hlgOetf), (ReadImage, hlgInverseOetf),
    (GlobalBuffer<float>, lmsMatrix), (GlobalBuffer<float>, gamutMatrix), (GlobalBuffer<float>, destMatrix),
    (float, displayMax), (float, displayMin), (uint32_t, flags), (int32_t, destWidth), (int32_t, destHeight),
    (uint32_t, flip), (float, chromaOffset), (uint32_t, destTransfer), (float, valueScale));

// The source is linear light of the BT.709 primaries; `toBt2020` takes it to BT.2020.
ZYL_KERNEL_ARGUMENTS(HdrRgbFp16ToYuvArguments,
    (ReadImage, source), (WriteImage, destLuma), (WriteImage, destChroma), (GlobalBuffer<float>, sourceMatrix),
    (GlobalBuffer<float>, bt2020Matrix), (GlobalBuffer<float>, toBt2020), (GlobalBuffer<float>, coefficients),
    (GlobalBuffer<float>, chromaFilter), (GlobalBuffer<float>, lmsMatrix),
    (ReadImage, pqEotf), (ReadImage, pqInverseEotf), (ReadImage, toneCurve), (ReadImage, bt2020Oetf),
    (ReadImage, hlgOetf), (Int4, sourceRect), (Int4, destRect), (Float2, scale), (float, sourceSpan),
    (uint32_t, rowsPerItem), (LocalMemory, rows), (LocalMemory, columns), (LocalMemory, chromaRows),
    (float, displayMax), (float, displayMin), (float, chromaOffset), (uint32_t, reserved), (uint32_t, flags),
    (int32_t, destWidth), (int32_t, destHeight), (uint32_t, flip), (uint32_t, destTransfer),
    (GlobalBuffer<float>, destMatrix), (GlobalBuffer<float>, gamutMatrix));

ZYL_KERNEL_ARGUMENTS(HdrRgb101010ToYuvArguments,
    (ReadImage, source), (WriteImage, destLuma), (WriteImage, destChroma), (GlobalBuffer<float>, sourceMatrix),
    (GlobalBuffer<float>, bt2020Matrix), (GlobalBuffer<float>, coefficients), (GlobalBuffer<float>, chromaFilter),
    (GlobalBuffer<float>, lmsMatrix),
    (ReadImage, pqEotf), (ReadImage, pqInverseEotf), (ReadImage, toneCurve), (ReadImage, bt2020InverseOetf),
    (ReadImage, bt2020Oetf), (ReadImage, hlgOetf), (Int4, sourceRect), (Int4, destRect), (Float2, scale),
    (float, sourceSpan), (uint32_t, rowsPerItem), (LocalMemory, rows), (LocalMemory, columns),
    (LocalMemory, chromaRows), (float, displayMax), (float, displayMin), (float, chromaOffset),
    (uint32_t, sourceTransfer), (uint32_t, reserved), (uint32_t, flags), (int32_t, destWidth), (int32_t, destHeight),
    (uint32_t, flip), (uint32_t, destTransfer), (GlobalBuffer<float>, gamutMatrix), (GlobalBuffer<float>, destMatrix));

// The separate road: a 4-tap polyphase conversion of P010 into half-float RGB, linear light scaled by `outputPeak` (1 is
// 10,000 cd/m² times the peak), with the tones mapped by the PQ words or by a table of PQ codes; and a second pass that
// maps the tones and the gamut of that picture onto the display.
ZYL_KERNEL_ARGUMENTS(PolyphaseCscArguments,
    (ReadImage, luma), (FilteredImage, chroma), (GlobalBuffer<float>, coefficients), (GlobalBuffer<float>, matrix),
    (Int4, sourceRect), (Int4, destRect), (Float2, scale), (float, exponent), (uint32_t, localRowOffset),
    (uint32_t, taps), (float, sourceSpan), (float, outputPeak), (uint32_t, transfer), (LocalMemory, rows),
    (WriteImage, dest), (uint32_t, toneMap), (PqLuminances, luminances));

ZYL_KERNEL_ARGUMENTS(PolyphaseCscLutArguments,
    (ReadImage, luma), (FilteredImage, chroma), (GlobalBuffer<float>, coefficients), (GlobalBuffer<float>, matrix),
    (Int4, sourceRect), (Int4, destRect), (Float2, scale), (float, exponent), (uint32_t, localRowOffset),
    (uint32_t, taps), (float, sourceSpan), (float, outputPeak), (uint32_t, transfer), (LocalMemory, rows),
    (WriteImage, dest), (uint32_t, toneMap), (PqLuminances, luminances), (ReadImage, lut));

// `gamut` holds the rows of XYZ to the display's RGB, `toBt709` those of the display's RGB to BT.709's. An 8-bit
// output (mode 1) is coded by the BT.709 OETF, a half-float one (mode 2) is linear with 1 at the display's peak.
ZYL_KERNEL_ARGUMENTS(HdrToneMappingArguments,
    (ReadImage, source), (Int4, sourceRect), (Int4, destRect), (WriteImage, dest), (GlobalBuffer<float>, gamut),
    (float, displayPeak), (float, displayFloor), (float, exposure), (uint32_t, outputMode), (uint32_t, passThrough),
    (float, redGain), (float, greenGain), (float, blueGain), (float, streamPeak), (GlobalBuffer<float>, toBt709));

// The luma statistics of a picture from the scene-change detector's histograms: `statistics` keeps, from frame to
// frame, the 1st and 99th percentile levels, the mean, and their PQ codes smoothed over the scene.
ZYL_KERNEL_ARGUMENTS(HistogramAnalysisArguments,
    (GlobalBuffer<uint32_t>, histogram), (GlobalBuffer<uint32_t>, sceneChange), (GlobalBuffer<float>, statistics),
    (uint32_t, percent), (uint32_t, ninetyNinePercent), (float, halfPercent));

// A table of PQ codes: the BT.2390 EETF from the measured peak of the scene onto the display.
ZYL_KERNEL_ARGUMENTS(GenerateLutArguments,
    (GlobalBuffer<float>, lut), (GlobalBuffer<float>, statistics), (float, pqMinimum), (float, pqKnee),
    (float, pqPeak));

// Debug graphs drawn into the picture: the histogram between levels `low` and `high`, and the table.
ZYL_KERNEL_ARGUMENTS(HistogramGraphArguments,
    (WriteImage, luma), (WriteImage, chroma), (GlobalBuffer<uint32_t>, histogram), (GlobalBuffer<uint32_t>, sceneChange),
    (int32_t, regions), (int32_t, low), (int32_t, high), (int32_t, left), (int32_t, top), (int32_t, graphHeight));

ZYL_KERNEL_ARGUMENTS(LutGraphArguments,
    (WriteImage, luma), (WriteImage, chroma), (GlobalBuffer<float>, lut), (int32_t, entries), (int32_t, graphHeight),
    (int32_t, left), (int32_t, levels), (int32_t, top), (int32_t, graphWidth));
// clang-format on

inline constexpr KernelInterface kHdrKernels[] = {
    {KernelId::FilterPolyphaseCsc44, kArgumentsOf<PolyphaseCscArguments>},
    {KernelId::FilterPolyphaseCsc44Hdr, kArgumentsOf<PolyphaseCscLutArguments>},
    {KernelId::HdrToneMappingRgb, kArgumentsOf<HdrToneMappingArguments>},
    {KernelId::HistogramAnalysis, kArgumentsOf<HistogramAnalysisArguments>},
    {KernelId::GenerateLut, kArgumentsOf<GenerateLutArguments>},
    {KernelId::ScdHistogramGraph, kArgumentsOf<HistogramGraphArguments>},
    {KernelId::LutGraph, kArgumentsOf<LutGraphArguments>},
    {KernelId::HdrCombinedKernelLut, kArgumentsOf<HdrCombinedArguments>},
    {KernelId::HdrCombinedKernelLutBilinear, kArgumentsOf<HdrCombinedMinifyArguments>},
    {KernelId::HdrP010ToYuvLut, kArgumentsOf<HdrP010ToYuvArguments>},
    {KernelId::HdrP010ToYuvLutBilinear, kArgumentsOf<HdrP010ToYuvBilinearArguments>},
    {KernelId::HdrRgbFp16ToYuvLut, kArgumentsOf<HdrRgbFp16ToYuvArguments>},
    {KernelId::HdrRgb101010ToYuvLut, kArgumentsOf<HdrRgb101010ToYuvArguments>},
};

}  // namespace zyl
