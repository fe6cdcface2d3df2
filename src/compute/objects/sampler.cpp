/*
 * Checks and creates samplers and answers queries about them. The other methods rely on what
 * CreateSampler lets through: ClampToEdge is the sole addressing mode and need not be stored, and
 * a filter that is not Linear must be Nearest.
 */
#include "compute/objects/sampler.h"

#include "compute/objects/query.h"
#include "runtime/check.h"
#include "shaders/kernels/kernel_code.h"

namespace zyl {

Created<KolmSampler> KolmSampler::CreateSampler(const cl::CreateSamplerCall& call) {
  if (!ZYL_CHECK(call.pContext, "KolmContext must be initialized with a valid KolmContext"))
    return cl::Error::InvalidContext;
  ZYL_TRY(Require(call.addressing == cl::AddressingMode::ClampToEdge));
  ZYL_TRY(Require(call.filter == cl::FilterMode::Nearest || call.filter == cl::FilterMode::Linear));
  return {MakeObject<KolmSampler>(*call.pContext, call.normalizedCoords, call.filter), cl::Error::OutOfHostMemory};
}

uint32_t KolmSampler::GetLiteral() const {
  using namespace sampler_literal;
  return kClampToEdge | (m_filter == cl::FilterMode::Linear ? kLinear : kNearest);
}

cl::Error KolmSampler::GetInfo(cl::Info name, const cl::Query& query) const {
  switch (name) {
    case cl::Info::SamplerReferenceCount: return cl::Error::InvalidOperation;
    // The address of the context is the handle that the application knows. With QuerySize::Enough,
    // even a query without a buffer must state a size that holds the value; size 0 fails.
    case cl::Info::SamplerContext: return Answer(query, &m_context, QuerySize::Enough);
    case cl::Info::SamplerNormalizedCoords: return Answer(query, m_normalizedCoords, QuerySize::Enough);
    case cl::Info::SamplerAddressingMode: return Answer(query, cl::AddressingMode::ClampToEdge, QuerySize::Enough);
    case cl::Info::SamplerFilterMode: return Answer(query, m_filter, QuerySize::Enough);
    default: return cl::Error::InvalidValue;
  }
}

}  // namespace zyl
