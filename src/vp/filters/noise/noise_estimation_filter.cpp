/*
 * Turns pairs of successive luma planes into a noise level and a slowly moving denoising strength.
 * PreservePlane copies a plane into one of two alternating frame copies and marks the last
 * measurement as stale, but measures nothing. The first getter call after it runs Estimate, which
 * chains three compute passes through two scratch buffers into a pair of result buffers; later
 * calls reuse its status until another plane arrives. m_frameCount links the two halves: its
 * parity picks the copies, and zero means that constants and copies still need setting up.
 * ReleaseResources has to run before the object is destroyed.
 */
#include "vp/filters/noise/noise_estimation_filter.h"

#include <algorithm>

#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "shaders/noise_estimation_constants.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

constexpr uint32_t kAdaptDenoiseOption = 0x2;

constexpr ShaderId kPasses[] = {ShaderId::NoiseGauss, ShaderId::NoiseMinDiffs, ShaderId::NoiseDeviation};

// Rounds up so that a partly covered group at the right or bottom edge is still launched.
// SetUpFirstFrame and Estimate both size the Gauss pass with these helpers, and the two must
// agree.
uint32_t GaussGroupsX(uint32_t width) { return (width + kNoiseGroupColumns - 1) / kNoiseGroupColumns; }
uint32_t GaussGroupsY(uint32_t height) { return (height + kNoiseGroupRows - 1) / kNoiseGroupRows; }

Texture Luma(const Plane& plane) { return Integers(plane, PlaneFormat::R8); }

DispatchCall PassCall(const MoravelNoiseEstimationShader::Buffers& constants, DispatchCall::Groups groups) {
  return {.constants = {constants.grid.GetPlane(), constants.sizes.GetPlane()},
          .groups = groups,
          .threads = {kNoiseGroupThreads, 1},
          .jobTags = {job_tag::kNoiseEstimation}};
}

// Every buffer of these passes is seen as 32-bit words over the whole pitch of its rows.
uint32_t WordsOf(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R32) * plane.GetHeight(); }

}  // namespace

Status MoravelNoiseEstimationShader::Gauss(Device& device, const Buffers& constants, const Plane& newest,
                                           const Plane& previous, const Plane& residues, uint32_t groupsX,
                                           uint32_t groupsY) {
  DispatchCall call = PassCall(constants, {groupsX, groupsY});
  call.textures = {Luma(newest), Luma(previous)};
  call.buffers = {Writes(residues, 4, WordsOf(residues))};
  return Dispatch(device, ShaderId::NoiseGauss, call);
}

Status MoravelNoiseEstimationShader::MinDiffs(Device& device, const Buffers& constants, const Plane& newest,
                                              const Plane& previous, const Plane& residues, const Plane& selected,
                                              uint32_t rows) {
  DispatchCall call = PassCall(constants, {1, rows});
  call.textures = {Luma(newest), Luma(previous)};
  call.buffers = {Writes(residues, 4, WordsOf(residues)), Writes(selected, 4, WordsOf(selected))};
  return Dispatch(device, ShaderId::NoiseMinDiffs, call);
}

Status MoravelNoiseEstimationShader::Deviation(Device& device, const Buffers& constants, const Plane& selected,
                                               const Plane& result) {
  DispatchCall call = PassCall(constants, {1, 1});
  call.buffers = {Reads(selected, 4, WordsOf(selected)), Writes(result, 4, WordsOf(result))};
  return Dispatch(device, ShaderId::NoiseDeviation, call);
}

// Releasing needs a Device, which a destructor does not have, so this only checks that
// ReleaseResources has already run.
MoravelNoiseEstimationFilter::~MoravelNoiseEstimationFilter() {
  for (bool flag : {m_allocated, m_estimated, m_read}) ZYL_CHECK(!flag);
  for (const Pass* pPass : {&m_gauss, &m_minDiffs, &m_deviation})
    for (const ConstantBuffer* pBuffer : {&pPass->grid, &pPass->sizes}) ZYL_CHECK(!*pBuffer);
  for (const WorkSurface* pSurface : {&m_frameCopies[0], &m_frameCopies[1], &m_gaussDiffs, &m_selectedDiffs})
    ZYL_CHECK(!*pSurface);
}

