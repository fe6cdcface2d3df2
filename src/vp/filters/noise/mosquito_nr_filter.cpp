/*
 * Softens the ringing around edges in the luma plane in two stages. ExecuteDetectors classifies
 * pixels, blocks and sectors in three compute passes and joins their maps into a gain map in a
 * fourth. ExecuteRemovers then copies the border of the rectangle and filters its aligned interior
 * in one or two passes, steered by that gain map and a weight table. Both stages share the
 * geometry, the maps and m_current, so the detectors have to run before the removers. The buffers
 * outlive the frame and are remade when the detectors' source changes size.
 */
#include "vp/filters/noise/mosquito_nr_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "vp/filters/base/aligned_interior.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/noise/noise_passes.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

// Both shapes hold 256 threads a group. They go into the grid buffers and again into the dispatch
// through MosquitoPass, and the two uses must agree.
constexpr uint32_t kPixelThreadsX = 64, kPixelThreadsY = 4, kSectorThreads = 16;

// A pass's first buffer, made and then filled with its grid; only the fill's failure is the lock's.
Status SetupCB0(Device& device, ConstantBuffer& buffer, uint32_t groupsX, uint32_t groupsY, uint32_t threadsX,
                uint32_t threadsY) {
  ZYL_TRY(buffer.Create(device));
  const Status status = WriteDispatchConstants(device, buffer, groupsX, groupsY, threadsX, threadsY);
  if (status != Status::Ok) ZYL_REPORT("SetupCB0 Lock failed");
  return status;
}

// Start values for the texture info buffer, copied once when it is made. The block and maximum
// passes get the buffer for writing, and ShowStrength prints its first float.
constexpr float kTextureInfo[kMosquitoTextureInfoWords] = {0.5f, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f};
constexpr MosquitoBlockSettings kBlockSettings{};

// Adding a half and truncating rounds to the nearest integer only from zero up: 5.5 gives 6. The
// preset levels blended with it are all zero or more, which a new preset has to keep.
int32_t RoundHalfUp(float value) { return static_cast<int32_t>(std::trunc(value + 0.5f)); }

// The three presets, from gentle to strong; the larger the picture, the wider its ringing.
struct Presets {
  MosquitoDetectorParams gentle, medium, strong;
};
// The scale r runs from 0.8 to 1.8. At 1.8 the strong preset gets activeLevel 11 - trunc(5.4) = 6,
// at 0.8 it gets 11 - trunc(2.4) = 9. The std::min terms keep a coefficient from exceeding the one
// before it: at 1.8 the strong pair is 1.12 and min(1.6, 1.12) = 1.12.
Presets PresetsFor(float r) {
  MosquitoDetectorParams a{.edgeLevel = 20,
                           .strongLevel = 45,
                           .activeLevel = 4,
                           .lutStrengthPercent = 3,
                           .removeGainPercent = 0,
                           .twoPassRemove = 0,
                           .lutCoeff = {0.8f, 0, 1.0f, 0.35f * r + 3.0f, 0.3f * r + 0.6f,
                                        std::min(0.25f * r + 0.3f, 0.3f * r + 0.6f), 0, 0}};
  // Medium differs from gentle in four fields. Its strongLevel, single removal pass and table
  // coefficients are the gentle ones, so a change to those above moves both presets.
  MosquitoDetectorParams b = a;
  b.edgeLevel = 30;
  b.activeLevel = 7;
  b.lutStrengthPercent = 5;
  b.removeGainPercent = 30;
  MosquitoDetectorParams c{
      .edgeLevel = 55,
      .strongLevel = 30,
      .activeLevel = 11 - static_cast<int32_t>(std::trunc(3 * r)),
      .lutStrengthPercent = 10,
      .removeGainPercent = 66,
      .twoPassRemove = 1,
      .lutCoeff = {1.0f, 0, 0.4f, 0.35f * r + 0.25f, 0.4f * r + 0.4f, std::min(0.75f * r + 0.25f, 0.4f * r + 0.4f),
                   0.4f * r + 0.4f, std::min(r, 0.4f * r + 0.4f)}};
  return {a, b, c};
}

