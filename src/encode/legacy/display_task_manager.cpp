/*
 * Keeps a ring of command tasks and, apart from it, a ring of feedback entries through which the
 * engine reports finished captures. Two indices at the head of the feedback buffer bound the
 * finished entries: the engine advances the completion index, the driver the release index, and
 * equal indices mean an empty ring. GetOutputs walks from one to the other and points the client
 * into the video and audio rings, copying pieces that wrap and padding some streams.
 * ReleaseOutputResource then moves the release index on, which gives the entries back to the
 * engine. The buffers stay locked from Initialize to Release.
 */
#include "encode/legacy/display_task_manager.h"

#include <algorithm>
#include <cstring>

#include "core/blt/blt_srv.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "encode/framework/bitstream_pieces.h"
#include "encode/legacy/lanth_command.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

constexpr uint32_t kRingRow = 1024;
constexpr uint32_t kFeedbackRow = 256;
// The release index is at byte 0 and the completion index at byte 4; the entries follow.
constexpr uint32_t kFeedbackIndexBytes = 8;
constexpr uint32_t kLowestFeedbackCount = 4;
// Stuffing of up to 16 bytes is not worth a rewrite and stays as the engine left it.
constexpr uint32_t kStuffingLeftInPlace = 16;
constexpr uint32_t kTossDisplayCompletion = 0x10;
constexpr uint32_t kReleaseSettleMilliseconds = 60;
// Commands carry no task index, since finished work is found through the feedback entries and not
// through the tasks.
constexpr uint32_t kNoTask = 0xFFFFFFFF;
// The H.264 unit header of filler data: type 12 with reference value 0.
constexpr uint8_t kFillerHeader[] = {0x0C};

// The rings and the feedback buffer are shared with the engine, which writes them while the driver reads.
constexpr uint32_t kSharedEngineFlags = surface_flag::kUsePool | surface_flag::kShared | surface_flag::kDecodeAccess;

// Rounds the size up to whole rows: 2,500 bytes in rows of 1024 make 3 rows.
SurfacePtr MakeDisplayBuffer(Device& device, uint32_t row, uint32_t bytes) {
  return MakeSurface(
      device, row, (bytes + row - 1) / row, SurfaceFormatId::X8,
      {.pool = MemoryPool::Cached, .flags = kSharedEngineFlags, .hostValue = 8, .usage = SurfaceUsage::Staging});
}

// On success the buffer stays locked, as the returned address is used until DropDisplayBuffer
// unlocks it. Null stands for a failed lock as well as for a missing plane.
uint8_t* LockDisplayBuffer(Device& device, Surface& buffer) {
  if (buffer.Lock(device, 0) != Status::Ok) return nullptr;
  return buffer.GetPlane() ? buffer.GetPlane()->GetCpuAddress() : nullptr;
}

// Accepts an empty pointer and a buffer that was never locked, so Release can call it after an
// Initialize that stopped midway.
void DropDisplayBuffer(Device& device, SurfacePtr& pBuffer) {
  if (pBuffer && pBuffer->IsLocked()) static_cast<void>(pBuffer->Unlock(device));
  pBuffer.reset();
}

// The stream kinds of each mode: video, then audio.
struct ModeKinds {
  uint32_t video = lanth_display_kind::kNone;
  uint32_t audio = lanth_display_kind::kNone;
};
// Decides which rings exist: a kind of kNone means that no ring and no wrap buffer is made for
// that stream. Mode 2 has both rings, mode 6 audio alone. A mode outside 1 to 6 yields nothing and
// fails Initialize.
std::optional<ModeKinds> KindsOf(uint32_t mode) {
  using namespace lanth_display_kind;
  switch (mode) {
    case 1: return ModeKinds{kTransport, kNone};
    case 2: return ModeKinds{kElementaryVideo, kElementaryAudio};
    case 3: return ModeKinds{kTransportNoAudio, kNone};
    case 4: return ModeKinds{kElementaryVideo, kNone};
    case 5: return ModeKinds{kTransportUnpadded, kNone};
    case 6: return ModeKinds{kNone, kElementaryAudio};
    default: return std::nullopt;
  }
}

// The record's picture types from the engine's: 3 P, 2 I, 1 IDR, 5 B.
std::optional<uint32_t> DisplayPictureType(uint32_t engineType) {
  switch (engineType) {
    case 0: return 3;
    case 2: return 2;
    case 3: return 1;
    case 4: return 5;
    // Type 1, for example, has no counterpart; MakeVideoOutput then fails the whole output call.
    default: return std::nullopt;
  }
}

// The PID is 13 bits: the low five of byte 1 and all of byte 2. The bytes 0x50 0x11 give 0x1011,
// with the unit-start flag masked off.
uint32_t PidOf(std::span<const uint8_t> packet) { return (packet[1] & 0x1F) << 8 | packet[2]; }

}  // namespace

