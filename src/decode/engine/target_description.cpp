/*
 * Reads a surface's planes and puts their offsets, pitches and tiling into the form that the
 * engine takes. DescribeTiled fills in what the layouts share, and its callers then correct the
 * result for plain, stacked or tiled pictures. ApplyTilingOverride may rebuild the planes in
 * another layout, so it has to run before a description is made; an earlier one would still hold
 * the old planes' values.
 */
#include "decode/engine/target_description.h"

#include "core/surface/surface.h"
#include "decode/decode_device.h"
#include "runtime/check.h"
#include "runtime/settings.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using engine::TargetDescription;

// Of DecodeHWConfig::GetTileMode.
constexpr uint32_t kLinearElements = 2;
constexpr uint32_t kInterleavedTiles = 3;

// By the value of HWKESTO_OverrideTiling.
constexpr SurfaceFormatId kOverrideFormats[] = {SurfaceFormatId::Nv12, SurfaceFormatId::Nv12Tiled,
                                                SurfaceFormatId::Nv12Stacked};

// Refers into the surface, so it is good only until the planes are destroyed.
struct Planes {
  const Plane& luma;
  const Plane& chroma;
};

// Gives both planes or nothing, so that the Describe functions need no null checks.
std::optional<Planes> FindPlanes(const Surface& surface, SampleIndex sample) {
  const Plane* pLuma = surface.GetPlane(0, sample);
  const Plane* pChroma = surface.GetPlane(1, sample);
  if (!pLuma || !pChroma) return std::nullopt;
  return Planes{*pLuma, *pChroma};
}

uint32_t OffsetOf(const Plane& plane) { return Low32(plane.Layout().offset); }
uint32_t PitchInWords(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::Rgba8); }

// What all three layouts say of a picture in the engine's own tiling.
TargetDescription DescribeTiled(const DecodeHWConfig& config, const Planes& planes) {
  TargetDescription target{};
  target.lumaPitch = planes.luma.GetPitch();
  target.chromaPitch = planes.chroma.GetPitch();
  target.lumaOffset = OffsetOf(planes.luma);
  target.chromaOffset = OffsetOf(planes.chroma);
  target.lumaTileWord = RepackTileWord(planes.luma.Layout().tileInfo);
  target.chromaTileWord = RepackTileWord(planes.chroma.Layout().tileInfo);
  target.tilingMode = config.GetTileMode();
  // A chip gets either the plane's swizzle mode or the tiled flag; the one not used stays 0.
  if (config.Traits().tiledTarget) {
    target.planeTileMode = planes.luma.Layout().swizzleMode;
  } else {
    target.tiled = engine::kTiledLayout;
  }
  return target;
}

TargetDescription DescribePlain(const DecodeHWConfig& config, const Planes& planes) {
  TargetDescription target = DescribeTiled(config, planes);
  target.lumaTileWord = target.chromaTileWord = 0;
  const PlaneLayout& luma = planes.luma.Layout();
  // Which field is 0 for an untiled plane depends on the chip. The flag that DescribeTiled set has
  // to be taken back here, while planeTileMode needs no reset, as it was copied from that same 0.
  if ((config.Traits().tiledTarget ? luma.swizzleMode : luma.tileMode) == 0) target.tilingMode = target.tiled = 0;
  return target;
}

// Only the offsets come from the bottom field, so it has to share the top field's pitches and
// tiling.
TargetDescription DescribeStacked(const DecodeHWConfig& config, const Planes& top, const Planes& bottom) {
  TargetDescription target = DescribeTiled(config, top);
  target.stackedFields = 1;
  target.secondFieldLumaOffset = OffsetOf(bottom.luma);
  target.secondFieldChromaOffset = OffsetOf(bottom.chroma);
  if (target.tilingMode != kLinearElements) {
    target.lumaPitch = PitchInWords(top.luma);
    target.chromaPitch = PitchInWords(top.chroma);
  }
  return target;
}

void OverridePitch(const Device& device, TargetDescription& target) {
  const Registry& settings = device.GetRegistry();
  // Changes luma alone and takes the raw value as it stands. The callers do this last, so that the
  // setting wins over a pitch they worked out.
  if (settings.IsOn(Setting::KESTOTilePitch)) target.lumaPitch = settings.Raw(Setting::KESTOTilePitch);
}

}  // namespace

