// Owns a device's instance of the address library, and translates between the driver's numbering and the library's.
#pragma once

#include <cstdint>
#include <optional>

#include "core/tiling_manager.h"

namespace zyl {

namespace plotrix {
class PlotrixLib;
}

// The words that describe the chip's memory channels.
struct AddressConfigBlock {
  uint32_t addressConfig = 0;
  uint32_t backendConfig = 0;
  uint32_t bankCode = 0;
  uint32_t rankCode = 0;
};

struct PlaneInfo {
  uint32_t tileIndex = 0;
  uint32_t tileMode = 0;  // the one used, in the driver's numbering
  uint32_t tilingWord = 0;
  uint32_t pitch = 0;
  uint32_t height = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t baseAlignment = 0;
  uint64_t size = 0;
};

class PlotrixManager {
 public:
  PlotrixManager() = default;
  PlotrixManager(const PlotrixManager&) = delete;
  PlotrixManager& operator=(const PlotrixManager&) = delete;
  ~PlotrixManager();

  Status Init(const TilingChipInfo& chip, const AddressConfigBlock& config);
  void Release();

  // Lays out one plane of the request's size and plane format. Only chips with tile modes answer.
  std::optional<PlaneInfo> ComputePlaneInfo(const SurfaceTilingRequest& plane) const;

 private:
  plotrix::PlotrixLib* m_pLib = nullptr;
};

}  // namespace zyl