// Changes a copy of the entry, so the caller's stays as it was. The session and stream-mode slots
// go to the base class with a value of 0.
LanthStatus LANTHEncoderTaskH264Display::SetBuffer(Device& device, uint32_t index, const LanthBuffer* pEntry) {
  constexpr uint32_t kLastDisplaySlot = lanth_slot::kVui;
  if (!pEntry || index > kLastDisplaySlot) return LanthStatus::Fail;
  LanthBuffer entry = *pEntry;
  if (index == lanth_slot::kSession || index == lanth_slot::kStreamMode) entry.value = 0;
  return LANTHEncoderTask::SetBuffer(device, index, &entry);
}

// States which records a task needs before it may go out. A session needs both of its records, a
// configuration at least one of the listed slots (24 is the multiplexer), and a start its start
// record. Stopping and destroying need none, and other task types are refused.
bool LANTHEncoderTaskH264Display::IsReadyToSubmit() const {
  using enum LanthTaskType;
  switch (GetType()) {
    case CreateSession: return Has(lanth_slot::kSession) && Has(lanth_slot::kStreamMode);
    case DestroySession:
    case Stop: return true;
    case Configure:
      for (uint32_t slot : {24u, 25u, 28u, 36u, 37u, 38u, 39u})
        if (Has(slot)) return true;
      return false;
    case Start: return Has(lanth_slot::kStart);
    default: return false;
  }
}

uint32_t PadTransportStream(std::span<const uint8_t> data, uint32_t stuffing, uint32_t videoPid,
                            std::span<uint8_t> out) {
  constexpr uint32_t kPacket = 188;
  constexpr uint32_t kPayload = 184;
  constexpr uint8_t kPesStart[] = {0x00, 0x00, 0x01, 0xE0};
  constexpr uint8_t kFillerStart[] = {0x00, 0x00, 0x00, 0x01, 0x0C};
  // The tail of the filler unit: 0xFF bytes and then 0x80, whose top bit is the stop bit that ends
  // an H.264 unit.
  constexpr uint8_t kFillerEnd[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
  const uint32_t packets = stuffing / kPacket;
  if (packets == 0 || data.empty() || data.size() % kPacket != 0) return 0;
  // Added in 64 bits, so the sum cannot wrap and pass the test by mistake.
  if (uint64_t{data.size()} + uint64_t{packets} * kPacket > out.size()) return 0;

  // The video PID's continuity counter goes on from its last packet.
  std::optional<uint32_t> counter;
  // Searches backwards and stops at the first hit, which is the last video packet. Without one the
  // padding is given up, as a guessed counter would look like lost packets to a receiver.
  for (size_t at = data.size(); at >= kPacket && !counter; at -= kPacket) {
    const std::span<const uint8_t> packet = data.subspan(at - kPacket, kPacket);
    if (packet[0] == 0x47 && PidOf(packet) == videoPid) counter = packet[3] & 0xF;
  }
  const auto pes = std::search(data.begin(), data.end(), std::begin(kPesStart), std::end(kPesStart));
  // Nine bytes are the fixed part of a PES header, and its last byte gives the length of the
  // optional part. A search that found nothing leaves a distance of 0 and fails here too.
  if (!counter || data.end() - pes < 9) return 0;
  // With a presentation time stamp alone the optional part is 5 bytes, so the header has 14; with
  // a decoding time stamp as well it has 19.
  const size_t headerBytes = 9 + size_t{pes[8]};
  // The header must be there in full, and with the five bytes that open the filler unit it must
  // fit into the first packet. With a single packet the stop byte needs room as well, so the
  // header may be 178 bytes instead of 179.
  if (static_cast<size_t>(data.end() - pes) < headerBytes ||
      headerBytes + sizeof(kFillerStart) + (packets == 1 ? 1 : 0) > kPayload)
    return 0;

  std::memcpy(out.data(), data.data(), data.size());
  uint8_t* pOut = out.data() + data.size();
  // Writes the four header bytes at pOut and returns the address of the payload. The counter rises
  // with each packet and wraps from 15 to 0. 0x10 marks a payload alone, 0x30 an adaptation field
  // before it.
  const auto head = [&](bool unitStart, bool adaptation) {
    counter = (*counter + 1) & 0xF;
    pOut[0] = 0x47;
    pOut[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | videoPid >> 8);
    pOut[2] = static_cast<uint8_t>(videoPid & 0xFF);
    pOut[3] = static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | *counter);
    return pOut + 4;
  };
  // A PES packet of its own, its header as the picture's, of unbounded length, holding one filler unit.
  uint8_t* pPayload = head(true, false);
  std::memcpy(pPayload, &*pes, headerBytes);
  // Bytes 4 and 5 are the packet length. Zero is allowed for video in a transport stream; the
  // copied value would be that of the picture.
  pPayload[4] = pPayload[5] = 0;
  std::memcpy(pPayload + headerBytes, kFillerStart, sizeof(kFillerStart));
  std::fill(pPayload + headerBytes + sizeof(kFillerStart), pPayload + kPayload, uint8_t{0xFF});
  // With one packet the unit has to end in it. With more, the last packet holds the stop byte.
  if (packets == 1) pPayload[kPayload - 1] = 0x80;
  pOut += kPacket;
  // The packets between the first and the last: two for a total of four, none for one or two.
  for (uint32_t k = 1; k + 1 < packets; ++k, pOut += kPacket) std::fill_n(head(false, false), kPayload, uint8_t{0xFF});
  if (packets >= 2) {
    // The last packet ends the unit: an adaptation field of stuffing takes the room before its stop bit.
    uint8_t* pField = head(false, true);
    // The field takes 184 - 8 = 176 bytes. Its length byte does not count itself, so it reads 175:
    // one byte of flags and 174 of stuffing.
    const uint32_t fieldBytes = kPayload - sizeof(kFillerEnd);
    pField[0] = static_cast<uint8_t>(fieldBytes - 1);
    pField[1] = 0x00;
    std::fill(pField + 2, pField + fieldBytes, uint8_t{0xFF});
    std::memcpy(pField + fieldBytes, kFillerEnd, sizeof(kFillerEnd));
    pOut += kPacket;
  }
  return static_cast<uint32_t>(pOut - out.data());
}

