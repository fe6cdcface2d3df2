#include "encode/backend/command_packer.h"

#include <algorithm>
#include <cstring>

#include "core/surface/surface.h"
#include "encode/backend/asw_command_packer.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kFeedbackRingPayload = 20;
constexpr uint32_t kStatisticsLayoutPayload = 256;
constexpr uint32_t kTaskInfoPayload = 12;
constexpr uint32_t kSessionHeaderPayload = 8;
constexpr uint32_t kSessionHeaderId = 0x30000001;
constexpr uint32_t kSessionInfoId = 1;
constexpr uint32_t kTaskInfoId = 2;

Plane* PlaneOf(Surface* surface, PatchPlane plane) {
  Sample* sample = surface ? surface->GetSample() : nullptr;
  if (!sample) return nullptr;
  return sample->GetPlane(plane == PatchPlane::Chroma ? 1 : 0);
}

// Which copy list a buffer of this usage belongs to: the engine reads it, writes it, or keeps it to itself.
struct CopyDirection {
  bool read = false;
  bool written = false;
};

CopyDirection DirectionOf(uint32_t usage, bool lowerExtraUsages) {
  using enum PatchUsage;
  // There the extra output buffer takes 9 and the extra input picture 10.
  if (lowerExtraUsages && usage == static_cast<uint32_t>(EfcBuffer)) return {.written = true};
  if (lowerExtraUsages && usage == static_cast<uint32_t>(ExtraOutputBuffer)) return {.read = true};
  switch (PatchUsage{usage}) {
    case SessionBuffer:
    case EncodeContext: return {};
    case Bitstream:
    case ExtraOutputPicture:
    case ExtraOutputBuffer: return {.written = true};
    case InputPicture:
    case ExtraInputBuffer:
    case QpMap:
    case EfcBuffer:
    case ExtraInputPicture: return {.read = true};
    default: return {.read = true, .written = true};
  }
}

}  // namespace

// Writes the header of a package at `destination` and returns the package's length.
uint32_t IBPackagingRoutine(uint8_t* destination, uint32_t id, uint32_t payloadSize, uint32_t** ppPayload) {
  if (!ZYL_CHECK(destination, "Invalid pointer.")) return 0;
  if (payloadSize != 0) ZYL_CHECK(ppPayload, "Invalid pointer.");
  ZYL_CHECK(payloadSize % 4 == 0, "Package structure size is not a multiple of DWORD size.");
  if (ppPayload) *ppPayload = reinterpret_cast<uint32_t*>(destination + kPackageHeaderSize);
  const IBPackageHeader header{.size = payloadSize + kPackageHeaderSize, .id = id};
  std::memcpy(destination, &header, sizeof(header));
  return header.size;
}

void GenerateAddressPatch(PatchUsage usage, Surface* pResource, uint32_t size, PatchPlane plane, const uint32_t* pHigh,
                          const uint32_t* pLow, const uint8_t* ib, AddressPatch& patch) {
  const auto offsetOf = [ib](const uint32_t* word) {
    return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(word) - ib);
  };
  patch = {.pResource = pResource,
           .size = size,
           .plane = plane,
           .usage = static_cast<uint32_t>(usage),
           .highOffset = offsetOf(pHigh),
           .lowOffset = offsetOf(pLow)};
  ZYL_CHECK(patch.highOffset % 4 == 0, "The offset of address is not DWORD aligned.");
  ZYL_CHECK(patch.lowOffset % 4 == 0, "The offset of address is not DWORD aligned.");
}

template <typename Interface>
void SarnPackerCore<Interface>::Package::Address(uint32_t word, PatchUsage usage, Surface& surface, uint32_t size,
                                                 PatchPlane plane) {
  SarnPackerCore& packer = m_packer;
  AddressPatch& patch = packer.m_patches[packer.m_patchCount + packer.m_pendingPatches++];
  GenerateAddressPatch(usage, &surface, size, plane, &m_payload[word], &m_payload[word + 1], packer.m_buffer, patch);
}

template <typename Interface>
Status SarnPackerCore<Interface>::Package::Commit() {
  m_packer.m_used += m_packer.m_openSize;
  m_packer.m_patchCount += std::exchange(m_packer.m_pendingPatches, 0);
  return Status::Ok;
}

template <typename Interface>
bool SarnPackerCore<Interface>::Fits(std::initializer_list<uint32_t> payloadSizes, uint32_t patches) const {
  uint64_t end = m_used;
  for (uint32_t size : payloadSizes) end += uint64_t{size} + kPackageHeaderSize;
  return end <= kIndirectBufferBytes && m_patchCount + patches <= kMaxAddressPatches;
}