// `from` with its integer fields rounded to the way to `to`, and its float fields moved there.
void BlendDetectorPresets(const MosquitoDetectorParams& from, const MosquitoDetectorParams& to, float t,
                          MosquitoDetectorParams& params) {
  // The whole struct is copied first, so fields without a blend, such as fixedStrength, take the
  // preset's value. Callers must set theirs afterwards.
  params = from;
  const auto blend = [t](int32_t a, int32_t b) {
    // Half way from gentle to medium, edgeLevel 20 and 30 give 25, and activeLevel 4 and 7 give
    // 5.5, rounded to 6.
    return RoundHalfUp(static_cast<float>(b - a) * t + static_cast<float>(a));
  };
  params.edgeLevel = blend(from.edgeLevel, to.edgeLevel);
  params.strongLevel = blend(from.strongLevel, to.strongLevel);
  params.activeLevel = blend(from.activeLevel, to.activeLevel);
  params.lutStrengthPercent = blend(from.lutStrengthPercent, to.lutStrengthPercent);
  params.removeGainPercent = blend(from.removeGainPercent, to.removeGainPercent);
  // This is zero or one after rounding, so the second removal pass switches on half way between
  // medium and strong, at strength 0.75.
  params.twoPassRemove = blend(from.twoPassRemove, to.twoPassRemove);
  for (size_t i = 0; i < params.lutCoeff.size(); ++i)
    params.lutCoeff[i] = (to.lutCoeff[i] - from.lutCoeff[i]) * t + from.lutCoeff[i];
}

// The sector pass runs square groups, the others rows of 64 by 4.
DispatchCall MosquitoPass(const ConstantBuffer& grid, const ConstantBuffer& constants, uint32_t groupsX,
                          uint32_t groupsY, uint32_t threads) {
  const bool square = threads == kSectorThreads;
  return ComputePass(grid, constants, groupsX, groupsY, square ? kSectorThreads : kPixelThreadsX,
                     square ? kSectorThreads : kPixelThreadsY, job_tag::kMosquitoNoise);
}
uint32_t PitchBytes(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R8); }
Buffer WholePlane(const Plane& plane, bool written) {
  const uint32_t bytes = PitchBytes(plane) * plane.GetHeight();
  return written ? Writes(plane, 1, bytes) : Reads(plane, 1, bytes);
}

}  // namespace

MoravelMosquitoNRFilter::Geometry MoravelMosquitoNRFilter::Geometry::Of(uint32_t width, uint32_t height) {
  // Widths are rounded up so that four one-byte pixels fill a word and map rows meet their pitch.
  // For 1918 by 1080, alignedWidth and edgePitch are 1920, halfWidth is 960, halfHeight 540, and
  // flagPitch 1024, the next multiple of 128.
  Geometry g{.width = width, .height = height};
  g.alignedWidth = (width + 3) & ~3u;
  g.edgePitch = (g.alignedWidth + 15) & ~15u;
  g.halfWidth = ((g.alignedWidth >> 1) + 3) & ~3u;
  g.halfHeight = ((height >> 1) + 1) & ~1u;
  g.flagPitch = ((g.alignedWidth >> 1) + 127) & ~127u;
  // A group of 64 threads is counted for 62 words here, and for 60 in the maximum pass. A width of
  // 2048 is 512 words and needs (512 + 61) / 62 = 9 groups, where a division by 64 would give 8.
  g.pixelGroupsX = (CeilDiv(width, 4) + 61) / 62;
  g.pixelGroupsY = CeilDiv(height, 4);
  g.blockGroupsX = (CeilDiv(width, 8) + 63) >> 6;
  g.blockGroupsY = (CeilDiv(height, 8) + 3) >> 2;
  // The sector pass works at half size, four cells to a word: for 1920 by 1080, halfWidth 960 is
  // 240 words in 15 groups, and 540 rows take 34 groups.
  g.sectorGroupsX = (((g.halfWidth + 3) >> 2) + 15) >> 4;
  g.sectorGroupsY = (CeilDiv(height, 2) + 15) >> 4;
  g.maximumGroupsX = (CeilDiv(width, 4) + 59) / 60;
  g.maximumGroupsY = CeilDiv(height, 4);
  return g;
}

