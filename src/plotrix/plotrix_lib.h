// The surface address library: how one GPU generation lays surfaces out in video memory.
//
// An instance takes its memory from the caller's callbacks and does not change after creation. Engines 6, 8 and 10
// describe surfaces by tile modes (tiled/), engine 13 by swizzle modes (swizzled/, with the tables of patterns/).
#pragma once

#include <cstdint>
#include <span>

#include "plotrix/equation.h"
#include "plotrix/records.h"
#include "plotrix/result.h"

namespace zyl::plotrix {

// In order of age.
enum class ChipClass : uint32_t {
  Unknown,
  Engine6Early,
  Engine6Late,
  Engine8Early,
  Engine8Late,
  Family110,
  Family120,
  Family130,
  Family141,
  Family143,
};

class PlotrixLib {
 public:
  // A failure leaves a null handle and nothing allocated.
  static Result Create(const PlotrixCreateInput& in, PlotrixCreateOutput& out);
  static void Destroy(PlotrixLib* handle);

  PlotrixLib(const PlotrixLib&) = delete;
  PlotrixLib& operator=(const PlotrixLib&) = delete;

  ChipClass GetChipClass() const { return m_chipClass; }
  // Whether the three entry points below describe this chip.
  bool HasTileModes() const { return m_chipClass >= ChipClass::Engine6Early && m_chipClass <= ChipClass::Family130; }
  bool UsesTileIndex() const { return m_options.useTileIndex; }

  virtual Result ComputeSurfaceInfo(const PlotrixSurfaceInfoInput&, PlotrixSurfaceInfoOutput&) const {
    return Result::NotSupported;
  }
  // Converts between the values of a tile info and their register codes.
  virtual Result TranslateTileInfo(const PlotrixTranslateInput&, PlotrixTranslateOutput&) const {
    return Result::NotSupported;
  }
  virtual Result ReadTileIndex(uint32_t /*bitsPerElement*/, uint32_t /*tileIndex*/, uint32_t /*macroModeIndex*/,
                               PlotrixModeEntry&) const {
    return Result::NotSupported;
  }

  // The largest base alignment that a surface can need, in bytes.
  virtual uint64_t GetAlignmentLimits() const = 0;
  virtual std::span<const PlotrixEquation> DescribeEquations() const { return {}; }

 protected:
  PlotrixLib() = default;
  virtual ~PlotrixLib() = default;

  virtual ChipClass ClassifyChip(uint32_t family, uint32_t revision) = 0;
  // False rejects the configuration.
  virtual bool DecodeConfig(const PlotrixCreateInput& in) = 0;

  const PlotrixFormatSupport& Formats() const { return *m_pFormatSupport; }

  CreateFlags m_options;
  uint32_t m_minPitchAlignment = 1;

 private:
  Result Init(const PlotrixCreateInput& in);

  PlotrixCallbacks m_callbacks;
  void* m_pClient = nullptr;
  ChipClass m_chipClass = ChipClass::Unknown;
  PlotrixFormatSupport* m_pFormatSupport = nullptr;
};

}  // namespace zyl::plotrix
