#include "encode/frontend/parsers/private_data.h"

#include <cstring>

#include "runtime/check.h"
#include "zyl/encoder_channel.h"

namespace zyl {

using encoder_channel::PrivateDataItem;
using encoder_channel::PrivateDataPackage;

const std::byte* GetPrivateDataPackage(const void* pPackage, uint32_t id, uint32_t payloadSize) {
  if (!pPackage) return nullptr;
  PrivateDataPackage header;
  std::memcpy(&header, pPackage, sizeof header);
  if (header.tag != encoder_channel::kPrivateDataTag) return nullptr;

  const auto* pStart = static_cast<const std::byte*>(pPackage);
  const size_t end = header.totalSize;
  size_t cursor = sizeof header;
  while (cursor + sizeof(PrivateDataItem) <= end) {
    PrivateDataItem item;
    std::memcpy(&item, pStart + cursor, sizeof item);
    if (item.size < sizeof item || item.size > end - cursor) break;
    if (item.id == id) {
      // The package's end bounds the payload; the item's own size may understate it.
      const bool fits = payloadSize <= end - cursor - sizeof item;
      return fits ? pStart + cursor + sizeof item : nullptr;
    }
    cursor += item.size;
  }
  ZYL_CHECK(cursor == end, "Invalid private data size.");
  return nullptr;
}

}  // namespace zyl
