/*
 * Supplies the matrices that take YUV to RGB and back, applies them to single colours and lays
 * them out for shaders. `SelectColorSpace` picks a table row from the surface's size and the
 * settings, the constructor copies that row, and `SetupYuvToRgb` adjusts the copy by the picture
 * controls. The two directions are stored differently: a YUV-to-RGB row goes by output channel and
 * adds its offsets first, in 8-bit codes, while an RGB-to-YUV row goes by input channel and adds
 * them last, on a scale of 0 to 1.
 */
#include "core/blt/csc_matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "runtime/settings.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum ColorSpaceId;

struct MatrixRow {
  std::array<float, 3> offsets;
  std::array<float, 9> coefficients;
};

constexpr std::array<float, 3> kFromFull = {0, -128, -128};
constexpr std::array<float, 3> kFromStudio = {-16, -128, -128};
constexpr std::array<float, 3> kToFull = {0, 0.5f, 0.5f};
constexpr std::array<float, 3> kToStudio = {0.0625f, 0.5f, 0.5f};

constexpr MatrixRow kFromBt709Full = {kFromFull, {1, 0, 1.5748, 1, -0.187324, -0.468124, 1, 1.8556, 0}};
constexpr MatrixRow kToBt709Full = {kToFull,
                                    {0.0722, 0.5, -0.0458471, 0.7152, -0.385428, -0.454153, 0.2126, -0.114572, 0.5}};

// Indexed by `ColorSpaceId`.
constexpr MatrixRow kMatrices[] = {
    {kFromFull, {1, 0, 1.402, 1, -0.344136, -0.714136, 1, 1.772, 0}},
    {kFromStudio, {1.16438, 0, 1.59603, 1.16438, -0.391762, -0.812968, 1.16438, 2.01723, 0}},
    kFromBt709Full,
    {kFromStudio, {1.16438, 0, 1.79274, 1.16438, -0.213249, -0.532909, 1.16438, 2.1124, 0}},
    {kFromFull, {1, 0, 1.4746, 1, -0.164553, -0.571353, 1, 1.8814, 0}},
    {kFromStudio, {1.16781, 0, 1.68361, 1.16781, -0.187877, -0.652337, 1.16781, 2.14807, 0}},
    kFromBt709Full,
    {kFromStudio, {1.16781, 0, 1.79801, 1.16781, -0.213876, -0.534477, 1.16781, 2.11861, 0}},
    {kFromStudio, {1.16438, 0, 1.791, 1.16438, -0.168999, -0.523, 1.16438, 2.16, 0}},
    {kFromFull, {1, 0, 1.538, 1, -0.145001, -0.450001, 1, 1.843, 0}},
    {kFromStudio, {1.07306, 0, 1.47085, 1.07306, -0.361034, -0.749205, 1.07306, 1.85902, 0}},
    {kFromFull, {1, 0, 1.402, 1, -0.34414, -0.71414, 1, 1.772, 0}},
    {{18.63, -128, -128}, {0.921569, 0, 1.29204, 0.921569, -0.317149, -0.658129, 0.921569, 1.63302, 0}},

    kToBt709Full,
    {kToFull, {0.114, 0.5, -0.0813124, 0.587, -0.331264, -0.418688, 0.299, -0.168736, 0.5}},
    {kToStudio, {0.0620071, 0.439216, -0.0402735, 0.614231, -0.338572, -0.398942, 0.182586, -0.100644, 0.439216}},
    {kToStudio, {0.0979059, 0.439216, -0.0714274, 0.504129, -0.290993, -0.367788, 0.256788, -0.148223, 0.439216}},
    {kToFull, {0.0593, 0.5, -0.0402143, 0.678, -0.36037, -0.459786, 0.2627, -0.13963, 0.5}},
    {kToStudio, {0.0507789, 0.437928, -0.0352219, 0.580575, -0.315632, -0.402706, 0.224951, -0.122296, 0.437928}},
    {kToStudio, {0.0618252, 0.437928, -0.0401554, 0.612429, -0.337579, -0.397772, 0.18205, -0.100349, 0.437928}},
    kToBt709Full,
    {kToFull, {0.114, 0.5, -0.0813, 0.587, -0.3313, -0.4187, 0.299, -0.1687, 0.5}},
    {{0.0728, 0.5728, 0.5728}, {0.1327, 0.5822, -0.0947, 0.6835, -0.3858, -0.4875, 0.3482, -0.1964, 0.5822}},
};
// Catches a missing or surplus row, but not two rows that have changed places.
static_assert(std::size(kMatrices) == ToUnderlying(RgbToJfifCompressed) + 1);