MoravelMosquitoNRFilter::~MoravelMosquitoNRFilter() {
  // Releasing needs a device, which a destructor lacks, so ReleaseResources must have run by now.
  ZYL_CHECK(!m_allocated);
  for (const WorkSurface* pSurface :
       {&m_edgeMap, &m_flagMap, &m_blockMap, &m_textureInfo, &m_mosquitoMap, &m_gainMap, &m_temporary})
    ZYL_CHECK(!*pSurface);
  // The weight table is left to its own check.
  for (const ConstantBuffer* pBuffer :
       {&m_pixelClassifyCB0, &m_pixelClassifyCB1, &m_blockClassifyCB0, &m_blockClassifyCB1, &m_sectorClassifyCB0,
        &m_sectorClassifyCB1, &m_maximumCB0, &m_maximumCB1, &m_removeCB0, &m_removeCB1PassOne, &m_removeCB1PassTwo})
    ZYL_CHECK(!*pBuffer);
}

void MoravelMosquitoNRFilter::ComputeDetectorParams(float strength, uint32_t width, uint32_t height,
                                                    MosquitoDetectorParams& params) {
  // The shorter side decides, held between 480 and 1080: 1920 by 1080 gives 1080 / 600 = 1.8, and
  // 640 by 360 gives 480 / 600 = 0.8.
  const float r = static_cast<float>(std::clamp(std::min(width, height), 480u, 1080u)) / 600;
  const Presets presets = PresetsFor(r);
  if (strength > 0 && strength < 0.5f) {
    BlendDetectorPresets(presets.gentle, presets.medium, 2 * strength, params);
  } else if (strength >= 0.5f && strength <= 1) {
    BlendDetectorPresets(presets.medium, presets.strong, 2 * (strength - 0.5f), params);
  } else {
    // Zero strength, or one outside the range, turns the removal weights to zero and asks for a
    // single pass. The other levels keep what params held before the call.
    params.lutStrengthPercent = 0;
    params.twoPassRemove = 0;
  }
  // Set after the blend, which overwrites the whole struct.
  params.sectorClassify = {1, 7, 35, 78};
}

void MoravelMosquitoNRFilter::ComputeRemoveLut(MosquitoRemoveLut& table, float strength,
                                               const MosquitoDetectorParams& params) {
  table.fill(0);
  // This is the raw weight at index 31, taken out below so that the curve falls from 1 at index 0
  // to 0 at index 31. With strength 0.05 it is exp(-2.43), about 0.088, and index 10 ends at
  // (0.456 - 0.088) / 0.912, about 0.40.
  const float floor = static_cast<float>(std::exp(-static_cast<double>((31.0f / 255) / strength)));
  for (uint32_t i = 0; i < kMosquitoWeights; ++i) {
    const float exponent = -(static_cast<float>(i) / 255) / strength;
    // At strength zero the exponent of index 0 is 0 / 0, which is not a number, so the test picks
    // plain zero instead. The presets blend to 3 to 10 percent, so they stay above the cut-off.
    table[i] =
        strength <= 0.01f ? 0 : static_cast<float>((std::exp(static_cast<double>(exponent)) - floor) / (1 - floor));
  }
  const auto& k = params.lutCoeff;
  // Read in threes, each block of sixteen holds four triplets that begin with 1, followed by four
  // zeros. The first block takes coefficients 0 to 5, the second 6 and 7, which are zero in the
  // gentle and medium presets. The table needs room for these 32 floats behind the weights.
  const float rows[] = {1, 0, 0, 1, k[0], k[1], 1, k[2], k[3], 1, k[4], k[5], 0, 0, 0, 0,
                        1, 0, 0, 1, 0,    0,    1, 0,    0,    1, k[6], k[7], 0, 0, 0, 0};
  std::ranges::copy(rows, table.begin() + kMosquitoWeights);
}

