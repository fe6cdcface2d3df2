/*
 * Assembles the pipeline of an H.264 session and answers the client's requests for headers, VUI
 * and output values. BuildPipeline works from one copy of the parameter subsets: it picks the
 * engine, opens the resource, and only then has the stages created, since they are made from that
 * resource. CreatePipelineNodes chooses the input conversion and the picture management from the
 * device's capabilities and the static subset.
 */
#include "encode/frontend/h264/h264_encoder.h"

#include <algorithm>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/backend/engine_resource.h"
#include "encode/frontend/h264/conversion.h"
#include "encode/frontend/h264/h264_task.h"
#include "encode/frontend/h264/picture_management.h"
#include "encode/frontend/h264/rate_control.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using encoder_channel::Result;
namespace parameter = h264_encode::parameter;

// The last four ids stand in the order in which StoreCodecOutput fills its values: picture kind,
// extras flag, extra A, extra B.
constexpr uint32_t kOutputIds[] = {parameter::kOutputTaskId, parameter::kOutputData,   parameter::kOutputLength,
                                   parameter::kOutputFirst,  parameter::kOutputLast,   parameter::kOutputKind,
                                   parameter::kOutputValueA, parameter::kOutputValueB, parameter::kOutputPicture,
                                   parameter::kOutputExtras, parameter::kOutputExtraA, parameter::kOutputExtraB};

}  // namespace

SarnH264Encoder::SarnH264Encoder() : SarnVideoCoreEncoder(kOutputIds) {}

SarnH264Encoder::~SarnH264Encoder() = default;

Status SarnH264Encoder::Initialize(Device& device, uint32_t instance) {
  ZYL_TRY(Open(device, instance, &EncodeCapabilities::h264));
  // Subsets dereferences the parameter set, so it runs only after Open has succeeded.
  const SarnH264StaticSubset s = Subsets().staticSubset;
  NotifySessionOpened(s.alignedWidth, s.alignedHeight);
  return Status::Ok;
}

Status SarnH264Encoder::CreateParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet) {
  return MakeParameterSet<SarnH264ParameterSet>(device, pSet, IsThirdInstance());
}

SarnH264ParameterSubsets SarnH264Encoder::Subsets() const {
  return CurrentSubsets<SarnH264ParameterSubsets>(*GetParameterSet());
}

Status SarnH264Encoder::CreatePipelineNodes(Device& device, const SarnH264ParameterSubsets& subsets) {
  const SarnConfig& config = *device.GetSarnConfig();
  const EncodeCapabilities& caps = config.GetCapabilities();
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const uint32_t format = s.inputPictureFormat;
  bool colour = false, efc = false;
  // With orva, format 0 goes in unconverted and any other takes the colour stage. With orva2, only
  // format 1 can take it, and only on the third instance or without the full parameter range; the
  // rest go through the EFC stage, as does everything on other devices.
  if (caps.orva) {
    colour = format != 0;
  } else if (caps.orva2) {
    colour = (IsThirdInstance() || !caps.fullParameterRange) && format == 1;
    efc = !colour;
  } else {
    efc = true;
  }
  // At most one stage converts the input.
  if (colour) {
    // The engine reads each field from every second row of the frame, so a converted picture holds both fields.
    const uint32_t rows = s.progressiveOnly ? s.alignedHeight : 2 * s.alignedHeight;
    // For fields, alignedHeight counts the rows of one field: 544 gives a converted picture of
    // 1088 rows.
    auto* pColour = Install(m_pConversion, Make<SarnH264ColorSpaceConversion>(GetResource(), s.alignedWidth, rows));
    if (!pColour || pColour->Initialize(device, subsets) != Status::Ok) return Status::OutOfMemory;
  } else if (efc) {
    auto* pFormat = Install(m_pConversion, Make<SarnOrva2H264Efc>(GetResource()));
    if (!pFormat || pFormat->Initialize(device, subsets) != Status::Ok) return Status::OutOfMemory;
  }
  // Field coding has its own picture management.
  std::unique_ptr<SarnH264PictureManagement> pMade;
  if (s.progressiveOnly) {
    pMade = Make<SarnH264PictureManagementProgressive>(GetResource());
  } else {
    pMade = Make<SarnH264PictureManagementInterlacing>(GetResource());
  }
  SarnH264PictureManagement* pPictures = Install(m_pPictureManagement, std::move(pMade));
  if (!pPictures) return Status::OutOfMemory;
  ZYL_TRY(pPictures->Initialize(device, subsets, IsThirdInstance()));
  ZYL_TRY(InstallStage<SarnH264RateControl>(m_pRateControl, device, subsets));
  return CreateScheduler<SarnH264TaskPool>();
}

