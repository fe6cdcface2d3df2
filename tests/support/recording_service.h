// A command-buffer service that keeps what it is given, for tests of the words themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/cmd/cmd_buf.h"
#include "gpu/packets/cmd_buf_kinds.h"

namespace zyl::test {

using Words = std::vector<uint32_t>;

class RecordingService : public CmdBufSrv {
 public:
  static constexpr uint64_t kGpuAddress = 0x12'3456'7000;

  using CmdBufSrv::CmdBufSrv;

  Status Reserve(uint32_t sizeDwords, uint32_t) override {
    reservations.push_back(sizeDwords);
    if (refuses) return Status::Fail;
    m_space = Words(sizeDwords);  // exactly as large, so that the address checker sees an overrun
    m_context = kGpuAddress;
    m_reservation = {
        .write = m_space.data(), .capacity = sizeDwords, .bufferStart = reinterpret_cast<uintptr_t>(m_space.data())};
    return Status::Ok;
  }
  uint32_t IncPtr() override {
    words.assign(m_reservation.write, m_reservation.write + m_reservation.written);
    m_reservation = {};
    return static_cast<uint32_t>(words.size());
  }
  void Flush() override { ++flushes; }
  void AddSurfaceHandle(const Relocation& relocation) override { Note(relocation.word); }
  void AddSurfaceWideHandle(const WideRelocation& relocation) override {
    Note(relocation.low);
    Note(relocation.high);
  }
  void AddSessionId(uint32_t id) override { Note({id, RelocationKind::SessionId}); }
  void SubmitJobTag(const JobTags& tags) override { jobTags.push_back(tags); }

  uint64_t GetCmdBufHandle() const override { return 0; }
  Status RequireThroughput(uint32_t, uint32_t, uint64_t) override { return Status::Ok; }
  Status ReleaseThroughput(uint32_t, uint64_t) override { return Status::Ok; }
  Status GetKmdSchedId(KmdSchedId&) override { return Status::Ok; }
  void SetWorkloadInfo(const WorkloadInfo&) override {}
  void SendSchedulerParams() override {}

  bool refuses = false;
  Words reservations;
  Words words;                           // of the last session
  std::vector<RelocatedWord> relocated;  // with indices from the start of their session
  std::vector<JobTags> jobTags;
  int flushes = 0;

 private:
  void Note(RelocatedWord word) {
    word.index += m_reservation.written;
    relocated.push_back(word);
  }

  Words m_space;
};

// A command buffer of any generation over such a service.
struct RecordedCmdBuf {
  RecordedCmdBuf(Device& device, CmdBufKind kind, Engine engine)
      : device(device), service(engine), cmdBuf(MakeCmdBuf(kind, service)) {
    static_cast<void>(cmdBuf->Init(device));
  }
  ~RecordedCmdBuf() { cmdBuf->ReleaseResources(device); }

  Device& device;
  RecordingService service;
  std::unique_ptr<CmdBuf> cmdBuf;
};

}  // namespace zyl::test