template <typename Interface>
typename SarnPackerCore<Interface>::Package SarnPackerCore<Interface>::Open(uint32_t id, uint32_t payloadSize) {
  uint32_t* payload = nullptr;
  m_openSize = IBPackagingRoutine(m_buffer + m_used, id, payloadSize, &payload);
  std::memset(payload, 0, payloadSize);
  return Package(*this, payload, payloadSize);
}

template <typename Interface>
Status SarnPackerCore<Interface>::PackWords(uint32_t id, std::initializer_list<uint32_t> words) {
  const auto size = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
  if (!Fits({size})) return Status::OutOfMemory;
  Package package = Open(id, size);
  uint32_t index = 0;
  for (uint32_t word : words) package[index++] = word;
  return package.Commit();
}

template <typename Interface>
Status SarnPackerCore<Interface>::PackConversionWords(uint32_t id, const H264ConversionSetupRecord& record) {
  // The firmware numbers two of the packings the other way round.
  constexpr uint32_t kPackingCodes[] = {0, 1, 2, 3, 4, 8, 6, 7, 5};
  if (record.packingFormat >= std::size(kPackingCodes)) return Status::Fail;
  const auto& v = record.values;
  return PackWords(id, {v[0], v[1], v[2], v[3], v[4], v[5], kPackingCodes[record.packingFormat]});
}

template <typename Interface>
Status SarnPackerCore<Interface>::OpenSessionHeader() {
  if (!m_engine.sessionHeader) return Status::Ok;
  if (!Fits({kSessionHeaderPayload})) return Status::OutOfMemory;
  m_headerMark = m_used;
  Package package = Open(kSessionHeaderId, kSessionHeaderPayload);
  package[0] = 2;
  m_pHeaderWord = &package[0];
  return package.Commit();
}

template <typename Interface>
Status SarnPackerCore<Interface>::FinalizeSessionHeader() {
  if (!m_engine.sessionHeader) return Status::Ok;
  if (m_headerMark >= m_used || !m_pHeaderWord) return Status::Fail;
  m_pHeaderWord[1] = m_used - m_headerMark;
  return Status::Ok;
}

template <typename Interface>
void SarnPackerCore<Interface>::Reset() {
  m_used = 0;
  m_patchCount = 0;
  m_pTaskInfoWord = nullptr;
  m_pHeaderWord = nullptr;
  m_openSize = 0;
  m_pendingPatches = 0;
}

template <typename Interface>
Status SarnPackerCore<Interface>::Append(const SarnCommandPacker& source) {
  // Packages and their patches go together only between packers of one kind.
  const auto* pSource = dynamic_cast<const SarnPackerCore*>(&source);
  if (!pSource) return Status::InvalidArgument;
  if (m_used + pSource->m_used > kIndirectBufferBytes || m_patchCount + pSource->m_patchCount > kMaxAddressPatches)
    return Status::OutOfMemory;
  for (AddressPatch patch : pSource->Patches()) {
    patch.highOffset += m_used;
    patch.lowOffset += m_used;
    m_patches[m_patchCount++] = patch;
  }
  std::memcpy(m_buffer + m_used, pSource->m_buffer, pSource->m_used);
  m_used += pSource->m_used;
  return Status::Ok;
}

template <typename Interface>
uint32_t SarnPackerCore<Interface>::GetAddressPatches(std::span<PatchListEntry> entries) const {
  const uint32_t count = std::min<uint32_t>(m_patchCount, static_cast<uint32_t>(entries.size()));
  for (uint32_t i = 0; i < count; ++i) {
    const AddressPatch& patch = m_patches[i];
    entries[i] = {.pResource = patch.pResource,
                  .pPlane = PlaneOf(patch.pResource, patch.plane),
                  .size = patch.size,
                  .highOffset = patch.highOffset,
                  .lowOffset = patch.lowOffset};
  }
  return m_patchCount;
}

bool CopyListWriter::Holds(const Surface* pResource) const {
  const auto has = [pResource](const CopyListEntry& entry) { return entry.pResource == pResource; };
  return std::ranges::any_of(m_inputs.first(InputCount()), has) ||
         std::ranges::any_of(m_outputs.first(OutputCount()), has);
}

template <typename Interface>
Surface* SarnPackerCore<Interface>::GetInputPictureResource() const {
  const auto found = std::ranges::find(Patches(), kInputPictureUsage, &AddressPatch::usage);
  return found == Patches().end() ? nullptr : found->pResource;
}