LANTHTaskManagerH264Display::LANTHTaskManagerH264Display(LANTHCommandRing& ring, const LanthDisplaySetup& setup)
    : LANTHTaskManager(ring, {.width = setup.width, .height = setup.height}), m_display(setup) {}

LANTHTaskManagerH264Display::~LANTHTaskManagerH264Display() = default;

// The entries begin after the two indices. The feedback buffer must be locked and the index below
// m_tasks.
uint8_t* LANTHTaskManagerH264Display::Entry(uint32_t index) const {
  return m_pFeedback + kFeedbackIndexBytes + size_t{index} * EntrySize();
}

uint32_t LANTHTaskManagerH264Display::EntryWord(uint32_t entry, uint32_t word) const {
  uint32_t value = 0;
  std::memcpy(&value, Entry(entry) + 4 * word, 4);
  return value;
}

// The low word of a time stamp comes first.
uint64_t LANTHTaskManagerH264Display::EntryTimeStamp(uint32_t entry, uint32_t word) const {
  return uint64_t{EntryWord(entry, word + 1)} << 32 | EntryWord(entry, word);
}

// The position is a byte offset: 0 for the release index, 4 for the completion index.
void LANTHTaskManagerH264Display::SetIndex(uint32_t at, uint32_t value) { std::memcpy(m_pFeedback + at, &value, 4); }

// The engine writes the completion index: one outside the ring would make every walk endless.
bool LANTHTaskManagerH264Display::ReadIndices(uint32_t& release, uint32_t& completion) const {
  if (!m_pFeedback) return false;
  std::memcpy(&release, m_pFeedback, 4);
  std::memcpy(&completion, m_pFeedback + 4, 4);
  return ZYL_CHECK(release < m_tasks && completion < m_tasks, "The feedback indices are outside the task ring.");
}

// Settles the sizes, allocates the buffers and then builds the tasks. A failure leaves what was
// made so far, which Release frees. The notification parameter is not used; clients poll
// GetOutputs.
LanthStatus LANTHTaskManagerH264Display::Initialize(Device& device, LanthNotification) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || m_initialized) return LanthStatus::Fail;
  const LanthSettings& settings = pCaps->GetSettings();
  const std::optional<ModeKinds> kinds = KindsOf(m_display.mode);
  if (!kinds) return LanthStatus::Fail;
  m_videoKind = kinds->video;
  m_audioKind = kinds->audio;
  m_outputs = settings.depths.minOutputsDisplay;
  m_tasks = settings.depths.feedbacksDisplay;
  // The client's count replaces the device default unless the settings fix the number of feedback
  // entries. A count of 3 on two engine instances becomes 4.
  if (m_display.bufferCount != 0 && !settings.displayFeedbacksSet) {
    m_tasks = m_display.bufferCount;
    // Two engine instances take turns with the captures, each with two entries in flight.
    if (m_tasks < kLowestFeedbackCount && settings.instanceCount >= 2) m_tasks = kLowestFeedbackCount;
  }
  m_taskCount = settings.depths.tasksDisplay;
  m_extraFeedbackSize = settings.extraFeedbackSize;
  m_taskBitstreamSize = kVideoOutputBytes;
  // Both serve as moduli.
  if (m_taskCount == 0 || m_tasks < 2 || m_outputs == 0) return LanthStatus::Fail;

  m_stuffing = {};
  // The wrap buffers take pieces that run over the end of a ring, so that the client gets one
  // contiguous block.
  if (m_videoKind != lanth_display_kind::kNone) {
    m_videoWrap = HeapArray<uint8_t>(kVideoOutputBytes);
    if (!m_videoWrap) return LanthStatus::OutOfMemory;
  }
  if (m_audioKind != lanth_display_kind::kNone) {
    m_audioWrap = HeapArray<uint8_t>(kAudioOutputBytes);
    if (!m_audioWrap) return LanthStatus::OutOfMemory;
  }
  // Must precede the tasks, which are given a view into the locked feedback buffer.
  ZYL_TRY(AllocateRings(device));
  if (m_display.bufferDescription) ZYL_TRY(RegisterSharedBuffer(device));
  ZYL_TRY(m_display.bufferDescription ? AllocateDescribedReferenceBuffer(device) : AllocateReferenceBuffer(device));

  m_taskRing.resize(m_taskCount);
  for (auto& pTask : m_taskRing) {
    // Each task gets the same view of entry 0 and an empty bitstream view: outputs are not read
    // through the tasks but by walking the feedback entries.
    pTask = Make<LANTHEncoderTaskH264Display>(m_ring, std::span(Entry(0), EntrySize()), LanthBitstreamView{},
                                              lanth_copy::kDisplay);
    if (!pTask) return LanthStatus::OutOfMemory;
  }
  m_current = 0;
  // Output ids start at 1, because ReleaseOutputResource treats 0 as nothing to release.
  m_nextRelease = 1;
  m_lastStuffing = 0;
  m_initialized = true;
  return LanthStatus::Ok;
}

