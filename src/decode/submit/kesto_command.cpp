#include "decode/submit/kesto_command.h"

#include <algorithm>
#include <array>

#include "core/resource_collector.h"
#include "decode/decode_device.h"
#include "decode/engine/target_description.h"
#include "decode/submit/engine_queue.h"
#include "decode/submit/target_lock.h"
#include "zyl/bits.h"
#include "zyl/decode_commands.h"

namespace zyl {
namespace {

using engine::BufferKind;
using Record = DecodeSubmissionRecord;

// Enough for the largest submission of either form, padding included.
constexpr uint32_t kSessionDwords = 100;
constexpr uint32_t kPadDwords = 2;

struct BufferField {
  BufferKind kind;
  Surface* Record::*pBuffer;
};

// In the order of the classic form.
constexpr BufferField kBufferFields[] = {
    {BufferKind::Work, &Record::pWorkBuffer},
    {BufferKind::Message, &Record::pMessage},
    {BufferKind::Bitstream, &Record::pBitstream},
    {BufferKind::Target, &Record::pTarget},
    {BufferKind::ScaledTarget, &Record::pScaledTarget},
    {BufferKind::Feedback, &Record::pFeedback},
    {BufferKind::Context, &Record::pContext},
    {BufferKind::PictureParameters, &Record::pPictureParameters},
    {BufferKind::Residuals, &Record::pResiduals},
    {BufferKind::Deblocking, &Record::pDeblocking},
    {BufferKind::ScalingMatrices, &Record::pScalingMatrices},
    {BufferKind::MacroblockControl, &Record::pMacroblockControl},
    {BufferKind::SecondContext, &Record::pSecondContext},
    {BufferKind::Probabilities, &Record::pProbabilities},
    {BufferKind::Downsampling, &Record::pDownsampling},
    {BufferKind::Histogram, &Record::pHistogram},
};

// The field of the record that each slot of the register block takes its buffer from.
constexpr auto kRegisterBlockFields = [] {
  std::array<Surface * Record::*, std::size(engine::kRegisterBlockSlots)> fields{};
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i] = std::ranges::find(kBufferFields, engine::kRegisterBlockSlots[i].kind, &BufferField::kind)->pBuffer;
  }
  return fields;
}();

uint32_t OffsetOf(const Record& record, BufferKind kind) {
  return kind == BufferKind::Histogram ? record.histogramOffset : 0;
}

bool CanTakeScaledOutput(const Surface& target) {
  const SurfaceFormatId format = target.GetFormat();
  return format == SurfaceFormatId::Nv12 || format == SurfaceFormatId::P010 || format == SurfaceFormatId::Nv12Tiled;
}

// Every buffer has a plane to give the address of, and no target is in the CPU's hands.
bool CanSubmit(const Record& record) {
  const auto isLocked = [](const Surface* pTarget) { return pTarget && pTarget->IsLocked(); };
  const auto lacksPlanes = [&record](const BufferField& field) {
    return record.*field.pBuffer && !GetFirstPlane(*(record.*field.pBuffer));
  };
  return !isLocked(record.pTarget) && !isLocked(record.pScaledTarget) &&
         std::ranges::none_of(kBufferFields, lacksPlanes);
}

}  // namespace

Status KESTOCommand::CreateContext() {
  return m_cmdBuf.GetService().InitSchedulerContext(m_context, kVideoContextRequest);
}

Status KESTOCommand::BeginDecodeTargetAccess(Device& device, const TargetAccessRequest& request, uint32_t& pitch) {
  m_access.emplace(device, request);
  ZYL_TRY(DecodeCommand::BeginDecodeTargetAccess(device, request, pitch));
  return m_access->Begin(pitch);
}

Status KESTOCommand::Submit(Device& device, const Record& record, bool kick) {
  if (!record.pMessage) return Status::Fail;
  if (m_access && record.pTarget) ZYL_TRY(m_access->PrepareDecodeTargetCopy(*record.pTarget, record.copyTarget));
  if (m_access && record.pScaledTarget) ZYL_TRY(m_access->PrepareDecodeTargetCopy(*record.pScaledTarget, false));

  ZYL_TRY(WriteAndFlush(device, record, kick));

  for (Surface* pTarget : {record.pTarget, record.pScaledTarget}) {
    if (!pTarget) continue;
    if (m_access && DecodeSettingsOf(device).preissueBlt) ZYL_TRY(LockDecodeTarget(device, *pTarget));
    MarkTarget(device, *pTarget);
  }
  return Status::Ok;
}

