/*
 * Compares blocks of a picture with a reference picture on the GPU, starting from a list of
 * candidates, and writes a 32-byte record for each candidate. Both search versions share the
 * reference, the constant blocks and their allocation: each run allocates, checks the surface
 * sizes, writes the constants, dispatches a group per candidate and then, unless told otherwise,
 * copies the picture into the reference for the next run. The half-pel filter works on a finished
 * search: it interpolates planes from the reference and refines the result records with them.
 * Constants have to be written before a pass runs, and the reference replaced only after it.
 */
#include "vp/filters/motion/motion_search_filter.h"

#include <cstring>

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/image_stabilization_filter.h"
#include "vp/filters/passes/block_search_shader.h"
#include "vp/filters/passes/compute_passes.h"

namespace zyl {
namespace {

// A search group of 8 x 32 threads for each candidate.
constexpr int32_t kSearchGroupWidth = 8;
constexpr int32_t kSearchGroupHeight = 32;

// The candidate surfaces have 4-byte elements, so this is how many of them one candidate fills.
constexpr uint32_t kCandidateElements = sizeof(MotionCandidate) / 4;

}  // namespace

OldivarMotionSearchFilter::OldivarMotionSearchFilter() = default;
OldivarMotionSearchFilter::~OldivarMotionSearchFilter() { ZYL_CHECK(!m_shader && !m_reference); }

Surface* OldivarMotionSearchFilter::CreateResultSurface(Device& device, WorkSurface& slot, Size size,
                                                        uint32_t candidates) {
  // Eight 4-byte elements make the 32-byte record of a candidate, and the area of `size` comes on
  // top: 64 x 36 with 100 candidates gives 2304 + 800 = 3104 elements, all in one row.
  const uint32_t elements = size.width * size.height + 8 * candidates;
  return slot.Ensure(device, {elements, 1}, SurfaceFormatId::Xrgb8888, kSearchResultControl);
}

Surface* OldivarMotionSearchFilter::CreateCandidateSurface(Device& device, WorkSurface& slot, uint32_t candidates) {
  // An empty list still gets room for one candidate, so the surface never has a width of zero.
  return slot.Ensure(device, {kCandidateElements * std::max(candidates, 1u), 1}, SurfaceFormatId::Xrgb8888,
                     kSearchInputControl);
}

void OldivarMotionSearchFilter::ReleaseResources(Device& device) {
  m_shader = nullptr;
  m_reference.ReleaseResources(device);
  m_dispatch.ReleaseResources(device);
  m_data.ReleaseResources(device);
  // The stored picture is gone, so the next search must not count on it and compares its picture
  // with itself.
  m_referenceValid = false;
}

Status OldivarMotionSearchFilter::AllocateResources(Device& device, const Surface& image) {
  // A picture of another size drops everything, the validity of the reference included, since
  // vectors between pictures of different sizes would mean nothing.
  if (m_reference && m_reference->GetSize() != image.GetSize()) ReleaseResources(device);
  if (!m_shader) m_shader = device.GetFactory().CreateBlockSearchShader();
  Status status = ToStatus(static_cast<bool>(m_shader));
  if (status == Status::Ok && !m_reference) {
    status = ToStatus(m_reference.Ensure(device, image.GetSize(), SurfaceFormatId::Nv12, kSearchInputControl));
    // The new surface starts as zeros and does not count as a reference yet: only UpdateReference
    // marks it valid.
    if (status == Status::Ok) status = device.GetBltSrv().FillSurface(device, *m_reference, 0);
  }
  if (status == Status::Ok && !m_dispatch) status = m_dispatch.Create(device);
  if (status == Status::Ok && !m_data) status = m_data.Create(device);
  // Nothing half made is left behind, so the next call starts from the beginning.
  if (status != Status::Ok) ReleaseResources(device);
  return status;
}

// Copies the luma plane alone, as the searches read no chroma. AllocateResources must have made
// the reference before, because the pointer is used without a test.
Status OldivarMotionSearchFilter::UpdateReference(Device& device, Surface& image) {
  Plane* pTo = m_reference->GetPlane();
  Plane* pFrom = image.GetPlane();
  if (!ZYL_CHECK(pTo && pFrom)) return Status::Fail;
  ZYL_TRY(device.GetBltSrv().BltPlaneFull(device, *pTo, *pFrom));
  // Reached only when the copy succeeded; after a failure the flag keeps its former value.
  m_referenceValid = true;
  return Status::Ok;
}

Status OldivarMotionSearchFilter::WriteConstants(Device& device, const MotionLevelParams& level, uint32_t candidates,
                                                 uint32_t range, Int2 groupSize) {
  const auto w = static_cast<int32_t>(level.width), h = static_cast<int32_t>(level.height);
  const auto uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
  const Float4 texel = {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h), 1.0f};
  // The grid is one row of groups, one for each candidate: 100 candidates with groups of 8 x 32
  // make 800 x 32 threads.
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_dispatch, groupSize.x * static_cast<int32_t>(candidates), groupSize.y,
                                      GridHeader::kDimensions, groupSize.x, groupSize.y));
  // Picture and reference share one size, so they get the same texel values. The block's left and
  // top are half a block in the negative direction, -16 for a block of 32. The result size matches
  // the 8 elements of each record: 100 candidates take 3200 bytes.
  return m_data.Write(device, MotionSearchDataArgs{.imageSize = {uw, uh, 1},
                                                   .imageTexel = texel,
                                                   .referenceSize = {uw, uh, 1},
                                                   .referenceTexel = texel,
                                                   .rowWords = {w / 4},
                                                   .blockLeft = {-static_cast<int32_t>(level.blockWidth / 2)},
                                                   .blockTop = {-static_cast<int32_t>(level.blockHeight / 2)},
                                                   .scaleX = {level.scaleX},
                                                   .scaleY = {level.scaleY},
                                                   .range = {static_cast<int32_t>(range)},
                                                   .resultBytes = {32 * candidates}});
}