Status MoravelMosquitoNRFilter::AllocateResources(Device& device, const Surface& source, bool sizedBySource) {
  // The removers pass false for sizedBySource, so an input of another size does not throw away the
  // maps the detectors have filled.
  if (m_allocated && sizedBySource &&
      (source.GetWidth() != m_geometry.width || source.GetHeight() != m_geometry.height))
    ReleaseResources(device);
  // An allocated filter keeps the geometry its buffers were made for. The pitch below is refreshed
  // on every call, as it can differ between surfaces of equal size.
  if (!m_allocated) m_geometry = Geometry::Of(source.GetWidth(), source.GetHeight());
  m_sourcePitch = PitchBytes(*source.GetPlane());
  if (m_allocated) {
    // A larger pitch needs a larger buffer between two passes.
    if (m_temporary->GetWidth() * 4 < m_sourcePitch * m_geometry.height) m_temporary.ReleaseResources(device);
    // With the temporary buffer still there, nothing is missing. Otherwise the code below remakes
    // it and skips the surfaces that exist.
    if (m_temporary) return Status::Ok;
  }

  // Everything is released on a failure, so the next call starts from nothing rather than from
  // half a set. An Ok status becomes Fail, so that a failure path cannot report success.
  const auto fail = [&](Status status, const char* pMessage) {
    ZYL_REPORT(pMessage);
    ZYL_REPORT("Intermediate data creation failed");
    ReleaseResources(device);
    return status == Status::Ok ? Status::Fail : status;
  };
  const Geometry& g = m_geometry;
  const auto words = [](uint32_t bytes) { return Size{(bytes + 3) >> 2, 1}; };
  const struct {
    WorkSurface& surface;
    Size size;
    const char* pMessage;
  } maps[] = {
      {m_edgeMap, words(g.edgePitch * g.height), "MN edge map allocation failed"},
      {m_flagMap, words(g.flagPitch * g.halfHeight), "MN flag map allocation failed"},
      {m_blockMap, words(g.edgePitch * g.height), "MN block map allocation failed"},
      {m_textureInfo, {kMosquitoTextureInfoWords, 1}, "MN texture info allocation failed"},
      {m_mosquitoMap, words(g.flagPitch * g.halfHeight), "MN mosquito map allocation failed"},
      {m_gainMap, words(g.edgePitch * g.height), "MN gain map allocation failed"},
      {m_temporary, words(m_sourcePitch * g.height), "MN temporary buffer allocation failed"},
  };
  for (const auto& row : maps) {
    // The texture info is the one surface locked by this class, to fill it here and to read it in
    // ShowStrength, so it alone is made CPU visible.
    const bool visible = &row.surface == &m_textureInfo;
    if (row.surface) continue;
    if (!row.surface.Ensure(device, row.size, SurfaceFormatId::Xrgb8888,
                            visible ? kCpuVisible : SurfaceControlData{})) {
      if (visible) ZYL_REPORT("TextureInfo create failed");
      return fail(Status::Fail, row.pMessage);
    }
    if (visible) {
      const SurfaceLock lock(device, *m_textureInfo, 8);
      if (!lock) {
        ZYL_REPORT("TextureInfo Lock failed");
        return fail(lock.GetStatus(), row.pMessage);
      }
      std::memcpy(lock.Data(), kTextureInfo, sizeof kTextureInfo);
    }
  }
  // The sector pass reads cells past the picture's right edge, which the pixel pass leaves flat.
  if (const Status status = device.GetBltSrv().FillPlane(device, *m_flagMap->GetPlane(), 0); status != Status::Ok)
    return fail(status, "MN flag map allocation failed");
  if (const Status status = AllocateConstantBuffers(device); status != Status::Ok)
    return fail(status, "Constant buffers creation failed");
  // Set last, so it is true only when the surfaces and constant buffers all exist. The early
  // return above and ExecuteDetectors rely on that.
  m_allocated = true;
  return Status::Ok;
}

