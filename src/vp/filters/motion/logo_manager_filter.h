// Shows the stabilisation logo in a corner of the output for a while after stabilisation starts: it fades in, stays,
// fades out, then rests a long time before it may show again. The logo images come from a scrambled data file of the
// system, read once.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "core/blt/csc_matrix.h"
#include "core/surface/surface.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class OldivarLogoManagerFilter {
 public:
  static constexpr uint32_t kHeightClasses = 4;
  // The running key of the files' scramble: the seed, and what is added after each word.
  static constexpr uint32_t kScrambleSeed = 0x5EB7A3C1;
  static constexpr uint32_t kScrambleAddend = 0x9E3779B9;

  enum class State : uint32_t { Idle = 0, Resting = 1, Showing = 2 };

  ~OldivarLogoManagerFilter();

  // Draws the logo into `destination` while its time has come; `show` is the stabiliser's request.
  Status Execute(Device& device, Surface& destination, bool show);
  Status LoadLogo(Device& device);
  void ReleaseResources(Device& device);

  // XORs each little-endian word with the running key; a file whose size is not a multiple of 4 stays as it is.
  static void Unscramble(std::span<uint8_t> bytes);
  // The class of logo for an output of `height` rows; none below 241.
  static std::optional<uint32_t> HeightClassOf(uint32_t height);
  // The distance of the logo from the picture's edges.
  static uint32_t MarginOf(uint32_t height, uint32_t smallest, uint32_t largest);

  State GetState() const { return m_state; }

 private:
  bool m_loaded = false;
  std::array<SurfacePtr, kHeightClasses> m_logos;
  std::optional<CscMatrix> m_yuvToRgb;
  std::optional<CscMatrix> m_rgbToYuv;
  uint64_t m_startTime = 0;
  State m_state = State::Idle;
  WorkSurface m_fieldWork;  // the luma's fields, for a destination that has none
};

}  // namespace zyl
