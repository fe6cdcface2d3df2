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
// clang-format on

inline constexpr KernelInterface kHdrKernels[] = {
    {KernelId::HdrCombinedKernelLut, kArgumentsOf<HdrCombinedArguments>},
    {KernelId::HdrCombinedKernelLutBilinear, kArgumentsOf<HdrCombinedMinifyArguments>},
    {KernelId::HdrP010ToYuvLut, kArgumentsOf<HdrP010ToYuvArguments>},
    {KernelId::HdrP010ToYuvLutBilinear, kArgumentsOf<HdrP010ToYuvBilinearArguments>},
    {KernelId::HdrRgbFp16ToYuvLut, kArgumentsOf<HdrRgbFp16ToYuvArguments>},
    {KernelId::HdrRgb101010ToYuvLut, kArgumentsOf<HdrRgb101010ToYuvArguments>},
};

}  // namespace zyl
