/*
 * Answers an application's questions about what the driver can decode and process by passing each
 * one to the adapter's capability lists. Decoder answers are translated from the driver's own
 * codes and structures into the simulator's types; processor formats have to be found by trying
 * each row of the format table in turn.
 */
#include "sim/host/d3d9/d3d9_host.h"

#include <algorithm>

#include "sim/host/d3d9/formats.h"

namespace zyl::sim {

using d3d9::CapsType;

std::vector<Guid> D3d9Host::DecoderProfiles() { return m_adapter.List<Guid>(CapsType::DecodeGuidCount); }

std::vector<Format> D3d9Host::DecoderFormats(const Guid& profile) {
  std::vector<Format> formats;
  // A code that the format table lacks makes LayoutOf throw, and two codes with one layout, such
  // as the two 10-bit RGB ones, give that layout twice.
  for (d3d9::Format format : m_adapter.List<d3d9::Format>(CapsType::DecodeTargetFormatCount, &profile))
    formats.push_back(LayoutOf(format));
  return formats;
}

std::vector<DecoderConfig> D3d9Host::DecoderConfigs(const DecoderDesc& desc) {
  const d3d9::DecodeInput input = ToD3d9(desc);
  std::vector<DecoderConfig> configs;
  for (const auto& configuration : m_adapter.List<PictureDecodeConfig>(CapsType::DecodeConfigCount, &input))
    configs.push_back(configuration.config);
  return configs;
}

// The driver reports each question that it refuses, so targets are asked for only where the processor can do something.
std::vector<ProcessorFormat> D3d9Host::ProcessorFormats() {
  const Guid& progressive = d3d9::kProcessorGuids[0];
  std::vector<d3d9::Format> inputs, outputs;
  for (const D3d9FormatRow& row : D3d9Formats()) {
    const d3d9::ProcessorInput input{&progressive, {1920, 1080, d3d9::ExtendedFormat::kProgressive, row.code}};
    d3d9::ProcessorCaps caps;
    if (Failed(m_adapter.GetCaps(CapsType::ProcessorCaps, &input, &caps)) || caps.operations == 0) continue;
    inputs.push_back(row.code);
    std::ranges::copy(m_adapter.List<d3d9::Format>(CapsType::ProcessorTargetFormatCount, &input),
                      std::back_inserter(outputs));
  }

  std::vector<ProcessorFormat> formats;
  // A second pass over the table gives each format once and in table order, however often the
  // driver named it as a target.
  for (const D3d9FormatRow& row : D3d9Formats()) {
    const bool input = std::ranges::count(inputs, row.code) != 0, output = std::ranges::count(outputs, row.code) != 0;
    if (input || output) formats.push_back({std::string(row.name), input, output});
  }
  return formats;
}

}  // namespace zyl::sim
