// The HEVC pipeline's stages that bring the client's picture into a form that the engine takes: a blit into a
// pooled NV12 picture, or the engine's own format converter. Either gives the engine its two conversion set-up
// packages with the first task that passes.
#pragma once

#include <optional>

#include "encode/framework/subset_records.h"
#include "encode/frontend/conversion_stages.h"

namespace zyl {

class SarnHevcColorSpaceConversion final : public SarnCodecColorSpaceConversion<SarnHevcTaskBase> {
 public:
  using SarnCodecColorSpaceConversion::SarnCodecColorSpaceConversion;

  Status Initialize(Device& device, const SarnHevcParameterSubsets& subsets);
};

// The values of the input and output colour that decide which conversion table the engine needs.
struct HevcTableSelectors {
  uint32_t inputFormat = 0;        // F: the client's input format, 1 to 8
  uint32_t inputColorVolume = 0;   // S
  uint32_t inputSubsampling = 0;   // V
  uint32_t inputBitDepth = 0;      // T
  uint32_t outputColorVolume = 0;  // U
  uint32_t outputBitDepth = 0;     // M: 1 asks for 10-bit output
  uint32_t outputRange = 0;        // W
};

class SarnOrva2HevcEfc final : public SarnCodecEfc {
 public:
  explicit SarnOrva2HevcEfc(SarnResource* pResource) : SarnCodecEfc(pResource, "SarnOrva2HevcEfc") {}

  // Loads the table that the input's format and colour ask for, and packs the set-up packages. NotSupported when
  // the engine cannot make that conversion.
  Status Initialize(Device& device, const SarnHevcParameterSubsets& subsets);

  // The record of the conversion-table file: 0 for none, nothing for a conversion that the engine cannot make.
  static std::optional<uint32_t> ChooseTableRecord(const HevcTableSelectors& selectors);

 private:
  Status PackTable(SarnCommandPacker& packer) override { return PackTableWith(packer.GetHevcInterface()); }
};

}  // namespace zyl
