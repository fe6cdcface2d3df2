/*
 * Makes the search candidates of a pyramid level with one compute pass, from the level's
 * parameters and, below the top, the results and parameters of the coarser level. Both predictions
 * take the same path: create the two constant blocks if they are missing, fill them if that is not
 * done yet, then dispatch enough groups to cover the level's blocks. A coarser level must have
 * been searched before the next one is predicted from it.
 */
#include "vp/filters/motion/motion_model_filter.h"

#include <array>

#include "runtime/check.h"
#include "shaders/block_search_records.h"
#include "vp/filters/passes/compute_passes.h"

namespace zyl {
namespace {

// Each thread predicts one block; a group is 16 blocks across and 4 down.
constexpr int32_t kModelGroupWidth = 16;
constexpr int32_t kModelGroupHeight = 4;

// Rounds up so that a partly filled group still runs: 60 x 34 blocks give 75 / 16 = 4 groups
// across and 37 / 4 = 9 down.
DispatchCall::Groups GroupsOf(const MotionLevelParams& level) {
  return {(level.blocksX + kModelGroupWidth - 1) / kModelGroupWidth,
          (level.blocksY + kModelGroupHeight - 1) / kModelGroupHeight};
}

}  // namespace

// No device is at hand here to free the blocks with, so the owner has to call ReleaseResources
// first.
OldivarMotionModelFilter::~OldivarMotionModelFilter() { ZYL_CHECK(!m_dispatch && !m_data); }

Status OldivarMotionModelFilter::AllocateResources(Device& device) {
  if (!m_dispatch) ZYL_TRY(m_dispatch.Create(device));
  // If this one fails, the first block stays, and the next call creates only what is missing.
  if (!m_data) ZYL_TRY(m_data.Create(device));
  return Status::Ok;
}

void OldivarMotionModelFilter::ReleaseResources(Device& device) {
  m_dispatch.ReleaseResources(device);
  m_data.ReleaseResources(device);
}

Status OldivarMotionModelFilter::SetupOCLAibInfo(Device& device, const MotionLevelParams& level) {
  // ReleaseResources leaves the flag set, so the blocks themselves are asked for their content
  // too.
  if (m_constantsReady && m_dispatch.HasContent() && m_data.HasContent()) return Status::Ok;
  // The block states a group for each block, though a group covers 16 x 4 of them: the dispatch runs fewer.
  ZYL_TRY(FillBlockGridConstantBuffer(device, m_dispatch, kModelGroupWidth * static_cast<int32_t>(level.blocksX),
                                      kModelGroupHeight * static_cast<int32_t>(level.blocksY), GridHeader::kDimensions,
                                      kModelGroupWidth, kModelGroupHeight));
  // The data block holds nothing but zeros.
  ZYL_TRY(m_data.Write(device, std::array<uint32_t, 4>{}));
  // Set only after both writes succeed, so a failed write is repeated at the next prediction.
  m_constantsReady = true;
  return Status::Ok;
}

Status OldivarMotionModelFilter::PredictTopLevel(Device& device, Surface& candidates, Surface& parameters,
                                                 const MotionLevelParams& level) {
  ZYL_TRY(AllocateResources(device));
  ZYL_TRY(SetupOCLAibInfo(device, level));
  return RunComputePass(device, ShaderId::MotionCandidatesTopLevel,
                        {.gridConstants = m_dispatch.GetPlane(),
                         .constants = m_data.GetPlane(),
                         .buffers = {*candidates.GetPlane(), *parameters.GetPlane()},
                         .groups = GroupsOf(level)});
}

Status OldivarMotionModelFilter::PredictLevel(Device& device, Surface& candidates, Surface& coarserResults,
                                              Surface& parameters, Surface& coarserParameters,
                                              const MotionLevelParams& level) {
  ZYL_TRY(AllocateResources(device));
  ZYL_TRY(SetupOCLAibInfo(device, level));
  return RunComputePass(device, ShaderId::MotionCandidates,
                        {.gridConstants = m_dispatch.GetPlane(),
                         .constants = m_data.GetPlane(),
                         .buffers = {*candidates.GetPlane(), *coarserResults.GetPlane(), *parameters.GetPlane(),
                                     *coarserParameters.GetPlane()},
                         .groups = GroupsOf(level)});
}

}  // namespace zyl
