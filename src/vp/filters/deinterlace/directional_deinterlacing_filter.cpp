/*
 * Deinterlaces NV12 fields into a whole frame with compute passes. Each field goes through an
 * optional pull-down count, a spatial and a temporal luma pass, and a chroma pass, which hand
 * results on through shared buffers and so must run in that order. Buffers depend on the field's
 * size and the output's pitches, and constants are kept ready for both parities. The count of
 * finished fields drives the warm-up and the swapping of the histories, and it starts again from
 * zero when the shape changes.
 */
#include "vp/filters/deinterlace/directional_deinterlacing_filter.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "shaders/directional_deinterlace_constants.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Square groups of threads, enough of them for an area.
struct Grid {
  // An area of 180 by 240 with a side of 8 gives 23 by 30 groups. The constants then report 184 by
  // 240 threads, so the last column of groups reaches past the area.
  DispatchCall::Groups Groups() const { return {DivideRoundUp(area.width, side), DivideRoundUp(area.height, side)}; }

  Status Write(Device& device, ConstantBuffer& buffer) const {
    const auto whole = [&](uint32_t threads) { return static_cast<int32_t>(AlignUp(threads, side)); };
    const auto block = static_cast<int32_t>(side);
    return buffer.Write(device,
                        BlockGridConstants{GridHeader::Of(whole(area.width), whole(area.height), block, block)});
  }

  Size area;
  uint32_t side;
};

uint32_t WordsAcross(Size field) { return DivideRoundUp(field.width, kSamplesPerWord); }

Grid LumaGrid(Size field) { return {{WordsAcross(field), field.height}, 8}; }
// Across, this counts samples and not words, unlike the other two grids.
Grid ChromaGrid(Size field) { return {{field.width, DivideRoundUp(field.height, 2u)}, 8}; }
Grid PulldownGrid(Size field) { return {{WordsAcross(field), DivideRoundUp(field.height, 2u)}, 16}; }

NumberRow Row(uint32_t value) { return {static_cast<int32_t>(value)}; }

// The fallback must not be null when the sample is; the callers pass a neighbour that `Execute`
// has already checked.
const Plane& LumaOf(const Sample* sample, const Sample* otherwise = nullptr) {
  return *(sample ? sample : otherwise)->GetPlane(0);
}

}  // namespace

Status OldivarDirectionalDeinterlacingFilter::Execute(Device& device, const FieldJob& job) {
  const FilterScope scope(device, FilterId::DirectionalDeinterlacing);
  const DeinterlaceSampleSet& samples = job.samples;
  // The two outer fields are not required, since the passes put the nearer neighbour in their
  // place.
  for (const Sample* sample : {samples.previous, samples.current, samples.next, samples.outputFrame}) {
    if (!sample || !IsNv12Format(sample->GetFormat())) return Status::Fail;
  }

  // Pitches are counted in 32-bit words, the unit in which the buffers are sized and the constants
  // are written.
  const auto pitchOf = [&](uint32_t plane) {
    return samples.outputFrame->GetPlane(plane)->GetPitchInFormat(PlaneFormat::R32);
  };
  ZYL_TRY(
      AllocateResources(device, {{samples.current->GetWidth(), samples.current->GetHeight()}, pitchOf(0), pitchOf(1)}));
  ZYL_TRY(SetupOCLAibInfo(device));
  // Both parities are prepared on each call, so a pass only has to pick the set of its own field.
  for (bool bottomField : {true, false}) {
    if (!ZYL_CHECK(SetupOCLDataArguments(device, bottomField) == Status::Ok,
                   "Failed to setup shaders data arguments")) {
      return Status::Fail;
    }
  }

  // Counting comes before the luma passes because the temporal pass takes the same statistics
  // buffer.
  if (m_fieldCount >= kWarmUpFields) ZYL_TRY(DetectPulldown(device, job));
  ZYL_TRY(DeinterlaceLuma(device, job));
  // The chroma pass takes the edge buffer, which the temporal luma pass also binds and nothing
  // else here fills, so it has to come last.
  ZYL_TRY(DeinterlaceChroma(device, job));
  // A field that failed is not counted, so the histories keep their roles and the warm-up does not
  // advance.
  ++m_fieldCount;
  return Status::Ok;
}

void OldivarDirectionalDeinterlacingFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_lumaGrid, m_chromaGrid, m_pulldownGrid, m_directions, m_edges, m_pulldownStatistics);
  for (Parity& parity : m_parities) {
    ReleaseAll(device, parity.spatial, parity.warmUp, parity.temporal, parity.chroma, parity.pulldown,
               parity.histories[0], parity.histories[1]);
  }
  // An empty shape makes the next field allocate again, and a zero count makes it warm up on the
  // new histories.
  m_shape = {};
  m_fieldCount = 0;
}

Status OldivarDirectionalDeinterlacingFilter::AllocateResources(Device& device, const Shape& shape) {
  if (shape == m_shape) return Status::Ok;
  ReleaseResources(device);
  // The shape is stored after the release, which would otherwise reset it, and before the
  // allocation, which reads it.
  m_shape = shape;
  const Status status = AllocateBuffers(device);
  // This also forgets the shape, so a later call tries again instead of taking a partial set for
  // complete.
  if (status != Status::Ok) ReleaseResources(device);
  return status;
}

Status OldivarDirectionalDeinterlacingFilter::AllocateBuffers(Device& device) {
  constexpr uint32_t kStatisticsWords = 32;
  const auto make = [&](WorkSurface& buffer, Size words) {
    return ToStatus(buffer.Ensure(device, words, SurfaceFormatId::Xrgb8888, kLinearWork) != nullptr);
  };
  const uint32_t pitch = m_shape.lumaPitch, lines = m_shape.field.height;

  // Two words for each word of the pitch on each line: a pitch of 192 and 240 lines take 92160
  // words, laid out as a single row.
  ZYL_TRY(make(m_directions, {2 * pitch * lines, 1}));
  ZYL_TRY(make(m_edges, {DivideRoundUp(pitch, kSamplesPerWord) * lines, 1}));
  for (Parity& parity : m_parities) {
    for (WorkSurface& history : parity.histories) {
      ZYL_TRY(make(history, {pitch, lines}));
      // Each parity's first temporal pass reads a history that no pass has written, so it must
      // find zeros there.
      ZYL_TRY(device.GetBltSrv().FillSurface(device, *history, 0));
    }
  }
  // The statistics are not filled here; that happens just before the first pull-down count.
  return make(m_pulldownStatistics, {kStatisticsWords, 1});
}

// Here and below, a buffer that already holds its constants is not locked again.
Status OldivarDirectionalDeinterlacingFilter::SetupOCLAibInfo(Device& device) {
  const auto write = [&](ConstantBuffer& buffer, const Grid& grid) {
    return ZYL_CHECK(grid.Write(device, buffer) == Status::Ok, "Constant buffer 0 locking failed");
  };
  // These are the same grids that the passes take their group counts from, so the constants and
  // the dispatches agree as long as both use the stored shape. The chain stops at the first
  // failure.
  return ToStatus(write(m_lumaGrid, LumaGrid(m_shape.field)) && write(m_chromaGrid, ChromaGrid(m_shape.field)) &&
                  write(m_pulldownGrid, PulldownGrid(m_shape.field)));
}

Status OldivarDirectionalDeinterlacingFilter::SetupOCLDataArguments(Device& device, bool bottomField) {
  const auto words = static_cast<int32_t>(WordsAcross(m_shape.field));
  const auto lines = static_cast<int32_t>(m_shape.field.height);
  // Chroma keeps the number of words across, because U and V are interleaved, and has half the
  // lines.
  const ImageSizeRows luma = ImageSizeRows::Of({words, lines}), chroma = ImageSizeRows::Of({words, lines / 2});
  const NumberRow pitch = Row(m_shape.lumaPitch), parity = Row(bottomField);

  const DirectionalTemporalConstants temporal{
      .fields = {luma, luma, luma, luma, luma}, .pitch = pitch, .flags = parity};
  // The warm-up block differs from the normal one in a single flag, added to the parity that is
  // already there. Having both ready lets the switch happen by binding another buffer.
  DirectionalTemporalConstants warmUp = temporal;
  warmUp.flags.value |= DirectionalTemporalConstants::kWarmingUp;
  const DirectionalSpatialConstants spatial{.field = luma, .pitch = pitch, .parity = parity};
  const DirectionalChromaConstants uv{
      .fields = {chroma, chroma, chroma}, .pitch = Row(m_shape.chromaPitch), .lumaPitch = pitch, .parity = parity};
  const DirectionalPulldownConstants pulldown{.fields = {luma, luma}, .parity = parity};

  // Index 0 holds the top field's set and index 1 the bottom field's.
  Parity& own = m_parities[bottomField];
  const auto write = [&](ConstantBuffer& buffer, const auto& block) {
    return buffer.Write(device, block) == Status::Ok;
  };
  return ToStatus(ZYL_CHECK(write(own.warmUp, warmUp) && write(own.temporal, temporal),
                            "Temporal shader constant buffer locking failed") &&
                  ZYL_CHECK(write(own.spatial, spatial), "Spatial shader constant buffer locking failed") &&
                  ZYL_CHECK(write(own.chroma, uv), "UV processing shader constant buffer locking failed") &&
                  ZYL_CHECK(write(own.pulldown, pulldown), "Pulldown detection shader constant buffer locking failed"));
}