// Makes only the rings whose stream the mode has. The data pointer of the other stays null, and
// GetOutputs uses that to refuse entries that report such a stream. Each ring holds m_outputs
// outputs of the largest size.
LanthStatus LANTHTaskManagerH264Display::AllocateRings(Device& device) {
  const auto make = [&](Ring& ring, uint32_t perOutput) {
    ring.size = m_outputs * perOutput;
    ring.pSurface = MakeDisplayBuffer(device, kRingRow, ring.size);
    if (!ring.pSurface) return LanthStatus::Fail;
    ring.pData = LockDisplayBuffer(device, *ring.pSurface);
    return ring.pData ? LanthStatus::Ok : LanthStatus::Fail;
  };
  if (m_videoKind != lanth_display_kind::kNone) ZYL_TRY(make(m_video, kVideoOutputBytes));
  if (m_audioKind != lanth_display_kind::kNone) ZYL_TRY(make(m_audio, kAudioOutputBytes));
  const uint32_t feedbackBytes = m_tasks * EntrySize() + kFeedbackIndexBytes;
  m_pFeedbackBuffer = MakeDisplayBuffer(device, kFeedbackRow, feedbackBytes);
  if (!m_pFeedbackBuffer) return LanthStatus::Fail;
  m_pFeedback = LockDisplayBuffer(device, *m_pFeedbackBuffer);
  if (!m_pFeedback) return LanthStatus::Fail;
  // Clears both indices along with the entries, so the ring starts out empty. This happens before
  // a task can reach the engine.
  std::memset(m_pFeedback, 0, feedbackBytes);
  return LanthStatus::Ok;
}

// The engine's working pictures: one NV12 surface of twice the picture's height.
LanthStatus LANTHTaskManagerH264Display::AllocateReferenceBuffer(Device& device) {
  m_pReferenceBuffer =
      MakeSurface(device, AlignUp(m_setup.width, 16), 2 * AlignUp(m_setup.height, 32), SurfaceFormatId::Nv12,
                  {.pool = MemoryPool::PreferVisible, .flags = kSharedEngineFlags, .hostValue = 256});
  if (!m_pReferenceBuffer || !m_pReferenceBuffer->GetPlane(0) || !m_pReferenceBuffer->GetPlane(1))
    return LanthStatus::Fail;
  m_lumaPitch = m_pReferenceBuffer->GetPlane(0)->GetBytePitch();
  m_chromaPitch = m_pReferenceBuffer->GetPlane(1)->GetBytePitch();
  return LanthStatus::Ok;
}

// The buffer that the kernel driver's display half shares with the engine: of the size it asks for, cleared, and
// registered by its allocation.
LanthStatus LANTHTaskManagerH264Display::RegisterSharedBuffer(Device& device) {
  const auto size = device.Query(SharedBufferSizeQuery{});
  if (!size || size->bufferSize == 0) return LanthStatus::Fail;
  m_sharedBufferSize = size->bufferSize;
  m_pSharedBuffer = MakeSurface(device, kRingRow, (m_sharedBufferSize + kRingRow - 1) / kRingRow, SurfaceFormatId::X8,
                                {.pool = MemoryPool::PreferLocal, .flags = kSharedEngineFlags, .hostValue = 8});
  if (!m_pSharedBuffer || !m_pSharedBuffer->GetPlane() || !m_pSharedBuffer->GetPlane()->GetAllocation())
    return LanthStatus::Fail;
  if (device.GetBltSrv().FillSurface(device, *m_pSharedBuffer, 0) != Status::Ok) return LanthStatus::Fail;
  // Only the lock matters here; the address is not kept. Release unlocks the buffer.
  if (!LockDisplayBuffer(device, *m_pSharedBuffer)) return LanthStatus::Fail;
  SharedBufferRegistration registration;
  registration.allocation = SplitU64::Of(m_pSharedBuffer->GetPlane()->GetAllocation()->handle);
  SharedBufferRegistration::Reply reply;
  if (device.Send(registration, reply) != kEscapeOk) return LanthStatus::Fail;
  m_sharedBufferRegistered = true;
  return LanthStatus::Ok;
}

