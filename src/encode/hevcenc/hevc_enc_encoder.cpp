/*
 * Runs one HEVC encode session from creation to release. Create gives the encoder its session
 * buffer, command ring and parameter set; the pipeline exists only while the state is not 0, and
 * SetState builds it and takes it down. Encode pushes a task in at the parameter set, from where
 * the links lead through picture management and rate control to the scheduler. GetNextOutput
 * drains the oldest task in flight and publishes each piece in the output slots, which
 * GetParameter reads. Release has to run before destruction, since the pipeline and the ring need
 * the device to be let go.
 */
#include "encode/hevcenc/hevc_enc_encoder.h"

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "encode/framework/codec_parameter_set.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

namespace p = zorn_hevc::parameter;
namespace package = hevc_enc_package;
using Result = HevcEncEncoder::Result;

constexpr uint32_t kSessionBufferWidth = 256, kSessionBufferHeight = 512;
// The first height that no longer counts as small: 480 is small, 481 is not.
constexpr uint32_t kSmallPictureHeight = 481;
constexpr uint32_t kQualityPreset = 0, kBalancedPreset = 5, kSpeedPreset = 10;

bool IsOutputId(uint32_t id) { return id >= kHevcEncFirstOutputId && id <= kHevcEncLastOutputId; }

// The slot of an output value: ids 96 to 104, then 109.
size_t OutputSlot(uint32_t id) { return id == p::kOutputKeyPicture ? 9 : id - kHevcEncFirstOutputId; }

// The overload decides the type recorded with the value, so a flag has to arrive here as a bool
// and not as 0 or 1.
SarnParameterValue Value(bool value) { return SarnVariant::Of(value).GetRecord(); }
SarnParameterValue Value(uint32_t value) { return SarnVariant::Of(value).GetRecord(); }

}  // namespace

// Null on any failure. Usages 0 to 3 are accepted, and the low-latency one makes the ring choose
// the alternate engine.
std::unique_ptr<HevcEncEncoder> HevcEncEncoder::Create(Device& device, uint32_t usage) {
  const HevcEncConfig* pConfig = device.GetHevcEncConfig();
  if (!pConfig) {
    ReportAssertion({"HevcEncEncoder::Initialize", __FILE__, __LINE__}, "Invalid pointer.");
    return nullptr;
  }
  if (!pConfig->enabled || usage > 3) return nullptr;
  std::unique_ptr<HevcEncEncoder> pEncoder(new (std::nothrow) HevcEncEncoder(usage == zorn_hevc::kLowLatencyUsage));
  if (!pEncoder) return nullptr;

  const SurfaceControlData control{.pool = MemoryPool::Visible,
                                   .flags = surface_flag::kUsePool | surface_flag::kDecodeAccess,
                                   .tiling = 0,
                                   .hostValue = kSessionBufferWidth,
                                   .usage = SurfaceUsage::Default};
  Surface* pBuffer = nullptr;
  if (device.GetSurfaceSrv().CreateSurface(device, pBuffer, kSessionBufferWidth, kSessionBufferHeight,
                                           SurfaceFormatId::X8, control, {}) != Status::Ok) {
    return nullptr;
  }
  // Owned from here on together with its device, so the later early returns free the surface along
  // with the encoder.
  pEncoder->m_pSessionBuffer = SurfacePtr(pBuffer, {&device});
  if (pEncoder->m_ring.Initialize(device) != Status::Ok) {
    pEncoder->m_ring.Release(device);
    return nullptr;
  }
  // From here the ring is open, and the destructor has no device to close it with, so a failure
  // has to release it by hand.
  pEncoder->m_pParameterSet = Make<HevcEncParameterSet>();
  if (!pEncoder->m_pParameterSet || pEncoder->m_pParameterSet->Initialize(device) != Status::Ok) {
    pEncoder->m_pParameterSet.reset();
    pEncoder->m_ring.Release(device);
    return nullptr;
  }
  // Gives each slot its type before any picture is coded. The order is the one that OutputSlot
  // computes and Publish fills, so the three must change together.
  pEncoder->m_outputs = {SarnVariant(SarnValueType::UInt), SarnVariant(SarnValueType::Pointer),
                         SarnVariant(SarnValueType::UInt), SarnVariant(SarnValueType::Bool),
                         SarnVariant(SarnValueType::Bool), SarnVariant(SarnValueType::UInt),
                         SarnVariant(SarnValueType::Int),  SarnVariant(SarnValueType::UInt),
                         SarnVariant(SarnValueType::UInt), SarnVariant(SarnValueType::UInt)};
  return pEncoder;
}

