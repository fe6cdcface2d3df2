// What the kernel driver hands to an engine, and all that an engine gets to see.
#pragma once

#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "sim/kernel/chip.h"
#include "sim/kernel/video_memory.h"

namespace zyl::sim {

using ContextHandle = uint64_t;  // never 0

// One flushed command buffer with the allocations announced for it. Its operations may be used from any thread.
class Submission {
 public:
  struct Contents {
    ContextHandle context = 0;
    EngineType engineType = EngineType::None;
    uint32_t sessionId = 0;
    GpuAddress bufferAddress = 0;
    std::span<const uint32_t> words;
    std::vector<std::shared_ptr<const Allocation>> resident;  // the command buffer among them
  };

  Submission(const Chip& chip, Faults& faults, Contents contents)
      : m_chip(chip), m_faults(faults), m_contents(std::move(contents)) {}

  const Chip& GetChip() const { return m_chip; }
  ContextHandle Context() const { return m_contents.context; }
  EngineType GetEngineType() const { return m_contents.engineType; }
  uint32_t SessionId() const { return m_contents.sessionId; }  // 0 when the driver named none

  std::span<const uint32_t> Words() const { return m_contents.words; }
  // The start of the command buffer, from which the offsets of embedded tables count. Words() may begin after it.
  GpuAddress BufferAddress() const { return m_contents.bufferAddress; }

  // The announced allocation that holds the range; else null and a fault that names `what`.
  const Allocation* Find(GpuAddress address, uint64_t size, std::string_view what) const;
  // The announced allocation that holds the address, or null. Of pieces placed in a range, the range.
  const Allocation* Holding(GpuAddress address) const;
  // The memory of the range; else nothing and a fault.
  std::span<std::byte> Access(GpuAddress address, uint64_t size, std::string_view what) const;
  // The same from `address` to the end of its allocation.
  std::span<std::byte> AccessToEnd(GpuAddress address, std::string_view what) const;

  template <typename T>
  std::optional<T> Read(GpuAddress address, std::string_view what) const {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::span<std::byte> bytes = Access(address, sizeof(T), what);
    if (bytes.empty()) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }

  template <typename T>
  bool Write(GpuAddress address, const T& value, std::string_view what) const {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::span<std::byte> bytes = Access(address, sizeof(T), what);
    if (!bytes.empty()) std::memcpy(bytes.data(), &value, sizeof(T));
    return !bytes.empty();
  }

  bool Uses(AllocationHandle handle) const;
  // Once the work has run: lets go of the allocations, and gives back the emptied list for its room.
  std::vector<std::shared_ptr<const Allocation>> TakeResident() {
    m_contents.resident.clear();
    return std::move(m_contents.resident);
  }
  void Fault(std::string_view text) const;
  // The announced allocation that holds the address, for an engine that goes on working in it after this
  // submission, as a display engine does in its rings; null and a fault when there is none.
  std::shared_ptr<const Allocation> Hold(GpuAddress address, std::string_view what) const;
  // A submission of no words over the allocations given, for work that the engine does of its own accord.
  Submission Continue(std::vector<std::shared_ptr<const Allocation>> resident) const {
    return Submission(m_chip, m_faults,
                      {.context = m_contents.context,
                       .engineType = m_contents.engineType,
                       .sessionId = m_contents.sessionId,
                       .resident = std::move(resident)});
  }

 private:
  // That the range is not in `pNearest`, the allocation that holds its start, or in any.
  [[gnu::cold]] void FaultOutside(GpuAddress address, uint64_t size, std::string_view what,
                                  const Allocation* pNearest) const;

  const Chip& m_chip;
  Faults& m_faults;
  Contents m_contents;
};

// The kernel driver makes one call at a time, in the order in which the work was flushed.
class Engine {
 public:
  virtual ~Engine() = default;

  // Returns when the work is done.
  virtual void Execute(const Submission& submission) = 0;
  // Does none of the work, but writes what the driver polls to see it done.
  virtual void Skip(const Submission&) {}
  virtual void OnContextDestroyed(ContextHandle) {}
};

}  // namespace zyl::sim
