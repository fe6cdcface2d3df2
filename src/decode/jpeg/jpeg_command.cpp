#include "decode/jpeg/jpeg_command.h"

#include "decode/decode_device.h"
#include "decode/engine/buffer_pool.h"
#include "decode/engine/target_description.h"
#include "decode/jpeg/jpeg_query.h"
#include "decode/submit/engine_queue.h"
#include "runtime/bytes.h"

namespace zyl {
namespace {

constexpr uint32_t kSessionDwords = 200;

// A flat message starts with the same fields as a compact one.
JpegJob ToJob(const engine::CompactMessage& message) {
  const engine::FlatParameters& picture = message.parameters;
  return {.bitstreamSize = picture.dataSize,
          .lumaPitch = picture.lumaPitch,
          .tilingMode = picture.tilingMode,
          .arrayMode = picture.tiled,
          .lumaOffset = picture.lumaOffset,
          .chromaOffset = picture.chromaOffset,
          .lumaTileConfig = picture.lumaTileWord,
          .chromaTileConfig = picture.chromaTileWord,
          .chromaPitch = picture.chromaPitch,
          .tileSwizzleMode = picture.planeTileMode,
          .swizzleMode = message.swizzleMode};
}

}  // namespace

// All JPEG decoders of a device share one context, so no user has a handle of its own to give back.
Status JPEGCommand::CreateContext() {
  ZYL_TRY(m_cmdBuf.GetService().ReinitSchedulerContext(m_context, kVideoContextRequest));
  m_context.hostHandle = 0;
  return Status::Ok;
}

Status JPEGCommand::Submit(Device& device, const DecodeSubmissionRecord& record, bool kick) {
  if (!record.pMessage) return Status::Fail;
  if (!kick) return Status::Ok;
  if (!record.pBitstream || !record.pTarget) return Status::Fail;

  ZYL_TRY(record.pMessage->Lock(device, 0));
  const auto message = ReadRecord<engine::CompactMessage>(MappedBytes(*record.pMessage));
  ZYL_TRY(record.pMessage->Unlock(device));
  if (!message) return Status::Fail;

  ZYL_TRY(WriteJpegPackets(device, *record.pBitstream, *record.pTarget, ToJob(*message)));
  MarkTarget(device, *record.pTarget);
  return Status::Ok;
}

Status JPEGCommand::WriteJpegPackets(Device& device, Surface& bitstream, Surface& target, const JpegJob& job) {
  const JPEGDecoder* pQueries = device.GetJpegDecoder();
  const uint32_t dwords = kSessionDwords + (pQueries ? pQueries->GetStatusRequestDwords() : 0);
  const Plane* pOutput = GetFirstPlane(target);

  CmdSession session(m_cmdBuf, dwords);
  if (!pOutput || target.IsLocked() || !m_cmdBuf.HasRoom(dwords)) return Status::Fail;
  bitstream.GetPlane()->WriteJpegBufferSetup(device, JpegBufferRole::Bitstream, 0, job);
  pOutput->WriteJpegBufferSetup(device, JpegBufferRole::Output, 0, job);
  if (pQueries) pQueries->WriteStatusRequests(device);
  if (IsTossed(device, DecodeDebugFlags::CancelCommands)) return Status::Ok;

  m_cmdBuf.SetJobTag(DecodeConfigOf(device).Traits().compactMessage ? job_tag::kJpegDecode
                                                                    : job_tag::kJpegOnDecodeCore);
  session.End();
  FlushSynchronized(device, m_cmdBuf, {&target});
  return Status::Ok;
}

}  // namespace zyl