Status SarnH264Encoder::BuildPipeline(Device& device) {
  const SarnConfig* pConfig = BeginPipeline(device);
  if (!pConfig) return Status::Fail;
  const SarnH264ParameterSubsets subsets = Subsets();
  constexpr uint32_t kBuildRecordId = 3;
  constexpr size_t kSequenceWords = 44;
  LogPipelineBuild(kBuildRecordId, std::as_bytes(std::span(&subsets.staticSubset, 1)).first(4 * kSequenceWords));
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const SarnEngine* pEngine = SelectSarnEngine(*pConfig, SarnCodec::H264);
  if (!pEngine) return Status::Fail;
  // Several output slots are opened only for an Orva2 engine; other generations get one, whatever
  // the client set.
  const uint32_t slots = pEngine->generation == SarnGeneration::Orva2 ? s.maxNumSliceOutputs : 1;
  ZYL_TRY(OpenResource(device, *pEngine, slots,
                       PerPictureBytes(s.alignedWidth, s.alignedHeight, pConfig->GetWorstCaseOutputCount())));
  // The stages are created while the arguments are evaluated, so StartPipeline receives their
  // status and is entered even when one failed.
  ZYL_TRY(StartPipeline(device, CreatePipelineNodes(device, subsets), GetParameterSet()->GetEngineOption()));
  // The engine's clocks follow the macroblocks a second.
  const uint64_t rate = uint64_t{(s.alignedWidth + 15) / 16} * ((s.alignedHeight + 15) / 16) *
                        std::max(subsets.rateControlLayerInit[0].frameRateNumerator, 1u) /
                        std::max(subsets.rateControlLayerInit[0].frameRateDenominator, 1u);
  (void)m_pRing->RequireThroughput(device, static_cast<uint32_t>(std::min<uint64_t>(rate, UINT32_MAX)));
  // For 1920 by 1088 at 30/1 the rate is 120 * 68 * 30 = 244800. A zero numerator or denominator
  // counts as 1, and a rate past 32 bits is clamped. The request's status is dropped, so the build
  // succeeds without it.
  return Status::Ok;
}

Result SarnH264Encoder::GetSPS(void* pBuffer, uint32_t* pSize) {
  return HandOutHeaderUnit<SarnH264ParameterSubsets>(GetParameterSet(), [&](const SarnH264ParameterSubsets& subsets) {
    // The writer needs no picture management object, only the subsets.
    return SarnH264PictureManagement::GenerateSPS(subsets, pBuffer, pSize, false);
  });
}

Result SarnH264Encoder::GetPPS(void* pBuffer, uint32_t* pSize) {
  return HandOutHeaderUnit<SarnH264ParameterSubsets>(GetParameterSet(), [&](const SarnH264ParameterSubsets& subsets) {
    return SarnH264PictureManagement::GeneratePPS(subsets, pBuffer, pSize, false);
  });
}

Result SarnH264Encoder::SetVui(uint32_t group, const void* pRecord) {
  using h264_encode::VuiGroup;
  return StoreVuiGroup(GetParameterSet(), group, static_cast<uint32_t>(VuiGroup::Timing), pRecord,
                       [group](SarnH264VuiGroups& groups, auto store) {
                         // VisitSharedVuiGroup returns false for a group it does not hold; what is
                         // left goes to timing, the one group H.264 adds to the shared ones.
                         if (!VisitSharedVuiGroup(groups, VuiGroup{group}, store)) store(groups.timing);
                       });
}

// Needs room for four values. Without extras both extra words are 0, so leftovers in the record do
// not reach the client.
void SarnH264Encoder::StoreCodecOutput(const SarnOutputRecord& record, std::span<SarnParameterValue> values) {
  using enum SarnValueType;
  values[0] = Value(UInt, record.pictureKind);
  values[1] = Value(Bool, record.extrasPresent != 0);
  values[2] = Value(UInt, record.extrasPresent ? record.extraA : 0);
  values[3] = Value(UInt, record.extrasPresent ? record.extraB : 0);
}

}  // namespace zyl
