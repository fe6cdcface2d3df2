/*
 * Decides how a picture is coded, puts the resulting headers into its task and owns the encode
 * context buffer that the packages refer to. Both PushTask forms go through DecideAndPush: the
 * state decides, AddPackages writes the decision into the task, the state commits and the task
 * moves on. A failure in any of these steps restores the state from a copy. Initialize has to run
 * first, because it creates the buffer and generates the SPS and PPS that later pictures reuse.
 * Release has to drop the buffer before destruction. The progressive form sends header units as
 * packages, the interlaced form as prefix bytes.
 */
#include "encode/frontend/h264/picture_management.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "encode/frontend/context_buffer.h"
#include "encode/frontend/h264/h264_task.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// Header package kinds.
constexpr uint32_t kAudUnit = 0, kSpsUnit = 1, kPpsUnit = 2, kPrefixUnit = 3;

// Works in 64 bits so that pitch times height cannot wrap before the plan sees it. `step` must not
// be 0; a step of 1 returns the value unchanged, and 510 with step 4 gives 512.
constexpr uint64_t RoundUpWide(uint64_t value, uint64_t step) { return (value + step - 1) / step * step; }

// The words that hold a unit of `length` bytes.
std::span<const uint32_t> UnitWords(const uint32_t* pWords, uint32_t length) { return {pWords, (length + 3) / 4}; }

// The bytes before the first picture that the engine's pre-encode analysis uses.
uint64_t AnalysisBytes(uint32_t width, uint32_t height, bool roundUp) {
  const uint64_t step = roundUp ? 4 : 1;
  // One operand is widened before the multiplication, so the block count is a 64-bit product.
  // 1920x1088 gives 120 * 68 = 8160 blocks, already a multiple of 4.
  const uint64_t macroblocks = RoundUpWide(uint64_t{(width + 15) / 16} * ((height + 15) / 16), step);
  // The same count for the picture at a quarter of each dimension: 480x272 gives 30 * 17 = 510
  // blocks, or 512 when rounding.
  const uint64_t quarters = RoundUpWide(uint64_t{(width / 4 + 15) / 16} * ((height / 4 + 15) / 16), step);
  // With the numbers above, 4 * (8160 + 4 * 512) = 40832 bytes when rounding and 40800 when not,
  // before the region alignment is applied.
  return RoundUpWide(4 * (macroblocks + 4 * quarters), kContextRegionAlignment);
}

}  // namespace

SarnH264PictureManagement::SarnH264PictureManagement(const char* name, SarnResource* pResource)
    : SarnPipelineStage(name), m_pResource(pResource) {
  ZYL_CHECK(pResource, "invalid pointer.");
}

SarnH264PictureManagement::~SarnH264PictureManagement() {
  // The derived Release is what empties the pointer, so it has to run before the object goes away.
  ZYL_CHECK(!m_pContextBuffer, "Encode context buffer is not released.");
}

Status SarnH264PictureManagement::CreateContextBuffer(Device& device, const SarnH264ParameterSubsets& subsets,
                                                      uint32_t slots, bool thirdInstance, bool roundAnalysis) {
  const SarnH264StaticSubset& s = subsets.staticSubset;
  const SarnConfig& config = *device.GetSarnConfig();
  const uint64_t luma = RoundUpWide(uint64_t{s.referencePictureLumaPitch} * s.alignedHeight, kContextRegionAlignment);
  // The analysis area needs both the requested mode and the capability; otherwise its size is 0.
  // The second set is wider: a nonzero preencodeMode asks for it even without the analysis area.
  const bool analysis = s.twoPassSearchCenterMapMode != 0 && config.GetCapabilities().preEncode;
  const bool perPicture = config.GetCapabilities().perPictureRegions && thirdInstance;
  ContextBufferPlan plan;
  ZYL_TRY(
      PlanContextBuffer({.configFlag = config.GetCapabilities().orva,
                         .lumaPitch = s.referencePictureLumaPitch,
                         .chromaPitch = s.referencePictureChromaPitch,
                         .slots = slots,
                         .lumaBytes = luma,
                         .chromaBytes = RoundUpWide(luma / 2, kContextRegionAlignment),
                         .analysisBytes = analysis ? AnalysisBytes(s.alignedWidth, s.alignedHeight, roundAnalysis) : 0,
                         .secondSet = s.preencodeMode != 0 || analysis,
                         .perPictureBytes = perPicture ? m_pResource->GetPerPictureBytes() : 0},
                        plan));
  m_layout = plan.layout;
  m_contextBufferSize = plan.size;
  Surface* pBuffer = nullptr;
  ZYL_TRY(m_pResource->CreateBuffer(device, m_contextBufferSize, pBuffer));
  // The deleter carries the device's address, so the buffer has to be released while that device
  // still exists.
  m_pContextBuffer = SurfacePtr(pBuffer, {&device});
  return Status::Ok;
}

void SarnH264PictureManagement::DestroyContextBuffer() { m_pContextBuffer.reset(); }