// Maps 0.7 to 2.8 linearly onto 0 to 1, then lifts the low end to 0.32. A raw level of 1.75 gives
// 1.05 / 2.1 = 0.5; 1.0 gives 0.14 and so 0.32, as does anything below about 1.37; 2.8 and above
// give 1.
float MoravelNoiseEstimationFilter::StrengthOf(float raw) {
  constexpr float kLeast = 0.7f, kMost = 2.8f, kLeastStrength = 0.32f;
  return std::clamp((std::clamp(raw, kLeast, kMost) - kLeast) / (kMost - kLeast), kLeastStrength, 1.0f);
}

Status MoravelNoiseEstimationFilter::AllocateResources(Device& device, const Plane& plane) {
  const uint32_t width = plane.GetWidth(), height = plane.GetHeight();
  if (m_allocated && (width != m_width || height != m_height)) ReleaseResources(device);
  if (m_allocated) return Status::Ok;

  m_width = width;
  m_height = height;
  // Makes PreservePlane run SetUpFirstFrame for the new buffers, which hold no picture yet.
  m_frameCount = 0;

  // A failure halfway gives back what was already created, so the next plane starts again from
  // nothing.
  const auto fail = [&](Status status) {
    ReleaseResources(device);
    return status;
  };
  if (const Status status = CreateConstantBuffers(
          device, {{m_gauss.grid, "Constant buffer 0 creation failed for Gauss kernel"},
                   {m_gauss.sizes, "Constant buffer 1 creation failed for Gauss kernel"},
                   {m_minDiffs.grid, "Constant buffer 0 creation failed for MinDiffs kernel"},
                   {m_minDiffs.sizes, "Constant buffer 1 creation failed for MinDiffs kernel"},
                   {m_deviation.grid, "Constant buffer 0 creation failed for Deviation kernel"},
                   {m_deviation.sizes, "Constant buffer 1 creation failed for Deviation kernel"}});
      status != Status::Ok) {
    return fail(status);
  }
  if (const Status status = m_results.Allocate(device, {2, 1}, SurfaceFormatId::Xrgb8888,
                                               "Noise estimation results buffer creation failed",
                                               "Results buffer 0 locking failed", "Results buffer 1 locking failed");
      status != Status::Ok) {
    return fail(status);
  }

  // The two diff buffers are one-row surfaces: one element per pixel for the residues,
  // kNoiseSelectedPerRow elements per picture row for the selection.
  const struct {
    WorkSurface& surface;
    Size size;
    const char* pMessage;
  } workSurfaces[] = {
      {m_frameCopies[0], {width, height}, "Noise estimation temporary frame 0 buffer creation failed"},
      {m_frameCopies[1], {width, height}, "Noise estimation temporary frame 1 buffer creation failed"},
      {m_gaussDiffs, {width * height, 1}, "Noise estimation Gauss diffs buffer creation failed"},
      {m_selectedDiffs, {height * kNoiseSelectedPerRow, 1}, "Noise estimation selected diffs buffer creation failed"},
  };
  for (const auto& row : workSurfaces) {
    if (!ZYL_CHECK(row.surface.Ensure(device, row.size, SurfaceFormatId::X8), row.pMessage)) return fail(Status::Fail);
  }
  m_allocated = true;
  return Status::Ok;
}

// The plane goes into the copy that holds the older picture, and the count moves on. If that copy
// fails, the count stays and the next plane is written to the same slot. While the count is 0, a
// set-up that failed is repeated in full.
Status MoravelNoiseEstimationFilter::PreservePlane(Device& device, Plane& plane) {
  const FilterScope scope(device, FilterId::NoiseEstimation);
  Status status = AllocateResources(device, plane);
  if (status == Status::Ok && m_frameCount == 0) status = SetUpFirstFrame(device, plane);
  if (status == Status::Ok) {
    status = device.GetBltSrv().BltPlaneFull(device, FrameCopy(m_frameCount), plane);
    if (status == Status::Ok) ++m_frameCount;
  }
  // Cleared even on failure, so the next getter call does not reuse the old status.
  m_estimated = false;
  m_read = false;
  return status;
}