Status OldivarMotionSearchFilter::Execute(Device& device, Surface& results, Surface& image, Surface& candidates,
                                          const MotionLevelParams& level, const MotionCandidateBuffer& buffer,
                                          bool firstFrame, uint32_t range) {
  const FilterScope scope(device, FilterId::MotionSearch);
  ZYL_TRY(AllocateResources(device, image));
  m_range = range;
  // After a cut or at the start the stored picture does not belong to this one, so the search
  // falls back to the picture itself.
  if (firstFrame) m_referenceValid = false;

  const std::span<const MotionCandidate> list = buffer.Candidates();
  const auto n = static_cast<uint32_t>(list.size());
  // Tested before the copy below, which would otherwise write past the end of the surface. Only
  // the width counts here, as the list lies in a single row.
  if (!ZYL_CHECK(candidates.GetWidth() >= kCandidateElements * n && results.GetWidth() >= 8 * n)) return Status::Fail;
  {
    // The lock ends with this block, so the surface is released before the search reads it.
    const SurfaceLock lock(device, candidates);
    ZYL_TRY(lock.GetStatus());
    std::memcpy(lock.Data(), list.data(), list.size_bytes());
  }
  // No candidates is a success without a search, and the reference is not replaced.
  if (n == 0) return Status::Ok;

  ZYL_TRY(WriteConstants(device, level, n, range, {kSearchGroupWidth, kSearchGroupHeight}));
  ZYL_TRY(RunBlockSearch(device, results, image, candidates, n));
  // Comes last because the search has to read the previous picture from this surface.
  return UpdateReference(device, image);
}

// Runs the first version's shader with the constants that WriteConstants stored last, so that call
// must come first. The second version uses it too, for levels whose search mode is 0.
Status OldivarMotionSearchFilter::RunBlockSearch(Device& device, Surface& results, Surface& image, Surface& candidates,
                                                 uint32_t count) {
  // Without a valid reference the picture is compared with itself, which keeps the first frame on
  // the same path as the others.
  const Surface& reference = m_referenceValid ? *m_reference : image;
  return m_shader->Run(device,
                       {.results = results,
                        .image = *image.GetPlane(),
                        .reference = *reference.GetPlane(),
                        .candidates = candidates,
                        .gridConstants = m_dispatch.GetPlane(),
                        .constants = m_data.GetPlane()},
                       {count, 1});
}

