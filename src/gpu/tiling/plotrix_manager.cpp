/*
 * Creates the address library for one chip and asks it for plane layouts. A request's format and
 * tile mode are translated through two tables into the library's numbering, the library computes
 * the layout, and the answer is translated back and packed into a PlaneInfo. Init must have
 * succeeded before a plane can be laid out, and Release must come before destruction or a second
 * Init.
 */
#include "gpu/tiling/plotrix_manager.h"

#include "core/adapter/chip_family.h"
#include "core/surface/formats.h"
#include "platform/memory.h"
#include "plotrix/plotrix_lib.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using plotrix::Result;

struct FormatRow {
  uint32_t library;
  PlaneFormat driver;
};

constexpr FormatRow kPlotrixFormatTable[] = {
    {1, PlaneFormat::R8},
    {7, PlaneFormat::Rg8},
    {8, PlaneFormat::Rgb565},
    {10, PlaneFormat::Rgb5A1},
    {13, PlaneFormat::R32},
    {14, PlaneFormat::R32Float},
    {25, PlaneFormat::Rgb10A2},
    {26, PlaneFormat::Rgba8},
    {6, PlaneFormat::R16Float},
    {15, PlaneFormat::Rg16},
    {16, PlaneFormat::Rg16Float},
    {32, PlaneFormat::Rgba16Float},
    {34, PlaneFormat::Rgba32},
    {35, PlaneFormat::Rgba32Float},
    {41, PlaneFormat::R8Interleaved},
    {42, PlaneFormat::Rg8Interleaved},
};

struct TileModeRow {
  plotrix::TileMode library;
  uint32_t driver;
};

using enum plotrix::TileMode;

constexpr TileModeRow kPlotrixTileModeTable[] = {
    {LinearAligned, 0}, {MicroThin, 2},    {MicroThick, 6},    {MacroThin, 7},           {MacroTall2, 8},
    {MacroTall4, 9},    {MacroThick, 10},  {SwappedThin, 3},   {SwappedTall2, 11},       {SwappedTall4, 12},
    {SwappedThick, 13}, {RotatedThin, 14}, {RotatedThick, 15}, {RotatedSwappedThin, 16}, {RotatedSwappedThick, 17},
};

// A format without a row is laid out as Plain8 instead of being refused, so a new plane format
// needs its row here to get the right element size.
plotrix::Format ToLibraryFormat(uint32_t planeFormat) {
  for (const FormatRow& row : kPlotrixFormatTable) {
    if (row.driver == PlaneFormat{planeFormat}) return plotrix::Format{row.library};
  }
  return plotrix::Format::Plain8;
}

// A driver mode without a row becomes LinearUnaligned. That mode has no row either, so
// ToDriverTileMode turns it into 0, the same number as LinearAligned.
plotrix::TileMode ToLibraryTileMode(uint32_t tileMode) {
  for (const TileModeRow& row : kPlotrixTileModeTable) {
    if (row.driver == tileMode) return row.library;
  }
  return LinearUnaligned;
}

uint32_t ToDriverTileMode(plotrix::TileMode tileMode) {
  for (const TileModeRow& row : kPlotrixTileModeTable) {
    if (row.library == tileMode) return row.driver;
  }
  return 0;
}

plotrix::Engine EngineOf(const TilingChipInfo& chip) {
  using namespace family;
  // An engine given by the chip description wins over the family; the family lists decide only
  // when it is 0, and a family in none of them gets Engine6.
  if (chip.engine != 0) return plotrix::Engine{chip.engine};
  if (IsAnyOf(chip.family, 90u, 100u, 105u)) return plotrix::Engine::Engine8;
  if (IsAnyOf(chip.family, kNw, kKq, kJorvale, kJx, kVennick)) return plotrix::Engine::Engine10;
  if (IsAnyOf(chip.family, kOstvald, kCorvash, kLussen)) return plotrix::Engine::Engine13;
  return plotrix::Engine::Engine6;
}

void* PlotrixAllocCallback(const plotrix::PlotrixAllocInput* pRequest) {
  return platform::AllocateZeroed(static_cast<uint32_t>(pRequest->byteCount));
}

uint32_t PlotrixFreeCallback(const plotrix::PlotrixFreeInput* pRequest) {
  ::operator delete(pRequest->block);
  return 0;
}

