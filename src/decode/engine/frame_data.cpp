/*
 * Collects a frame's pieces either directly in a ring's locked buffer or in m_staging, and hands
 * over the result in Finish. A nonzero m_stagingLimit marks the staged path, which tiers need
 * because the final length chooses the tier. After Create, a frame takes BeginFrame, its Appends
 * and Finish, in that order.
 */
#include "decode/engine/frame_data.h"

#include <algorithm>

#include "zyl/bits.h"

namespace zyl {
namespace {

// A last, partial word stays as it is.
void ReverseWords(std::span<std::byte> bytes) {
  // Words count from the start of the piece: 01 02 03 04 05 becomes 04 03 02 01 05.
  constexpr size_t kWord = 4;
  for (; bytes.size() >= kWord; bytes = bytes.subspan(kWord)) std::ranges::reverse(bytes.first(kWord));
}

}  // namespace

Status FrameDataStore::Create(const Options& options) {
  m_tiered = options.tiered;
  if (options.tiered || options.staged) m_stagingLimit = options.sizes.maximum;
  return m_tiered ? m_tiers.Create(options.ring.count, options.sizes, options.pool)
                  : m_ring.Create(options.ring, {.pool = options.pool});
}

Status FrameDataStore::BeginFrame() {
  m_length = 0;
  return m_tiered ? Status::Ok : m_ring.Advance();
}

Status FrameDataStore::Append(Bytes piece, bool swapWords) {
  std::span<std::byte> gathered;
  if (m_stagingLimit != 0) {
    const uint64_t end = uint64_t{m_length} + piece.size();
    if (end > m_stagingLimit) return Status::Fail;
    if (end > m_staging.size()) m_staging.resize(end);
    gathered = m_staging;
    // Not ranges::copy, which g++ 12 compiles to a loop over single bytes.
    std::copy_n(piece.data(), piece.size(), gathered.data() + m_length);
  } else {
    ZYL_TRY(m_ring.Append(piece));
    // Fetched after the append, which may have replaced the buffer by a larger one.
    gathered = MappedBytes(m_ring.GetCurrent());
  }
  if (swapWords) ReverseWords(gathered.subspan(m_length, piece.size()));
  m_length += Low32(piece.size());
  return Status::Ok;
}

Status FrameDataStore::Finish(uint32_t alignment) {
  // The padded length chooses the tier, so that PadTo has room: 1000 bytes at an alignment of 128
  // need 1024.
  const uint32_t paddedLength = AlignUp(m_length, alignment);
  if (m_tiered) ZYL_TRY(m_tiers.GetBuffer(paddedLength));
  KESTOBufferPool& ring = m_tiered ? *m_tiers.GetCurrentRing() : m_ring;
  if (m_stagingLimit != 0) ZYL_TRY(ring.Write(std::span(m_staging).first(m_length)));
  ZYL_TRY(ring.PadTo(paddedLength));
  m_length = paddedLength;
  return ring.Unlock();
}

}  // namespace zyl
