// Reference pictures in buffers of their own, made as the stream needs them and reused when it lets them go.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "decode/engine/buffer_pool.h"
#include "decode/submit/submission_record.h"

namespace zyl {

// The pictures that one frame names, by the application's surface indexes.
struct PictureReferences {
  static constexpr uint8_t kNone = 127;  // and everything above

  uint8_t current = kNone;
  std::array<uint8_t, 16> named{};
  size_t namedCount = 0;
  bool wideSamples = false;  // 10 bits, packed into one and a half bytes

  std::span<const uint8_t> References() const { return std::span(named).first(namedCount); }
};

class ReferenceBufferStore {
 public:
  explicit ReferenceBufferStore(Device& device) : m_device(device) {}

  // Finds the current picture a buffer and describes it with its references. The size is already aligned.
  Status UpdateReferenceBuffers(const PictureReferences& pictures, PictureSize size, const BufferSpec& spec);

  // For a picture that keeps its references in the context buffer after all.
  void ClearPart() { m_part = {}; }

  const engine::ReferenceBuffers& GetPart() const { return m_part; }
  void FillSubmissionRecord(DecodeSubmissionRecord& record) const;

 private:
  struct Picture {
    uint8_t index = PictureReferences::kNone;
    SurfacePtr pBuffer;
  };

  void MarkReferenceBuffers(const PictureReferences& pictures);
  void PruneReferenceBuffers(PictureSize bufferSize);
  Status AcquirePictureBuffer(uint8_t index, PictureSize bufferSize, const BufferSpec& spec);
  void WriteReferencePart(const PictureReferences& pictures, PictureSize size, PictureSize bufferSize);
  std::vector<Picture>::iterator Find(uint8_t index);
  std::array<uint8_t, PictureReferences::kNone> ListPositions() const;

  Device& m_device;
  std::vector<Picture> m_pictures;  // the current one first, then from the newest on; a free one has no index
  engine::ReferenceBuffers m_part{};
};

}  // namespace zyl
