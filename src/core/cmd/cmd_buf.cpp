/*
 * Writes an engine's command stream into space that the service reserves. Opening a session only
 * notes its size; the first write reserves that much, with a preamble in front on the graphics
 * engine if asked for. Later writes append at the reservation's count of written words, and the
 * session's end commits them or throws them away. A flush hands over the work together with the
 * job tags gathered for it. Recording copies a stretch of words with their relocations, so that a
 * replay can append them again.
 */
#include "core/cmd/cmd_buf.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/cmd/engine_session_table.h"
#include "core/cmd/sm4_const.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

constexpr uint32_t kHandleEntries = 128;
constexpr uint32_t kFlushTimestamp = 2;

template <typename Tags>
void SetBit(Tags& tags, uint32_t bit) {
  // Bit 37, for example, is bit 5 of word 1.
  tags.words[bit / 32] |= 1u << bit % 32;
}

}  // namespace

CmdBuf::CmdBuf(CmdBufSrv& service) : m_service(service) {}

// ReleaseResources has to run first, since it gives up the constant ring.
CmdBuf::~CmdBuf() { ZYL_CHECK(!m_pSM4Const); }

Status CmdBuf::Init(Device& device) {
  m_pDevice = &device;
  // Only the graphics engine gets a constant ring, and a repeated call keeps the one already made.
  if (m_service.GetEngine() != Engine::Graphics || m_pSM4Const) return Status::Ok;
  m_pSM4Const = Make<SM4Const>();
  return ToStatus(m_pSM4Const != nullptr);
}

void CmdBuf::ReleaseResources(Device&) {
  if (m_pSM4Const) m_pSM4Const->ReleaseList();
  m_pSM4Const.reset();
}

void CmdBuf::BeginSession(uint32_t sizeDwords, bool writePreamble) {
  ZYL_CHECK(m_sessionSize == 0);
  ZYL_CHECK(!m_reservation);
  m_sessionSize = sizeDwords;
  m_writePreamble = writePreamble;
  m_computeMode = false;
}

Status CmdBuf::ReserveSpace() {
  ZYL_CHECK(m_sessionSize != 0);
  // The host may call back while it makes room, and a flush must find the reservation held by then.
  m_reservation = Status::Fail;
  const bool graphics = m_service.GetEngine() == Engine::Graphics;
  uint32_t& preambleSize = m_computeMode ? m_computePreambleSize : m_graphicsPreambleSize;
  // The preamble's share starts at 1000 dwords and then follows the last one measured in the same
  // mode: a session of 200 reserves 1200 at first, and 500 once a preamble of 300 has been
  // written.
  const Status status = m_service.Reserve(m_sessionSize + (graphics ? preambleSize : 0), kHandleEntries);
  // The real answer has to replace the provisional one before the preamble is written, because
  // writes that ask Reserve would otherwise be refused.
  m_reservation = status;

  if (graphics && status == Status::Ok && m_writePreamble) {
    const uint32_t start = GetWrittenDwords();
    WritePreamble();
    preambleSize = GetWrittenDwords() - start;
  }
  if (m_pDevice->UsesCachedClocks()) m_service.SendSchedulerParams();
  ZYL_CHECK(status == Status::Ok);
  return status;
}

uint32_t CmdBuf::EndSession() {
  ZYL_CHECK(m_sessionSize != 0);
  const uint32_t committed = m_service.IncPtr();
  CloseSession();
  return committed;
}

void CmdBuf::CancelSession() {
  ZYL_CHECK(m_sessionSize != 0);
  // Emptying the reservation forgets the words written, and without IncPtr none of them is
  // committed.
  m_service.GetReservation() = {};
  CloseSession();
  ClearJobTags();
}

void CmdBuf::CloseSession() {
  m_sessionSize = 0;
  m_reservation.reset();
  m_writePreamble = true;
}

Status CmdBuf::Submit(uint32_t sessionId) {
  if (!m_pDevice->GetEngineSessionTable().IsEngineReady(m_service.GetEngine())) return Status::Fail;
  ZYL_TRY(Reserve());
  m_service.AddSessionId(sessionId);
  return Status::Ok;
}

void CmdBuf::Flush() {
  // A held answer counts even when it is Fail, which turns away a flush that the host causes from
  // within Reserve.
  if (m_reservation) return;
  const bool inSession = m_sessionSize != 0;
  if (m_pSM4Const) m_pSM4Const->NotifyFlush(*m_pDevice, inSession);

  if (std::ranges::any_of(m_jobTags.words, [](uint32_t word) { return word != 0; })) m_service.SubmitJobTag(m_jobTags);
  m_service.SubmitShaderJobTag(m_shaderJobTags);

  // Surfaces are locked, and so this is flushed, while the device starts and stops too.
  Performance* performance = m_pDevice->FindPerformance();
  if (performance && !inSession) performance->InsertTraceEvent(*m_pDevice, TraceEventType::Flush, 0);
  m_service.Flush();
  if (performance) {
    performance->RecordHostTimestamp(kFlushTimestamp);
    performance->CountFlush();
  }
  ClearJobTags();
}

