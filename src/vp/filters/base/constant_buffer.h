// The constant buffer of a compute shader: a surface of one row that the CPU fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "runtime/bytes.h"
#include "vp/filters/base/work_surface.h"
#include "zyl/layout.h"

namespace zyl {

// How the first constant buffer of most compute shaders begins: the grid of threads and how it is cut into groups.
struct GridHeader {
  static constexpr uint32_t kDimensions = 2;

  // Block counts are truncated. A block's sides are not 0.
  static constexpr GridHeader Of(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight,
                                 uint32_t dimensions = kDimensions) {
    return {{width, height, 1},
            dimensions,
            {blockWidth, blockHeight, 1},
            0,
            {width / blockWidth, height / blockHeight, 1},
            0};
  }

  int32_t threads[3];
  uint32_t dimensions;
  int32_t threadsPerGroup[3];
  uint32_t reserved0;
  int32_t groups[3];
  uint32_t reserved1;
};
ZYL_SIZE(GridHeader, 48);

// The header with the literals that the compiled shaders expect behind it.
struct BlockGridConstants {
  GridHeader grid;
  uint32_t reserved[9] = {};
  float literals[3] = {0.5f, 1.0f, 2.0f};
};
ZYL_OFFSET(BlockGridConstants, literals, 84);

class ConstantBuffer {
 public:
  static constexpr uint32_t kDefaultBytes = 4096;

  explicit ConstantBuffer(uint32_t capacity = kDefaultBytes) : m_capacity(capacity) {}

  // Makes the buffer on first use and leaves `bytes` in it at `offset`, with zeros all around. Writing what it already
  // holds costs no lock, so callers need no key of their own.
  Status WriteBytes(Device& device, std::span<const std::byte> bytes, uint32_t offset = 0);
  template <typename Record>
  Status Write(Device& device, const Record& record, uint32_t offset = 0) {
    return WriteBytes(device, BytesOf(record), offset);
  }

  // Makes the buffer now, holding nothing valid yet, so that a failure shows where its filter allocates.
  Status Create(Device& device);
  void ReleaseResources(Device& device);
  explicit operator bool() const { return static_cast<bool>(m_surface); }

  // For `DispatchCall::constants`, after a successful write.
  Plane& GetPlane() const { return *m_surface->GetPlane(); }
  bool HasContent() const { return !m_content.empty(); }

 private:
  uint32_t m_capacity;
  WorkSurface m_surface;
  std::vector<std::byte> m_content;  // empty while the buffer holds nothing valid
  uint32_t m_contentOffset = 0;
};

// A buffer to make, with what to report if it cannot be made.
struct ConstantBufferToCreate {
  ConstantBuffer& buffer;
  const char* pFailure;
};
// Makes each buffer in turn, and stops at the first that fails, with its report.
Status CreateConstantBuffers(Device& device, std::initializer_list<ConstantBufferToCreate> buffers);

// The grid of a compute pass, as its first constant buffer states it: `groups` of `threads` each.
Status WriteDispatchConstants(Device& device, ConstantBuffer& buffer, uint32_t groupsX, uint32_t groupsY,
                              uint32_t threadsX, uint32_t threadsY);

Status FillBlockGridConstantBuffer(Device& device, ConstantBuffer& buffer, int32_t width, int32_t height,
                                   uint32_t dimensions, int32_t blockWidth, int32_t blockHeight);

}  // namespace zyl
