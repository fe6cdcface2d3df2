/*
 * Copies a program's source or binary, reads the kernel records out of a binary, and answers
 * queries about them. Every way of creation ends in `m_given`, which does not change afterwards.
 * Build parses it into `m_metadata`, from which CreateKernels and the kernel queries take their
 * records, so it has to come before them. `m_built` is a view into `m_given` and not a second
 * copy.
 */
#include "compute/programs/program.h"

#include <algorithm>
#include <cstring>

#include "compute/objects/query.h"
#include "compute/programs/kernel.h"
#include "zyl/bits.h"

namespace zyl {

Created<KolmProgram> KolmProgram::CreateWithSource(const cl::CreateProgramWithSourceCall& call) {
  ZYL_TRY(Require(call.pStrings && call.count != 0));
  // A missing or zero length means a string that ends with a nul, which is counted in: "abc" gives
  // 4.
  const auto lengthOf = [&](uint32_t i) -> uint64_t {
    return call.pLengths && call.pLengths[i] != 0 ? call.pLengths[i] : std::strlen(call.pStrings[i]) + 1;
  };
  uint64_t size = 1;
  for (uint32_t i = 0; i < call.count; ++i) {
    // The null test comes first because lengthOf may read the string. Comparing with the room left
    // below the maximum keeps the sum itself from wrapping.
    ZYL_TRY(Require(call.pStrings[i] && lengthOf(i) <= UINT64_MAX - size));
    size += lengthOf(i);
  }
  ZYL_TRY(Require(call.pContext));

  HeapArray<std::byte> text(size);
  if (!text) return cl::Error::OutOfResources;
  char* pEnd = reinterpret_cast<char*>(text.data());
  for (uint32_t i = 0; i < call.count; ++i) {
    const char* pString = call.pStrings[i];
    // Stops at the given length or at a nul, whichever comes first, so the pieces join without a
    // gap: "ab" and "cd" become "abcd".
    for (uint64_t left = lengthOf(i); left != 0 && *pString != '\0'; --left) *pEnd++ = *pString++;
  }
  return {MakeObject<KolmProgram>(*call.pContext, std::move(text), /*isSource=*/true), cl::Error::OutOfHostMemory};
}

Created<KolmProgram> KolmProgram::CreateWithBinary(const cl::CreateProgramWithBinaryCall& call) {
  ZYL_TRY(Require(call.pLengths && call.pBinaries && call.pLengths[0] != 0 && call.pBinaries[0]));
  ZYL_TRY(Require(call.pContext));
  return CreateWithBinary(*call.pContext, {static_cast<const std::byte*>(call.pBinaries[0]), call.pLengths[0]});
}

Created<KolmProgram> KolmProgram::CreateWithBinary(KolmContext& context, std::span<const std::byte> binary) {
  HeapArray<std::byte> copy(binary.size());
  if (!copy) return cl::Error::OutOfHostMemory;
  std::ranges::copy(binary, copy.data());
  return {MakeObject<KolmProgram>(context, std::move(copy), /*isSource=*/false), cl::Error::OutOfHostMemory};
}

cl::Error KolmProgram::Build() {
  // The records are replaced below, so no kernel made from the old ones may remain.
  ZYL_TRY(Require(m_liveKernels == 0, cl::Error::InvalidOperation));
  ZYL_TRY(Require(!m_isSource && DornProgram::IsBinary(m_given), cl::Error::CompileProgramFailure));
  m_metadata = {};
  m_built = {m_given.data(), AlignDown(m_given.size(), sizeof(uint32_t))};
  return Require(m_metadata.ParseFile(m_built) == Status::Ok, cl::Error::BuildProgramFailure);
}

cl::Error KolmProgram::CreateKernels(const cl::CreateKernelsCall& call) {
  const auto& records = m_metadata.GetKernels();
  if (call.pCount) *call.pCount = Low32(records.size());
  if (!call.pKernels) return cl::Error::Ok;
  ZYL_TRY(Require(call.capacity >= records.size()));

  // Collected first, so that a failure releases the kernels already made and leaves the caller's
  // array untouched. Detach then hands each reference over to the caller.
  std::vector<Ref<KolmKernel>> kernels;
  for (const DornKernel& record : records) {
    Created<KolmKernel> kernel = KolmKernel::Create(*this, record.name);
    ZYL_TRY(kernel.error);
    kernels.push_back(std::move(kernel.object));
  }
  std::ranges::transform(kernels, call.pKernels, &Ref<KolmKernel>::Detach);
  return cl::Error::Ok;
}

cl::Error KolmProgram::GetInfo(cl::Info name, const cl::Query& query) const {
  switch (name) {
    case cl::Info::ProgramReferenceCount: return Answer(query, GetReferenceCount());
    case cl::Info::ProgramContext: return Answer(query, &m_context);
    case cl::Info::ProgramNumDevices: return Answer(query, uint32_t{1});
    case cl::Info::ProgramDevices:
      return query.pValue ? cl::Error::InvalidValue : Answer(query, nullptr);  // a size only
    case cl::Info::ProgramSource: return AnswerBytes(query, m_given);
    case cl::Info::ProgramBinarySizes: return Answer(query, uint64_t{m_built.size()});
    case cl::Info::ProgramBinaries: return GetBinaries(query);
    case cl::Info::ProgramNumKernels: return Answer(query, uint64_t{m_metadata.GetKernels().size()});
    case cl::Info::ProgramKernelNames: return GetKernelNames(query);
    default: return cl::Error::InvalidValue;
  }
}

// The value is the application's own array of places for the binaries.
cl::Error KolmProgram::GetBinaries(const cl::Query& query) const {
  // The caller's value is read as a pointer, and the binary is copied to where it points. That
  // place must have room for the size that ProgramBinarySizes reports, since nothing here checks
  // it. A null pointer or too short a value copies nothing.
  std::byte* pPlace = nullptr;
  if (query.pValue && query.size >= sizeof pPlace) std::memcpy(&pPlace, query.pValue, sizeof pPlace);
  if (pPlace) std::ranges::copy(m_built, pPlace);
  return Answer(query, pPlace);
}

cl::Error KolmProgram::GetKernelNames(const cl::Query& query) const {
  std::string names;
  for (const DornKernel& kernel : m_metadata.GetKernels()) names += kernel.name + ';';
  // Two kernels give "a;b;", of which the last semicolon is dropped. Without kernels there is
  // nothing to drop, and pop_back on an empty string is undefined.
  ZYL_TRY(Require(!names.empty()));
  names.pop_back();
  return AnswerText(query, names.c_str());
}

}  // namespace zyl
