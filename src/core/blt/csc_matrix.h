// The matrices between YUV and RGB, with the ProcAmp adjustments folded in, and the rules that choose one.
#pragma once

#include <array>
#include <cstdint>

namespace zyl {

class Device;
class Surface;

// A row of the matrix table. The first thirteen convert YUV to RGB, the others RGB to YUV.
enum class ColorSpaceId : uint32_t {
  Bt601Full = 0,
  Bt601Studio = 1,
  Bt709Full = 2,
  Bt709Studio = 3,
  Bt2020Full = 4,
  Bt2020Studio = 5,
  Bt709Full10Bit = 6,
  Bt709Studio10Bit = 7,
  Bt709StudioRounded = 8,
  Bt709FullRounded = 9,
  Bt601StudioDimmed = 10,
  JfifFull = 11,
  JfifCompressed = 12,
  RgbToBt709Full = 13,
  RgbToBt601Full = 14,
  RgbToBt709Studio = 15,
  RgbToBt601Studio = 16,
  RgbToBt2020Full = 17,
  RgbToBt2020Studio = 18,
  RgbToBt709Studio10Bit = 19,
  RgbToBt709Full10Bit = 20,
  RgbToJfifFull = 21,
  RgbToJfifCompressed = 22,
};

enum class NominalRange : uint32_t { Unspecified = 0, Full = 1, Studio = 2, Reduced = 3 };
enum class YuvMatrix : uint32_t { Unspecified = 0, Bt709 = 1, Bt601 = 2, Smpte240M = 3, Bt2020 = 4 };
enum class TransferFunction : uint32_t { Gamma22 = 0, Pq = 1, Linear = 2, Hlg = 3 };

struct ProcAmp {
  float brightness = 0;
  float contrast = 1;
  float hue = 0;  // degrees
  float saturation = 1;

  friend bool operator==(const ProcAmp&, const ProcAmp&) = default;
};

// What callers without ProcAmp values pass; it counts as neutral.
inline constexpr ProcAmp kNoProcAmp = {0, 0, 0, 0};

// Whose ProcAmp values go into a matrix. Where there is no control panel, or it yields, they are the caller's.
enum class ProcAmpSource {
  None,          // the neutral values: the control panel's are applied elsewhere
  ControlPanel,  // the control panel's
  Caller,        // the caller's, whatever the control panel says
};

class CscMatrix {
 public:
  // The table's row as it stands.
  explicit CscMatrix(ColorSpaceId colorSpace);
  CscMatrix(Device& device, ColorSpaceId colorSpace, const ProcAmp* procAmp = nullptr,
            ProcAmpSource source = ProcAmpSource::None);

  static CscMatrix CscMatrixForSurface(Device& device, const Surface& surface, const ProcAmp* procAmp = nullptr,
                                       NominalRange range = NominalRange::Unspecified,
                                       YuvMatrix matrix = YuvMatrix::Unspecified,
                                       ProcAmpSource source = ProcAmpSource::None);
  static ColorSpaceId SelectColorSpace(Device& device, const Surface& surface, NominalRange range, YuvMatrix matrix);

  // For R, G and B: the weights of Y, U and V, and a constant, for components from 0 to 1.
  std::array<float, 12> GetShaderConstants() const;
  // From A-Y-U-V to A-R-G-B, highest byte first.
  uint32_t ConvertPackedColor(uint32_t color) const;

  // From YUV: offsets in 8-bit units, added first; then the rows of R, G and B over Y, U and V.
  // To YUV: offsets from 0 to 1, added last; then the columns of B, G and R over Y, U and V.
  std::array<float, 3> offsets{};
  std::array<float, 9> coefficients{};
  ColorSpaceId colorSpace;
  TransferFunction transfer = TransferFunction::Gamma22;

 private:
  void SetupYuvToRgb(const ProcAmp& procAmp);
};

// The row for the same colour space in the opposite direction; a row without one maps to itself.
ColorSpaceId MapColorSpaceId(ColorSpaceId id);

// An RGB-to-YUV row whose offsets sit on the 8-bit codes (16 and 128 of 255), where encoders and libswscale put them.
// The table's 0.0625 and 0.5 of full scale fall a fraction of a code short, which a rounding target turns into one
// code too low on about half the samples.
CscMatrix RgbToYuvOnCodes(Device& device, ColorSpaceId id);

// R, G, B to Y, U, V by an RGB-to-YUV row; all from 0 to 1.
std::array<float, 3> ConvertColorWithTable(const std::array<float, 3>& rgb, ColorSpaceId id);

}  // namespace zyl