Status KESTOCommand::WriteAndFlush(Device& device, const Record& record, bool kick) {
  const DecodeEngineTraits& traits = DecodeConfigOf(device).Traits();
  const bool sharedQueue = device.GetResourceCollector().UsesSharedQueue();
  const bool registerBlock = sharedQueue && traits.registerSubmission;

  CmdSession session(m_cmdBuf, kSessionDwords);
  if (!CanSubmit(record) || !m_cmdBuf.HasRoom(kSessionDwords)) return Status::Fail;
  if (sharedQueue && !registerBlock) WriteEnginePreamble(device);
  // Refused by the engines that know a stream by its handle alone.
  static_cast<void>(m_cmdBuf.Submit(m_context.id));
  if (registerBlock) {
    WriteRegisterBlock(device, record);
  } else {
    WriteClassicForm(device, record, kick);
  }
  if (IsTossed(device, DecodeDebugFlags::CancelCommands)) return Status::Ok;

  m_cmdBuf.SetJobTag(job_tag::kDecode);
  m_cmdBuf.GetService().RequestCompletionStatus();
  if (!registerBlock && traits.submissionAlignment) Pad(traits.submissionAlignment);
  session.End();
  FlushSynchronized(device, m_cmdBuf, {record.pTarget, record.pScaledTarget});
  return Status::Ok;
}

void KESTOCommand::WriteEnginePreamble(const Device& device) {
  if (DecodeConfigOf(device).Traits().secondHeaderForm) {
    m_cmdBuf.WriteDwords(engine::kSecondFormPreamble);
  } else {
    m_cmdBuf.WriteDwords(engine::kFirstFormPreamble);
  }
}

void KESTOCommand::WriteClassicForm(Device& device, const Record& record, bool kick) {
  for (const auto& [kind, pField] : kBufferFields) {
    const Surface* pBuffer = record.*pField;
    if (!pBuffer || (kind == BufferKind::ScaledTarget && !CanTakeScaledOutput(*pBuffer))) continue;
    GetFirstPlane(*pBuffer)->WriteKestoBufferAddress(device, ToUnderlying(kind), OffsetOf(record, kind));
    if (kind == BufferKind::Message) AnnouncePictureBuffers(record);
  }
  if (kick) m_cmdBuf.WriteKestoStart();
  if (DecodeConfigOf(device).Traits().endsWithCommandValue) m_cmdBuf.WriteKestoCmd(engine::kEndOfSubmissionCommand);
}

void KESTOCommand::WriteRegisterBlock(const Device& device, const Record& record) {
  m_cmdBuf.WriteDwords(engine::kRegisterBlockHeader);
  AnnouncePictureBuffers(record);

  // The kernel-mode driver counts a word's position from a point before the block's body.
  const uint32_t bodyPosition = DecodeConfigOf(device).Traits().secondHeaderForm ? 2 : 4;
  engine::RegisterBlock block{};
  for (size_t i = 0; i < kRegisterBlockFields.size(); ++i) {
    const Surface* pBuffer = record.*kRegisterBlockFields[i];
    if (!pBuffer) continue;
    const engine::RegisterBlockSlot& slot = engine::kRegisterBlockSlots[i];
    const GpuLocation location = GetFirstPlane(*pBuffer)->GetLocation(OffsetOf(record, slot.kind));
    const uint32_t highPosition = bodyPosition + 1 + 2 * slot.index;
    m_cmdBuf.AddSurfaceWideHandle({location.allocation,
                                   {Low32(location.address), RelocationKind::VideoBufferLow, highPosition + 1},
                                   {High32(location.address), RelocationKind::VideoBufferHigh, highPosition}});
    block.present |= slot.presenceBit;
    block.addresses[slot.index] = {High32(location.address), Low32(location.address)};
  }
  m_cmdBuf.WriteBytes(&block, sizeof(block));
}

// Their addresses travel in the message; the host only has to keep them resident.
void KESTOCommand::AnnouncePictureBuffers(const Record& record) {
  constexpr RelocatedWord kNoWord{.kind = RelocationKind::SessionIdHigh};
  for (const Surface* pBuffer : record.pictureBuffers) {
    m_cmdBuf.AddSurfaceWideHandle({pBuffer->GetPlane()->GetAllocation(), kNoWord, kNoWord});
  }
}

void KESTOCommand::Pad(uint32_t alignment) {
  const uint32_t written = m_cmdBuf.GetWrittenDwords();
  for (uint32_t i = 0; i < (AlignUp(written, alignment) - written) / kPadDwords; ++i) m_cmdBuf.WriteKestoPad();
}

}  // namespace zyl