Status MoravelMosquitoNRFilter::AllocateConstantBuffers(Device& device) {
  const Geometry& g = m_geometry;
  const auto check = [](Status status, const char* pMessage) {
    ZYL_CHECK(status == Status::Ok, pMessage);
    return status;
  };
  ZYL_TRY(check(m_removeLut.Create(device), "Constant buffer RemoveLUT creation failed"));
  // Each pass's grid buffer, then its parameter buffer, which the frames fill.
  struct PassBuffers {
    ConstantBuffer& cb0;
    uint32_t groupsX, groupsY, threadsX, threadsY;
    const char* pCB0Failure;
    // Null for the remove pass, which has two parameter buffers, one for each of its passes, made
    // after the loop.
    ConstantBuffer* pCB1;
    const char* pCB1Failure;
  };
  const PassBuffers passes[] = {
      {m_pixelClassifyCB0, g.pixelGroupsX, g.pixelGroupsY, kPixelThreadsX, kPixelThreadsY,
       "Constant buffer PixelClassifyCB0 creation failed", &m_pixelClassifyCB1,
       "Constant buffer PixelClassifyCB1 creation failed"},
      {m_blockClassifyCB0, g.blockGroupsX, g.blockGroupsY, kPixelThreadsX, kPixelThreadsY,
       "Constant buffer BlockClassifyCB0 creation failed", &m_blockClassifyCB1,
       "Constant buffer BlockClassifyCB1 creation failed"},
      {m_sectorClassifyCB0, g.sectorGroupsX, g.sectorGroupsY, kSectorThreads, kSectorThreads,
       "Constant buffer SectorClassifyCB0 creation failed", &m_sectorClassifyCB1,
       "Constant buffer SectorClassifyCB1 creation failed"},
      {m_maximumCB0, g.maximumGroupsX, g.maximumGroupsY, kPixelThreadsX, kPixelThreadsY,
       "Constant buffer MaximumCB0 creation failed", &m_maximumCB1, "Constant buffer MaximumCB1 creation failed"},
      {m_removeCB0, g.pixelGroupsX, g.pixelGroupsY, kPixelThreadsX, kPixelThreadsY,
       "Constant buffer RemoveCB0 creation failed", nullptr, nullptr},
  };
  for (const PassBuffers& pass : passes) {
    // The grid depends on the geometry alone, so it is written here and the frames rewrite just
    // the parameter buffers.
    ZYL_TRY(
        check(SetupCB0(device, pass.cb0, pass.groupsX, pass.groupsY, pass.threadsX, pass.threadsY), pass.pCB0Failure));
    if (pass.pCB1) ZYL_TRY(check(pass.pCB1->Create(device), pass.pCB1Failure));
  }
  const Status passOne = m_removeCB1PassOne.Create(device);
  return check(passOne == Status::Ok ? m_removeCB1PassTwo.Create(device) : passOne,
               "Constant buffer RemoveCB1 creation failed");
}