// Does nothing unless a registration succeeded. The flag is cleared even if the request fails, so
// it is not repeated.
void LANTHTaskManagerH264Display::UnregisterSharedBuffer(Device& device) {
  if (!m_sharedBufferRegistered) return;
  SharedBufferUnregistration::Reply reply;
  if (device.Send(SharedBufferUnregistration{}, reply) != kEscapeOk) ZYL_REPORT("The shared buffer stays registered.");
  m_sharedBufferRegistered = false;
}

// The engine's two pictures as in the plain reference buffer, then its four working buffers.
LanthStatus LANTHTaskManagerH264Display::AllocateDescribedReferenceBuffer(Device& device) {
  constexpr uint32_t kWorkingBufferBytes = 27'904;
  constexpr uint32_t kWorkingBuffers = 4;
  const uint32_t alignedHeight = AlignUp(m_setup.height, 32);
  {
    // A throwaway surface, made only to learn the pitches the device gives a picture of this size.
    // The layout below is computed from the luma pitch.
    SurfacePtr pProbe = MakeSurface(device, AlignUp(m_setup.width, 16), alignedHeight, SurfaceFormatId::Nv12);
    if (!pProbe || !pProbe->GetPlane(0) || !pProbe->GetPlane(1)) return LanthStatus::Fail;
    m_lumaPitch = pProbe->GetPlane(0)->GetBytePitch();
    m_chromaPitch = pProbe->GetPlane(1)->GetBytePitch();
  }
  const uint32_t pitch = m_lumaPitch;
  // Two NV12 pictures of one and a half times pitch by height each, hence the factor 3. With a
  // pitch of 2048 and a height of 1088 that is 6,684,672 bytes. As 27,904 is a multiple of 256
  // too, each working buffer keeps the alignment.
  const uint32_t pictures = AlignUp(pitch * alignedHeight * 3, 256);
  // Rounds up to whole rows and then to an even number, which NV12 needs for its half-height
  // chroma plane. In the example 6,796,288 bytes take 3319 rows, so 3320. The luma plane alone
  // covers everything; the chroma plane is extra.
  const uint32_t rows = AlignUp((pictures + kWorkingBuffers * kWorkingBufferBytes - 1 + pitch) / pitch, 2);
  m_pReferenceBuffer = MakeSurface(
      device, pitch, rows, SurfaceFormatId::Nv12,
      {.pool = MemoryPool::PreferLocal, .flags = surface_flag::kUsePool | surface_flag::kShared, .hostValue = 256});
  if (!m_pReferenceBuffer || !m_pReferenceBuffer->GetPlane(0)) return LanthStatus::Fail;
  m_bufferDescription = {};
  for (uint32_t i = 0; i < kWorkingBuffers; ++i) {
    m_bufferDescription.firstOffsets[i] = pictures + i * kWorkingBufferBytes;
    m_bufferDescription.firstSizes[i] = kWorkingBufferBytes;
  }
  return LanthStatus::Ok;
}

// Hands out the current task, emptied, without moving on; SubmitTask does that. A second call
// before a submission returns the same task and discards the records set in it. The pointer is
// null on failure.
LanthStatus LANTHTaskManagerH264Display::ReleaseFirstNonEncodeTasks(Device& device, LANTHEncoderTask*& pTask) {
  pTask = nullptr;
  if (!m_initialized) return LanthStatus::Fail;
  LANTHEncoderTask& task = *m_taskRing[m_current];
  ZYL_TRY(task.Reset(device));
  pTask = &task;
  return LanthStatus::Ok;
}

