/*
 * Runs one HEVC encode session on top of the shared video-core encoder. After the session is
 * opened, the pipeline is built from a snapshot of the parameter set: an optional input
 * conversion, picture management, rate control and the scheduler, on the engine resource opened
 * just before them. VPS, SPS and PPS are generated on request from the current parameters, while
 * VUI and SEI records are written into the parameter set. Output records are turned into the HEVC
 * output words at the end.
 */
#include "encode/frontend/hevc/hevc_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/backend/engine_resource.h"
#include "encode/frontend/hevc/conversion.h"
#include "encode/frontend/hevc/hevc_task.h"
#include "encode/frontend/hevc/picture_management.h"
#include "encode/frontend/hevc/rate_control.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using encoder_channel::Result;
namespace parameter = hevc_encode::parameter;

constexpr uint32_t kOutputIds[] = {parameter::kOutputTaskId, parameter::kOutputData,   parameter::kOutputLength,
                                   parameter::kOutputFirst,  parameter::kOutputLast,   parameter::kOutputKind,
                                   parameter::kOutputValueA, parameter::kOutputValueB, parameter::kOutputPicture,
                                   parameter::kOutputNalKind};
// outputColorBitDepth holds a selector and not a number of bits: 1 selects ten-bit output.
constexpr uint32_t kMain10Selector = 1;

}  // namespace

SarnHevcEncoder::SarnHevcEncoder() : SarnVideoCoreEncoder(kOutputIds) {}

SarnHevcEncoder::~SarnHevcEncoder() = default;

Status SarnHevcEncoder::Initialize(Device& device, uint32_t instance) {
  // Open has to succeed first, because the sizes announced below come from the parameter set,
  // which Subsets dereferences.
  ZYL_TRY(Open(device, instance, &EncodeCapabilities::hevc));
  const SarnHevcStaticSubset s = Subsets().staticSubset;
  NotifySessionOpened(s.alignedWidth, s.alignedHeight);
  return Status::Ok;
}

Status SarnHevcEncoder::CreateParameterSet(Device& device, std::unique_ptr<SarnCodecParameterSet>& pSet) {
  return MakeParameterSet<SarnHevcParameterSet>(device, pSet);
}

SarnHevcParameterSubsets SarnHevcEncoder::Subsets() const {
  return CurrentSubsets<SarnHevcParameterSubsets>(*GetParameterSet());
}

uint32_t HevcThroughput(uint32_t width, uint32_t height, uint32_t numerator, uint32_t denominator) {
  // A zero in either word replaces both, so 25/0 counts as 30/1. At 1920x1080 that gives 30 * 17
  // blocks and 510 * 30 * 16 = 244800 units.
  if (numerator == 0 || denominator == 0) numerator = 30, denominator = 1;
  // The product needs 64 bits at 8K.
  const uint64_t units = uint64_t{(width + 63) / 64} * ((height + 63) / 64) * numerator * 16 / denominator;
  // Clamped, since a plain cast would wrap a huge rate to a small figure.
  return static_cast<uint32_t>(std::min<uint64_t>(units, UINT32_MAX));
}

void SarnHevcEncoder::RequireThroughput(Device& device) {
  SarnHevcParameterSet* pSet = GetParameterSet();
  // Without a parameter set or a ring there is nothing to announce. A failed announcement is
  // dropped as well, so neither stops the session.
  if (!pSet || !m_pRing) return;
  const uint32_t units = HevcThroughput(pSet->GetPictureWidth(), pSet->GetPictureHeight(),
                                        pSet->GetFrameRateNumerator(), pSet->GetFrameRateDenominator());
  (void)m_pRing->RequireThroughput(device, units);
}

Status SarnHevcEncoder::CreatePipelineNodes(Device& device, const SarnHevcParameterSubsets& subsets) {
  const EncodeCapabilities& caps = device.GetSarnConfig()->GetCapabilities();
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  // The subset names the input by its packing: 4 is the client's format 1.
  const bool packed = s.inputPictureFormat != 0;
  bool colour = false, efc = false;
  if (caps.orva) {
    colour = packed;
  } else if (caps.orva2) {
    // With orva2, colour conversion is chosen only for format 4, and then only on a third instance
    // or where the full parameter range is lacking; every other combination takes the EFC stage.
    colour = (IsThirdInstance() || !caps.fullParameterRange) && s.inputPictureFormat == 4;
    efc = !colour;
  } else {
    efc = caps.orva3;  // the decode engine's path converts nothing
  }
  // At most one stage converts the input.
  if (colour) {
    auto* pColour =
        Install(m_pConversion, Make<SarnHevcColorSpaceConversion>(GetResource(), s.alignedWidth, s.alignedHeight));
    if (!pColour) return Status::OutOfMemory;
    ZYL_TRY(pColour->Initialize(device, subsets));
  } else if (efc) {
    ZYL_TRY(InstallStage<SarnOrva2HevcEfc>(m_pConversion, device, subsets));
  }
  ZYL_TRY(InstallStage<SarnHevcPictureManagement>(m_pPictureManagement, device, subsets));
  ZYL_TRY(InstallStage<SarnHevcRateControl>(m_pRateControl, device, subsets));
  return CreateScheduler<SarnHevcTaskPool>();
}