// Packs the tile parameters of a finished layout into one word. The library first turns them into
// register codes, which are then shifted into place. Nothing is answered if the library refuses
// either step.
std::optional<uint32_t> TilingWordOf(const plotrix::PlotrixLib& lib, const plotrix::PlotrixSurfaceInfoOutput& layout) {
  const bool hasIndex = layout.tileIndex != plotrix::kNoTileIndex;
  plotrix::PlotrixModeEntry entry{.info = *layout.tileInfo};
  // The entry starts with the layout's own tile parameters. They are replaced from the library's
  // table only when it works by index and this layout has one.
  if (lib.UsesTileIndex() && hasIndex &&
      lib.ReadTileIndex(layout.bitsPerElement, layout.tileIndex, layout.macroModeIndex, entry) != Result::Ok) {
    return std::nullopt;
  }

  plotrix::PlotrixTileInfo codes;
  plotrix::PlotrixTranslateOutput translated{.tileInfo = &codes};
  if (lib.TranslateTileInfo({.tileInfo = &entry.info, .tileIndex = layout.tileIndex}, translated) != Result::Ok)
    return std::nullopt;

  // Without a tile index the type bits stay 0. The type takes bits 25 to 27, hence the mask of 7.
  const uint32_t tileType = hasIndex ? static_cast<uint32_t>(layout.tileType) & 7 : 0;
  // Codes of banks 2 and bank width 1 with tile type 1, all others 0, give 2 | 1 << 3 | 1 << 25 =
  // 0x200000A.
  return codes.banks | codes.bankWidth << 3 | codes.bankHeight << 6 | codes.aspect << 9 | codes.tileSplit << 12 |
         codes.pipeConfig << 20 | tileType << 25;
}

}  // namespace

PlotrixManager::~PlotrixManager() {
  // The check reports an owner that forgot to release; the call after it still gives the instance
  // back.
  ZYL_CHECK(!m_pLib, "Release() was not called for PlotrixManager class!");
  Release();
}

Status PlotrixManager::Init(const TilingChipInfo& chip, const AddressConfigBlock& config) {
  // A second Init is refused and leaves the existing instance in use, since overwriting the
  // pointer would leak it.
  if (!ZYL_CHECK(!m_pLib, "Plotrix instance is already created!")) return Status::Fail;

  const plotrix::PlotrixCreateInput input{
      .engine = EngineOf(chip),
      .family = chip.family,
      .revision = chip.revision,
      .callbacks = {.allocate = PlotrixAllocCallback, .release = PlotrixFreeCallback},
      .flags = {.checkSizes = true},
      .addressConfig = config.addressConfig,
      .backendConfig = config.backendConfig,
      .bankCode = config.bankCode,
      .rankCode = config.rankCode,
      // The library reads a count of 0 as a full table.
      .tileModeRegisters = chip.tileModeRegisters.empty() ? nullptr : chip.tileModeRegisters.data(),
      .tileModeCount = static_cast<uint32_t>(chip.tileModeRegisters.size()),
      .macroModeRegisters = chip.macroModeRegisters.empty() ? nullptr : chip.macroModeRegisters.data(),
      .macroModeCount = static_cast<uint32_t>(chip.macroModeRegisters.size()),
  };
  plotrix::PlotrixCreateOutput output;
  const Result result = plotrix::PlotrixLib::Create(input, output);
  // Stored before the result is judged, so that Release can destroy whatever handle Create gave.
  m_pLib = output.handle;
  return ToStatus(result == Result::Ok);
}

void PlotrixManager::Release() {
  plotrix::PlotrixLib::Destroy(m_pLib);
  // Cleared so that the destructor's check passes and Init may be called again.
  m_pLib = nullptr;
}

std::optional<PlaneInfo> PlotrixManager::ComputePlaneInfo(const SurfaceTilingRequest& plane) const {
  // Covers a manager that was never initialised or is already released, as well as a library
  // without tile modes.
  if (!m_pLib || !m_pLib->HasTileModes()) return std::nullopt;

  const plotrix::PlotrixSurfaceInfoInput input{.tileMode = ToLibraryTileMode(plane.tileMode),
                                               .format = ToLibraryFormat(plane.planeFormat),
                                               .samples = 1,
                                               .width = plane.width,
                                               .height = plane.height,
                                               .slices = 1,
                                               .flags = {.displayPitch = plane.displayPitch, .scanOut = plane.scanOut}};
  plotrix::PlotrixTileInfo tileInfo;
  // The library writes through this pointer into the local above, so both must live until
  // TilingWordOf has read them.
  plotrix::PlotrixSurfaceInfoOutput layout{.tileInfo = &tileInfo};
  if (m_pLib->ComputeSurfaceInfo(input, layout) != Result::Ok) return std::nullopt;
  const std::optional<uint32_t> tilingWord = TilingWordOf(*m_pLib, layout);
  if (!tilingWord) return std::nullopt;

  // The mode comes from the layout and not from the request, because the library may have chosen
  // another one.
  return PlaneInfo{.tileIndex = layout.tileIndex,
                   .tileMode = ToDriverTileMode(layout.tileMode),
                   .tilingWord = *tilingWord,
                   .pitch = layout.pixelPitch,
                   .height = layout.height,
                   .bitsPerPixel = layout.bitsPerElement,
                   .baseAlignment = layout.baseAlignment,
                   .size = layout.surfaceBytes};
}

}  // namespace zyl
