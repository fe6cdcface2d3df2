/*
 * Writes what passes through a decoder to files in the log folder, each kind of dump behind its
 * own bit of the log levels. Stream buffers are written from the application's memory, while
 * engine buffers, messages and feedback are locked and copied out first. Pictures that cannot be
 * read directly go through a linear copy made by the graphics engine. DumpSubmission also feeds
 * the statistics tracker and the feedback tracer, which file their entries under the decode
 * target.
 */
#include "decode/debug/kesto_logger.h"

#include <algorithm>

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "decode/debug/feedback_tracer.h"
#include "decode/debug/stats_tracker.h"
#include "decode/decode_device.h"
#include "decode/engine/buffer_pool.h"
#include "decode/submit/submission_record.h"
#include "runtime/log/log_levels.h"
#include "runtime/text.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

using Record = DecodeSubmissionRecord;

// The bytes of KestoDebugLogLevels.
enum Category : uint32_t { kStreamBuffers, kEngineBuffers, kPictures, kFeedback, kCreateMessage, kDestroyMessage };
// Covers all eight bits of a category's byte, to find out early whether the category is wanted at
// all.
constexpr uint8_t kAnyBit = 0xFF;
constexpr uint8_t kFirstBit = 0x01;
constexpr uint8_t kTargetBit = 0x01;
constexpr uint8_t kContextBit = 0x02;

constexpr struct StreamDump {
  uint8_t bit;
  SurfaceFormatId kind;
  const char* extension;
} kStreamDumps[] = {
    {0x01, SurfaceFormatId::PictureParamsData, "pic"}, {0x02, SurfaceFormatId::BitStreamData, "bs"},
    {0x04, SurfaceFormatId::SliceControlData, "aux"},  {0x08, SurfaceFormatId::InverseQuantizationData, "qm"},
    {0x10, SurfaceFormatId::MacroBlockData, "mb"},     {0x20, SurfaceFormatId::ResidualDifferenceData, "idct"},
    {0x40, SurfaceFormatId::DeblockingData, "db"},
};

// Pairs a bit with the record's member that holds the buffer, so one loop can serve all of them.
constexpr struct {
  uint8_t bit;
  Surface* Record::*pBuffer;
  const char* name;
} kEngineDumps[] = {
    {0x01, &Record::pMessage, "MessageBuffer"},
    {0x02, &Record::pBitstream, "BitstreamBuffer"},
    {0x04, &Record::pPictureParameters, "PicParamBuffer"},
    {0x08, &Record::pScalingMatrices, "ITScalingsBuffer"},
    {0x10, &Record::pMacroblockControl, "MBControlBuffer"},
    {0x20, &Record::pResiduals, "IDCTBuffer"},
    {0x40, &Record::pDeblocking, "DblkBuffer"},
    {0x80, &Record::pProbabilities, "ProbSegBuffer"},
};

bool IsOn(Category category, uint8_t bit) { return LogLevelTable::IsKestoLevelEnabled(category, bit); }

platform::File OpenDump(const std::string& name, uint32_t flags = Utility::kFileWrite) {
  return Utility::OpenFile(Utility::GetLogPath() + name, flags);
}