// Read in both directions by `MapColorSpaceId`, so an id may appear only once in the whole table.
constexpr std::pair<ColorSpaceId, ColorSpaceId> kOpposites[] = {
    {Bt601Full, RgbToBt601Full},
    {Bt601Studio, RgbToBt601Studio},
    {Bt709Full, RgbToBt709Full},
    {Bt709Studio, RgbToBt709Studio},
    {Bt2020Full, RgbToBt2020Full},
    {Bt2020Studio, RgbToBt2020Studio},
    {Bt709Full10Bit, RgbToBt709Full10Bit},
    {Bt709Studio10Bit, RgbToBt709Studio10Bit},
    {JfifFull, RgbToJfifFull},
    {JfifCompressed, RgbToJfifCompressed},
};

const MatrixRow& RowOf(ColorSpaceId id) {
  // An id out of range falls back to the first row, so the table is never read past its end.
  return kMatrices[ZYL_CHECK(ToUnderlying(id) < std::size(kMatrices)) ? ToUnderlying(id) : 0];
}

ProcAmp ChooseProcAmp(Device& device, const ProcAmp* procAmp, ProcAmpSource source) {
  // For an underlay the display adjusts the colours.
  const CMCoreInterface* core = device.GetCapManager().GetCore();
  // The core may be null, which counts as having no underlay.
  if (core && core->IsUnderlayOn(device)) return {};

  const PAVOManager& panel = device.GetPavoManager();
  // The panel's choice of application settings is tested before `None`, so it wins over a source
  // of `None`. A null pointer or `kNoProcAmp` then means neutral settings.
  if (source == ProcAmpSource::Caller || panel.UsesApplicationProcAmp()) {
    return procAmp && *procAmp != kNoProcAmp ? *procAmp : ProcAmp{};
  }
  if (source == ProcAmpSource::None) return {};
  return {panel.GetBrightness(), panel.GetContrast(), panel.GetHue(), panel.GetSaturation()};
}

// The control panel names the range of the output: a full one expands the video, a studio one leaves it as it is.
NominalRange ChooseRange(Device& device, NominalRange range) {
  if (device.GetCapManager().QueryCurrent(Capability::ColorRange) == 0) return range;
  const DynamicRangeMode mode = device.GetPavoManager().GetDynamicRangeMode();
  if (mode == DynamicRangeMode::NotSet) return range;
  // A studio row does the expansion: it subtracts 16 and multiplies by about 1.164, which takes
  // codes 16 to 235 to about 0 to 255.
  return mode == DynamicRangeMode::Full ? NominalRange::Studio : NominalRange::Full;
}

}  // namespace

CscMatrix::CscMatrix(ColorSpaceId id)
    : offsets(RowOf(id).offsets), coefficients(RowOf(id).coefficients), colorSpace(id) {}

// The adjustment works on this object's copy of the row; the shared table stays as it is.
CscMatrix::CscMatrix(Device& device, ColorSpaceId id, const ProcAmp* procAmp, ProcAmpSource source) : CscMatrix(id) {
  SetupYuvToRgb(ChooseProcAmp(device, procAmp, source));
}

CscMatrix CscMatrix::CscMatrixForSurface(Device& device, const Surface& surface, const ProcAmp* procAmp,
                                         NominalRange range, YuvMatrix matrix, ProcAmpSource source) {
  return CscMatrix(device, SelectColorSpace(device, surface, range, matrix), procAmp, source);
}

ColorSpaceId CscMatrix::SelectColorSpace(Device& device, const Surface& surface, NominalRange range, YuvMatrix matrix) {
  const bool large = surface.GetSize().Area() > kStandardDefinitionArea;
  const auto forced = device.GetRegistry().Get(Setting::UseBT601CSC);
  // The setting covers only small surfaces whose matrix is unspecified or already BT.601. It
  // returns before the control panel's range is asked for. A value of 1 gives the full row and any
  // other value the studio one.
  if (forced && !large && IsAnyOf(matrix, YuvMatrix::Unspecified, YuvMatrix::Bt601)) {
    return forced == 1u ? Bt601Full : Bt601Studio;
  }

  range = ChooseRange(device, range);
  const bool studio = range == NominalRange::Studio;
  const bool reduced = range > NominalRange::Studio;
  if (matrix == YuvMatrix::Bt601) return studio || reduced ? Bt601Studio : Bt601Full;
  if (matrix == YuvMatrix::Bt2020 && !reduced) return studio ? Bt2020Studio : Bt2020Full;
  // Without a stated matrix the size decides: a surface above the standard-definition area takes
  // BT.709, and one of exactly that area still takes BT.601.
  if (matrix == YuvMatrix::Bt709 || large) return studio ? Bt709Studio : Bt709Full;
  return studio ? Bt601Studio : Bt601Full;
}