// The order follows the data: the pixel pass writes the edge and flag maps, the block pass reads
// the edge map, the sector pass reads the flag map, and the maximum pass reads the edge, block and
// mosquito maps to write the gain map.
Status MoravelMosquitoNRFilter::RunDetectors(Device& device, const Surface& source) {
  const Geometry& g = m_geometry;
  const MosquitoDetectorParams& p = m_current;
  // A failed write is a failed lock of its buffer; the block buffer's is not told apart.
  const auto setUp = [](Status status, const char* pLockMessage = nullptr) {
    if (status != Status::Ok && pLockMessage) ZYL_REPORT(pLockMessage);
    ZYL_CHECK(status == Status::Ok, "Mosquito NR parameters setup failed");
    return status;
  };
  const auto launched = [](Status status, const char* pMessage) {
    ZYL_CHECK(status == Status::Ok, pMessage);
    return status;
  };
  // A word packs four pixels, and the last one may be partly filled: a width of 1918 gives 480
  // words, with missing = 2 below for the two bytes past the edge.
  const uint32_t words = (g.width + 3) >> 2;

  ZYL_TRY(setUp(m_pixelClassifyCB1.Write(device, MosquitoPixelClassifyConstants{.activeLevel = p.activeLevel,
                                                                                .edgeLevel = p.edgeLevel,
                                                                                .strongLevel = p.strongLevel,
                                                                                .words = words,
                                                                                .missing = (0u - g.width) & 3,
                                                                                .height = g.height,
                                                                                .sourcePitch = m_sourcePitch >> 2,
                                                                                .edgePitch = g.edgePitch >> 2,
                                                                                .flagPitch = g.flagPitch >> 2}),
                "SetupPixelClassifyCB1 Lock failed"));
  DispatchCall classify =
      MosquitoPass(m_pixelClassifyCB0, m_pixelClassifyCB1, g.pixelGroupsX, g.pixelGroupsY, kPixelThreadsX);
  classify.buffers = {WholePlane(*source.GetPlane(), false), WritesBytes(m_edgeMap), WritesBytes(m_flagMap)};
  ZYL_TRY(
      launched(Dispatch(device, ShaderId::MosquitoClassifyPixels, classify), "Mosquito pixel classify shader failed"));

  MosquitoBlockClassifyConstants blockConstants{
      .words = words, .height = g.height, .rowWords = words, .edgePitch = (g.edgePitch + 3) >> 2};
  const MosquitoBlockSettings& s = kBlockSettings;
  // The slots are 32-bit words of raw bits, so a float is stored unconverted. The position in this
  // list is the slot number, so the order matters.
  const uint32_t settings[] = {std::bit_cast<uint32_t>(s.activeLevel),
                               std::bit_cast<uint32_t>(s.strongLevel),
                               s.strongPixels,
                               s.blockSize,
                               std::bit_cast<uint32_t>(s.ringingGain),
                               std::bit_cast<uint32_t>(s.otherGain),
                               std::bit_cast<uint32_t>(s.busyFrom),
                               std::bit_cast<uint32_t>(s.busyFactor)};
  for (size_t i = 0; i < std::size(settings); ++i) blockConstants.settings[i].value = settings[i];
  ZYL_TRY(setUp(m_blockClassifyCB1.Write(device, blockConstants)));
  DispatchCall blocks =
      MosquitoPass(m_blockClassifyCB0, m_blockClassifyCB1, g.blockGroupsX, g.blockGroupsY, kPixelThreadsX);
  blocks.buffers = {ReadsBytes(m_edgeMap), WritesBytes(m_blockMap), WritesBytes(m_textureInfo)};
  ZYL_TRY(
      launched(Dispatch(device, ShaderId::MosquitoClassifyBlocks, blocks), "Mosquito block classify shader failed"));

  // Rows are halved and rounded up, 1080 to 540. The mosquito map shares the flag pitch, matching
  // the equal sizes both get in AllocateResources.
  MosquitoSectorClassifyConstants sectorConstants{.words = (g.halfWidth + 3) >> 2,
                                                  .height = (g.height + 1) >> 1,
                                                  .flagPitch = g.flagPitch >> 2,
                                                  .mosquitoPitch = g.flagPitch >> 2};
  for (size_t i = 0; i < 4; ++i) sectorConstants.sectors[i][0] = p.sectorClassify[i];
  ZYL_TRY(setUp(m_sectorClassifyCB1.Write(device, sectorConstants), "SetupSectorClassifyCB1 Lock failed"));
  DispatchCall sectors =
      MosquitoPass(m_sectorClassifyCB0, m_sectorClassifyCB1, g.sectorGroupsX, g.sectorGroupsY, kSectorThreads);
  sectors.buffers = {ReadsBytes(m_flagMap), WritesBytes(m_mosquitoMap)};
  ZYL_TRY(launched(Dispatch(device, ShaderId::MosquitoClassifySectors, sectors), "Mosquito detect shader failed"));

  // The edge, block and gain maps share one pitch. The pitches are already multiples of 16 or 128,
  // so adding 3 before the shift changes nothing.
  ZYL_TRY(setUp(m_maximumCB1.Write(device, MosquitoMaximumConstants{.words = words,
                                                                    .height = g.height,
                                                                    .edgePitch = (g.edgePitch + 3) >> 2,
                                                                    .flagPitch = (g.flagPitch + 3) >> 2,
                                                                    .gainPitch = (g.edgePitch + 3) >> 2,
                                                                    .edgeLevel = p.edgeLevel,
                                                                    .blockPitch = (g.edgePitch + 3) >> 2})));
  DispatchCall maximum = MosquitoPass(m_maximumCB0, m_maximumCB1, g.maximumGroupsX, g.maximumGroupsY, kPixelThreadsX);
  maximum.buffers = {ReadsBytes(m_edgeMap), ReadsBytes(m_mosquitoMap), WritesBytes(m_gainMap), ReadsBytes(m_blockMap),
                     WritesBytes(m_textureInfo)};
  return launched(Dispatch(device, ShaderId::MosquitoMaximum, maximum), "Mosquito detect shader failed");
}

