// The compositor's programs: one per stack of layers and kind of output.
#pragma once

#include <optional>

#include "runtime/fixed_list.h"
#include "shaders/shader_id.h"

namespace zyl {

struct Composition {
  // A video layer takes two textures (luma, then chroma), a graphics layer one and the background colour none.
  enum class Layer : uint8_t { Background, Video, Graphics };
  // NV12 is written as three targets: even luma rows, odd luma rows and chroma.
  enum class Output : uint8_t { Rgb, Ayuv, Nv12 };

  FixedList<Layer, 5> layers;  // from the bottom
  Output output = Output::Rgb;
  bool gammaFree = false;
  bool convertsColorSpace = false;  // the video's colour space is not the output's
  bool overOutput = false;          // the bottom layer is the AYUV output so far

  uint32_t TextureCount() const;
  uint32_t TargetCount() const { return output == Output::Nv12 ? 3 : 1; }
};

// The constant registers of these programs.
namespace composition_register {
inline constexpr uint32_t kOpacities = 0;      // of the textured layers but the upper video, from the bottom
inline constexpr uint32_t kBackground = 1;     // blue, green, red, alpha
inline constexpr uint32_t kUpperVideo = 2;     // of a video over another layer: 1, the bounds of its key, its opacity
inline constexpr uint32_t kVideoMatrices = 3;  // three rows for each video
inline constexpr uint32_t kProgram = 9;        // its number, then the gamma curve's exponent and toe slope
inline constexpr uint32_t kOutputMatrix = 10;  // three rows, from RGB to YUV
inline constexpr uint32_t kSteps = 13;         // for each textured layer: du/dx, dv/dy, dv/dx, du/dy
inline constexpr uint32_t kSources = 18;       // for each textured layer: two opposite corners of its source rectangle
}  // namespace composition_register

// What `id` composes, or nothing for a program of another kind.
std::optional<Composition> DescribeComposition(ShaderId id);

// The twin of an RGB program with a video layer that leaves the gamma curve out.
constexpr ShaderId GammaFreeVariant(ShaderId id) {
  return ShaderId{Number(id) - Number(ShaderId::ComposeVideo) + Number(ShaderId::ComposeVideoNoGamma)};
}

}  // namespace zyl