// The scheduler is let go only with a device at hand, so one that is still here means that neither
// Release nor a return to state 0 came first.
HevcEncEncoder::~HevcEncEncoder() { ZYL_CHECK(!m_pScheduler, "Memory leak"); }

// State 0 has no pipeline and any other state has one. Moving between two nonzero states only
// records the new one: Encode then refuses unless it is 1, while GetNextOutput still hands out
// what is in flight. A failed build leaves the state at 0, so a start can be tried again.
Result HevcEncEncoder::SetState(Device& device, uint32_t state) {
  if (state == m_state) return Result::Ok;
  if (m_state == 0) {
    // Without a pipeline only a start makes sense.
    if (state != 1) return Result::NotAllowed;
    if (BuildPipeline(device) != Status::Ok) return Result::Failed;
  } else if (state == 0) {
    DestroyPipeline(device);
    m_outputValid = false;
  }
  m_state = state;
  return Result::Ok;
}

Result HevcEncEncoder::GetParameter(uint32_t id, SarnParameterValue* pValue) {
  if (!pValue) return Result::Refused;
  // Before the first piece, and after a return to state 0, these slots hold nothing that belongs
  // to a current picture.
  if (IsOutputId(id) && !m_outputValid) return kNothing;
  if (IsOutputId(id) || id == p::kOutputKeyPicture) {
    *pValue = m_outputs[OutputSlot(id)].GetRecord();
    return Result::Ok;
  }
  return m_pParameterSet->GetSARNParameter({id}, pValue);
}

Result HevcEncEncoder::SetParameter(uint32_t id, const SarnParameterValue* pValue) {
  // Output values are written by Publish alone; the range queries below turn these ids away too.
  if (IsOutputId(id)) return Result::NotAllowed;
  return m_pParameterSet->SetSARNParameter({id}, pValue);
}

Result HevcEncEncoder::GetParameterRangeMinMax(uint32_t id, bool asBuilt, SarnParameterValue& maximum,
                                               SarnParameterValue& minimum) {
  if (IsOutputId(id)) return Result::NotAllowed;
  return m_pParameterSet->GetParameterRangeMinMax({id}, asBuilt, maximum, minimum);
}

Result HevcEncEncoder::GetParameterRangeValues(uint32_t id, bool asBuilt, uint32_t& count,
                                               SarnParameterValue* pValues) {
  if (IsOutputId(id)) return Result::NotAllowed;
  return m_pParameterSet->GetParameterRangeValues({id}, asBuilt, count, pValues);
}

// Only allowed in state 0, because BuildPipeline reads the parameters once, when it sets up the
// stages. Presets 0 and 5 share one table, 10 has its own, and any other number is refused.
Result HevcEncEncoder::ApplySpeedQualityPreset(uint32_t preset) {
  if (m_state != 0) return Result::NotAllowed;
  if (preset == kQualityPreset || preset == kBalancedPreset) return ApplyQualityPreset();
  if (preset == kSpeedPreset) return ApplySpeedPreset();
  return Result::Refused;
}

namespace {

struct PresetValue {
  uint32_t id;
  bool isBool;
  uint32_t value;
};

// Applies the entries in order and stops at the first one that the set does not accept; the
// entries before it stay applied.
Result ApplyPreset(HevcEncParameterSet& set, std::initializer_list<PresetValue> values) {
  for (const PresetValue& entry : values) {
    const SarnParameterValue value = entry.isBool ? Value(entry.value != 0) : Value(entry.value);
    const Result result = set.SetSARNParameter({entry.id}, &value);
    if (result != Result::Ok) return result;
  }
  return Result::Ok;
}

}  // namespace