// Attaches the stream rings, the feedback buffer and the reference buffer to the command, then the
// records of the current task, and submits the package. The first failure skips the remaining
// steps but not the resets after them.
LanthStatus LANTHTaskManagerH264Display::SubmitTask(Device& device) {
  if (!m_initialized) return LanthStatus::Fail;
  LANTHEncoderTask& task = *m_taskRing[m_current];
  ZYL_TRY(m_ring.BeginSession(device));
  m_ring.SetTaskInfo({.type = task.GetType(), .taskIndex = kNoTask});
  const LanthBuffer video{.pSurface = m_video.pSurface.get(), .value = m_video.size};
  const LanthBuffer audio{.pSurface = m_audio.pSurface.get(), .value = m_audio.size};
  // The value here is the number of entries, whereas the other buffers pass their size in bytes.
  const LanthBuffer feedback{.pSurface = m_pFeedbackBuffer.get(), .value = m_tasks};
  const LanthBuffer reference{.pSurface = m_pReferenceBuffer.get(), .value = m_pReferenceBuffer->GetPlane()->GetSize()};
  LanthStatus status = LanthStatus::Ok;
  // Modes without a stream have no surface for it, so its slot is left out.
  if (m_video.pSurface) status = m_ring.AddBuffer(lanth_slot::kBitstreamBuffer, &video);
  if (status == LanthStatus::Ok && m_audio.pSurface) status = m_ring.AddBuffer(lanth_slot::kSessionBuffer, &audio);
  if (status == LanthStatus::Ok) status = m_ring.AddBuffer(lanth_slot::kFeedbackBuffer, &feedback);
  if (status == LanthStatus::Ok) status = m_ring.AddBuffer(lanth_slot::kReferenceBuffer, &reference);
  if (status == LanthStatus::Ok) status = task.Submit(device);
  if (status == LanthStatus::Ok) status = m_ring.BuildIBPackage(device);
  if (status == LanthStatus::Ok) status = m_ring.Submit(device);
  // The ring and the task are reset before the status is returned, so a failed submission leaves
  // nothing behind for the next one.
  m_ring.Reset(device);
  if (task.Reset(device) != LanthStatus::Ok) ZYL_REPORT("Failed to reset task.");
  ZYL_TRY(status);
  // With the completion tossed the command finishes at once, in the entry that comes next in the ring: once the display
  // runs, the entries no longer go in step with the commands. The entry is emptied, as it may still hold a capture of
  // an earlier round.
  uint32_t release = 0;
  uint32_t completion = 0;
  if ((device.GetDeviceCapsInfo()->GetTossPoints() & kTossDisplayCompletion) && ReadIndices(release, completion)) {
    std::memset(Entry(completion), 0, EntrySize());
    // Moved only after the entry is emptied, since an entry before the completion index counts as
    // finished.
    SetIndex(4, (completion + 1) % m_tasks);
  }
  // Reached only on success; after a failure the same task is handed out again.
  m_current = (m_current + 1) % m_taskCount;
  return LanthStatus::Ok;
}

// The engine's word is tossed: after a moment the next entry finishes with an empty audio output. The entry is emptied
// first, so that it hands out nothing of the capture that used it in an earlier round of the ring.
void LANTHTaskManagerH264Display::TossCompletion() {
  platform::Sleep(1);
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!ReadIndices(release, completion)) return;
  uint8_t* pEntry = Entry(completion);
  std::memset(pEntry, 0, EntrySize());
  const uint32_t words[] = {0, 1, 0, 0, 1};
  std::memcpy(pEntry, words, sizeof(words));
  SetIndex(4, (completion + 1) % m_tasks);
}

// Returns the stream bytes of an entry, straight from the ring where they are contiguous, else
// copied into the wrap buffer. In a ring of 1000 bytes, 200 bytes at offset 900 reach past the end
// and are copied. The numbers come from the engine, so they are checked against both buffers; an
// adjustment beyond the end would make the size wrap to a huge value. Null means the entry cannot
// be used.
const uint8_t* LANTHTaskManagerH264Display::TakePiece(const Ring& ring, const Piece& piece,
                                                      HeapArray<uint8_t>& wrap) const {
  if (!ring.pData || piece.offset >= ring.size || piece.adjustment > piece.end) return nullptr;
  const uint32_t size = piece.end - piece.adjustment;
  if (size > ring.size || size > wrap.size()) return nullptr;
  if (uint64_t{piece.offset} + size <= ring.size) return ring.pData + piece.offset;
  if (!CopyWrappedPiece({ring.pData, ring.size}, piece.offset, size, {wrap.data(), wrap.size()})) return nullptr;
  // The wrap buffer is shared by the outputs of a stream, so this data lasts until the next
  // wrapped piece of that stream.
  return wrap.data();
}

// Common to video and audio, which differ only in the entry words they read, the ring and the
// kind. The data pointer and pFeedback lead into memory that the engine uses again once the entry
// is released, so clients must be done with them by then.
LanthStatus LANTHTaskManagerH264Display::MakeStreamOutput(uint32_t entry, uint32_t id, const StreamWords& words,
                                                          const Ring& ring, HeapArray<uint8_t>& wrap, uint32_t kind,
                                                          LanthOutput& output) const {
  const Piece piece{EntryWord(entry, words.offset), EntryWord(entry, words.end), EntryWord(entry, words.adjustment)};
  const uint8_t* pData = TakePiece(ring, piece, wrap);
  if (!pData) return LanthStatus::Fail;
  output = {.outputId = id, .status = 1, .type = kind, .pData = pData, .size = piece.end - piece.adjustment};
  output.timeStamp = EntryTimeStamp(entry, words.timeStamp);
  output.feedbackSize = EntrySize();
  output.pFeedback = Entry(entry);
  return LanthStatus::Ok;
}