template <typename Interface>
Status SarnPackerCore<Interface>::GetCopyLists(std::span<CopyListEntry> inputs, uint32_t& inputCount,
                                               std::span<CopyListEntry> outputs, uint32_t& outputCount) const {
  if (!inputs.data() || !outputs.data()) return Status::Fail;
  CopyListWriter lists(inputs, outputs);
  const AddressPatch* pRing = nullptr;
  for (const AddressPatch& patch : Patches()) {
    if (patch.usage == static_cast<uint32_t>(PatchUsage::FeedbackRing)) {
      pRing = &patch;
      continue;
    }
    if (lists.Holds(patch.pResource)) continue;
    const CopyDirection direction = DirectionOf(patch.usage, m_engine.lowerExtraUsages);
    if (direction.read) lists.Read({patch.pResource, 0, patch.size});
    if (direction.written) lists.Written({patch.pResource, 0, patch.size});
  }
  if (pRing) {
    lists.Read({pRing->pResource, 0, pRing->size});
    lists.Written({pRing->pResource, 8, pRing->size - 8});
    lists.Written({pRing->pResource, 4, 4});
  }
  ZYL_CHECK(lists.Fitted(), "Unexpected copy list sizes.");
  inputCount = lists.InputCount();
  outputCount = lists.OutputCount();
  return Status::Ok;
}

template <typename Interface>
Surface* SarnPackerCore<Interface>::FindPatchResource(uint32_t key) const {
  const auto matches = [key](const AddressPatch& patch) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(patch.pResource)) == key;
  };
  const auto found = std::ranges::find_if(Patches(), matches);
  return found == Patches().end() ? nullptr : found->pResource;
}

template <typename Interface>
Status SarnPackerCore<Interface>::PackSessionInfo(uint32_t /*ringSession*/, Surface* pSessionBuffer, uint32_t size) {
  if (!ZYL_CHECK(pSessionBuffer, "Invalid pointer.")) return Status::InvalidArgument;
  if (!Fits({m_engine.sessionInfoSize}, 1)) return Status::OutOfMemory;
  Package package = Open(kSessionInfoId, m_engine.sessionInfoSize);
  package[0] = m_engine.interfaceVersion;
  package.Address(1, PatchUsage::SessionBuffer, *pSessionBuffer, size, PatchPlane::Buffer);
  if (m_engine.sessionInfoSize > 12) package[3] = 1;
  return package.Commit();
}

template <typename Interface>
Status SarnPackerCore<Interface>::PackTaskInfo(uint32_t taskId, uint32_t reservedSlots) {
  if (!Fits({kTaskInfoPayload})) return Status::OutOfMemory;
  m_taskInfoMark = m_used;
  Package package = Open(kTaskInfoId, kTaskInfoPayload);
  package[1] = taskId;
  package[2] = reservedSlots;
  m_pTaskInfoWord = &package[0];
  return package.Commit();
}

template <typename Interface>
Status SarnPackerCore<Interface>::FinalizeTaskInfo() {
  if (m_taskInfoMark >= m_used || !m_pTaskInfoWord) return Status::Fail;
  *m_pTaskInfoWord = m_used - m_taskInfoMark;
  return Status::Ok;
}

template <typename Interface>
Status SarnPackerCore<Interface>::AddIbParamFeedbackBuffer(Surface* pRing, uint32_t slotSize, uint32_t slotCount,
                                                           uint32_t ringSize) {
  if (!ZYL_CHECK(pRing, "Invalid pointer.")) return Status::InvalidArgument;
  const FeedbackLayout& layout = m_engine.feedback;
  if (!Fits({kFeedbackRingPayload}, 1)) return Status::OutOfMemory;
  Package ring = Open(m_engine.feedbackRingId, kFeedbackRingPayload);
  ring[0] = 1;
  ring.Address(1, PatchUsage::FeedbackRing, *pRing, ringSize, PatchPlane::Buffer);
  ring[3] = slotCount;
  ring[4] = layout.basicSize;
  ZYL_TRY(ring.Commit());
  if (slotSize <= layout.basicSize) return Status::Ok;

  ZYL_CHECK(slotSize == layout.FullSize(), "Feedback slot structure is not consistent.");
  if (!Fits({kStatisticsLayoutPayload})) return Status::OutOfMemory;
  Package statistics = Open(m_engine.statisticsLayoutId, kStatisticsLayoutPayload);
  statistics[0] = kStatisticsRecordA;
  statistics[1] = layout.recordASize;
  statistics[2] = kStatisticsRecordB;
  statistics[3] = m_engine.statisticsRecordBSize;
  return statistics.Commit();
}

template class SarnPackerCore<SarnH264CommandPacker>;
template class SarnPackerCore<SarnHevcCommandPacker>;
template class SarnPackerCore<SarnAswCommandPacker>;

}  // namespace zyl