Status OldivarDirectionalDeinterlacingFilter::DetectPulldown(Device& device, const FieldJob& job) {
  // From then on the temporal pass clears what the next field counts in.
  if (m_fieldCount == kWarmUpFields)
    ZYL_TRY(device.GetBltSrv().FillPlane(device, *m_pulldownStatistics->GetPlane(), 0));

  // The current field is compared with the one two fields later, which has the same parity. At the
  // end of the stream the next field stands in, although its parity is the opposite one.
  return RunComputePass(device, ShaderId::DirectionalPulldown,
                        {.gridConstants = m_pulldownGrid.GetPlane(),
                         .constants = m_parities[job.bottomField].pulldown.GetPlane(),
                         .textures = {LumaOf(job.samples.current), LumaOf(job.samples.afterNext, job.samples.next)},
                         .buffers = {*m_pulldownStatistics},
                         .groups = PulldownGrid(m_shape.field).Groups()});
}

Status OldivarDirectionalDeinterlacingFilter::DeinterlaceLuma(Device& device, const FieldJob& job) {
  const DeinterlaceSampleSet& samples = job.samples;
  const Parity& own = m_parities[job.bottomField];
  // The test is made on the size of a frame, so the field's lines are doubled: 540 lines count as
  // 1080.
  const bool isHd = IsHighDefinition({m_shape.field.width, 2 * m_shape.field.height});
  const DispatchCall::Groups groups = LumaGrid(m_shape.field).Groups();

  // The spatial pass comes first because the temporal pass works on the same output luma and takes
  // the directions buffer too.
  ZYL_TRY(RunComputePass(device, isHd ? ShaderId::DirectionalSpatialHd : ShaderId::DirectionalSpatial,
                         {.gridConstants = m_lumaGrid.GetPlane(),
                          .constants = own.spatial.GetPlane(),
                          .textures = {LumaOf(samples.current)},
                          .buffers = {LumaOf(samples.outputFrame), *m_directions},
                          .groups = groups}));

  // A parity comes round every other field, and then reads the history that it wrote the last time.
  const size_t read = m_fieldCount / 2 % 2;
  return RunComputePass(
      device, isHd ? ShaderId::DirectionalTemporalHd : ShaderId::DirectionalTemporal,
      {.gridConstants = m_lumaGrid.GetPlane(),
       .constants = (m_fieldCount < kWarmUpFields ? own.warmUp : own.temporal).GetPlane(),
       .textures = {LumaOf(samples.current), LumaOf(samples.previous), LumaOf(samples.beforePrevious, samples.previous),
                    LumaOf(samples.next), LumaOf(samples.afterNext, samples.next)},
       .buffers = {LumaOf(samples.outputFrame), *m_directions, *m_edges, *own.histories[read], *own.histories[1 - read],
                   *m_pulldownStatistics},
       .groups = groups});
}

// Chroma uses just the three fields that were checked to exist, so no fallback is needed.
Status OldivarDirectionalDeinterlacingFilter::DeinterlaceChroma(Device& device, const FieldJob& job) {
  const DeinterlaceSampleSet& samples = job.samples;
  return RunComputePass(
      device, ShaderId::DirectionalChroma,
      {.gridConstants = m_chromaGrid.GetPlane(),
       .constants = m_parities[job.bottomField].chroma.GetPlane(),
       .textures = {*samples.current->GetPlane(1), *samples.previous->GetPlane(1), *samples.next->GetPlane(1)},
       .buffers = {*samples.outputFrame->GetPlane(1), *m_edges},
       .groups = ChromaGrid(m_shape.field).Groups()});
}

}  // namespace zyl