void CmdBuf::SetJobTag(uint32_t id) {
  if (id < JobTags::kCount) SetBit(m_jobTags, id);
}

void CmdBuf::SetShaderJobTag(uint32_t shaderId) {
  if (ZYL_CHECK(shaderId < ShaderJobTags::kCount)) SetBit(m_shaderJobTags, shaderId);
}

void CmdBuf::ClearJobTags() {
  m_jobTags = {};
  m_shaderJobTags = {};
}

uint32_t CmdBuf::GetWriteOffset() {
  if (!HasRoom(0)) return 0;
  const CmdBufSrv::Reservation& space = m_service.GetReservation();
  // The pointer counts in dwords and the result in bytes: with the buffer at 0x1000, the write
  // pointer at 0x1100 and 4 dwords written, the offset is 0x110.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(space.write + space.written) - space.bufferStart) & ~3u;
}

void CmdBuf::WriteDwords(std::span<const uint32_t> dwords) {
  WriteBytes(dwords.data(), static_cast<uint32_t>(dwords.size_bytes()));
}

void CmdBuf::WriteBytes(const void* data, uint32_t byteCount) {
  // A trailing part of a dword is left out: 10 bytes give 2 dwords.
  const uint32_t count = byteCount / sizeof(uint32_t);
  if (!HasRoom(count) || count == 0) return;
  CmdBufSrv::Reservation& space = m_service.GetReservation();
  std::memcpy(space.write + space.written, data, count * sizeof(uint32_t));
  space.written += count;
}

void CmdBuf::AddSurfaceHandle(const Relocation& relocation) {
  if (Reserve() != Status::Ok) return;
  if (m_pRecording) Record(relocation);
  m_service.AddSurfaceHandle(relocation);
}

void CmdBuf::AddSurfaceWideHandle(const WideRelocation& relocation) {
  if (Reserve() != Status::Ok) return;
  if (m_pRecording) Record(relocation);
  m_service.AddSurfaceWideHandle(relocation);
}

void CmdBuf::BeginRecording(RecordedPackets& recording) {
  ZYL_CHECK(!m_pRecording);
  recording.Clear();
  // The session's first write brings the preamble, which belongs to no recording.
  recording.m_lost = Reserve() != Status::Ok;
  recording.m_start = GetWrittenDwords();
  m_pRecording = &recording;
}

void CmdBuf::EndRecording() {
  RecordedPackets* recording = std::exchange(m_pRecording, nullptr);
  if (!ZYL_CHECK(recording)) return;
  const CmdBufSrv::Reservation& space = m_service.GetReservation();
  const uint32_t start = recording->m_start;
  // A recording is kept whole or not at all. The written count can lie below the start when the
  // reservation was replaced in between.
  if (recording->m_lost || !space.write || space.written < start ||
      space.written - start > RecordedPackets::kMaxWords) {
    recording->Clear();
    return;
  }
  for (uint32_t i = start; i < space.written; ++i) recording->m_words.push_back(space.write[i]);
}

template <typename AnyRelocation>
void CmdBuf::Record(AnyRelocation relocation) {
  // A relocation's index counts from the next word to be written. If the recording began at word
  // 100 and 110 are written, index 2 becomes 12, its distance from the first recorded word.
  const uint32_t offset = GetWrittenDwords() - m_pRecording->m_start;
  if constexpr (std::is_same_v<AnyRelocation, WideRelocation>) {
    relocation.low.index += offset;
    relocation.high.index += offset;
  } else {
    relocation.word.index += offset;
  }
  if (!m_pRecording->m_relocations.push_back(relocation)) m_pRecording->m_lost = true;
}

bool CmdBuf::Replay(const RecordedPackets& recording) {
  const auto count = static_cast<uint32_t>(recording.m_words.size());
  // Room for all the words is checked before the first relocation is announced, so a refusal
  // leaves no relocation without its packet. An empty recording is refused too.
  if (!ZYL_CHECK(!m_pRecording) || count == 0 || !HasRoom(count)) return false;
  // The words are counted from the next one to be written, which is the first of the copy.
  for (const RecordedPackets::Entry& entry : recording.m_relocations) {
    if (const auto* pWide = std::get_if<WideRelocation>(&entry))
      m_service.AddSurfaceWideHandle(*pWide);
    else
      m_service.AddSurfaceHandle(*std::get_if<Relocation>(&entry));
  }
  // The room is there still: announcing takes none of it.
  CmdBufSrv::Reservation& space = m_service.GetReservation();
  std::copy(recording.m_words.begin(), recording.m_words.end(), space.write + space.written);
  space.written += count;
  return true;
}

Status CmdBuf::BeginConstants() {
  return m_pSM4Const ? m_pSM4Const->BeginConstants(*m_pDevice, m_sessionSize) : Status::Fail;
}

Status CmdBuf::WriteConstants(std::span<const ShaderConstant> constants, std::span<const ShaderConstant> vsConstants) {
  return m_pSM4Const ? m_pSM4Const->WriteConstants(*m_pDevice, constants, vsConstants) : Status::Fail;
}

}  // namespace zyl