// Both copies hold the first plane, so the first measurement has no motion to see.
Status MoravelNoiseEstimationFilter::SetUpFirstFrame(Device& device, Plane& plane) {
  const Status copied = device.GetBltSrv().BltPlaneFull(device, FrameCopy(1), plane);
  if (!ZYL_CHECK(copied == Status::Ok, "Current surface copy failed")) return copied;
  // The first reading takes the older of the two result buffers, which no pass has written yet.
  ZYL_TRY(m_results.Clear(device));

  // Global sizes count threads, not groups: along x the group count times kNoiseGroupThreads,
  // along y the group count itself, because groups are one thread high.
  const struct {
    ConstantBuffer& buffer;
    int32_t globalX, globalY;
    uint32_t dimensions;
    const char* pMessage;
  } grids[] = {
      {m_gauss.grid, static_cast<int32_t>(GaussGroupsX(m_width) * kNoiseGroupThreads),
       static_cast<int32_t>(GaussGroupsY(m_height)), 2, "Setting up OpenCL ABI info failed for Gauss kernel"},
      {m_minDiffs.grid, static_cast<int32_t>(kNoiseGroupThreads), static_cast<int32_t>(m_height), 2,
       "Setting up OpenCL ABI info failed for MinDiffs kernel"},
      {m_deviation.grid, static_cast<int32_t>(kNoiseGroupThreads), 1, 1,
       "Setting up OpenCL ABI info failed for Deviation kernel"},
  };
  for (const auto& grid : grids) {
    const Status status = FillBlockGridConstantBuffer(device, grid.buffer, grid.globalX, grid.globalY, grid.dimensions,
                                                      static_cast<int32_t>(kNoiseGroupThreads), 1);
    if (!ZYL_CHECK(status == Status::Ok, grid.pMessage)) return status;
  }

  // These constants depend only on the picture's size, so they are written once and stay valid
  // until AllocateResources meets another size.
  const Status gauss = SetupOCLArgumentsGauss(device);
  if (!ZYL_CHECK(gauss == Status::Ok, "Setting up arguments failed for Gauss kernel")) return gauss;
  const Status minDiffs = SetupOCLArgumentsMinDiffs(device);
  if (!ZYL_CHECK(minDiffs == Status::Ok, "Setting up arguments failed for MinDiffs kernel")) return minDiffs;
  const Status deviation = SetupOCLArgumentsDeviation(device);
  if (!ZYL_CHECK(deviation == Status::Ok, "Setting up arguments failed for Deviation kernel")) return deviation;
  return Status::Ok;
}

Status MoravelNoiseEstimationFilter::SetupOCLArgumentsGauss(Device& device) {
  const NoiseImageSize size = NoiseImageSize::Of(m_width, m_height);
  const Status status = m_gauss.sizes.Write(device, NoiseEstimationSizes{size, size});
  ZYL_CHECK(status == Status::Ok, "Gauss shader constant buffer locking failed");
  return status;
}

Status MoravelNoiseEstimationFilter::SetupOCLArgumentsMinDiffs(Device& device) {
  const NoiseImageSize size = NoiseImageSize::Of(m_width, m_height);
  const Status status = m_minDiffs.sizes.Write(device, NoiseEstimationSizes{size, size});
  ZYL_CHECK(status == Status::Ok, "MinDiffs shader constant buffer locking failed");
  return status;
}

Status MoravelNoiseEstimationFilter::SetupOCLArgumentsDeviation(Device& device) {
  const Status status = m_deviation.sizes.Write(device, m_height, kNoiseDeviationHeightOffset);
  ZYL_CHECK(status == Status::Ok, "Deviation shader constant buffer locking failed");
  return status;
}

