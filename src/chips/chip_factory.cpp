/*
 * Turns a chip's family and revision into a factory that holds the chip's row, and makes the
 * objects whose choice needs little more than that row. CreateFactory runs first, because it finds
 * the row that the methods then read. UsesComputeFilters and UsesComputeCompositor join a device
 * setting with the row's family, and the filter and compositor makers branch on them. CreateCmAsic
 * asks the shader table instead, so what it reports follows the programs that the chip has.
 */
#include "chips/chip_factory.h"

#include <utility>

#include "capability/cm_cores.h"
#include "capability/cm_strategies.h"
#include "core/adapter/chip_family.h"
#include "core/device.h"
#include "diagnostics/device_performance.h"
#include "diagnostics/thread_trace.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "shaders/catalogue.h"
#include "shaders/kernels/kernel_catalogue.h"
#include "vp/filters/passes/filter_self_test.h"
#include "vp/filters/passes/shader_self_test.h"

namespace zyl {
namespace {

// Compared with the family that the caller passed, not with the row's. Sallowin therefore needs
// its own entry although FindChipVariant looks it up as Imbrel: Sallowin revision 0 matches no row
// and is reported as Sallowin.
constexpr std::pair<uint32_t, const char*> kRefusals[] = {
    {family::kNw, "This NW ASIC is not supported"},
    {family::kKq, "This KQ ASIC is not supported"},
    {family::kJorvale, "This Jorvale ASIC is not supported"},
    {family::kJx, "This JX ASIC is not supported"},
    {family::kVennick, "This Vennick ASIC is not supported"},
    {family::kOstvald, "This Ostvald ASIC is not supported"},
    {family::kCorvash, "This Corvash ASIC is not supported"},
    {family::kLussen, "This Lussen ASIC is not supported"},
    {family::kQuorrel, "This Quorrel ASIC is not supported"},
    {family::kImbrel, "This Imbrel ASIC is not supported"},
    {family::kSallowin, "This Sallowin ASIC is not supported"},
};

}  // namespace

std::unique_ptr<Factory> CreateFactory(uint32_t familyId, uint32_t revision) {
  const ChipVariant* chip = FindChipVariant(familyId, revision);
  // The row is dereferenced only if one was found. Vennick revision 80 lies between the ranges 33
  // to 64 and 97 to 254, so it gets no factory and goes on to the report.
  if (std::unique_ptr<Factory> factory = chip ? Make<ChipFactory>(*chip) : nullptr) return factory;
  for (auto [refusedFamily, message] : kRefusals) {
    if (refusedFamily == familyId) ReportAssertion({"Factory::CreateFactory", __FILE__, __LINE__}, message);
  }
  // A family that kRefusals does not list ends here with no report.
  return nullptr;
}

// From family 143 on a chip has no pixel shaders to choose.
bool ChipFactory::UsesComputeFilters(const Device& device) const {
  // The setting can only add the compute filters on an earlier family. From Lussen on, a value of
  // 0 changes nothing.
  return device.GetRegistryValue(Setting::EnableOCLShaders) == 1 || m_chip.family >= family::kLussen;
}

// Has a setting of its own, so before Lussen the compositor and the filters can come from
// different lineages.
bool ChipFactory::UsesComputeCompositor(const Device& device) const {
  return device.GetRegistryValue(Setting::EnablePCOMShaders) == 1 || m_chip.family >= family::kLussen;
}

// The four simpler deinterlacers exist in both lineages. The enhancements need at least the pixel shaders, and the
// overdrive its own program, which only the early chips' tables hold.
CmAsic ChipFactory::CreateCmAsic() const {
  constexpr uint32_t kCommonDeinterlacers = mode::kDeinterlaceBob | mode::kDeinterlaceAdaptive |
                                            mode::kDeinterlaceMotionAdaptive | mode::kDeinterlaceDirMotionAdaptive;
  const ShaderTable table = m_chip.shaders.table;
  // An empty result means that the table has no such program, and then the directional bit stays
  // clear.
  const bool hasDirectional = DescribeShader(table, ShaderId::DirectionalSpatial).has_value();
  return {.deinterlacers = kCommonDeinterlacers | (hasDirectional ? mode::kDeinterlaceDirectional : 0),
          .cadenceDetection = DescribeKernel(table, KernelId::CalcDiffAndWave).has_value(),
          .enhancements = DescribeShader(table, ShaderId::Copy).has_value(),
          .overdrive = DescribeShader(table, ShaderId::Lrtc).has_value()};
}

Owned<CMCoreInterface> ChipFactory::CreateCmCore(CmCoreKind kind) const {
  if (kind == CmCoreKind::BandwidthModel) return Make<AFSCore>();
  return Make<CMCore>();
}

Owned<CmStrategy> ChipFactory::CreateCmStrategy(CmStrategyKind kind) const {
  if (kind == CmStrategyKind::Queued) return Make<CmStrategyQueued>();
  return Make<CmStrategyPassthrough>();
}

Owned<AsicCaps> ChipFactory::CreateAsicCaps() const {
  return Make<AsicCaps>(m_chip.encoder.capabilities, m_chip.encoder.workarounds, m_chip.encoder.remapsMemoryKinds);
}

Owned<LANTHEncoderHardwareConfig> ChipFactory::CreateLanthEncoderHardwareConfig() const {
  return Make<LANTHEncoderHardwareConfig>(m_chip.lanth);
}

// Null for families other than Vennick and Corvash, so a caller has to test the result.
Owned<AdapterExtension> ChipFactory::CreateAdapterExtension() const {
  if (m_chip.family != family::kVennick && m_chip.family != family::kCorvash) return nullptr;
  return Make<AdapterExtension>();
}

Owned<Performance> ChipFactory::CreatePerformance() const { return Make<DevicePerformance>(); }

Owned<ThreadTrace> ChipFactory::CreateThreadTrace() const {
  return Make<ThreadTrace>(m_chip.family == family::kNw ? kMoravelThreadTrace : kSindrelThreadTrace);
}

Owned<SelfTest> ChipFactory::CreateShaderTest() const { return Make<MoravelShaderTest>(); }

Owned<SelfTest> ChipFactory::CreateFilterTest() const { return Make<MoravelFilterTest>(); }

}  // namespace zyl
