// One picture of the second HEVC encoder on its way through the pipeline: the indirect buffer of firmware packages
// that the stages add, the surfaces whose addresses the ring writes into it, the units that go before the picture's
// bitstream, and after submission the engine's feedback and the pieces of output read back from it. The pool hands
// tasks out with rising ids and keeps sixteen for reuse.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "encode/framework/object_cache.h"
#include "encode/hevcenc/hevc_enc_records.h"
#include "runtime/memory.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class HevcEncCommandRing;
class HevcEncTaskPool;
class Surface;

// Where a package names a surface: the ring writes the address's two words at the two byte positions.
struct HevcEncAddressPatch {
  enum class Kind : uint32_t {
    SessionBuffer = 1,
    BitstreamRing = 2,
    FeedbackRing = 3,
    ReferenceBuffer = 4,
    InputPicture = 5,
    SecondPicture = 6
  };

  Surface* pSurface = nullptr;
  uint32_t size = 0;
  uint32_t planeSelector = 0;  // 0 or 1 the luma plane, 2 the chroma plane
  Kind kind = Kind::SessionBuffer;
  uint32_t highPosition = 0;
  uint32_t lowPosition = 0;
};

// One piece of a task's output, as the encoder publishes it.
struct HevcEncOutputRecord {
  uint32_t taskId = 0;
  const uint8_t* pData = nullptr;
  uint32_t size = 0;
  bool first = false;
  bool last = false;
  uint32_t kind = 1;
  int32_t longTermSlot = -1;
  uint16_t longTermReference = 0xFFFF;
  uint32_t frameTime = 0;
  uint32_t keyCode = 0;  // 1 for a key picture
};

// What GetNextOutput came to.
enum class HevcEncOutput { Piece = 0, Done = 1, NotYet = 2, Failed = 3 };

// The shared rings and buffers that every task of an encoder names.
struct HevcEncRingFacts {
  uint32_t contextId = 0;
  Surface* pSessionBuffer = nullptr;
  uint32_t feedbackEntriesPerTask = 1;
  uint8_t* pFeedbackRing = nullptr;  // its header, then the entries
  uint32_t feedbackEntries = 0;
  const uint8_t* pBitstreamRing = nullptr;
  uint32_t bitstreamRingSize = 0;
  uint32_t bytesPerPicture = 0;
  bool logDump = false;
  bool swizzledInput = false;  // the chip reads the input planes in their swizzled form
};

class HevcEncTask {
 public:
  static constexpr uint32_t kIndirectBufferBytes = 3096;
  static constexpr uint32_t kMaxPatches = 64;
  static constexpr uint32_t kPrefixBytes = 1024;

  explicit HevcEncTask(const HevcEncRingFacts& facts) : m_facts(facts) {}

  // Starts the task's buffer with the session and task-header packages. OutOfMemory without room for the feedback.
  Status Initialize(uint32_t taskId);
  uint32_t GetTaskId() const { return m_taskId; }

  // Appends one package of `id` with its payload, and patches whose positions count from the package's start.
  Status AddPackage(uint32_t id, std::span<const uint32_t> payload, std::span<const HevcEncAddressPatch> patches = {});
  // Appends a run of whole packages; the patches' positions count from the run's start.
  Status AddIBPackage(std::span<const uint32_t> packages, std::span<const HevcEncAddressPatch> patches);
  void AddPrefixNalu(std::span<const uint8_t> bytes);

  // The delimiter, the input picture's packages and the encode operation, then the ring. InvalidArgument for an
  // input the engine cannot read.
  Status Submit(Device& device, HevcEncCommandRing& ring);
  HevcEncOutput GetNextOutput(HevcEncOutputRecord& record);

  // What the scheduler counts against the rings while the task is in flight.
  uint32_t GetHeldBytes() const { return m_heldBytes; }
  uint32_t GetHeldEntries() const { return m_heldEntries; }

  // Given by the parameter set, read by the later stages.
  uint32_t subsetMask = 0;
  HevcEncParameterSubsets subsets{};
  HevcEncPictureRecord picture;

  std::span<const uint32_t> GetPackages() const { return {m_buffer.data(), m_used / 4}; }
  std::span<const uint8_t> GetPrefix() const { return {m_prefix.data(), m_prefixUsed}; }

 private:
  void CheckOutput();
  // The input picture's NV12 bytes, pitch times height times 3 / 2.
  static uint32_t CalculatePictureBufferSize(const Surface& surface);
  void WriteLogLine(const uint32_t* pRecord) const;

  HevcEncRingFacts m_facts;
  uint32_t m_taskId = 0;
  std::array<uint32_t, kIndirectBufferBytes / 4> m_buffer{};
  uint32_t m_used = 0;
  std::array<HevcEncAddressPatch, kMaxPatches> m_patches{};
  uint32_t m_patchCount = 0;
  uint32_t m_taskHeaderStart = 0;
  std::array<uint8_t, kPrefixBytes> m_prefix{};
  uint32_t m_prefixUsed = 0;
  HeapArray<uint32_t> m_copies;  // of the feedback records, one per entry of the task
  uint32_t m_copied = 0;
  uint32_t m_delivered = 0;
  uint32_t m_heldBytes = 0;
  uint32_t m_heldEntries = 0;
  bool m_firstDelivered = false;
  bool m_allDelivered = false;
  bool m_failed = false;      // the engine's feedback cannot be trusted
  HeapArray<uint8_t> m_wrap;  // a piece that wraps the bitstream ring's end, made whole
};

using HevcEncTaskPtr = std::unique_ptr<HevcEncTask>;

class HevcEncTaskPool {
 public:
  explicit HevcEncTaskPool(const HevcEncRingFacts& facts) : m_facts(facts) {}

  // Null without memory.
  HevcEncTaskPtr GetTask();
  // Kept for reuse while the cache has room.
  void ReturnToPool(HevcEncTaskPtr pTask);
  uint32_t GetCachedCount() const { return m_cache.Count(); }

 private:
  HevcEncRingFacts m_facts;
  SarnObjectCache<HevcEncTask> m_cache;
  uint32_t m_nextTaskId = 1;
};

}  // namespace zyl