Status SarnH264PictureManagement::TakePacker(SarnCommandPacker*& pPacker, SarnH264CommandPacker*& pH264) {
  pPacker = m_scratch.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  pH264 = pPacker->GetH264Interface();
  return pH264 ? Status::Ok : Status::Fail;
}

template <typename Decision, typename State, typename AddPackages>
Status SarnH264PictureManagement::DecideAndPush(Device& device, SarnTaskPtr& pTask, State& state,
                                                AddPackages addPackages) {
  auto& task = static_cast<SarnH264Task&>(*pTask);
  const uint32_t subsets = task.GetPresentSubsets();
  const SarnH264PictureControl* pControl = subsets & subset_bit::kPictureControl ? &task.GetPictureControl() : nullptr;
  // Tested before the state is touched, so a stage without a successor rejects the task with no
  // decision made.
  if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
  if (task.GetEncodeMode() != SarnEncodeMode::Picture) return PushNext(device, pTask, __LINE__);

  // A picture that does not go on leaves no trace in the decisions.
  const State saved = state;
  Decision decision;
  const SarnH264EncodeParam* pParameters = subsets & subset_bit::kEncodeParam ? &task.GetEncodeParam() : nullptr;
  Status status = state.Decide(pControl, pParameters, decision);
  if (status == Status::Ok) status = addPackages(task, decision);
  if (status == Status::Ok) {
    // The commit comes before the push, so a failing later stage also has its commit undone by the
    // restore below.
    state.Commit(decision);
    status = PushNext(device, pTask, __LINE__);
  }
  // Covers a Decide that failed halfway as well as failed packages. The picture record already
  // written into the task is not taken back.
  if (status != Status::Ok) state = saved;
  return status;
}

SarnH264PictureManagementProgressive::SarnH264PictureManagementProgressive(SarnResource* pResource)
    : SarnH264PictureManagement("SarnH264PictureManagementProgressive", pResource) {}

Status SarnH264PictureManagementProgressive::Initialize(Device& device, const SarnH264ParameterSubsets& subsets,
                                                        bool thirdInstance) {
  if (!ZYL_CHECK(device.GetSarnConfig(), "Invalid SARN config object.")) return Status::Fail;
  ZYL_CHECK(subsets.staticSubset.progressiveOnly, "Interlaced mode is not support with current picture management.");
  // Setup has to come first, since it determines the DPB size. The extra slot holds the picture
  // being coded: a DPB of 4 needs 5 slots.
  ZYL_TRY(m_state.Setup(subsets));
  ZYL_TRY(CreateContextBuffer(device, subsets, m_state.GetDpbSize() + 1, thirdInstance, true));

  // The length goes in as the capacity and comes back as the unit's size, so it is set again
  // before each generation. Word form is chosen here because PackHeaderUnit takes words.
  m_sps.length = m_pps.length = kStoreBytes;
  (void)GenerateSPS(subsets, m_sps.words.data(), &m_sps.length, true);
  (void)GeneratePPS(subsets, m_pps.words.data(), &m_pps.length, true);
  return Status::Ok;
}

void SarnH264PictureManagementProgressive::Release(Device&) {
  // A repeated call finds no buffer and goes straight to Disconnect.
  if (m_pContextBuffer) {
    DestroyContextBuffer();
    m_state = {};
  }
  Disconnect();
}

Status SarnH264PictureManagementProgressive::PushTask(Device& device, SarnTaskPtr& pTask) {
  // DecideAndPush dereferences the task at once, so null has to stop here.
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  return DecideAndPush<SarnH264PictureDecision>(
      device, pTask, m_state, [this](SarnTask& task, const auto& decision) { return AddPackages(task, decision); });
}

// Packs in bitstream order: the access unit delimiter opens the picture, the SPS precedes the PPS
// that refers to it, and the prefix unit stands directly before the slice.
Status SarnH264PictureManagementProgressive::AddPackages(SarnTask& task, const SarnH264PictureDecision& decision) {
  static_cast<SarnH264Task&>(task).SetPictureRecord(decision.record);
  SarnCommandPacker* pPacker = nullptr;
  SarnH264CommandPacker* pH264 = nullptr;
  ZYL_TRY(TakePacker(pPacker, pH264));

  std::array<uint32_t, 4> unit{};
  if (decision.aud) {
    uint32_t size = sizeof unit;
    GenerateAUD(decision.record.sliceKind, unit.data(), size);
    // The words are rounded up but the exact byte size travels with them: a 6-byte unit is passed
    // as 2 words and size 6.
    ZYL_TRY(pH264->PackHeaderUnit(kAudUnit, UnitWords(unit.data(), size), size));
  }
  if (decision.parameterSets) {
    ZYL_TRY(pH264->PackHeaderUnit(kSpsUnit, UnitWords(m_sps.words.data(), m_sps.length), m_sps.length));
    ZYL_TRY(pH264->PackHeaderUnit(kPpsUnit, UnitWords(m_pps.words.data(), m_pps.length), m_pps.length));
  }
  if (decision.prefix) {
    uint32_t size = sizeof unit;
    GeneratePrefixNalu(decision.idrPicture, decision.referencePicture, decision.temporalId, unit.data(), size);
    ZYL_TRY(pH264->PackHeaderUnit(kPrefixUnit, UnitWords(unit.data(), size), size));
  }
  SarnH264SliceHeaderTemplate header;
  GenerateSliceHeader(&decision.sliceHeader, &header);
  ZYL_TRY(pH264->PackSliceHeaderTemplate(header));
  const SarnH264IntraRefresh& refresh = decision.intraRefresh;
  // Packed for a picture without refresh too, with mode 0.
  ZYL_TRY(pH264->PackPictureManagementValues({refresh.mode, refresh.start, refresh.count}));
  ZYL_TRY(pH264->PackEncodeContextBuffer(m_pContextBuffer.get(), m_contextBufferSize, m_layout));
  // The packer joins the task last, so an error above leaves the task without a partial package.
  return task.AddIBPackage(pPacker);
}

