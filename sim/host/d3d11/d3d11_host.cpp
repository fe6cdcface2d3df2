/*
 * Answers an application's capability questions by asking the driver's table and gathering the
 * replies into vectors. Profiles and configurations are read as a count followed by one call per
 * index, while formats are tried one by one from a list that the host supplies.
 */
#include "sim/host/d3d11/d3d11_host.h"

#include "sim/host/d3d11/formats.h"

namespace zyl::sim {

using Funcs = ZylDxxDeviceFuncs;

std::vector<Guid> D3d11Host::DecoderProfiles() {
  // Starts at zero, so an entry that writes no count yields an empty list.
  uint32_t count = 0;
  m_device.Call(&Funcs::getDecoderProfileCount, &count);
  std::vector<Guid> profiles(count);
  for (uint32_t index = 0; index < count; ++index) m_device.Call(&Funcs::getDecoderProfile, index, &profiles[index]);
  return profiles;
}

std::vector<Format> D3d11Host::DecoderFormats(const Guid& profile) {
  std::vector<Format> formats;
  // Only these five are tried, so no other format can appear in the result.
  for (Format format : {Format::Nv12, Format::P010, Format::Yuy2, Format::Ayuv, Format::Argb}) {
    dxx::Bool supported = false;
    m_device.Call(&Funcs::checkDecoderFormat, &profile, ToDxgi(format), &supported);
    if (supported) formats.push_back(format);
  }
  return formats;
}

std::vector<DecoderConfig> D3d11Host::DecoderConfigs(const DecoderDesc& desc) {
  const dxx::DecoderDescription description = ToDxx(desc);
  uint32_t count = 0;
  m_device.Call(&Funcs::getDecoderConfigCount, &description, &count);
  std::vector<DecoderConfig> configs;
  for (uint32_t index = 0; index < count; ++index) {
    PictureDecodeConfig configuration;
    m_device.Call(&Funcs::getDecoderConfig, &description, index, &configuration);
    configs.push_back(configuration.config);
  }
  return configs;
}

std::vector<ProcessorFormat> D3d11Host::ProcessorFormats() {
  // The query needs an enumerator, so one for 1920 by 1080 is created here and destroyed on
  // return.
  D3d11Enumerator enumerator(m_device, {1920, 1080, 1920, 1080});
  std::vector<ProcessorFormat> formats;
  for (const DxgiFormatRow& row : DxgiFormats()) {
    uint32_t support = 0;
    m_device.Call(&Funcs::checkProcessorFormat, enumerator.Get(), row.dxgi, &support);
    // A row stays if any support bit is set; one with just the input bit is listed as input only.
    if (support == 0) continue;
    formats.push_back(
        {std::string(row.name), (support & dxx::kSupportsInput) != 0, (support & dxx::kSupportsOutput) != 0});
  }
  return formats;
}

}  // namespace zyl::sim