// The rectangle and position are ignored: detection covers the whole source plane, and the
// removers choose the area later.
Status MoravelMosquitoNRFilter::ExecuteDetectors(Device& device, Surface& source, const RectF&, PointF, float strength,
                                                 float, bool fixedStrength, bool) {
  const FilterScope scope(device, FilterId::MosquitoNR);
  Status status = AllocateResources(device, source);
  ZYL_CHECK(status == Status::Ok, "Mosquito NR resource allocation failed");

  // Runs after AllocateResources, which may reset m_current and sets the geometry used here. The
  // two fields below come later still, because a blend overwrites the whole struct.
  ComputeDetectorParams(fixedStrength ? kFixedStrength : strength, m_geometry.width, m_geometry.height, m_current);
  m_current.fixedStrength = fixedStrength ? 1 : 0;
  m_current.removeMode = Tweak(device, "MosquitoRemoveMode", 0u);
  // A failed allocation has been reported but not returned yet. It leaves m_allocated false, so
  // the passes are skipped and the failed status goes back to the caller.
  if (m_allocated) status = RunDetectors(device, source);
  return status;
}

// The interior lies at the source's own place in the output, as the pipeline gives the rectangle's origin.
Status MoravelMosquitoNRFilter::RemoveInterior(Device& device, Surface& lumaOut, const Surface& lumaIn,
                                               const RectF& margins) {
  const Geometry& g = m_geometry;
  const MosquitoDetectorParams& p = m_current;
  // Byte offsets are rounded up to words: pitch 2048, top 2 and left 8 give 4104 bytes, or word
  // 1026.
  const auto words = [](float offset) { return (static_cast<uint32_t>(std::trunc(offset)) + 3) >> 2; };
  const float left = margins.left, top = margins.top;
  const bool twoPasses = p.twoPassRemove > 0;
  const uint32_t destPitch = PitchBytes(*lumaOut.GetPlane());
  const auto constants = [&](uint32_t sourcePitch, uint32_t outputPitch, float gain, uint32_t shapes, uint32_t mode) {
    const auto pitch = [](uint32_t bytes) { return static_cast<float>(bytes); };
    // The size is held at zero or more before the cast, as a negative float has no valid unsigned
    // value, and then capped by the geometry that sized the gain map and the group counts.
    return MosquitoRemoveConstants{
        .sourceOffset = words(pitch(sourcePitch) * top + left),
        .gainOffset = words(pitch(g.edgePitch) * top + left),
        .outputOffset = words(pitch(outputPitch) * top + left),
        .words = (std::clamp(static_cast<uint32_t>(std::max(0.0f, std::trunc(margins.Width()))), 0u, g.width) + 3) >> 2,
        .height = std::clamp(static_cast<uint32_t>(std::max(0.0f, std::trunc(margins.Height()))), 0u, g.height),
        .sourcePitch = (sourcePitch + 3) >> 2,
        .gainPitch = g.edgePitch >> 2,
        .outputPitch = (outputPitch + 3) >> 2,
        .gain = gain,
        .shapes = shapes,
        .mode = mode,
        .left = static_cast<uint32_t>(std::trunc(left * 0.25f)),
        .top = static_cast<uint32_t>(std::trunc(top))};
  };
  // Two passes meet in the temporary buffer, laid out as the source.
  const float gain = 1 + static_cast<float>(p.removeGainPercent) / 100;
  // A single pass writes straight to the output, with its pitch and the chosen mode. Of two, the
  // first writes the temporary buffer in mode 0 and leaves the chosen mode to the second. A
  // removeGainPercent of 66 gives a gain of 1.66 here and half of it, 0.83, in the second.
  Status status = m_removeCB1PassOne.Write(device, constants(m_sourcePitch, twoPasses ? m_sourcePitch : destPitch, gain,
                                                             kMosquitoFirstPassShapes, twoPasses ? 0 : p.removeMode));
  if (status != Status::Ok) {
    ZYL_REPORT("RemoveCB1PassOne Lock failed");
  } else {
    status = m_removeCB1PassTwo.Write(
        device, constants(m_sourcePitch, destPitch, gain * 0.5f, kMosquitoSecondPassShapes, p.removeMode));
    if (status != Status::Ok) ZYL_REPORT("RemoveCB1PassTwo Lock failed");
  }
  if (!ZYL_CHECK(status == Status::Ok, "Mosquito NR parameters setup failed")) return status;

  MosquitoRemoveLut table;
  // The percentage becomes the fall-off of the weights, so 5 percent is passed as 0.05.
  ComputeRemoveLut(table, static_cast<float>(p.lutStrengthPercent) / 100, p);
  status = m_removeLut.Write(device, table);
  if (status != Status::Ok) {
    ZYL_REPORT("RemoveLUT Lock failed");
    ZYL_REPORT("Mosquito NR LUT update failed");
    return status;
  }

  const Plane &from = *lumaIn.GetPlane(), &to = *lumaOut.GetPlane();
  const auto remove = [&](const ConstantBuffer& cb1, Buffer input, Buffer output) {
    DispatchCall call = MosquitoPass(m_removeCB0, cb1, g.pixelGroupsX, g.pixelGroupsY, kPixelThreadsX);
    call.buffers = {input, ReadsBytes(m_gainMap), Reads(m_removeLut.GetPlane(), 1, sizeof(MosquitoRemoveLut)), output};
    const Status removed = Dispatch(device, ShaderId::MosquitoRemove, call);
    ZYL_CHECK(removed == Status::Ok, "Mosquito remove shader failed");
    return removed;
  };
  if (!twoPasses) return remove(m_removeCB1PassOne, WholePlane(from, false), WholePlane(to, true));
  // The passes are chained through m_temporary, so the second does not read the plane it writes.
  ZYL_TRY(remove(m_removeCB1PassOne, WholePlane(from, false), WritesBytes(m_temporary)));
  return remove(m_removeCB1PassTwo, ReadsBytes(m_temporary), WholePlane(to, true));
}