// Reads the height as it is set now, so the height has to be set before the preset for the right
// column to be chosen. A height of 480 gives id 71 the value 8 and id 75 the value 16; a height of
// 1080 gives them 4 and 32.
Result HevcEncEncoder::ApplyQualityPreset() {
  SarnParameterValue height{};
  const Result read = m_pParameterSet->GetSARNParameter({p::kHeight}, &height);
  if (read != Result::Ok) return read;
  const bool small = static_cast<uint32_t>(height.value) < kSmallPictureHeight;
  const uint32_t s = small ? 1 : 0;
  const Result result = ApplyPreset(*m_pParameterSet, {{64, false, 2},
                                                       {65, true, 0},
                                                       {66, true, 1},
                                                       {67, true, 1},
                                                       {68, true, 1},
                                                       {69, true, 1},
                                                       {70, true, 1},
                                                       {71, false, small ? 8u : 4u},
                                                       {72, false, small ? 8u : 4u},
                                                       {73, false, small ? 8u : 12u},
                                                       {74, false, small ? 8u : 12u},
                                                       {75, false, small ? 16u : 32u},
                                                       {76, false, small ? 16u : 32u},
                                                       {77, false, small ? 8u : 16u},
                                                       {78, false, small ? 8u : 16u},
                                                       {79, false, 2},
                                                       {80, false, 240},
                                                       {81, false, 240},
                                                       {82, false, 240},
                                                       {83, false, 0},
                                                       {84, true, 0},
                                                       {85, true, 0},
                                                       {86, true, 0},
                                                       {87, true, 0},
                                                       {88, true, 0},
                                                       {89, true, s}});
  if (result != Result::Ok || !small) return result;
  // Ids 107 and 108 are touched for small pictures only; for taller ones they stay as they stand.
  return ApplyPreset(*m_pParameterSet, {{107, true, 1}, {108, true, 1}});
}

// Takes no account of the height. Against the quality values for tall pictures, ids 73 and 74 fall
// from 12 to 8 and ids 77 and 78 from 16 to 12, ids 80 and 83 become 255, and id 86 is switched
// on.
Result HevcEncEncoder::ApplySpeedPreset() {
  return ApplyPreset(
      *m_pParameterSet,
      {{64, false, 2},   {65, true, 0},    {66, true, 1},   {67, true, 1},  {68, true, 1},    {69, true, 1},
       {70, true, 1},    {71, false, 4},   {72, false, 4},  {73, false, 8}, {74, false, 8},   {75, false, 32},
       {76, false, 32},  {77, false, 12},  {78, false, 12}, {79, false, 2}, {80, false, 255}, {81, false, 240},
       {82, false, 240}, {83, false, 255}, {84, true, 0},   {85, true, 0},  {86, true, 1},    {87, true, 0},
       {88, true, 0},    {89, true, 0}});
}

// Works from a fresh copy of the current subsets and from static generators, so it needs no
// pipeline and can serve a header before the first start.
Result HevcEncEncoder::GetHeader(Header header, void* pBuffer, uint32_t* pSize) {
  HevcEncParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);
  // Stays in force for a header value that matches no case, which therefore ends as Failed.
  Status status = Status::Fail;
  switch (header) {
    case Header::Vps: status = HevcEncPictureManagement::GenerateVPS(subsets, pBuffer, pSize); break;
    case Header::Sps: status = HevcEncPictureManagement::GenerateSPS(subsets, pBuffer, pSize); break;
    case Header::Pps:
      status = HevcEncPictureManagement::GeneratePPS(subsets, subsets.rateControlSessionInit, pBuffer, pSize);
      break;
  }
  return status == Status::Ok ? Result::Ok : Result::Failed;
}

Status HevcEncEncoder::SubmitSessionOperation(Device& device, uint32_t operation) {
  const Plane* pPlane = m_pSessionBuffer->GetPlane();
  if (!pPlane) return Status::Fail;
  // Three packages, each led by its own length in bytes: 24 for the first six words, 20 for the
  // next five, 8 for the last two.
  const uint32_t words[] = {24, package::kSession, m_ring.GetContextId(), 0, 0, 0, 20, package::kTaskHeader, 28, 0, 0,
                            8,  operation};
  // The positions are byte offsets into the words above: 16 and 20 are words 4 and 5, the last two
  // zeros of the session package, where the buffer's address is written.
  const HevcEncAddressPatch patch{.pSurface = m_pSessionBuffer.get(),
                                  .size = kHevcEncSessionBufferBytes,
                                  .planeSelector = 0,
                                  .kind = HevcEncAddressPatch::Kind::SessionBuffer,
                                  .highPosition = 16,
                                  .lowPosition = 20};
  return m_ring.Submit(device, words, {&patch, 1}, nullptr);
}

