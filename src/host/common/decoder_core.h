// What the decoders of both hosts do alike: they hold a session and its strategy, and wrap the host's buffers.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/cmd/engine.h"
#include "core/device.h"
#include "decode/session/decode_strategy.h"
#include "runtime/memory.h"
#include "zyl/guid.h"
#include "zyl/result.h"

namespace zyl {

// What new and undecodable targets are filled with: black, as A-Y-U-V.
inline constexpr uint32_t kDecodeTargetBlack = 0x8080;

// The low byte of the extension function that asks for DXVA status reports.
inline constexpr uint32_t kStatusReportFunction = 7;

// Where the hosts differ.
struct DecoderOptions {
  bool threaded = false;
  HResult refusal = HResult::Fail;       // when the kernel driver or the chip's policy forbids the decoder
  HResult startFailure = HResult::Fail;  // when the session cannot create it
};

class DecoderCore {
 public:
  ~DecoderCore();

  // The caller has checked the mode and the size. After a failure nothing is held.
  HResult Open(Device& device, const Guid& profile, const DecodeCreateParams& params, const DecoderOptions& options);
  void Close(Device& device);

  // Null unless open.
  DecodeStrategy* GetStrategy() const { return m_pDecodeStrategy.get(); }
  DecodeMode GetDecodeMode() const { return m_mode; }
  const Guid& GetDecoderGuid() const { return m_profile; }
  uint32_t GetFrameCount() const { return m_pDecode ? m_pDecode->GetFrameIndex() : 0; }
  bool HasStatusReports() const;

  // The engine that writes the decode target.
  Engine GetEngine(const Device& device) const;
  // To be called after every frame.
  void RecordProfileUse(Device& device) const;

 private:
  HResult CreateSession(Device& device, bool threaded);
  HResult StartDecoder(Device& device, const Guid& profile, const DecodeCreateParams& params,
                       const DecoderOptions& options);

  DecodeMode m_mode = DecodeMode::None;
  Guid m_profile;
  std::unique_ptr<KESTOSession> m_pDecode;
  std::unique_ptr<DecodeStrategy> m_pDecodeStrategy;
  bool m_playbackRegistered = false;
};

// One decoder of a device is created or destroyed at a time.
template <typename Operation>
auto ChangeDecoders(Device& device, Operation operation) {
  Mutex& lock = device.GetLock(DeviceLock::DecoderLifetime);
  std::scoped_lock held(lock);
  device.WaitWhileProcessing(DeviceLock::DecoderLifetime, kInfinite);
  const HostCallEvent event(lock, EventType::DecoderCreateDestroy, &device);
  return operation();
}

// The buffers of one execute call, locked for as long as this object lives. A picture's few buffers are held in the
// object itself, so that a frame allocates nothing; only a longer list goes to the heap.
class CompressedBufferList {
 public:
  explicit CompressedBufferList(size_t count) : m_entries(count) {}
  CompressedBufferList(const CompressedBufferList&) = delete;
  CompressedBufferList& operator=(const CompressedBufferList&) = delete;
  ~CompressedBufferList();

  // A surface that is missing or cannot be locked leaves an empty entry, and gives null; so does an entry beyond the
  // count, or one without memory.
  const CompressedBuffer* Add(Device& device, Surface* pSurface, uint32_t lockFlags,
                              const CompressedBuffer::Placement& placement);
  DecodeBufferList Entries() const { return {m_entries.data(), m_added}; }

 private:
  static constexpr size_t kInPlace = 16;

  ShortArray<CompressedBuffer*, kInPlace> m_entries;
  // A slot holds a buffer only where its entry points at it, so that an execute call pays for the slots it uses.
  union Slot {
    Slot() {}   // NOLINT(modernize-use-equals-default): a defaulted one is deleted
    ~Slot() {}  // NOLINT(modernize-use-equals-default): the list ends the buffer's life
    CompressedBuffer buffer;
  };
  std::array<Slot, kInPlace> m_inPlace;
  std::vector<std::unique_ptr<CompressedBuffer>> m_beyond;
  size_t m_added = 0;
};

}  // namespace zyl
