#include "encode/jpeg/jpeg_encode_process.h"

#include "core/surface/surface.h"
#include "decode/submit/engine_queue.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace jpeg_encode;

constexpr uint32_t kSessionDwords = 512;

// An address register's high half follows its low half.
enum Register : uint32_t {
  kStart = 0x4040,
  kInterruptMask = 0x4041,
  kRestartControl = 0x4044,
  kScanControl = 0x4045,
  kSourceFormat = 0x4046,
  kOutputBegin = 0x404B,
  kOutputEnd = 0x404C,
  kOutputSize = 0x404D,
  kPictureFormat = 0x4060,
  kPictureSize = 0x4061,
  kSlotSize = 0x4062,
  kSlotControl = 0x4063,
  kSlotStatus = 0x4065,
  kSourcePitch = 0x4066,
  kSourceTiling = 0x4067,
  kLumaOffset = 0x4068,
  kChromaOffset = 0x4069,
  kReset = 0x4077,
  kPollTimer = 0x40AE,
  kPollReference = 0x40AF,
  kSlotAddress = 0x40F2,
  kOutputAddress = 0x40F4,
  kStatisticsAddress = 0x40F8,
  kFeedbackAddress = 0x4104,
};

// A packet's two selectors.
constexpr uint32_t kWhenEqual = 3;
constexpr uint32_t kPollPacket = 3;
constexpr uint32_t kStartPacket = 4;

constexpr uint32_t kPollInterval = 0x1400200;
constexpr uint32_t kInReset = 0x10000;
constexpr uint32_t kAllInterrupts = 0x7F;
constexpr uint32_t kRestartEnabled = 0x10000;
constexpr uint32_t kScanDefaults = 0x202;

// Of kSlotControl, and what kSlotStatus shows when the slot has been served.
constexpr uint32_t kSourceSlot = 1;
constexpr uint32_t kSourceDone = 0xF;
constexpr uint32_t kTableDone = 0x1;

struct TableSlot {
  uint32_t surface;
  bool huffman;
  uint32_t index;
  uint32_t size;

  // The Huffman tables are a group of their own, and carry a second flag.
  constexpr uint32_t Control() const { return huffman << 1 | index << 2 | huffman << 4; }
};

constexpr TableSlot kTableSlots[] = {
    {kFirstQuantisationTable, false, 0, 0x80},     {kFirstQuantisationTable + 1, false, 1, 0x80},
    {kFirstQuantisationTable + 2, false, 2, 0x80}, {kFirstHuffmanTable, true, 0, 0x40},
    {kFirstHuffmanTable + 1, true, 1, 0xC0},       {kFirstHuffmanTable + 2, true, 2, 0x40},
    {kFirstHuffmanTable + 3, true, 3, 0xC0},
};

}  // namespace

JPEGENCProcess::~JPEGENCProcess() { ZYL_CHECK(!m_initialized, "Release is not called properly."); }

Status JPEGENCProcess::Initialize() {
  CmdBufSrv& service = m_cmdBuf.GetService();
  ZYL_TRY(service.InitSchedulerContext(m_context, kVideoContextRequest));
  if (m_context.id == 0) ZYL_LOG(TelemetryCategory::Encode, "The scheduler context has no id.");
  service.AddRef();
  m_initialized = true;
  return Status::Ok;
}

void JPEGENCProcess::Release() {
  if (m_initialized) m_cmdBuf.GetService().Release({.id = m_context.id});
  m_initialized = false;
}

Status JPEGENCProcess::JobSubmit(Device& device, const JobParameters& job, JobSurfaces surfaces) {
  for (SurfaceRole written : {kOutput, kStatistics, kFeedback}) {
    surfaces[written]->InvalidateShadowOnWrite(device, gpu_access::kWrite);
  }

  CmdSession session(m_cmdBuf, kSessionDwords);
  if (!m_cmdBuf.HasRoom(kSessionDwords)) return Status::Fail;
  WriteJob(job, surfaces);
  m_cmdBuf.SetJobTag(job_tag::kJpegEncode);
  session.End();
  FlushSynchronized(device, m_cmdBuf, {surfaces[kOutput]});

  const SurfaceLock waitForOutput(device, *surfaces[kOutput]);
  const SurfaceLock waitForFeedback(device, *surfaces[kFeedback]);
  return Status::Ok;
}

void JPEGENCProcess::WriteJob(const JobParameters& job, JobSurfaces surfaces) {
  WriteReset();
  Write(kInterruptMask, kAllInterrupts);
  Write(kPictureFormat, job.pictureFormat[0] | job.pictureFormat[1] << 3 | job.pictureFormat[2] << 4);
  Write(kPictureSize, job.pictureSize[0] | job.pictureSize[1] << 16);
  Write(kRestartControl, job.restartInterval ? job.restartInterval | kRestartEnabled : 0);
  Write(kScanControl, kScanDefaults | job.scanOptions[0] << 2 | job.scanOptions[1] << 3);
  WriteAddress(kOutputAddress, *surfaces[kOutput]);
  for (const TableSlot& slot : kTableSlots) {
    WriteAddressSlot(*surfaces[slot.surface], slot.size, slot.Control(), kTableDone);
  }

  Write(kSourceFormat, job.sourceFormat[0] | job.sourceFormat[1] << 9);
  Write(kOutputSize, job.outputSize / 16);
  WriteAddress(kStatisticsAddress, *surfaces[kStatistics]);
  Write(kOutputBegin, job.outputRange[0]);
  Write(kOutputEnd, job.outputRange[1]);
  Write(kSourcePitch, job.lumaPitch / 16 | job.chromaPitch / 16 << 16);
  Write(kSourceTiling, 0);
  Write(kLumaOffset, job.planeOffsets[0]);
  Write(kChromaOffset, job.planeOffsets[1]);
  WriteAddressSlot(*surfaces[kSource], 0, kSourceSlot, kSourceDone);
  WriteAddress(kFeedbackAddress, *surfaces[kFeedback]);
  m_cmdBuf.WriteJpegRegPacket(kStart, 0, kStartPacket, 0);
}

// Into reset and out again, waiting each time for the engine to follow.
void JPEGENCProcess::WriteReset() {
  Write(kReset, 1);
  Write(kPollTimer, kPollInterval);
  Write(kPollReference, kInReset);
  Poll(kReset, kInReset);
  Write(kReset, 0);
  Write(kPollReference, 0);
  Poll(kReset, kInReset);
}

void JPEGENCProcess::WriteAddress(uint32_t lowRegister, const Surface& surface) {
  const GpuLocation location = surface.GetPlane()->GetLocation();
  m_cmdBuf.AddSurfaceWideHandle({location.allocation,
                                 {Low32(location.address), RelocationKind::VideoBufferLow, 3},
                                 {High32(location.address), RelocationKind::VideoBufferHigh, 1}});
  Write(lowRegister + 1, High32(location.address));
  Write(lowRegister, Low32(location.address));
}

void JPEGENCProcess::WriteAddressSlot(const Surface& surface, uint32_t size, uint32_t control, uint32_t doneMask) {
  WriteAddress(kSlotAddress, surface);
  Write(kSlotSize, size);
  Write(kSlotControl, control);
  Write(kPollReference, doneMask);
  Write(kPollTimer, kPollInterval);
  Poll(kSlotStatus, doneMask);
}

void JPEGENCProcess::Poll(uint32_t reg, uint32_t mask) {
  m_cmdBuf.WriteJpegRegPacket(reg, kWhenEqual, kPollPacket, mask);
}

}  // namespace zyl
