/*
 * Translates plane formats, number types and channels into hardware codes, without any state. One
 * table row for each known format feeds the code getters and the check of number types, and a
 * format without a row gets a default row of zeros. ConvertPlaneFormatToSurfaceNumber picks the
 * number type that the image and target codes are then looked up with. The export mode is instead
 * worked out from the element's bits, the number type and the channel order.
 */
#include "gpu/planes/format_codes.h"

#include <array>

#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// The number types that a texture of the format can have.
enum class Numbers { None, Any, NormalizedOnly, IntegerOnly, FloatOnly };

// The defaults describe an unknown format: no codes, not a target, and no number type allowed.
struct FormatCodes {
  PlaneFormat format = PlaneFormat::None;
  // An integer format and its float twin can share this code, as R32 and R32Float share 4; the
  // number type tells them apart.
  uint32_t dataFormat = 0;
  // Separate from the data format because a format can be sampled without being a target: Rg32 has
  // data format 11 but gets colour format 0.
  bool canBeTarget = false;
  Numbers numbers = Numbers::None;
  std::array<uint8_t, 8> imageFormats{};  // by number type, from `Unorm` to `Float`
};

// Each format has one row, so the order of rows is free. Codes left out at the end of a row are 0:
// Rgb565 has an image format for `Unorm` only, and the interleaved formats have none.
constexpr FormatCodes kFormatCodes[] = {
    {PlaneFormat::R8, 1, true, Numbers::Any, {1, 2, 3, 4, 5, 6, 128, 0}},
    {PlaneFormat::R16, 2, true, Numbers::Any, {7, 8, 9, 10, 11, 12, 0, 13}},
    {PlaneFormat::Rg8, 3, true, Numbers::Any, {14, 15, 16, 17, 18, 19, 129, 0}},
    {PlaneFormat::Rgb565, 16, true, Numbers::NormalizedOnly, {133}},
    {PlaneFormat::Rgb5A1, 17, true, Numbers::NormalizedOnly, {134}},
    {PlaneFormat::R32, 4, true, Numbers::IntegerOnly, {0, 0, 0, 0, 20, 21, 0, 22}},
    {PlaneFormat::R32Float, 4, true, Numbers::FloatOnly, {0, 0, 0, 0, 0, 0, 0, 22}},
    {PlaneFormat::Rgb10A2, 9, true, Numbers::Any, {50, 51, 52, 53, 54, 55, 0, 0}},
    {PlaneFormat::Rgba8, 10, true, Numbers::Any, {56, 57, 58, 59, 60, 60, 60, 0}},
    {PlaneFormat::Rgba16, 12, true, Numbers::Any, {65, 66, 67, 68, 69, 70, 0, 71}},
    {PlaneFormat::Rgba16Float, 12, true, Numbers::FloatOnly, {65, 66, 67, 68, 69, 70, 0, 71}},
    {PlaneFormat::Rgba32, 14, true, Numbers::IntegerOnly, {0, 0, 0, 0, 75, 76, 0, 77}},
    {PlaneFormat::Rgba32Float, 14, true, Numbers::FloatOnly, {0, 0, 0, 0, 0, 0, 0, 77}},
    {PlaneFormat::R8Interleaved, 61, false, Numbers::Any},
    {PlaneFormat::Rg8Interleaved, 62, false, Numbers::Any},
    {PlaneFormat::Rg16, 5, true, Numbers::Any, {23, 24, 25, 26, 27, 28, 0, 29}},
    {PlaneFormat::Rg32, 11, false, Numbers::IntegerOnly, {0, 0, 0, 0, 62, 63, 0, 64}},
    {PlaneFormat::R16Float, 2, true, Numbers::FloatOnly, {0, 0, 0, 0, 0, 0, 0, 13}},
    {PlaneFormat::Rg16Float, 5, true, Numbers::FloatOnly, {0, 0, 0, 0, 0, 0, 0, 29}},
};

const FormatCodes& CodesOf(PlaneFormat format) {
  // Static, because the function returns a reference to it.
  static constexpr FormatCodes kUnknown;
  for (const FormatCodes& codes : kFormatCodes) {
    if (codes.format == format) return codes;
  }
  return kUnknown;
}

// 0 past the end of the table.
template <typename Table, typename Enum>
uint32_t CodeOf(const Table& table, Enum value) {
  return ToUnderlying(value) < std::size(table) ? table[ToUnderlying(value)] : 0;
}

