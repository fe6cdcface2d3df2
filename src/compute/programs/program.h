// A prebuilt kernel binary and, once built, its kernels. There is no compiler: source text is only kept.
#pragma once

#include "compute/objects/context.h"
#include "compute/programs/metadata.h"

namespace zyl {

class KolmProgram final : public KolmBase {
 public:
  static Created<KolmProgram> CreateWithSource(const cl::CreateProgramWithSourceCall& call);
  static Created<KolmProgram> CreateWithBinary(const cl::CreateProgramWithBinaryCall& call);
  static Created<KolmProgram> CreateWithBinary(KolmContext& context, std::span<const std::byte> binary);
  KolmProgram(KolmContext& context, HeapArray<std::byte> given, bool isSource)
      : KolmBase(&context), m_context(context), m_given(std::move(given)), m_isSource(isSource) {}

  // Refused while kernels of the program exist.
  cl::Error Build();
  cl::Error CreateKernels(const cl::CreateKernelsCall& call);
  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;

  KolmContext& GetContext() const { return m_context; }
  const DornProgram& GetMetadata() const { return m_metadata; }

 private:
  friend class KolmKernel;  // counts itself

  cl::Error GetBinaries(const cl::Query& query) const;
  cl::Error GetKernelNames(const cl::Query& query) const;

  KolmContext& m_context;
  const HeapArray<std::byte> m_given;
  const bool m_isSource;
  std::span<const std::byte> m_built;  // the whole words of what was given
  DornProgram m_metadata;
  uint32_t m_liveKernels = 0;
};

}  // namespace zyl
