// The lookup tables and matrices that the HDR kernels read: six transfer functions, the tone curve, and the matrices
// out of the kernels' LMS working space and between the source's and the destination's primaries.
#pragma once

#include <array>
#include <cstddef>

#include "core/blt/color_conversion.h"
#include "core/geometry.h"
#include "core/video/video_process_params.h"
#include "vp/filters/base/constant_buffer.h"

namespace zyl {

inline constexpr size_t kHdrLutEntries = 1024;
using HdrLut = std::array<float, kHdrLutEntries>;

// Each indexed by i / 1023.
enum class HdrTable {
  PqEotf,             // ST 2084 EOTF of the code value; 1 is 10,000 cd/m²
  PqInverseEotf,      // the ST 2084 code value of the luminance (i / 1023)^10
  Bt2020Oetf,         // BT.2020 OETF of linear light
  Bt2020InverseOetf,  // and its inverse
  HlgOetf,            // BT.2100 HLG OETF of scene light
  HlgInverseOetf,     // and its inverse
};
inline constexpr HdrTable kHdrTables[] = {HdrTable::PqEotf,     HdrTable::PqInverseEotf,
                                          HdrTable::Bt2020Oetf, HdrTable::Bt2020InverseOetf,
                                          HdrTable::HlgOetf,    HdrTable::HlgInverseOetf};

const HdrLut& FixedHdrTable(HdrTable table);

// The ST 2084 code value of a luminance in cd/m².
float PqInverseEotf(float luminance);

// The EETF of Report ITU-R BT.2390 over the PQ code values, taking the source's luminance range into the display's.
HdrLut ToneCurve(float displayMax, float displayMin, float sourceMax, float sourceMin);

// A table, or a matrix of three rows of four floats, in the one-row surface that a kernel reads.
Status LoadHdrTable(Device& device, ConstantBuffer& buffer, HdrTable table);
Status BuildToneCurveLut(Device& device, ConstantBuffer& buffer, float displayMax, float displayMin, float sourceMax,
                         float sourceMin);
Status WriteMatrixRows(Device& device, ConstantBuffer& buffer, const Matrix3x3& matrix);
// The rows of Y, Cb and Cr over R, G and B with their offsets, from an RGB-to-YUV row; or R, G and B over Y, U and V.
Status WriteCscRows(Device& device, ConstantBuffer& buffer, const CscMatrix& matrix);

// From the kernels' LMS space to linear RGB of the destination primaries.
std::optional<Matrix3x3> LmsToRgbMatrix(ColorPrimaries destination);

// Linear RGB of the source's primaries to the destination's, by the colour spaces that stand for them.
Matrix3x3 GamutMatrix(ColorPrimaries source, ColorPrimaries destination, SurfaceFormatId sourceFormat);

// Exact equality, compared left, right, top, bottom; a NaN makes two unequal.
bool IsSameFloatRect(const RectF& a, const RectF& b);

}  // namespace zyl