// A stacked surface is asked for its top field, the one whose offsets DescribeStacked puts first.
Plane* GetFirstPlane(const Surface& surface) {
  const bool stacked = surface.GetFormat() == SurfaceFormatId::Nv12Stacked;
  return surface.GetPlane(0, stacked ? SampleIndex::TopField : SampleIndex::Frame);
}

// Moves whole fields, each keeping its own bit order: 0x9 has bits 0 and 3 set, which go to bits 9
// and 0 and give 0x201. Bits 16 to 19 and 28 to 31 are dropped.
uint32_t RepackTileWord(uint32_t planeTileWord) {
  // Bits 15 and 25 both land in bit 20.
  return Bits(planeTileWord, 3, 9) | Bits(planeTileWord, 0, 3) << 9 | Bits(planeTileWord, 20, 5) << 12 |
         Bits(planeTileWord, 12, 4) << 17 | Bits(planeTileWord, 25, 3) << 20;
}

void ApplyTilingOverride(Device& device, Surface& target) {
  if (!device.GetRegistry().Get(Setting::HWKESTO_OverrideTiling)) return;
  const uint32_t choice = DecodeConfigOf(device).GetTilingOverride();
  if (choice >= std::size(kOverrideFormats) || !target.IsNv12Format()) return;
  if (target.GetFormat() == kOverrideFormats[choice] || !target.Traits().allowLocalLayout || target.IsLocked()) return;

  // Plane pointers fetched before this step are stale afterwards and must be fetched again.
  target.DestroyPlanes();
  target.Redescribe(target.GetSize(), kOverrideFormats[choice]);
  ZYL_CHECK(target.Build(device) == Status::Ok);
}

std::optional<TargetDescription> DescribeTarget(const Device& device, const Surface& target, bool thirdPlane) {
  const DecodeHWConfig& config = DecodeConfigOf(device);
  if (target.GetFormat() == SurfaceFormatId::Nv12Stacked) {
    const auto top = FindPlanes(target, SampleIndex::TopField);
    const auto bottom = FindPlanes(target, SampleIndex::BottomField);
    if (!top || !bottom) return std::nullopt;
    return DescribeStacked(config, *top, *bottom);
  }

  const auto frame = FindPlanes(target, SampleIndex::Frame);
  if (!frame) return std::nullopt;
  if (target.GetFormat() != SurfaceFormatId::Nv12Tiled) return DescribePlain(config, *frame);

  TargetDescription tiled = DescribeTiled(config, *frame);
  if (tiled.tilingMode == kInterleavedTiles) {
    // The word pitch is divided by the pixel size, so at equal word pitches a two-byte chroma
    // pixel gives half the value of a one-byte luma pixel.
    tiled.lumaPitch = PitchInWords(frame->luma) / frame->luma.GetBytesPerPixel();
    tiled.chromaPitch = thirdPlane ? 0 : PitchInWords(frame->chroma) / frame->chroma.GetBytesPerPixel();
  } else if (thirdPlane) {
    tiled.planeTileMode = 0;
  }
  OverridePitch(device, tiled);
  return tiled;
}

std::optional<TargetDescription> DescribeDownscaledTarget(const Device& device, const Surface& target) {
  // The second output path cannot write stacked fields, and is not given such a target's address either.
  if (target.GetFormat() == SurfaceFormatId::Nv12Stacked) return TargetDescription{};

  const auto frame = FindPlanes(target, SampleIndex::Frame);
  if (!frame) return std::nullopt;
  if (target.GetFormat() != SurfaceFormatId::Nv12Tiled) return DescribePlain(DecodeConfigOf(device), *frame);

  TargetDescription tiled = DescribeTiled(DecodeConfigOf(device), *frame);
  // Unlike DescribeTarget, this leaves both pitches at 0 for interleaved tiles, though the
  // override that follows can still set luma's.
  if (tiled.tilingMode == kInterleavedTiles) tiled.lumaPitch = tiled.chromaPitch = 0;
  OverridePitch(device, tiled);
  return tiled;
}

// The tiling mode does not depend on DescribeTarget's thirdPlane, so a description made without
// the third plane can answer whether one is possible.
bool CanUseThirdPlane(const Surface& target, const TargetDescription& description) {
  return target.GetFormat() == SurfaceFormatId::Nv12Tiled && description.tilingMode != kInterleavedTiles;
}

}  // namespace zyl