bool Allows(Numbers numbers, NumberClass numberClass, Signedness signedness) {
  // Keeps both values within the three by three table that ConvertPlaneFormatToSurfaceNumber
  // indexes after this check.
  if (numberClass > NumberClass::Scaled || signedness > Signedness::Biased) return false;
  if (numbers == Numbers::Any) return true;
  if (signedness == Signedness::Biased) return false;
  // Scaled numbers pass only for formats that allow any type; None and FloatOnly end up false
  // here.
  return (numbers == Numbers::NormalizedOnly && numberClass == NumberClass::Normalized) ||
         (numbers == Numbers::IntegerOnly && numberClass == NumberClass::Integer);
}

}  // namespace

uint32_t GetDataFormatCode(PlaneFormat format) { return CodesOf(format).dataFormat; }

uint32_t GetNumberFormatCode(NumberType type) {
  // The codes follow the enum up to 5 and then part from it: type 6 has code 9, and type 8 has
  // code 10.
  static constexpr uint32_t kCodes[] = {0, 1, 2, 3, 4, 5, 9, 7, 10, 12, 13};
  return CodeOf(kCodes, type);
}

// R16 with `Float`, index 7, gives 13, while R8 with `Float` gives 0. Number types beyond `Float`
// lie past the row and also give 0.
uint32_t GetImageFormat(NumberType type, PlaneFormat format) { return CodeOf(CodesOf(format).imageFormats, type); }

uint32_t GetColorFormatCode(PlaneFormat format) {
  const FormatCodes& codes = CodesOf(format);
  return codes.canBeTarget ? codes.dataFormat : 0;
}

uint32_t GetChannelSelects(const Swizzle& swizzle) {
  static constexpr uint32_t kCodes[] = {4, 5, 6, 7, 0, 1};
  uint32_t selects = 0;
  // Channels with the values 0, 1, 2, 3 become 4, 5, 6, 7 and pack to 0xFAC. A value past the
  // table gets select 0, the same as value 4.
  for (uint32_t i = 0; i < swizzle.size(); ++i) selects |= Field(CodeOf(kCodes, swizzle[i]), 3 * i, 3);
  return selects;
}

bool IsFloatFormat(PlaneFormat format) { return CodesOf(format).numbers == Numbers::FloatOnly; }

NumberType ConvertPlaneFormatToSurfaceNumber(PlaneFormat format, NumberClass numberClass, Signedness signedness) {
  using enum NumberType;
  static constexpr NumberType kTypes[3][3] = {
      {Unorm, Snorm, BiasedNorm},
      {Uint, Sint, BiasedInt},
      {Uscaled, Sscaled, BiasedScaled},
  };
  // A float-only format ignores the class and signedness asked for, so this must precede the
  // check, which would refuse it.
  if (IsFloatFormat(format)) return Float;
  if (!ZYL_CHECK(Allows(CodesOf(format).numbers, numberClass, signedness), "Unsupported number format")) {
    return Unspecified;
  }
  return kTypes[ToUnderlying(numberClass)][ToUnderlying(signedness)];
}

// The narrowest export that loses nothing of the target's precision.
ExportMode GetShaderExportMode(PlaneFormat format, NumberType type, ChannelOrder order) {
  using enum PlaneFormat;
  // A half float has 11 significant bits, so normalised values of up to 10 bits survive the round
  // trip.
  constexpr uint32_t kExactInHalfFloat = 10;
  const uint32_t bits = GetFormatBitsPerElement(format);
  const bool oneChannel = IsAnyOf(format, R8, R16, R16Float, R32, R32Float);
  // Comes before the switch, so a one-channel R32 of type `Uint` exports one 32-bit channel and
  // not four. Other channel orders go on to the four-channel modes.
  if (oneChannel && order == ChannelOrder::Rgba && type != NumberType::Srgb) return ExportMode::One32Bit;

  switch (type) {
    case NumberType::Unorm:
    case NumberType::Snorm:
      if (bits <= kExactInHalfFloat) return ExportMode::FourHalves;
      if (bits == 16) return type == NumberType::Unorm ? ExportMode::FourUnorm16 : ExportMode::FourSnorm16;
      break;
    case NumberType::Uint: return bits <= 16 ? ExportMode::FourUint16 : ExportMode::Four32Bit;
    case NumberType::Sint: return bits <= 16 ? ExportMode::FourSint16 : ExportMode::Four32Bit;
    case NumberType::Float: return bits <= 16 ? ExportMode::FourHalves : ExportMode::Four32Bit;
    case NumberType::Srgb:
      if (bits == 8) return ExportMode::FourHalves;
      break;
    default: break;
  }
  // Reached by normalised types above 10 bits other than 16, by `Srgb` at other than 8 bits, and
  // by number types without a case.
  ZYL_REPORT();
  return ExportMode::None;
}

}  // namespace zyl