LanthStatus LANTHTaskManagerH264Display::MakeVideoOutput(uint32_t entry, uint32_t id, LanthOutput& output) {
  using namespace lanth_display_feedback;
  constexpr StreamWords kVideo{kVideoOffset, kVideoEnd, kVideoStartAdjustment, kVideoTimeStamp};
  ZYL_TRY(MakeStreamOutput(entry, id, kVideo, m_video, m_videoWrap, m_videoKind, output));
  // The unpadded transport kind of mode 5 reports no picture type, so an unknown one does not fail
  // its output.
  if (m_videoKind == lanth_display_kind::kTransport || m_videoKind == lanth_display_kind::kTransportNoAudio ||
      m_videoKind == lanth_display_kind::kElementaryVideo) {
    const std::optional<uint32_t> type = DisplayPictureType(EntryWord(entry, kPictureType));
    if (!type) return LanthStatus::Fail;
    output.pictureType = *type;
  }
  const uint32_t flags = EntryWord(entry, kFlags);
  const uint32_t secondFlags = EntryWord(entry, kSecondFlags);
  // Spreads the bits over single values, lowest bit first: 5 gives 1, 0, 1 and then zeros.
  for (uint32_t bit = 0; bit < output.displayFlags.size(); ++bit) output.displayFlags[bit] = flags >> bit & 1;
  for (uint32_t bit = 0; bit < output.secondFlags.size(); ++bit) output.secondFlags[bit] = secondFlags >> bit & 1;
  output.sideValue = EntryWord(entry, kSideValue);
  for (uint32_t k = 0; k < output.regions.size(); ++k) output.regions[k] = EntryWord(entry, kRegions + k);
  // Has to follow MakeStreamOutput, since it works on the data pointer and size and may replace
  // them.
  AddStuffing(entry, id, output);
  return LanthStatus::Ok;
}

LanthStatus LANTHTaskManagerH264Display::MakeAudioOutput(uint32_t entry, uint32_t id, LanthOutput& output) {
  using namespace lanth_display_feedback;
  constexpr StreamWords kAudio{kAudioOffset, kAudioEnd, kAudioStartAdjustment, kAudioTimeStamp};
  return MakeStreamOutput(entry, id, kAudio, m_audio, m_audioWrap, m_audioKind, output);
}

// Elementary video takes its stuffing as a filler unit in place; a transport stream gets packets of it appended in a
// buffer of its own. Where that cannot be, the output goes unpadded.
void LANTHTaskManagerH264Display::AddStuffing(uint32_t entry, uint32_t id, LanthOutput& output) {
  const uint32_t stuffing = EntryWord(entry, lanth_display_feedback::kStuffing);
  // Kept for every video output, also where no padding is written.
  m_lastStuffing = stuffing;
  if (stuffing <= kStuffingLeftInPlace) return;
  const uint32_t mode = m_display.mode;
  if (mode == 2 || mode == 4) {
    // The stuffing lies inside the reported size, at its end: 5000 bytes with 300 of stuffing get
    // the filler unit at offset 4700 and stay 5000 bytes long. More stuffing than data would put
    // the start before the buffer.
    if (stuffing > output.size) return;
    // The data lies in the driver's own ring or wrap buffer, which are writable; the pointer is
    // const only for the client.
    auto* pData = const_cast<uint8_t*>(output.pData);
    if (!WriteFillerUnit({pData + output.size - stuffing, stuffing}, kFillerHeader)) ZYL_REPORT();
    return;
  }
  if (mode != 1 && mode != 3) return;
  // A slot belongs to one output until ReleaseOutputResource passes its id, because the client
  // reads the padded copy from it. With no slot free the output keeps its unpadded data.
  const auto free = std::ranges::find_if(m_stuffing, [](const StuffingSlot& slot) { return !slot.used; });
  if (free == m_stuffing.end()) return;
  // Allocated at first use and kept afterwards, so later outputs reuse it.
  if (!free->buffer) free->buffer = HeapArray<uint8_t>(kVideoOutputBytes);
  if (!free->buffer) return;
  const uint32_t videoPid = m_display.tableKind == 1 ? 0x1011 : 0x1021;
  const uint32_t length =
      PadTransportStream({output.pData, output.size}, stuffing, videoPid, {free->buffer.data(), free->buffer.size()});
  if (length == 0) return;
  // Claimed only once the padding has worked; a failed attempt leaves the slot free.
  free->used = true;
  free->outputId = id;
  output.pData = free->buffer.data();
  output.size = length;
}

