// The packer of firmware packages into one indirect buffer, with the places where buffer addresses go once the
// buffer is submitted: what every generation and codec shares. A codec's packer adds its packages on top.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "encode/backend/sarn_engine.h"
#include "encode/framework/back_end.h"

namespace zyl {

// What a buffer is to the engine.
enum class PatchUsage : uint32_t {
  SessionBuffer = 1,
  Bitstream = 2,
  FeedbackRing = 3,
  EncodeContext = 4,
  InputPicture = kInputPictureUsage,
  ExtraOutputPicture = 6,
  ExtraInputBuffer = 7,
  QpMap = 8,
  EfcBuffer = 9,
  ExtraOutputBuffer = 10,
  ExtraInputPicture = 11,
};

inline constexpr uint32_t kPackageHeaderSize = sizeof(IBPackageHeader);
inline constexpr uint32_t kMaxCopyListEntries = 80;

// Writes the header of a package at `destination`, hands out where its payload starts, and answers its length.
uint32_t IBPackagingRoutine(uint8_t* destination, uint32_t id, uint32_t payloadSize, uint32_t** ppPayload);
// The patch for the address whose two words lie at `pHigh` and `pLow` of the buffer that starts at `ib`.
void GenerateAddressPatch(PatchUsage usage, Surface* pResource, uint32_t size, PatchPlane plane, const uint32_t* pHigh,
                          const uint32_t* pLow, const uint8_t* ib, AddressPatch& patch);

// A submission's two copy lists as a packer fills them. An entry goes in while its list has room, at most
// kMaxCopyListEntries, and is counted either way, so that the counts show a list that was too short.
class CopyListWriter {
 public:
  CopyListWriter(std::span<CopyListEntry> inputs, std::span<CopyListEntry> outputs)
      : m_inputs(inputs.first(std::min<size_t>(inputs.size(), kMaxCopyListEntries))),
        m_outputs(outputs.first(std::min<size_t>(outputs.size(), kMaxCopyListEntries))) {}

  void Read(const CopyListEntry& entry) { Add(m_inputs, m_reads, entry); }
  void Written(const CopyListEntry& entry) { Add(m_outputs, m_writes, entry); }
  // Whether either list holds the resource already.
  bool Holds(const Surface* pResource) const;
  // Whether every entry was under the limit.
  bool Fitted() const { return m_reads <= kMaxCopyListEntries && m_writes <= kMaxCopyListEntries; }
  // How many entries each list holds.
  uint32_t InputCount() const { return static_cast<uint32_t>(std::min<size_t>(m_reads, m_inputs.size())); }
  uint32_t OutputCount() const { return static_cast<uint32_t>(std::min<size_t>(m_writes, m_outputs.size())); }

 private:
  static void Add(std::span<CopyListEntry> list, uint32_t& count, const CopyListEntry& entry) {
    if (count < list.size()) list[count] = entry;
    ++count;
  }

  std::span<CopyListEntry> m_inputs;
  std::span<CopyListEntry> m_outputs;
  uint32_t m_reads = 0;
  uint32_t m_writes = 0;
};

template <typename Interface>
class SarnPackerCore : public Interface {
 public:
  explicit SarnPackerCore(const SarnEngine& engine) : m_engine(engine) {}
  SarnPackerCore(const SarnPackerCore&) = delete;
  SarnPackerCore& operator=(const SarnPackerCore&) = delete;

  const SarnEngine& Engine() const { return m_engine; }

  Status OpenSessionHeader() override;
  Status FinalizeSessionHeader() override;
  void Reset() override;
  Status Append(const SarnCommandPacker& source) override;
  const uint8_t* GetIBAddress() const override { return m_buffer; }
  uint32_t GetIBSize() const override { return m_used; }
  uint32_t GetAddressPatches(std::span<PatchListEntry> entries) const override;
  Surface* GetInputPictureResource() const override;
  Status GetCopyLists(std::span<CopyListEntry> inputs, uint32_t& inputCount, std::span<CopyListEntry> outputs,
                      uint32_t& outputCount) const override;
  Status PackSessionInfo(uint32_t sessionHandle, Surface* pSessionBuffer, uint32_t size) override;
  Status PackTaskInfo(uint32_t taskId, uint32_t feedbackSlots) override;
  Status FinalizeTaskInfo() override;
  Status AddIbParamFeedbackBuffer(Surface* pRing, uint32_t slotSize, uint32_t slotCount, uint32_t ringSize) override;

  // The first patch whose resource's address has these low 32 bits.
  Surface* FindPatchResource(uint32_t key) const;
  std::span<const AddressPatch> Patches() const { return {m_patches, m_patchCount}; }

 protected:
  // One package being written at the end of the buffer, its payload cleared. Nothing counts until `Commit`.
  class Package {
   public:
    Package(SarnPackerCore& packer, uint32_t* payload, uint32_t payloadSize)
        : m_packer(packer), m_payload(payload), m_payloadSize(payloadSize) {}

    uint32_t& operator[](uint32_t word) const { return m_payload[word]; }
    uint8_t& Byte(uint32_t offset) const { return reinterpret_cast<uint8_t*>(m_payload)[offset]; }
    std::span<uint8_t> Bytes(uint32_t offset) const {
      return {reinterpret_cast<uint8_t*>(m_payload) + offset, m_payloadSize - offset};
    }
    // The address of the surface's plane goes into `word` (high half) and the word after it.
    void Address(uint32_t word, PatchUsage usage, Surface& surface, uint32_t size, PatchPlane plane);
    Status Commit();

   private:
    SarnPackerCore& m_packer;
    uint32_t* m_payload;
    uint32_t m_payloadSize;
  };

  // Room for packages of these payload sizes, one after the other, with `patches` more patches.
  bool Fits(std::initializer_list<uint32_t> payloadSizes, uint32_t patches = 0) const;
  // The caller has made sure that the package fits.
  Package Open(uint32_t id, uint32_t payloadSize);
  // A package that holds nothing but these words.
  Status PackWords(uint32_t id, std::initializer_list<uint32_t> words);
  // The conversion set-up of either codec; 0 for a packing that the firmware lacks.
  Status PackConversionWords(uint32_t id, const H264ConversionSetupRecord& record);

 private:
  const SarnEngine& m_engine;
  alignas(4) uint8_t m_buffer[kIndirectBufferBytes] = {};
  uint32_t m_used = 0;
  AddressPatch m_patches[kMaxAddressPatches] = {};
  uint32_t m_patchCount = 0;
  uint32_t m_pendingPatches = 0;  // made by the package being written
  uint32_t m_openSize = 0;        // of the package being written
  uint32_t m_taskInfoMark = 0;
  uint32_t* m_pTaskInfoWord = nullptr;
  uint32_t m_headerMark = 0;
  uint32_t* m_pHeaderWord = nullptr;
};

extern template class SarnPackerCore<SarnH264CommandPacker>;
extern template class SarnPackerCore<SarnHevcCommandPacker>;

// A flag as the firmware takes it.
constexpr uint32_t FlagOf(uint32_t value) { return value != 0 ? 1 : 0; }

}  // namespace zyl
