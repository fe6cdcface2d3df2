// The filter with which the engine scales a picture down as it decodes: a windowed sinc, computed for the ratio.
#pragma once

#include <array>

#include "decode/engine/buffer_pool.h"
#include "runtime/bytes.h"

namespace zyl {

// The first nine of sixteen phases; the engine mirrors the rest.
using PolyphaseTaps = std::array<std::array<float, 8>, 9>;

// `ratio` is output size / input size.
float ComputeCutoffFactor(float ratio);
PolyphaseTaps BuildPolyphaseTaps(float cutoff);
engine::ScalingTable BuildScalingCoefficients(PictureSize input, PictureSize output);

// A codec's scaling table and its way to the engine.
class OutputScaler {
 public:
  explicit OutputScaler(Device& device) : m_ring(device) {}
  KESTOBufferPool& GetRing() { return m_ring; }

  // NotSupported unless the output is both narrower and lower than the input.
  Status SetOutputScaling(PictureSize input, PictureSize output);

  // Both do nothing on a chip whose engine needs no table.
  Status Upload() { return m_ring.IsCreated() ? m_ring.Upload(BytesOf(m_table)) : Status::Ok; }
  Surface* GetBuffer() const { return m_ring.IsCreated() ? &m_ring.GetCurrent() : nullptr; }

 private:
  KESTOBufferPool m_ring;
  engine::ScalingTable m_table{};
};

}  // namespace zyl
