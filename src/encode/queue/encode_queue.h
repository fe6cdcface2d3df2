// A queue on one ring of the video-core encode engine for clients that write the engine's instructions themselves.
// Each submission copies the client's instructions into an instruction buffer of its own and sends the engine a small
// indirect buffer that points at that copy and at every surface the instructions name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/cmd/cmd_buf_srv.h"
#include "core/surface/surface.h"
#include "encode/queue/queue_output_manager.h"
#include "zyl/encode_queue.h"

namespace zyl {

class CmdBuf;
class Plane;
class ResourceCollector;

// The encode-engine instances of the adapter that can encode, as the client's properties query lists them; the
// engine index of a queue's parameters counts in this list. One list serves the whole process.
class EncodeEngineTable {
 public:
  struct Entry {
    uint32_t instance = 0;  // the hardware instance number
    std::array<uint32_t, 5> values{};
  };

  // Fills the list when it is empty. NotSupported when the adapter has more instances than the list holds.
  static Status Build(const ResourceCollector& collector);
  static std::vector<Entry> Get();
  // The instance number of an engine index below kMaxEngines; 0 past the listed ones.
  static uint32_t InstanceOf(uint32_t engine);
  // The instance number of a listed engine index; nothing past the listed ones.
  static std::optional<uint32_t> FindInstance(uint32_t engine);
};

class EncodeQueue {
 public:
  // One surface of a submission, from either form of the client's records.
  struct SurfaceRecord {
    Surface* pSurface = nullptr;
    uint32_t slot = 0;
    uint32_t offset = 0;  // of a buffer range
    bool bufferRange = false;
    bool sync = false;
  };
  struct Description {
    std::span<const std::byte> instructions;
    std::span<const SurfaceRecord> surfaces;
  };

  // The indirect buffer's size, and what it can point at.
  static constexpr uint32_t kIndirectBytes = 16'384;
  static constexpr uint32_t kMaxPatches = 64;

  EncodeQueue() = default;
  EncodeQueue(const EncodeQueue&) = delete;
  EncodeQueue& operator=(const EncodeQueue&) = delete;
  ~EncodeQueue();

  Status Initialize(Device& device, const encode_queue::QueueParams& params);
  // Stops the worker before the instruction buffers go, as it may be locking one.
  void Release(Device& device);

  static Status QueryCodecPolicy(Device& device, encode_queue::CodecPolicyTable* pTable);

  // The basic form orders the submission against its first surface of the synchronisation kind, the extended one
  // against all that are marked; the parser has set `sync` accordingly.
  Status SubmitEncodeInstruction(Device& device, const Description& description);
  Status SubmitEncodeInstructionEx(Device& device, const Description& description);

  uint32_t GetEngineSlot() const { return m_engineSlot; }
  bool IsFenceMode() const { return m_fenceMode; }
  uint64_t GetSubmissionCount() const { return m_submissions; }
  const ENCQUEUEOutputManager* GetOutputManager() const { return m_pOutputManager.get(); }

 private:
  struct EncodeInstructionBuffer {
    SurfacePtr pSurface;
    uint64_t submission = 0;  // 0 while free
    EncodeInstructionBuffer* pNext = nullptr;
  };
  struct BufferList {
    EncodeInstructionBuffer* pHead = nullptr;
    EncodeInstructionBuffer* pTail = nullptr;
    uint32_t count = 0;

    void PushBack(EncodeInstructionBuffer& node);
    EncodeInstructionBuffer* PopFront();
  };
  struct AddressPatch {
    const Plane* pPlane = nullptr;
    uint64_t address = 0;
    uint32_t highOffset = 0;  // bytes into the indirect buffer
    uint32_t lowOffset = 0;
  };

  // The steps that both forms share; `extended` lets records be buffer ranges and takes every marked surface.
  Status SubmitInstructions(Device& device, const Description& description, bool extended);
  EncodeInstructionBuffer* GetNextInstructionBuffer(Device& device);
  Status BuildInstructionBuffer(Device& device, const Description& description, Surface& copy);
  Status BuildInstructionBufferEx(Device& device, const Description& description, Surface& copy);
  Status Build(Device& device, const Description& description, Surface& copy, bool extended);
  Status WriteSurfacePackage(const SurfaceRecord& record, bool extended);
  void WriteIndirectPackage(const Plane& copy, uint32_t byteCount);
  bool AddAddressPatch(const Plane& plane, uint64_t address, uint32_t highOffset, uint32_t lowOffset);
  static uint32_t GetEngineFormatCode(const Plane& plane);
  Status Submit(Device& device, std::span<Surface* const> syncSurfaces);
  void AppendPending(EncodeInstructionBuffer& node);
  void RetireCompleted(uint64_t value);
  void ReturnToFreeList(EncodeInstructionBuffer& node);

  // Appends one package {size, id, payload} and answers the byte offset of its payload.
  uint32_t AppendPackage(uint32_t id, std::span<const uint32_t> payload);

  CmdBuf* m_pCmdBuf = nullptr;
  uint32_t m_engineSlot = 14;
  EngineSession m_context{.id = 1};
  std::array<uint32_t, kIndirectBytes / 4> m_indirect{};
  uint32_t m_used = 0;
  BufferList m_pending;
  BufferList m_free;
  std::vector<std::unique_ptr<EncodeInstructionBuffer>> m_buffers;  // every node, wherever it is
  uint32_t m_patchCount = 0;
  std::array<AddressPatch, kMaxPatches> m_patches{};
  ENCQUEUEOutputManager::Notification m_notification;
  std::unique_ptr<ENCQUEUEOutputManager> m_pOutputManager;
  bool m_fenceMode = false;
  uint64_t m_submissions = 0;
};

}  // namespace zyl
