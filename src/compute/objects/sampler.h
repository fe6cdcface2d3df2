// A sampler that an application passes to a kernel as an argument.
#pragma once

#include "compute/objects/context.h"

namespace zyl {

// Every sampler clamps to the edge.
class KolmSampler final : public KolmBase {
 public:
  static Created<KolmSampler> CreateSampler(const cl::CreateSamplerCall& call);
  KolmSampler(KolmContext& context, uint32_t normalizedCoords, cl::FilterMode filter)
      : KolmBase(&context), m_context(context), m_normalizedCoords(normalizedCoords), m_filter(filter) {}

  // In the form in which a kernel's code states its own samplers.
  uint32_t GetLiteral() const;
  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;

 private:
  KolmContext& m_context;
  uint32_t m_normalizedCoords;
  cl::FilterMode m_filter;
};

}  // namespace zyl