Status MoravelMosquitoNRFilter::ShowStrength(Device& device, Surface& lumaOut) {
  const SurfaceLock lock(device, *m_textureInfo);
  if (!lock) return lock.GetStatus();
  char text[256];
  std::snprintf(text, sizeof text, "mnr strength = %.2f", static_cast<double>(lock.Data<float>()[0]));
  // The result of the print is dropped, so a failed overlay does not fail the frame, while a
  // failed lock above does.
  if (Plane* pPlane = lumaOut.GetPlane())
    static_cast<void>(QADVisualizer::PrintOnPlane(device, *pPlane, text, 6, 44, 255, 0));
  return Status::Ok;
}

Status MoravelMosquitoNRFilter::ExecuteRemovers(Device& device, Surface& lumaOut, Surface&, Surface& lumaIn, Surface&,
                                                const RectF& rect, PointF position, bool) {
  const FilterScope scope(device, FilterId::MosquitoNR);
  // The maps follow the detectors' source, whatever the stage before hands over.
  Status status = AllocateResources(device, lumaIn, false);
  if (!ZYL_CHECK(status == Status::Ok, "Mosquito NR resource allocation failed")) return status;

  Plane &from = *lumaIn.GetPlane(), &to = *lumaOut.GetPlane();
  const AlignedInterior area = AlignedInterior::Of(from.ScaleRect(rect));
  // This fills the part of the rectangle outside the aligned interior, and RemoveInterior writes
  // the rest.
  status = CopyBorderStrips(device, to, from, area, PositionIn(to, lumaOut, position));
  if (!ZYL_CHECK(status == Status::Ok, "Margin fill failed")) return status;
  // Without a whole aligned column or row the rectangle was copied whole.
  if (area.IsEmpty()) return Status::Ok;

  ZYL_TRY(RemoveInterior(device, lumaOut, lumaIn, area.inner));
  if (Tweak(device, "MosquitoShowStrength", false)) status = ShowStrength(device, lumaOut);
  return status;
}

void MoravelMosquitoNRFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_edgeMap, m_flagMap, m_blockMap, m_textureInfo, m_mosquitoMap, m_gainMap, m_temporary,
             m_pixelClassifyCB0, m_pixelClassifyCB1, m_blockClassifyCB0, m_blockClassifyCB1, m_sectorClassifyCB0,
             m_sectorClassifyCB1, m_maximumCB0, m_maximumCB1, m_removeCB0, m_removeCB1PassOne, m_removeCB1PassTwo,
             m_removeLut);
  // With the flag down, the next AllocateResources takes new geometry. The parameters are reset
  // too, so the detectors must run again before the removers have levels to work with.
  m_allocated = false;
  m_geometry = {};
  m_sourcePitch = 0;
  m_current = {};
}

}  // namespace zyl