SarnH264PictureManagementInterlacing::SarnH264PictureManagementInterlacing(SarnResource* pResource)
    : SarnH264PictureManagement("SarnH264PictureManagementInterlacing", pResource) {}

Status SarnH264PictureManagementInterlacing::Initialize(Device& device, const SarnH264ParameterSubsets& subsets,
                                                        bool thirdInstance) {
  if (!ZYL_CHECK(device.GetSarnConfig(), "Invalid SARN config object.")) return Status::Fail;
  const SarnH264StaticSubset& s = subsets.staticSubset;
  ZYL_CHECK(!s.progressiveOnly, "Progressive only mode is not support with current picture management.");
  // The four field slots hold two frames.
  ZYL_CHECK(2 * s.maxNumReferenceFrames >= kH264FieldSlots,
            "DPB size exceeds the requested maximum number of reference frames.");
  // The slot count is fixed, so unlike in the progressive form the buffer does not depend on the
  // state's Setup and can come before it.
  ZYL_TRY(CreateContextBuffer(device, subsets, kH264FieldSlots, thirdInstance, false));
  m_state.Setup(subsets);
  // Byte form this time, because AddPackages hands these stores to AddPrefixNalu as they are.
  m_sps.length = m_pps.length = kStoreBytes;
  (void)GenerateSPS(subsets, m_sps.words.data(), &m_sps.length, false);
  (void)GeneratePPS(subsets, m_pps.words.data(), &m_pps.length, false);
  return Status::Ok;
}

void SarnH264PictureManagementInterlacing::Release(Device&) {
  DestroyContextBuffer();
  Disconnect();
}

Status SarnH264PictureManagementInterlacing::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  return DecideAndPush<SarnH264FieldDecision>(
      device, pTask, m_state, [this](SarnTask& task, const auto& decision) { return AddPackages(task, decision); });
}

Status SarnH264PictureManagementInterlacing::AddPackages(SarnTask& task, const SarnH264FieldDecision& decision) {
  static_cast<SarnH264Task&>(task).SetPictureRecord(decision.record);
  SarnCommandPacker* pPacker = nullptr;
  SarnH264CommandPacker* pH264 = nullptr;
  ZYL_TRY(TakePacker(pPacker, pH264));
  SarnH264SliceHeaderTemplate header;
  GenerateSliceHeader(&decision.sliceHeader, &header);
  ZYL_TRY(pH264->PackSliceHeaderTemplate(header));
  ZYL_TRY(pH264->PackEncodeContextBuffer(m_pContextBuffer.get(), m_contextBufferSize, m_layout));
  // The package is added before the prefix units, so a failure further down returns an error with
  // the package already in the task.
  ZYL_TRY(task.AddIBPackage(pPacker));

  // The engine does not write these units on this path: they go in front of the field as bytes.
  if (decision.aud) {
    std::array<uint32_t, 4> unit{};
    uint32_t size = sizeof unit;
    GenerateAUD(decision.record.sliceKind, unit.data(), size);
    std::array<uint8_t, 16> bytes{};
    // Unpacks the word form by shifting, so the result does not depend on the host's byte order.
    // Byte 5 comes from unit[1] shifted right by 16, and a word 0x11223344 yields 11, 22, 33, 44.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(unit[i / 4] >> (24 - 8 * (i % 4)));
    ZYL_TRY(task.AddPrefixNalu(bytes.data(), size));
  }
  if (decision.parameterSets) {
    // The stores were generated as bytes, so they are read in place without the unpacking that the
    // delimiter needs.
    const auto* pSps = reinterpret_cast<const uint8_t*>(m_sps.words.data());
    const auto* pPps = reinterpret_cast<const uint8_t*>(m_pps.words.data());
    ZYL_TRY(task.AddPrefixNalu(pSps, m_sps.length));
    ZYL_TRY(task.AddPrefixNalu(pPps, m_pps.length));
  }
  return Status::Ok;
}

}  // namespace zyl
