// A coefficient buffer of the content-adaptive scalers. Tap t of phase p lies at p * taps + t.
#pragma once

#include <optional>

#include "vp/filters/base/constant_buffer.h"

namespace zyl {

// The weights are worked out only when what they depend on changes. A ratio is source over destination.
class PolyphaseTable {
 public:
  Status UpdateLanczosCoefficients(Device& device, float ratio, uint32_t taps, uint32_t phases) {
    return Update(device, {Kind::Lanczos, ratio, taps, phases});
  }
  // A softer filter, for the chroma kernel.
  Status UpdatePhaseCoefficients(Device& device, float ratio, uint32_t taps);
  // Four taps that do not depend on the ratio.
  Status UseFourTapTable(Device& device);

  Plane& GetPlane() const { return m_buffer.GetPlane(); }
  void ReleaseResources(Device& device);

 private:
  enum class Kind { Lanczos, Soft, Fixed };
  struct Content {
    Kind kind;
    float ratio;
    uint32_t taps;
    uint32_t phases;

    bool operator==(const Content&) const = default;
  };

  Status Update(Device& device, const Content& content);

  ConstantBuffer m_buffer;
  std::optional<Content> m_content;
};

}  // namespace zyl
