#include "decode/engine/reference_buffers.h"

#include <algorithm>
#include <bitset>

#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint8_t kNone = PictureReferences::kNone;
constexpr SurfaceUsage kReferenceUsage{4};

uint64_t AddressOf(const Surface& buffer) { return buffer.GetPlane()->GetGpuAddress(); }

engine::ReferencePlane Describe(const Plane& plane) {
  return {plane.GetPitch(), plane.GetHeight(), plane.GetActualSize()};
}

}  // namespace

Status ReferenceBufferStore::UpdateReferenceBuffers(const PictureReferences& pictures, PictureSize size,
                                                    const BufferSpec& spec) {
  const PictureSize bufferSize{pictures.wideSamples ? size.width / 2 * 3 : size.width, size.height};
  MarkReferenceBuffers(pictures);
  PruneReferenceBuffers(bufferSize);
  ZYL_TRY(AcquirePictureBuffer(std::min(pictures.current, kNone), bufferSize, spec));
  WriteReferencePart(pictures, size, bufferSize);
  return Status::Ok;
}

std::vector<ReferenceBufferStore::Picture>::iterator ReferenceBufferStore::Find(uint8_t index) {
  return std::ranges::find(m_pictures, index, &Picture::index);
}

void ReferenceBufferStore::MarkReferenceBuffers(const PictureReferences& pictures) {
  std::bitset<kNone> named;
  for (uint8_t index : pictures.References()) {
    if (index < kNone) named.set(index);
  }
  for (Picture& picture : m_pictures) {
    if (picture.index < kNone && !named.test(picture.index)) picture.index = kNone;
  }
}

// The engine knows one size for all pictures, so a buffer of an earlier size goes even if the stream still names it.
void ReferenceBufferStore::PruneReferenceBuffers(PictureSize bufferSize) {
  std::erase_if(m_pictures, [bufferSize](const Picture& picture) {
    return PictureSize{picture.pBuffer->GetWidth(), picture.pBuffer->GetHeight()} != bufferSize;
  });
}

Status ReferenceBufferStore::AcquirePictureBuffer(uint8_t index, PictureSize bufferSize, const BufferSpec& spec) {
  // A picture that refers to itself is a second field, and shares the buffer of the first.
  auto picture = Find(index);
  if (picture == m_pictures.end()) picture = Find(kNone);
  if (picture == m_pictures.end()) {
    const uint64_t bytes = AlignUp(bufferSize.Pixels() * 3 / 2, 256);
    if (bytes > UINT32_MAX) return Status::Fail;
    const SurfaceControlData control{.pool = spec.pool,
                                     .flags = spec.flags | kEngineBufferFlag | surface_flag::kUsePool,
                                     .hostValue = Low32(bytes),
                                     .usage = kReferenceUsage};
    SurfacePtr pBuffer =
        MakeSurface(m_device, bufferSize.width, bufferSize.height, SurfaceFormatId::Nv12, control, spec.options);
    if (!pBuffer) return Status::Fail;
    picture = m_pictures.insert(m_pictures.end(), {kNone, std::move(pBuffer)});
  }
  picture->index = index;
  std::rotate(m_pictures.begin(), picture, picture + 1);
  return Status::Ok;
}

void ReferenceBufferStore::WriteReferencePart(const PictureReferences& pictures, PictureSize size,
                                              PictureSize bufferSize) {
  const Surface& current = *m_pictures.front().pBuffer;
  m_part = {};
  m_part.luma = Describe(*current.GetPlane(0));
  m_part.chroma = Describe(*current.GetPlane(1));
  if (pictures.wideSamples) {
    m_part.luma.pitch = size.width;
    m_part.chroma.pitch = size.width / 2;
    m_part.luma.size = m_part.luma.height * bufferSize.width;
    m_part.chroma.size = m_part.chroma.height * bufferSize.width;
  }
  m_part.currentAddressLow = Low32(AddressOf(current));
  m_part.currentAddressHigh = High32(AddressOf(current));

  // A reference that was never decoded borrows the first one that was, so that the engine reads valid memory.
  const std::array<uint8_t, kNone> positions = ListPositions();
  const auto buffer = [this, &positions](uint8_t index) -> const Surface* {
    return positions[index] ? m_pictures[positions[index] - 1].pBuffer.get() : nullptr;
  };
  const std::span<const uint8_t> references = pictures.References();
  const auto known = std::ranges::find_if(references, [&](uint8_t index) { return index < kNone && buffer(index); });
  const Surface& substitute = known == references.end() ? current : *buffer(*known);
  for (uint8_t index : references) {
    if (index >= kNone) continue;
    const Surface* pBuffer = buffer(index);
    const uint64_t address = AddressOf(pBuffer ? *pBuffer : substitute);
    m_part.addressLow[m_part.referenceCount] = Low32(address);
    m_part.addressHigh[m_part.referenceCount++] = High32(address);
  }
}

// For every index, one more than the position at which Find would find it, or 0: the list is short enough.
std::array<uint8_t, PictureReferences::kNone> ReferenceBufferStore::ListPositions() const {
  static_assert(DecodeSubmissionRecord::kMaxPictureBuffers < UINT8_MAX);
  std::array<uint8_t, kNone> positions{};
  for (size_t position = m_pictures.size(); position-- > 0;) {
    const uint8_t index = m_pictures[position].index;
    if (index < kNone) positions[index] = static_cast<uint8_t>(position + 1);
  }
  return positions;
}

// A buffer is only ever added when all others are references, so the list cannot outgrow the record's.
void ReferenceBufferStore::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  for (const Picture& picture : m_pictures) record.pictureBuffers.push_back(picture.pBuffer.get());
}

}  // namespace zyl
