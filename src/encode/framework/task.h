// The unit of encoder work, and the pool that numbers and reuses it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "encode/framework/back_end.h"
#include "encode/framework/object_cache.h"

namespace zyl {

class SarnTaskPool;

enum class SarnEncodeMode : uint32_t {
  None = 0,     // never begun
  Start = 1,    // sent while the encoder builds its pipeline
  End = 2,      // sent while the pipeline is torn down
  Picture = 3,  // the encode of one picture
};

// Carries one picture (or the start or end of encoding) through the pipeline: its packages, the header bytes that
// go before its bitstream, and the handler that reads its feedback. The codec tasks derive from it.
class SarnTask {
 public:
  static constexpr uint32_t kNaluBufferBytes = 1'024;

  SarnTask(SarnResource* pResource, SarnTaskPool* pPool);
  SarnTask(const SarnTask&) = delete;
  SarnTask& operator=(const SarnTask&) = delete;
  virtual ~SarnTask() = default;

  // Makes handler and packer when needed, empties the task and opens its run of packages.
  virtual Status BeginTask(uint32_t taskId, SarnEncodeMode mode);
  // Closes the run of packages.
  virtual Status EndTask(Device& device);
  virtual SarnTaskOutput GetNextOutput(Device& device, SarnOutputRecord& record) = 0;
  // Takes one piece of output and drops it; used while purging.
  virtual SarnTaskOutput DiscardNextOutput(Device& device) = 0;
  // Hands the input picture back to its surface pool.
  virtual void ReleaseInput(Device& device) = 0;

  // Appends a stage's packages and patches; OutOfMemory when they do not fit.
  Status AddIBPackage(const SarnCommandPacker* pPacker);
  // Header NAL units that go before the bitstream. Nothing is copied when they do not fit.
  Status AddPrefixNalu(const uint8_t* pBytes, uint32_t size);
  // Bytes of one picture of the surface; 0 without one.
  static uint32_t CalculatePictureBufferSize(const Surface* pSurface);

  uint32_t GetTaskId() const { return m_taskId; }
  SarnEncodeMode GetEncodeMode() const { return m_mode; }
  SarnResource* GetResource() const { return m_pResource; }
  SarnTaskPool* GetPool() const { return m_pPool; }
  SarnCommandPacker* GetCommandPacker() const { return m_pPacker.get(); }
  SarnOutputHandler* GetOutputHandler() const { return m_pHandler.get(); }
  std::span<const uint8_t> GetPrefix() const { return std::span(m_prefix).first(m_prefixUsed); }
  std::span<const uint8_t> GetSuffix() const { return std::span(m_suffix).first(m_suffixUsed); }

 protected:
  // The codec tasks fill it; it is emptied at every begin.
  std::array<uint8_t, kNaluBufferBytes> m_suffix{};
  uint32_t m_suffixUsed = 0;

 private:
  SarnResource* m_pResource;
  SarnTaskPool* m_pPool;
  std::unique_ptr<SarnOutputHandler> m_pHandler;
  bool m_handlerForPicture = false;  // the mode the handler was made for
  std::unique_ptr<SarnCommandPacker> m_pPacker;
  std::array<uint8_t, kNaluBufferBytes> m_prefix{};
  uint32_t m_prefixUsed = 0;
  uint32_t m_taskId = 0;
  SarnEncodeMode m_mode = SarnEncodeMode::None;
};

using SarnTaskPtr = std::unique_ptr<SarnTask>;

// Numbers every task it hands out, and keeps up to sixteen idle ones. The codec pools make their own task class.
class SarnTaskPool {
 public:
  explicit SarnTaskPool(SarnResource* pResource);
  SarnTaskPool(const SarnTaskPool&) = delete;
  SarnTaskPool& operator=(const SarnTaskPool&) = delete;
  virtual ~SarnTaskPool() = default;

  // A begun task with the next id, or null; a failed begin uses up no id.
  SarnTaskPtr GetTask(Device& device, SarnEncodeMode mode);
  // The task lets go of its input picture; it is cached, or deleted when the cache is full.
  void ReturnToPool(SarnTaskPtr pTask, Device& device);

  SarnResource* GetResource() const { return m_pResource; }
  uint32_t GetCachedCount() const { return m_cache.Count(); }
  uint32_t GetNextTaskId() const { return m_nextTaskId; }

 protected:
  virtual SarnTaskPtr CreateTask(Device& device, SarnEncodeMode mode) = 0;

 private:
  SarnResource* m_pResource;
  SarnObjectCache<SarnTask> m_cache;
  uint32_t m_nextTaskId = 1;
};

}  // namespace zyl