void CscMatrix::SetupYuvToRgb(const ProcAmp& procAmp) {
  // Neutral settings leave every coefficient as it is, and most blits have them.
  if (procAmp == ProcAmp{}) return;
  constexpr float kRadiansPerDegree = 0.017453292f;
  const float cosine = std::cos(procAmp.hue * kRadiansPerDegree);
  const float sine = std::sin(procAmp.hue * kRadiansPerDegree);
  // Contrast scales luma and chroma alike, and saturation chroma only: contrast 1.5 and saturation
  // 2 multiply luma by 1.5 and chroma by 3.
  const float gain = procAmp.saturation * procAmp.contrast;

  // Brightness joins the luma offset, which is added before the multiplication, so contrast scales
  // it too.
  offsets[0] += procAmp.brightness;
  for (size_t row = 0; row < coefficients.size(); row += 3) {
    // Both old values are needed for both new ones, so they are read before either is overwritten.
    const float u = coefficients[row + 1];
    const float v = coefficients[row + 2];
    coefficients[row] *= procAmp.contrast;
    // Hue rotates the chroma pair. At 90 degrees the U coefficient becomes -v and the V
    // coefficient becomes u, each times the gain.
    coefficients[row + 1] = (cosine * u - sine * v) * gain;
    coefficients[row + 2] = (cosine * v + sine * u) * gain;
  }
}

std::array<float, 12> CscMatrix::GetShaderConstants() const {
  std::array<float, 12> constants{};
  for (size_t row = 0; row < 3; ++row) {
    double offset = 0;
    for (size_t column = 0; column < 3; ++column) {
      constants[4 * row + column] = coefficients[3 * row + column];
      // Multiplying the offsets out in advance lets the shader do one multiplication and one
      // addition per channel. For red in the studio BT.601 row this is 1.16438 * -16 + 1.59603 *
      // -128 = -222.92, stored as -0.8708 after the division by 256.
      offset += double{offsets[column]} * coefficients[3 * row + column];
    }
    constants[4 * row + 3] = static_cast<float>(offset / 256);
  }
  return constants;
}

uint32_t CscMatrix::ConvertPackedColor(uint32_t color) const {
  const auto shiftOf = [](unsigned channel) { return 16 - 8 * channel; };
  // Alpha passes through unchanged.
  uint32_t result = Field(color >> 24, 24, 8);
  for (unsigned row = 0; row < 3; ++row) {
    float value = 0;
    for (unsigned column = 0; column < 3; ++column) {
      // Y, U and V are read from the bits where R, G and B are written, highest first. With the
      // plain studio BT.601 row, 0xFF108080 has all three terms at zero after the offsets and
      // gives 0xFF000000.
      value += coefficients[3 * row + column] * (static_cast<float>(Bits(color, shiftOf(column), 8)) + offsets[column]);
    }
    // Codes beyond the nominal range overshoot: a luma of 255 in that row gives about 278, which
    // is held at 255.
    result |= Field(std::clamp(Truncate(value), 0, 255), shiftOf(row), 8);
  }
  return result;
}

ColorSpaceId MapColorSpaceId(ColorSpaceId id) {
  for (const auto& [toRgb, toYuv] : kOpposites) {
    if (id == toRgb) return toYuv;
    if (id == toYuv) return toRgb;
  }
  // An id without an opposite comes back as it went in, so callers cannot assume that the
  // direction has changed.
  return id;
}

CscMatrix RgbToYuvOnCodes(Device& device, ColorSpaceId id) {
  CscMatrix matrix(device, id);
  // The table counts offsets in 256ths, but a code is a 255th of full scale. Chroma's 0.5 becomes
  // 128/255, so neutral chroma falls exactly on code 128.
  for (float& offset : matrix.offsets) offset = offset * 256 / 255;
  return matrix;
}

std::array<float, 3> ConvertColorWithTable(const std::array<float, 3>& rgb, ColorSpaceId id) {
  const auto& [offsets, columns] = RowOf(id);
  const auto [red, green, blue] = rgb;
  std::array<float, 3> yuv{};
  for (size_t i = 0; i < yuv.size(); ++i) {
    // Takes RGB from 0 to 1 and needs an RGB-to-YUV row. White through the full BT.709 row gives Y
    // = 0.2126 + 0.7152 + 0.0722 = 1, while the chroma terms cancel and leave 0.5.
    yuv[i] = std::clamp(offsets[i] + red * columns[6 + i] + green * columns[3 + i] + blue * columns[i], 0.0f, 1.0f);
  }
  return yuv;
}

}  // namespace zyl