// Accepts a file that did not open and an empty read, which lets callers pass on the results of
// OpenDump and ReadBuffer unchecked.
void Write(const platform::File& file, Bytes bytes) {
  if (file && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
}

// That many bytes of the buffer, filled up with zeros where it ends before them. None when it cannot be locked.
std::vector<std::byte> ReadBuffer(Device& device, Surface& buffer, size_t size, size_t offset = 0) {
  const SurfaceLock lock(device, buffer);
  if (!lock) return {};
  const Bytes all = MappedBytes(buffer);
  // The offset is clamped because a subspan that starts past the end is undefined. For a buffer of
  // 100 bytes, offset 90 and size 28 give 10 bytes of data and 18 zeros.
  const Bytes present = all.subspan(std::min(offset, all.size()));
  std::vector<std::byte> bytes(size);
  std::ranges::copy(present.first(std::min(size, present.size())), bytes.begin());
  return bytes;
}

std::vector<std::byte> ReadMessage(Device& device, Surface& message) {
  return ReadBuffer(device, message, engine::kFlatMessageSize);
}

// By the firmware-log value.
uint32_t GetFeedbackRecordSize(const Device& device) {
  constexpr uint32_t kSizes[] = {0, 28, 76, 396, 508};
  // Values past the table use its last entry: 2 gives 76 bytes, 9 gives 508. The value 0 gives an
  // empty read, so nothing is written.
  return kSizes[std::min<size_t>(DecodeConfigOf(device).GetFirmwareLogValue(), std::size(kSizes) - 1)];
}

SurfacePtr MakeLinearCopy(Device& device, Surface& source) {
  // All NV12 variants are copied to the plain format, which the caller can then lock and read row
  // by row.
  const SurfaceFormatId format = source.IsNv12Format() ? SurfaceFormatId::Nv12 : source.GetFormat();
  SurfacePtr pCopy = MakeSurface(device, source.GetWidth(), source.GetHeight(), format, {.pool = MemoryPool::Visible});
  if (!pCopy) return nullptr;

  CmdBuf& graphics = device.GetGraphicsCmdBuf();
  // The wait and BeginAccess come before the copy. The flush comes before EndAccess and the
  // signal, so the copy is submitted before the source is given up. Both closing calls run even if
  // the copy failed, which keeps the pairs balanced.
  graphics.GetService().WaitSurfaceSync1(source);
  source.BeginAccess(device);
  const Status copied = device.GetBltSrv().Copy(device, *pCopy, source);
  graphics.Flush();
  source.EndAccess(device);
  graphics.GetService().SignalSurfaceSync1(source);
  return copied == Status::Ok ? std::move(pCopy) : nullptr;
}

// Plane after plane, without the rows' padding.
void DumpSurfaceBuffer(Device& device, Surface& source, uint32_t frame) {
  // Local NV12 and P010 surfaces take the copy even when they could be locked.
  const bool direct = source.IsLockable() && !source.IsLocalNv12Format() && source.GetFormat() != SurfaceFormatId::P010;
  const SurfacePtr pCopy = direct ? nullptr : MakeLinearCopy(device, source);
  if (!direct && !pCopy) return;
  Surface& picture = direct ? source : *pCopy;

  const SurfaceLock lock(device, picture, lock_flag::kReadOnly);
  if (!lock) return;
  const platform::File file =
      OpenDump(FormatTextUnbounded("streamname.%ux%u.%s.%u.yuv", picture.GetWidth(), picture.GetHeight(),
                                   GetSurfaceFormatName(picture.GetFormat()), frame));
  // GetPlane ends the loop by returning null after the last plane.
  for (uint32_t index = 0; const Plane* pPlane = picture.GetPlane(index); ++index) {
    for (uint32_t y = 0; y < pPlane->GetHeight(); ++y) {
      // The length comes from the width and not from the stride: 1920 pixels of one byte give 1920
      // bytes, however far apart the rows lie. The cast makes the product a size_t.
      Write(file, {pPlane->GetRow<std::byte>(y), size_t{pPlane->GetWidth()} * pPlane->GetBytesPerPixel()});
    }
  }
}

}  // namespace

void KestoLoggerDbg::DumpCreateMessage(Device& device, Surface& message) const {
  if (m_decoder.pFeedbackTracer || !IsOn(kCreateMessage, kFirstBit)) return;
  // The name carries the stream handle because this message belongs to the stream and not to a
  // frame.
  Write(OpenDump(FormatTextUnbounded("HWKESTO_CreateMessage0x%x.bin", m_decoder.streamHandle)),
        ReadMessage(device, message));
}

void KestoLoggerDbg::DumpDestroyMessage(Device& device, Surface& message) const {
  if (m_decoder.pFeedbackTracer || !IsOn(kDestroyMessage, kFirstBit)) return;
  Write(OpenDump(FormatTextUnbounded("HWKESTO_DestroyMessage0x%x.bin", m_decoder.streamHandle)),
        ReadMessage(device, message));
}