// The first failure ends the passes; the buffer that they would have written then counts as unwritten. Where the
// chip's table lacks the programs, nothing is measured, and the denoisers keep the strength that they were given.
Status MoravelNoiseEstimationFilter::Estimate(Device& device) {
  const FilterScope scope(device, FilterId::NoiseEstimation);
  // Set before anything can fail: a failed measurement is remembered in m_estimateStatus and not
  // tried again until the next plane.
  m_estimated = true;
  if (!std::ranges::all_of(kPasses, [&](ShaderId id) { return HasProgram(device, id); })) return Status::NotSupported;
  // The count already includes the newest plane, whose copy therefore has the parity of count - 1,
  // the same as count + 1. After the first plane the count is 1: newest is copy 0 and previous is
  // copy 1. The next plane will overwrite `previous`.
  const Plane& newest = FrameCopy(m_frameCount + 1);
  const Plane& previous = FrameCopy(m_frameCount);
  const Plane& residues = *m_gaussDiffs->GetPlane();
  const Plane& selected = *m_selectedDiffs->GetPlane();

  Status status = MoravelNoiseEstimationShader::Gauss(device, m_gauss.Constants(), newest, previous, residues,
                                                      GaussGroupsX(m_width), GaussGroupsY(m_height));
  if (status == Status::Ok) {
    status = MoravelNoiseEstimationShader::MinDiffs(device, m_minDiffs.Constants(), newest, previous, residues,
                                                    selected, m_height);
  }
  if (status == Status::Ok) {
    status = MoravelNoiseEstimationShader::Deviation(device, m_deviation.Constants(), selected,
                                                     *m_results.Next().GetPlane());
  }
  m_results.Advance(status == Status::Ok);
  return status;
}

// Status and value belong to different measurements: the status is that of the newest plane, the
// value that of an earlier one. `value` is written only on Ok.
Status MoravelNoiseEstimationFilter::GetNoiseLevel(Device& device, float& value) {
  if (m_frameCount == 0) return Status::NothingToRead;
  if (!m_estimated) m_estimateStatus = Estimate(device);
  if (m_estimateStatus != Status::Ok) return m_estimateStatus;
  if (!m_read) {
    // A measurement that failed leaves the level of the one before.
    static_cast<void>(m_results.ReadOlder(m_rawLevel));
    m_read = true;
  }
  value = m_rawLevel;
  return Status::Ok;
}

// Unlike GetNoiseLevel, this hands out the measurement of the newest plane. The pointer refers to
// a buffer of m_results, so it must not be kept past ReleaseResources.
Status MoravelNoiseEstimationFilter::GetNoiseLevelPlane(Device& device, const Plane*& plane) {
  if (m_frameCount == 0) return Status::NothingToRead;
  if (!m_estimated) m_estimateStatus = Estimate(device);
  ZYL_TRY(m_estimateStatus);
  plane = m_results.Latest().GetPlane();
  return Status::Ok;
}

// `level` comes in as the caller's strength and is replaced only when adaptation is on and the
// measurement succeeded. NothingToRead is the one failure that is passed on.
Status MoravelNoiseEstimationFilter::GetSmoothedNoiseLevel(Device& device, float& level) {
  constexpr float kKept = 0.8181818f, kTaken = 0.18181819f;  // 9 / 11 and 2 / 11
  const bool adapts =
      HasMode(device, Capability::HolisticAdapt) && (device.GetCapManager().GetOptionWord() & kAdaptDenoiseOption);
  if (!Tweak(device, tweak::kNoiseEstimation, adapts)) return Status::Ok;

  float raw = 0;
  const Status status = GetNoiseLevel(device, raw);
  if (status == Status::NothingToRead) return status;
  // Without a measurement the caller's own strength stands.
  if (status != Status::Ok) return Status::Ok;
  // A moving average that starts at 0: with a steady strength of 1 it gives 0.18, 0.33, 0.45 and
  // after ten calls about 0.87. It moves on each call that gets this far, not once per plane, so a
  // second call for the same plane weighs that plane twice.
  m_smoothedLevel = m_smoothedLevel * kKept + StrengthOf(raw) * kTaken;
  level = m_smoothedLevel;
  return Status::Ok;
}

void MoravelNoiseEstimationFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_gauss.grid, m_gauss.sizes, m_minDiffs.grid, m_minDiffs.sizes, m_deviation.grid,
             m_deviation.sizes, m_frameCopies[0], m_frameCopies[1], m_gaussDiffs, m_selectedDiffs, m_results);
  // The raw and smoothed levels are left as they are, so after a change of size the average goes
  // on from its last value.
  m_frameCount = 0;
  m_allocated = false;
  m_estimated = false;
  m_read = false;
}

}  // namespace zyl
