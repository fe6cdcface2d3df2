// Puts converted copies in the place of a blit's input surfaces, and the application's own surfaces back afterwards.
#pragma once

#include <array>

#include "core/video/video_process_params.h"

namespace zyl {

class SampleSubstitution {
 public:
  explicit SampleSubstitution(VideoProcessParamsBlt& blt) : m_blt(blt) {}
  SampleSubstitution(const SampleSubstitution&) = delete;
  SampleSubstitution& operator=(const SampleSubstitution&) = delete;
  ~SampleSubstitution() { RestoreSamples(); }

  VideoProcessParamsBlt& GetBlt() const { return m_blt; }

  // A sample may be replaced more than once.
  void Replace(uint32_t index, Surface& copy) {
    Surface*& surface = m_blt.VideoSamples()[index].surface;
    if (!m_originals[index]) m_originals[index] = surface;
    surface = &copy;
  }

  void RestoreSamples() {
    for (uint32_t i = 0; i < m_blt.GetVideoCount(); ++i) {
      if (m_originals[i]) m_blt.VideoSamples()[i].surface = m_originals[i];
    }
    m_originals = {};
  }

 private:
  VideoProcessParamsBlt& m_blt;
  std::array<Surface*, VideoProcessParamsBlt::kMaxSamples> m_originals{};
};

}  // namespace zyl