// With no array it only counts the finished outputs; otherwise count comes in as the capacity and
// goes out as the number filled. Ids are numbered from m_nextRelease over the entries that have
// output, and video and audio of one entry share an id. If m_nextRelease is 5 and the entries hold
// video with audio, nothing, and audio, the ids are 5, 5 and 6. The entries with output stay in
// the ring until ReleaseOutputResource is called.
LanthStatus LANTHTaskManagerH264Display::GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs, bool) {
  if (!m_initialized) return LanthStatus::Fail;
  if (device.GetDeviceCapsInfo()->GetTossPoints() & kTossDisplayCompletion) TossCompletion();
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!ReadIndices(release, completion)) return LanthStatus::Fail;
  using namespace lanth_display_feedback;
  const auto streams = [&](uint32_t entry, bool& video, bool& audio) {
    video = EntryWord(entry, kVideoPresent) != 0;
    audio = EntryWord(entry, kAudioPresent) != 0;
    // A stream of a ring that the mode has not is no output of this encoder.
    return (!video || m_video.pData) && (!audio || m_audio.pData);
  };
  const uint32_t limit = count;
  count = 0;
  bool video = false;
  bool audio = false;
  if (!pOutputs) {
    for (uint32_t t = release; t != completion; t = (t + 1) % m_tasks) {
      if (!streams(t, video, audio)) return LanthStatus::Fail;
      count += uint32_t{video} + uint32_t{audio};
    }
    return LanthStatus::Ok;
  }
  uint32_t id = m_nextRelease;
  bool anyOutput = false;
  for (uint32_t t = release; t != completion; t = (t + 1) % m_tasks) {
    if (!streams(t, video, audio)) {
      count = 0;
      return LanthStatus::Fail;
    }
    if (EntryWord(t, kRingId) != 0)
      ZYL_REPORT("Non zero bitstream ring ID. Display mode doesn't support multiple video bitstream rings.");
    if (!video && !audio) {
      // Leading empty entries are released at once, as they get no id by which the client could
      // release them. After the first output this must not happen: the release index would jump
      // over data still in use.
      if (!anyOutput) SetIndex(0, (t + 1) % m_tasks);
      continue;
    }
    anyOutput = true;
    // The outputs of an entry are not split, since they share an id. With room for one left and
    // both streams present, the walk stops and the entry waits for the next call.
    if (count + uint32_t{video} + uint32_t{audio} > limit) break;
    LanthStatus status = LanthStatus::Ok;
    if (video) status = MakeVideoOutput(t, id, pOutputs[count++]);
    if (status == LanthStatus::Ok && audio) status = MakeAudioOutput(t, id, pOutputs[count++]);
    if (status != LanthStatus::Ok) {
      count = 0;
      return status;
    }
    ++id;
  }
  return LanthStatus::Ok;
}

// Releases everything up to and including the given id, repeating the numbering of GetOutputs.
// With ids 5, 6 and 7 finished, releasing 6 frees two entries and makes 7 the next id.
LanthStatus LANTHTaskManagerH264Display::ReleaseOutputResource(Device&, uint32_t outputId) {
  if (!m_initialized) return LanthStatus::Fail;
  // Zero and ids that were released before are accepted without effect.
  if (outputId == 0 || outputId < m_nextRelease) return LanthStatus::Ok;
  uint32_t release = 0;
  uint32_t completion = 0;
  if (!ReadIndices(release, completion)) return LanthStatus::Fail;
  using namespace lanth_display_feedback;
  const auto hasOutput = [&](uint32_t t) {
    return EntryWord(t, kVideoPresent) != 0 || EntryWord(t, kAudioPresent) != 0;
  };
  uint32_t id = m_nextRelease;
  // One below the next id, so that if no entry is finished the next id stays the same.
  uint32_t lastFinished = m_nextRelease - 1;
  uint32_t t = release;
  for (; t != completion; t = (t + 1) % m_tasks) {
    if (!hasOutput(t)) continue;
    if (id > outputId) break;
    lastFinished = id++;
  }
  // Empty entries before the next output go too.
  while (t != completion && !hasOutput(t)) t = (t + 1) % m_tasks;
  SetIndex(0, t);
  // The smaller value guards against an id beyond the finished entries: releasing 9 when 7 is the
  // last one finished makes the next id 8, not 10.
  m_nextRelease = std::min(lastFinished, outputId) + 1;
  for (StuffingSlot& slot : m_stuffing)
    if (slot.used && slot.outputId < m_nextRelease) slot.used = false;
  return LanthStatus::Ok;
}

// Drains the feedback ring, then frees in order of dependence. It also serves a manager whose
// Initialize failed, which skips the draining as no task was submitted.
LanthStatus LANTHTaskManagerH264Display::Release(Device& device) {
  if (m_initialized) {
    // The engine may still be writing: hand it every entry until it stops.
    uint32_t release = 0;
    uint32_t completion = 0;
    // Ends when a pause of 60 ms brings no new entry, or when the indices cannot be read, so an
    // index out of range does not keep it here.
    while (ReadIndices(release, completion) && release != completion) {
      SetIndex(0, completion);
      platform::Sleep(kReleaseSettleMilliseconds);
    }
    platform::Sleep(kReleaseSettleMilliseconds);
    m_initialized = false;
  }
  // Comes before the shared buffer is dropped, so the kernel driver gives up the memory before it
  // goes away.
  UnregisterSharedBuffer(device);
  // The tasks hold views into the feedback buffer, so they go before it is unlocked.
  m_taskRing.clear();
  m_pReferenceBuffer.reset();
  DropDisplayBuffer(device, m_pFeedbackBuffer);
  DropDisplayBuffer(device, m_video.pSurface);
  DropDisplayBuffer(device, m_audio.pSurface);
  m_pFeedback = nullptr;
  m_video = {};
  m_audio = {};
  m_videoWrap = {};
  m_audioWrap = {};
  m_stuffing = {};
  DropDisplayBuffer(device, m_pSharedBuffer);
  m_sharedBufferSize = 0;
  return LanthStatus::Ok;
}

}  // namespace zyl