// Serves a half-built pipeline as well as a whole one, since stages that were not made are
// skipped. All stages are released before the first is deleted, and the pool goes last because the
// scheduler was given a pointer to it.
void HevcEncEncoder::ReleasePipelineObjects(Device& device) {
  for (HevcEncPipelineNode* pNode : std::initializer_list<HevcEncPipelineNode*>{
           m_pPictureManagement.get(), m_pRateControl.get(), m_pScheduler.get()}) {
    if (pNode) pNode->Release(device);
  }
  m_pPictureManagement.reset();
  m_pRateControl.reset();
  m_pScheduler.reset();
  m_pPool.reset();
}

// Makes the stages one by one, links them only when all exist, and opens the engine's session
// last. After a failure the stages made so far are taken down again, so the caller can stay in
// state 0.
Status HevcEncEncoder::BuildPipeline(Device& device) {
  if (!m_pParameterSet || m_pPictureManagement || m_pRateControl || m_pScheduler || m_pPool) {
    ZYL_REPORT("State of pipeline nodes are not consistent.");
  }
  HevcEncParameterSubsets subsets{};
  m_pParameterSet->GetParameterSubsets(&subsets);

  m_pPictureManagement = Make<HevcEncPictureManagement>();
  // Nothing has been made yet at this point, so there is nothing to release.
  if (!m_pPictureManagement) return Status::OutOfMemory;
  Status status = m_pPictureManagement->Initialize(device, subsets, subsets.pictureControl.temporalLayers);
  if (status != Status::Ok) {
    ReleasePipelineObjects(device);
    return status;
  }
  m_pRateControl = Make<HevcEncRateControl>();
  if (!m_pRateControl) {
    ReleasePipelineObjects(device);
    return Status::OutOfMemory;
  }
  status = m_pRateControl->Initialize(&subsets.rateControlSessionInit, &subsets.rateControlLayerInit,
                                      &subsets.rateControlPerPicture);
  if (status != Status::Ok) {
    ReleasePipelineObjects(device);
    return status;
  }
  m_pScheduler = Make<HevcEncTaskScheduler>(m_ring);
  if (!m_pScheduler) {
    ReleasePipelineObjects(device);
    return Status::OutOfMemory;
  }
  const HevcEncSequenceParam& sequence = subsets.sequence;
  if (m_pScheduler->Initialize(device, sequence.alignedWidth, sequence.alignedHeight,
                               sequence.feedbackEntriesPerTask) != Status::Ok) {
    ReleasePipelineObjects(device);
    return Status::Fail;
  }
  // The scheduler can give its ring facts only once it is initialized. The context id and session
  // buffer are added before the pool is made, because the pool receives the facts at construction.
  HevcEncRingFacts facts = m_pScheduler->GetRingFacts();
  facts.contextId = m_ring.GetContextId();
  facts.pSessionBuffer = m_pSessionBuffer.get();
  m_pPool = Make<HevcEncTaskPool>(facts);
  if (!m_pPool) {
    ReleasePipelineObjects(device);
    return Status::OutOfMemory;
  }
  m_pScheduler->SetPool(m_pPool.get());

  // The order in which a task travels: parameter set, picture management, rate control, scheduler.
  m_pParameterSet->Connect(m_pPictureManagement.get());
  m_pPictureManagement->Connect(m_pRateControl.get());
  m_pRateControl->Connect(m_pScheduler.get());

  status = SubmitSessionOperation(device, package::kStartSession);
  if (status != Status::Ok) {
    // The parameter set goes back to its init state with the nodes it was connected to.
    m_pParameterSet->Release(device);
    ReleasePipelineObjects(device);
    return status;
  }
  return Status::Ok;
}

void HevcEncEncoder::DestroyPipeline(Device& device) {
  // The status is dropped, so a failed submission does not keep the pipeline from being taken
  // down.
  static_cast<void>(SubmitSessionOperation(device, package::kEndSession));
  if (!m_pParameterSet || !m_pPictureManagement || !m_pRateControl || !m_pScheduler || !m_pPool) {
    ZYL_REPORT("State of pipeline nodes are not consistent.");
  }
  if (m_pParameterSet) {
    // Purge needs the chain intact, and Release must follow before the stages are deleted, since
    // the parameter set is still connected to the first of them.
    if (m_pScheduler) static_cast<void>(m_pParameterSet->Purge(device));
    m_pParameterSet->Release(device);
  }
  ReleasePipelineObjects(device);
}