Status OldivarMotionSearchFilterVer2::Execute(Device& device, Surface& results, Surface& image, Surface& candidates,
                                              const MotionLevelParams& level, const MotionCandidateList& list,
                                              bool firstFrame, uint32_t range, bool keepReference, bool fromList) {
  const FilterScope scope(device, FilterId::MotionSearchVer2);
  ZYL_TRY(AllocateResources(device, image));
  m_range = range;
  if (firstFrame) m_referenceValid = false;

  // When the list is not used, the candidates are expected in the surface already, as the motion
  // model writes them there on the GPU; the level then states their number.
  uint32_t n = level.candidateCount;
  if (fromList) {
    // One candidate from each entry.
    const std::span entries = list.Used();
    n = static_cast<uint32_t>(entries.size());
    // Has to precede the lock, since the loop below writes one candidate for each entry without
    // looking at the surface's end.
    if (!ZYL_CHECK(candidates.GetWidth() >= kCandidateElements * n)) return Status::Fail;
    const SurfaceLock lock(device, candidates);
    ZYL_TRY(lock.GetStatus());
    auto* pTo = lock.Data<MotionCandidate>();
    for (const MotionCandidateList::Entry& entry : entries) *pTo++ = entry.candidate;
  }
  // The records run on across the rows of a result surface.
  const uint64_t resultElements = uint64_t{results.GetWidth()} * results.GetHeight();
  // Counted in 64 bits, because width times height, or eight times the count, could wrap in 32
  // bits and let a small surface pass. Here the rows count as well: a surface of 256 x 4 has 1024
  // elements and holds 128 records.
  if (!ZYL_CHECK(candidates.GetWidth() >= kCandidateElements * n && resultElements >= 8 * uint64_t{n}))
    return Status::Fail;
  if (n == 0) return Status::Ok;

  Surface& reference = m_referenceValid ? *m_reference : image;
  // A level that leaves its group size at zero gets 1, so the grid keeps an extent of at least one
  // thread for each candidate.
  const Int2 groupSize = {static_cast<int32_t>(std::max(level.groupWidth, 1u)),
                          static_cast<int32_t>(std::max(level.groupHeight, 1u))};
  ZYL_TRY(WriteConstants(device, level, n, range, groupSize));
  const ComputePass pass = {.gridConstants = m_dispatch.GetPlane(),
                            .constants = m_data.GetPlane(),
                            .textures = {*image.GetPlane(), *reference.GetPlane()},
                            .buffers = {*candidates.GetPlane(), *results.GetPlane()},
                            .groups = {n, 1}};
  // Mode 0 takes the first version's shader and every other mode the newer pass; both read the
  // same constants and the same choice of reference.
  ZYL_TRY(level.searchMode == 0 ? RunBlockSearch(device, results, image, candidates, n)
                                : RunComputePass(device, ShaderId::MotionSearchVer2, pass));
  // Hands the search to the GPU now instead of leaving it in the command buffer until later work
  // fills it.
  device.GetGraphicsCmdBuf().Flush();
  // With `keepReference` the old picture stays for whoever still needs it, and the caller has to
  // see to the update. A failed copy does not fail the call, as the search is already submitted.
  if (!keepReference) static_cast<void>(UpdateReference(device, image));
  return Status::Ok;
}

namespace {

// The registers of each pass, a value at the start of each.
struct RefineArgs {
  // Eight registers of 16 bytes put the range at byte 128, and the block size follows at byte 192.
  Uint4 reserved[8];
  Uint4 range;
  Uint4 blocksX;
  Uint4 blocksY;
  Uint4 height;
  Uint4 blockSize;
};
struct InterpolateArgs {
  Uint4 reserved[2];
  Uint4 width;
  Uint4 height;
  Uint4 fromPitch;  // in words
  Uint4 toPitch;
};

constexpr int32_t kInterpolateGroupWidth = 16;
constexpr int32_t kInterpolateGroupHeight = 4;
constexpr int32_t kRefineGroupWidth = 4;
constexpr int32_t kRefineGroupHeight = 16;
// The values also index the arrays of constant blocks, so each pass has its own pair and none
// overwrites another's.
enum HalfPelPass { kRefine, kAcross, kDiagonal };

}  // namespace

OldivarMotionSearchHPelFilter::~OldivarMotionSearchHPelFilter() { ZYL_CHECK(!m_halves && !m_diagonals); }

void OldivarMotionSearchHPelFilter::ReleaseResources(Device& device) {
  m_halves.ReleaseResources(device);
  m_diagonals.ReleaseResources(device);
  for (ConstantBuffer& buffer : m_dispatch) buffer.ReleaseResources(device);
  for (ConstantBuffer& buffer : m_data) buffer.ReleaseResources(device);
}

Status OldivarMotionSearchHPelFilter::AllocateResources(Device& device, const Surface& source) {
  const auto [w, h] = source.GetSize();
  // Twice the height, for two pictures of half-pel samples one above the other: a source of 1920 x
  // 1080 needs 1920 x 2160.
  if (!m_halves.Ensure(device, {w, 2 * h}, SurfaceFormatId::X8, kSearchInputControl) ||
      !m_diagonals.Ensure(device, {w, h}, SurfaceFormatId::X8, kSearchInputControl))
    return Status::Fail;
  for (ConstantBuffer& buffer : m_dispatch)
    if (!buffer) ZYL_TRY(buffer.Create(device));
  for (ConstantBuffer& buffer : m_data)
    if (!buffer) ZYL_TRY(buffer.Create(device));
  return Status::Ok;
}

