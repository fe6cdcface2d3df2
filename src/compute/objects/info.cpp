/*
 * Answers the queries about the device and the platform. GetInfo searches three tables of fixed
 * values by name, then turns to the chip for what depends on the hardware; GetPlatformInfo needs
 * no device and returns only text. An unknown name gets InvalidValue. The answers go out through
 * the helpers in query.h, which check the caller's size and copy the bytes.
 */
#include "compute/objects/info.h"

#include <string>

#include "compute/objects/query.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "gpu/shading/shader_manager.h"
#include "shaders/kernels/kernel_arguments.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum cl::Info;

constexpr uint32_t kVendorId = 0x1E5A;
constexpr const char* kVendor = "Orrentide, Inc.";
constexpr const char* kProfile = "FULL_PROFILE";
constexpr const char* kVersion = "OpenCL 1.2 VANDREL-KOLM";
constexpr const char* kLibraryVersion = "1.6.0";
constexpr const char* kExtensions = "cl_khr_dx9_media_sharing cl_khr_d3d11_sharing cl_vandrel_kolm";

constexpr uint64_t kFpInfNan = 0x2;
constexpr uint64_t kFpRoundToNearest = 0x4;

// The type of the value decides how many bytes the application receives, so a fact must sit in the
// table whose type matches what OpenCL defines for that name.
template <class Value>
struct Fact {
  cl::Info name;
  Value value;
};

constexpr Fact<uint32_t> kNarrowFacts[] = {
    {DeviceVendorId, kVendorId},       {DeviceMaxWorkItemDimensions, 3}, {DeviceAddressBits, 64},
    {DeviceMaxReadImageArgs, 128},     {DeviceMaxWriteImageArgs, 8},     {DeviceImageSupport, 1},
    {DeviceMaxSamplers, kMaxSamplers}, {DeviceMaxConstantArgs, 8},       {DeviceEndianLittle, 1},
    {DeviceHostUnifiedMemory, 0},
};

// These go out as 8 bytes, the width of OpenCL's bit fields, of cl_ulong and, in a 64-bit process,
// of size_t.
constexpr Fact<uint64_t> kWideFacts[] = {
    {DeviceType, ToUnderlying(cl::DeviceType::Gpu)},
    {DeviceMaxWorkGroupSize, kMaxWorkGroupSize},
    {DeviceImage2dMaxWidth, 4096},
    {DeviceImage2dMaxHeight, 4096},
    {DeviceImage3dMaxWidth, 2048},
    {DeviceImage3dMaxHeight, 2048},
    {DeviceImage3dMaxDepth, 2048},
    {DeviceMaxParameterSize, kArgumentConstantBytes},
    {DeviceSingleFpConfig, kFpInfNan | kFpRoundToNearest},
    {DeviceMaxConstantBufferSize, 65536},
    {DeviceLocalMemSize, 32768},
    {DevicePlatform, cl::kPlatform},
    {DeviceImageMaxBufferSize, 0x1000000},
};

constexpr Fact<const char*> kTextFacts[] = {
    {DeviceVendor, kVendor},
    {DeviceProfile, kProfile},
    {DeviceVersion, kVersion},
    {DeviceExtensions, kExtensions},
    {DeviceOpenClCVersion, "OpenCL C 1.2"},
};

// The generations after Ostvald have no code of their own.
uint32_t GenerationCode(ShaderGeneration generation) {
  // A Lussen generation answers this base value itself; any other adds its enum value, so 3 would
  // give 0x21005.
  constexpr uint32_t kUnknownGeneration = 0x21002;
  return kUnknownGeneration + (IsLussen(generation) ? 0 : ToUnderlying(generation));
}

}  // namespace

cl::Error KolmInfo::GetInfo(cl::Info name, const cl::Query& query) const {
  for (const auto& fact : kNarrowFacts)
    if (fact.name == name) return Answer(query, fact.value);
  for (const auto& fact : kWideFacts)
    if (fact.name == name) return Answer(query, fact.value);
  for (const auto& fact : kTextFacts)
    if (fact.name == name) return AnswerText(query, fact.value);

  const ResourceCollector& chip = m_device.GetResourceCollector();
  switch (name) {
    case DeviceMaxComputeUnits: return Answer(query, chip.GetActiveComputeUnits());
    case DeviceMaxWorkItemSizes:
      // Each dimension alone may reach 256, but the product of the three is held to
      // DeviceMaxWorkGroupSize, which is also 256.
      return Answer(query, cl::Size3{kMaxWorkGroupSize, kMaxWorkGroupSize, kMaxWorkGroupSize});
    // A quarter of the memory: 8 GiB give 2 GiB for a single allocation.
    case DeviceMaxMemAllocSize: return Answer(query, chip.GetMemorySize() / 4);
    case DeviceGlobalMemSize: return Answer(query, chip.GetMemorySize());
    case DeviceGeneration: return Answer(query, GenerationCode(ShaderManager::Of(m_device).GetGeneration()));
    default: return cl::Error::InvalidValue;
  }
}

cl::Error KolmInfo::GetPlatformInfo(cl::Info name, const cl::Query& query) {
  switch (name) {
    case PlatformProfile: return AnswerText(query, kProfile);
    // The joined string is a temporary that lives until AnswerText has copied it. It ends in
    // "(1.6.0)", with no space before the parenthesis.
    case PlatformVersion: return AnswerText(query, (std::string(kVersion) + "(" + kLibraryVersion + ")").c_str());
    case PlatformName: return AnswerText(query, "VANDREL Kolmware");
    case PlatformVendor: return AnswerText(query, kVendor);
    case PlatformExtensions: return AnswerText(query, kExtensions);
    default: return cl::Error::InvalidValue;
  }
}

}  // namespace zyl