// Ok means that the task was pushed, not that its output is ready; the client collects that
// through GetNextOutput. The task id is written before the push, so it counts only when the result
// is Ok.
Result HevcEncEncoder::Encode(Device& device, uint32_t* pTaskId) {
  if (m_state != 1) return Result::NotAllowed;
  if (!pTaskId) return Result::Refused;
  // Without an input picture the engine would have nothing to read; it reads the visible picture's rows from it.
  const Surface* pInput = m_pParameterSet->GetInputPicture();
  if (!pInput) return Result::Failed;
  // Compares against the committed width and height, the size being coded, and not against values
  // that the client has set but that are not yet in force.
  if (!ZYL_CHECK(SarnCodecParameterSet::CoversPicture(*pInput, m_pParameterSet->GetCommitted(p::kWidth),
                                                      m_pParameterSet->GetCommitted(p::kHeight)),
                 "The input picture is smaller than the coded picture.")) {
    return Result::Refused;
  }
  HevcEncTaskPtr pTask = m_pPool->GetTask();
  if (!pTask) return Result::Failed;
  *pTaskId = pTask->GetTaskId();
  const Status status = m_pParameterSet->PushTask(device, pTask);
  // A push that takes the task leaves this pointer empty. One that is still set was not taken and
  // goes back, or the pool would have a task less for later pictures.
  if (pTask) m_pPool->ReturnToPool(std::move(pTask));
  return status == Status::Ok ? Result::Ok : Result::Failed;
}

// Overwrites all ten slots, so a client has to read one piece's values before it asks for the
// next. The data slot holds a bare address and does not keep the bytes alive.
void HevcEncEncoder::Publish(const HevcEncOutputRecord& record) {
  m_outputs[0] = SarnVariant::Of(record.taskId);
  m_outputs[1] = SarnVariant(SarnValueType::Pointer, reinterpret_cast<uintptr_t>(record.pData));
  m_outputs[2] = SarnVariant::Of(record.size);
  m_outputs[3] = SarnVariant::Of(record.first);
  m_outputs[4] = SarnVariant::Of(record.last);
  m_outputs[5] = SarnVariant::Of(uint32_t{1});
  m_outputs[6] = SarnVariant::Of(record.longTermSlot);
  m_outputs[7] = SarnVariant::Of(uint32_t{record.longTermReference});
  m_outputs[8] = SarnVariant::Of(record.frameTime);
  // Key code 1 is reported as 2, and every other code as 1.
  m_outputs[9] = SarnVariant::Of(record.keyCode == 1 ? 2u : 1u);
  m_outputValid = true;
}

// Hands out at most one piece a call, always from the oldest task, so output keeps the order of
// submission. If the oldest task has one piece left, this call returns it; the next call finds the
// task done, retires it and goes on to the following task.
Result HevcEncEncoder::GetNextOutput(Device& device) {
  if (m_state == 0) return kNothing;
  if (!ZYL_CHECK(m_pScheduler, "Invalid pointer.")) return Result::Failed;
  HevcEncTaskScheduler& scheduler = *m_pScheduler;
  // A picture that could not go out before goes now, while nothing holds the rings.
  if (scheduler.GetInFlightCount() == 0 && scheduler.GetPendingCount() > 0 &&
      scheduler.CheckAndSubmitTask(device) != Status::Ok) {
    return Result::Failed;
  }
  while (HevcEncTask* pTask = scheduler.GetOldestInFlight()) {
    HevcEncOutputRecord record;
    switch (pTask->GetNextOutput(record)) {
      case HevcEncOutput::Piece:
        // A waiting picture is sent on whenever output moves. Its failure is not reported here, as
        // the piece in hand is still good; pictures left pending are tried again above once
        // nothing is in flight.
        static_cast<void>(scheduler.CheckAndSubmitTask(device));
        Publish(record);
        return Result::Ok;
      case HevcEncOutput::Done:
        // Retiring comes first, so that the submission after it can use what the finished task
        // held.
        scheduler.RetireOldest();
        static_cast<void>(scheduler.CheckAndSubmitTask(device));
        continue;
      // Later tasks are not looked at, even if they have finished, because their output must not
      // overtake this one's.
      case HevcEncOutput::NotYet: return kNothing;
      case HevcEncOutput::Failed: return Result::Failed;
    }
  }
  return kNothing;
}

void HevcEncEncoder::Release(Device& device) {
  // The pipeline goes first, since closing the session submits through the ring and names the
  // session buffer; the ring and then the buffer can go only after that.
  if (m_state != 0) DestroyPipeline(device);
  m_state = 0;
  m_pParameterSet.reset();
  m_ring.Release(device);
  m_pSessionBuffer.reset();
}

}  // namespace zyl
