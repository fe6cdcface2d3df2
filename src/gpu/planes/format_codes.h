// The hardware's codes for element formats, number types and channels.
#pragma once

#include <cstdint>

#include "core/surface/plane_views.h"

namespace zyl {

// Before Lussen an image names its element format and its number type apart; 0 stands for one that has no code.
uint32_t GetDataFormatCode(PlaneFormat format);
uint32_t GetNumberFormatCode(NumberType type);
// Lussen has one code for the pair.
uint32_t GetImageFormat(NumberType type, PlaneFormat format);
// The format of a colour target; 0 for one that cannot be a target.
uint32_t GetColorFormatCode(PlaneFormat format);

// Three bits for each channel.
uint32_t GetChannelSelects(const Swizzle& swizzle);

bool IsFloatFormat(PlaneFormat format);
// A combination that the format cannot have is reported and gives `Unspecified`.
NumberType ConvertPlaneFormatToSurfaceNumber(PlaneFormat format, NumberClass numberClass, Signedness signedness);

// How a pixel shader packs what it writes to a colour target.
enum class ExportMode : uint32_t {
  None = 0,
  One32Bit = 1,
  FourHalves = 4,
  FourUnorm16 = 5,
  FourSnorm16 = 6,
  FourUint16 = 7,
  FourSint16 = 8,
  Four32Bit = 9,
};

// A combination that no mode serves is reported.
ExportMode GetShaderExportMode(PlaneFormat format, NumberType type, ChannelOrder order);

}  // namespace zyl