// Runs three passes in a chain: the first fills `halves` from the reference, the second fills
// `diagonals` from `halves`, and the third reads all of them with the source to refine `results`.
// The search must have written its records before, and the reference must still hold the picture
// they were searched against.
Status OldivarMotionSearchHPelFilter::Execute(Device& device, Surface& results, Surface& source, Surface& reference,
                                              std::span<const MotionLevelParams> levels, uint32_t range) {
  ZYL_TRY(AllocateResources(device, source));
  const FilterScope scope(device, FilterId::HalfPelRefinement);
  if (!ZYL_CHECK(!levels.empty())) return Status::Fail;
  // Only the first level is refined; the others in the span are not read.
  const MotionLevelParams& level = levels[0];
  const auto [w, h] = source.GetSize();
  // Rounded up to whole groups of 16 x 4 pixels: 1366 x 768 gives 1381 / 16 = 86 across and 771 /
  // 4 = 192 down.
  const DispatchCall::Groups groups = {(w + 15) / 16, (h + 3) / 4};
  Plane& sourceLuma = *source.GetPlane();
  Plane& referenceLuma = *reference.GetPlane();
  Plane& halves = *m_halves->GetPlane();
  Plane& diagonals = *m_diagonals->GetPlane();
  const auto words = [](const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R32); };

  // One group for each block, so the grid is 4 threads wide and 16 high per block, in step with
  // the dispatch of blocksX by blocksY groups below.
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_dispatch[kRefine],
                                      kRefineGroupWidth * static_cast<int32_t>(level.blocksX),
                                      kRefineGroupHeight * static_cast<int32_t>(level.blocksY), GridHeader::kDimensions,
                                      kRefineGroupWidth, kRefineGroupHeight));
  ZYL_TRY(m_data[kRefine].Write(device, RefineArgs{.range = {range},
                                                   .blocksX = {level.blocksX},
                                                   .blocksY = {level.blocksY},
                                                   .height = {h},
                                                   .blockSize = {level.blockWidth, level.blockHeight}}));
  // Both interpolations cover the whole picture, so their grids are equal.
  for (const HalfPelPass pass : {kAcross, kDiagonal}) {
    ZYL_TRY(FillBlockGridConstantBuffer(device, m_dispatch[pass],
                                        kInterpolateGroupWidth * static_cast<int32_t>(groups.x),
                                        kInterpolateGroupHeight * static_cast<int32_t>(groups.y),
                                        GridHeader::kDimensions, kInterpolateGroupWidth, kInterpolateGroupHeight));
  }
  ZYL_TRY(m_data[kAcross].Write(
      device,
      InterpolateArgs{.width = {w}, .height = {h}, .fromPitch = {words(sourceLuma)}, .toPitch = {words(halves)}}));
  ZYL_TRY(m_data[kDiagonal].Write(
      device,
      InterpolateArgs{.width = {w}, .height = {h}, .fromPitch = {words(halves)}, .toPitch = {words(diagonals)}}));

  Status status = Status::Ok;
  const auto interpolate = [&](const char* tweak, ShaderId shader, HalfPelPass pass, Plane& to, Plane& from) {
    // The first failure stays in `status` and stops the later passes. A pass switched off by its
    // tuning value is no failure: the next one then reads whatever the plane held before.
    if (status != Status::Ok || !Tweak(device, tweak, true)) return;
    status = RunComputePass(device, shader,
                            {.gridConstants = m_dispatch[pass].GetPlane(),
                             .constants = m_data[pass].GetPlane(),
                             .buffers = {to, from},
                             .groups = groups});
  };
  interpolate("HpPass1", ShaderId::HalfPelInterpolateFirst, kAcross, halves, referenceLuma);
  // Must follow the first pass, whose output it reads.
  interpolate("HpPass2", ShaderId::HalfPelInterpolateSecond, kDiagonal, diagonals, halves);
  if (status == Status::Ok && Tweak(device, "HpPass3", true)) {
    // The records are the only buffer bound here, so the refined vectors go back into the surface
    // the search filled.
    status = RunComputePass(device, ShaderId::HalfPelRefine,
                            {.gridConstants = m_dispatch[kRefine].GetPlane(),
                             .constants = m_data[kRefine].GetPlane(),
                             .textures = {sourceLuma, referenceLuma, halves, diagonals},
                             .buffers = {*results.GetPlane()},
                             .groups = {level.blocksX, level.blocksY}});
  }

  // A view of the planes shows them in place of the picture; the reference then takes the picture first.
  const int32_t view = Tweak(device, "MeHalfPelView", 0);
  if (view != 0) {
    BltSrv& blt = device.GetBltSrv();
    static_cast<void>(blt.Copy(device, reference, source));
    const RectF whole = RectF::Of({w, h});
    if (view == 1) static_cast<void>(blt.BltPlane(device, sourceLuma, halves, whole, whole));
    // The second picture begins h rows down, so with a height of 1080 this shows rows 1080 to 2159
    // of `halves`.
    if (view == 2)
      static_cast<void>(blt.BltPlane(device, sourceLuma, halves, whole, whole.Moved(0, static_cast<float>(h))));
    if (view == 3) static_cast<void>(blt.BltPlaneFull(device, sourceLuma, diagonals));
  }
  // The view's own failures are dropped; the status tells only of the passes.
  return status;
}

}  // namespace zyl