Status SarnHevcEncoder::BuildPipeline(Device& device) {
  const SarnConfig* pConfig = BeginPipeline(device);
  if (!pConfig) return Status::Fail;
  const SarnHevcParameterSubsets subsets = Subsets();
  constexpr uint32_t kBuildRecordId = 4;
  constexpr size_t kSequenceWords = 45;
  // Only the first 45 words, 180 bytes, of the static subset are logged, so the subset must not
  // shrink below that.
  LogPipelineBuild(kBuildRecordId, std::as_bytes(std::span(&subsets.staticSubset, 1)).first(4 * kSequenceWords));
  const SarnHevcStaticSubset& s = subsets.staticSubset;
  const SarnEngine* pEngine = SelectSarnEngine(*pConfig, SarnCodec::Hevc);
  if (!pEngine) return Status::Fail;
  const uint32_t slots = pEngine->slotsFromParameters ? s.maxNumSliceOutputs : 1;
  // The resource must be open before CreatePipelineNodes, which hands GetResource() to the colour
  // conversion.
  ZYL_TRY(OpenResource(device, *pEngine, slots,
                       PerPictureBytes(s.alignedWidth, s.alignedHeight, pConfig->GetWorstCaseOutputCount(),
                                       s.outputColorBitDepth == kMain10Selector)));
  // The stages are created while the arguments are evaluated, so a failure among them reaches
  // StartPipeline as a status instead of returning here.
  return StartPipeline(device, CreatePipelineNodes(device, subsets), GetParameterSet()->GetEngineOption());
}

// The unit is generated anew at each call and does not come from the copy that the pipeline
// stored. The last argument is fixed to false here, where the pipeline passes whether it runs on a
// video core.
Result SarnHevcEncoder::GetVPS(void* pBuffer, uint32_t* pSize) {
  return HandOutHeaderUnit<SarnHevcParameterSubsets>(GetParameterSet(), [&](const SarnHevcParameterSubsets& subsets) {
    return SarnHevcPictureManagement::GenerateVPS(subsets, pBuffer, pSize, false);
  });
}

Result SarnHevcEncoder::GetSPS(void* pBuffer, uint32_t* pSize) {
  return HandOutHeaderUnit<SarnHevcParameterSubsets>(GetParameterSet(), [&](const SarnHevcParameterSubsets& subsets) {
    return SarnHevcPictureManagement::GenerateSPS(subsets, pBuffer, pSize, false);
  });
}

// Unlike the other two units, the PPS also depends on the rate control's session data and on the
// engine's capabilities, hence the device.
Result SarnHevcEncoder::GetPPS(Device& device, void* pBuffer, uint32_t* pSize) {
  return HandOutHeaderUnit<SarnHevcParameterSubsets>(GetParameterSet(), [&](const SarnHevcParameterSubsets& subsets) {
    const SarnConfig* pConfig = device.GetSarnConfig();
    if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
    const bool thirdGeneration = pConfig->GetCapabilities().orva3;
    return SarnHevcPictureManagement::GeneratePPS(subsets, subsets.rateControlSessionInit, thirdGeneration, pBuffer,
                                                  pSize, false);
  });
}

Result SarnHevcEncoder::SetVui(uint32_t group, const void* pRecord) {
  using hevc_encode::VuiGroup;
  // Timing is handed over as the highest group number; the last branch below stores timing
  // untested and relies on no larger number reaching it.
  return StoreVuiGroup(GetParameterSet(), group, static_cast<uint32_t>(VuiGroup::Timing), pRecord,
                       [group](SarnHevcVuiGroups& groups, auto store) {
                         if (VisitSharedVuiGroup(groups, VuiGroup{group}, store)) return;
                         if (VuiGroup{group} == VuiGroup::DisplayWindow) {
                           store(groups.displayWindow);
                         } else {
                           store(groups.timing);
                         }
                       });
}

Result SarnHevcEncoder::SetSei(uint32_t kind, const void* pRecord, uint32_t repeat) {
  using hevc_encode::SeiKind;
  if (kind > static_cast<uint32_t>(SeiKind::ContentLightLevel) || repeat > 1) return Result::InvalidArgument;
  if (!ZYL_CHECK(GetParameterSet(), "Invalid pointer.")) return Result::Failed;
  // A null record is accepted and leaves the stored block and its mode as they were.
  if (!pRecord) return Result::Ok;
  // Mode 1 goes with the next picture, mode 2 with every IDR picture.
  const uint32_t mode = repeat == 0 ? 1 : 2;
  SarnHevcSeiParam& sei = GetParameterSet()->GetSeiParam();
  if (SeiKind{kind} == SeiKind::MasteringDisplayColourVolume) {
    // The size of the stored block decides how much is read, so the client's record has to be at
    // least that long.
    std::memcpy(sei.firstBlock.data(), pRecord, sei.firstBlock.size());
    sei.firstBlockMode = mode;
  } else {
    std::memcpy(sei.secondBlock.data(), pRecord, sei.secondBlock.size());
    sei.secondBlockMode = mode;
  }
  return Result::Ok;
}

void SarnHevcEncoder::StoreCodecOutput(const SarnOutputRecord& record, std::span<SarnParameterValue> values) {
  using enum SarnValueType;
  constexpr uint32_t kIntraWord = 1, kInterWord = 2;
  values[0] = Value(UInt, record.pictureKind == 0 ? kIntraWord : kInterWord);
  // Kinds shift up by one, so 0 to 5 become 1 to 6; a larger kind is reported as 2, the word for
  // CRA.
  values[1] = Value(UInt, record.nalKind <= static_cast<uint32_t>(NalKind::BaseLayer) ? record.nalKind + 1 : 2);
}

}  // namespace zyl