void KestoLoggerDbg::DumpStreamBuffers(DecodeBufferList buffers, uint32_t frame) const {
  if (!IsOn(kStreamBuffers, kAnyBit)) return;
  for (const CompressedBuffer* pBuffer : buffers) {
    if (!pBuffer || !pBuffer->GetDataAddress()) continue;
    const auto* pDump = std::ranges::find(kStreamDumps, pBuffer->GetFormat(), &StreamDump::kind);
    // A kind without a row in the table has no extension and is skipped.
    if (pDump == std::end(kStreamDumps) || !IsOn(kStreamBuffers, pDump->bit)) continue;

    // In this mode macroblock data gets the extension "mvc" in place of "mb".
    const bool multiview = pDump->kind == SurfaceFormatId::MacroBlockData && m_decoder.mode == DecodeMode::H264Mvc;
    // Where GetData has no value to give, the buffer's storage is written instead.
    Write(OpenDump(FormatTextUnbounded("streamname.%u.%s", frame, multiview ? "mvc" : pDump->extension)),
          pBuffer->GetData().value_or(pBuffer->GetStorage()));
  }
}

void KestoLoggerDbg::DumpSubmission(Device& device, const Record& record, uint32_t frame) const {
  const auto read = [&](Surface& buffer) {
    // The message is read at its fixed size, any other buffer at its full capacity, which may be
    // more than the frame filled.
    return &buffer == record.pMessage ? ReadMessage(device, buffer) : ReadBuffer(device, buffer, CapacityOf(buffer));
  };
  KESTOFeedbackTracer* pTracer = m_decoder.pFeedbackTracer;

  if (IsOn(kEngineBuffers, kAnyBit)) {
    for (const auto& [bit, pField, name] : kEngineDumps) {
      Surface* pBuffer = record.*pField;
      // The tracer keeps these two in memory, so they get no file.
      const bool traced = pTracer && (pBuffer == record.pMessage || pBuffer == record.pBitstream);
      if (!pBuffer || traced || !IsOn(kEngineBuffers, bit)) continue;
      Write(OpenDump(FormatTextUnbounded("HWKESTO_%s.%u.bin", name, frame)), read(*pBuffer));
    }
  }

  // A submission may have only a scaled target. The surface chosen here is the key of the
  // trackers' entries, so the feedback must later be looked up by the same one.
  const Surface* pTarget = record.pTarget ? record.pTarget : record.pScaledTarget;
  // Statistics do not depend on the log levels, only on whether a tracker is attached.
  if (m_decoder.pStatsTracker) m_decoder.pStatsTracker->NewTargetStats(pTarget, frame, record.dataLength);
  if (pTracer && IsOn(kFeedback, kFirstBit)) {
    using enum KESTOFeedbackTracer::Trace;
    // The message must be present, whereas the bitstream may be missing. The message goes first
    // and creates the entry that the bitstream then joins. The whole bitstream buffer is read, and
    // the tracer cuts it at 4 MiB.
    pTracer->TracePicture(pTarget, frame, Message, read(*record.pMessage));
    if (record.pBitstream) pTracer->TracePicture(pTarget, frame, Bitstream, read(*record.pBitstream));
  }
}

void KestoLoggerDbg::DumpResults(Device& device, const Record& record, uint32_t frame) const {
  if (IsOn(kFeedback, kFirstBit)) {
    // Opened for appending, so that a further record for the same frame number is added to the
    // file. The read begins at the firmware log and leaves out the feedback fields before it.
    Write(OpenDump(FormatTextUnbounded("streamname.%u.fb", frame), Utility::kFileWrite | Utility::kFileAppend),
          ReadBuffer(device, *record.pFeedback, GetFeedbackRecordSize(device),
                     offsetof(engine::FlatFeedback, firmwareLogStart)));
  }
  if (record.pContext && IsOn(kPictures, kContextBit)) DumpSurfaceBuffer(device, *record.pContext, frame);
}

void KestoLoggerDbg::DumpDecodeTarget(Device& device, Surface* pTarget, uint32_t frame) const {
  if (pTarget && IsOn(kPictures, kTargetBit)) DumpSurfaceBuffer(device, *pTarget, frame);
}

}  // namespace zyl
