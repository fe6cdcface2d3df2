// Stand-ins for an engine generation's resource, command packer and output handler, and for a codec's task and
// pool, that record what the framework asks of them.
#pragma once

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "encode/framework/codec_task.h"

namespace zyl::test {

// What the fakes share, and what a test sets to steer them.
struct FakeEngineState {
  uint32_t outputSlots = 4;  // tasks that may be in flight at once
  // Answered both as the reserved and as the held slot count.
  uint32_t reservedSlots = 1;
  bool failPacker = false;
  // Off by default, so a test that needs CreateAuxiliaryBuffer to succeed must turn it on first.
  bool auxiliaryBuffers = false;
  bool failHandler = false;
  // Works once: AddRecord clears it as it refuses. Packages that go straight to Add, such as the
  // session and task information, neither fail by it nor use it up.
  bool failNextPackage = false;             // the next package operation answers OutOfMemory
  // No entry means that the task is still running, and 0 that it is finished with nothing left to
  // hand out. An entry of 2 gives Piece, Piece and then Done.
  std::map<uint32_t, uint32_t> piecesLeft;  // by task id, once the engine has finished the task
  std::vector<uint32_t> outputs;            // task ids, one per piece handed out
  // Filled by AddRecord alone, before the package is written, so an id is listed even if the
  // buffer then has no room for it.
  std::vector<uint32_t> packages;           // ids of the packages that the codec sets asked for, in order
  uint32_t handlersMade = 0;
  uint32_t packersMade = 0;
  // Looked up by position; a missing entry is answered as a null surface. The fakes only lend
  // these pointers out and never free them.
  std::vector<Surface*> buffers;      // session, feedback ring, bitstream
  std::vector<uint32_t> bufferSizes;  // of each buffer asked for, all of them refused
};

// Writes real packages into a real indirect buffer, with the limits of every generation.
template <typename Interface>
class FakePacker : public Interface {
 public:
  // Keeps a reference, so the state must outlive every packer made from it.
  explicit FakePacker(FakeEngineState& state) : m_state(state) {}

  struct Patch {
    Surface* pSurface;
    uint32_t usage;
    PatchPlane plane = PatchPlane::Buffer;
  };

  // Adds a package whose payload is `payload`, rounded up to whole words; each patch takes two words after it.
  Status Add(uint32_t id, const void* pPayload, uint32_t payloadBytes, std::initializer_list<Patch> patches = {}) {
    // Example: PackSessionInfo has 4 payload bytes and one patch, which makes 1 + 2 = 3 words and
    // a package of 8 + 12 = 20 bytes, header included.
    const uint32_t words = (payloadBytes + 3) / 4 + 2 * static_cast<uint32_t>(patches.size());
    const uint32_t size = 8 + 4 * words;
    // Both limits are tested before anything is written, so a refused package leaves the buffer
    // and the patch list as they were.
    if (m_used + size > kIndirectBufferBytes || m_patches.size() + patches.size() > kMaxAddressPatches) {
      return Status::OutOfMemory;
    }
    const IBPackageHeader header{size, id};
    std::memcpy(m_ib.data() + m_used, &header, sizeof(header));
    // Reset doesn't clear the buffer, so bytes of an earlier use may lie here. Zeroing covers the
    // padding of the last payload word and the address words, which nothing else in Add writes.
    std::memset(m_ib.data() + m_used + 8, 0, size - 8);
    // A package may have no payload and then a null pointer, which memcpy must not be given even
    // for zero bytes.
    if (payloadBytes) std::memcpy(m_ib.data() + m_used + 8, pPayload, payloadBytes);
    // The address words follow the rounded payload. With 8 payload bytes the first patch lies 16
    // bytes into the package, the next one 24.
    uint32_t offset = m_used + 8 + 4 * ((payloadBytes + 3) / 4);
    for (const Patch& patch : patches) {
      // Both offsets count from the start of the buffer, not of the package, which is why Append
      // has to shift them.
      m_patches.push_back({patch.pSurface, 256, patch.plane, patch.usage, offset, offset + 4});
      offset += 8;
    }
    m_used += size;
    return Status::Ok;
  }
  template <typename Record>
  Status AddRecord(uint32_t id, const Record& record) {
    // The injected failure comes before the log entry, so a package refused this way doesn't
    // appear in `packages`. Otherwise the record's bytes are copied as they lie in memory, so it
    // must be a plain data type.
    if (m_state.failNextPackage) {
      m_state.failNextPackage = false;
      return Status::OutOfMemory;
    }
    m_state.packages.push_back(id);
    return Add(id, &record, sizeof(record));
  }
  // Skips the limits and writes no address words, which lets a test set up patch lists that Add
  // would not produce.
  void AddRawPatch(const AddressPatch& patch) { m_patches.push_back(patch); }
  // Moves only the fill mark; the bytes below it stay as they are, even if no package was written
  // there.
  void SetUsed(uint32_t used) { m_used = used; }
  const std::vector<AddressPatch>& GetPatches() const { return m_patches; }

  // The package ids in the buffer, in order.
  std::vector<uint32_t> PackageIds() const {
    std::vector<uint32_t> ids;
    // Walks from header to header by the stored sizes, and stops when fewer than the 8 bytes of a
    // header remain.
    for (uint32_t offset = 0; offset + 8 <= m_used;) {
      IBPackageHeader header;
      std::memcpy(&header, m_ib.data() + offset, sizeof(header));
      // A size below 8 can't be a whole package, and a size of 0 would keep the loop at the same
      // offset for good.
      if (header.size < 8) break;
      ids.push_back(header.id);
      offset += header.size;
    }
    return ids;
  }

  Status OpenSessionHeader() override { return Status::Ok; }
  Status FinalizeSessionHeader() override { return Status::Ok; }
  // Only the marks are reset. The task information mark must go too, or FinalizeTaskInfo could
  // later write a length into a package that begins elsewhere.
  void Reset() override {
    m_used = 0;
    m_patches.clear();
    m_taskInfo = kNone;
  }
  Status Append(const SarnCommandPacker& source) override {
    // The cast is unchecked: the source has to be a fake packer for the same interface.
    const auto& other = static_cast<const FakePacker&>(source);
    if (m_used + other.m_used > kIndirectBufferBytes ||
        m_patches.size() + other.m_patches.size() > kMaxAddressPatches) {
      return Status::OutOfMemory;
    }
    // Taken by value, so the source keeps its own offsets. The shift uses m_used before it grows:
    // with 100 bytes already here, a patch at 16 moves to 116. The source's task information mark
    // is not taken over, so its length must be finalized in the packer that began it.
    for (AddressPatch patch : other.m_patches) {
      patch.highOffset += m_used;
      patch.lowOffset += m_used;
      m_patches.push_back(patch);
    }
    std::memcpy(m_ib.data() + m_used, other.m_ib.data(), other.m_used);
    m_used += other.m_used;
    return Status::Ok;
  }
  const uint8_t* GetIBAddress() const override { return m_ib.data(); }
  uint32_t GetIBSize() const override { return m_used; }
  // Fills as many entries as fit but returns the full number of patches, so a caller can see from
  // the result that its span was too short.
  uint32_t GetAddressPatches(std::span<PatchListEntry> entries) const override {
    for (size_t i = 0; i < m_patches.size() && i < entries.size(); ++i) {
      const AddressPatch& patch = m_patches[i];
      // A raw patch may have no resource; its entry then has a null plane. Chroma selects plane 1
      // and every other choice plane 0.
      Sample* pSample = patch.pResource ? patch.pResource->GetSample(SampleIndex::Frame) : nullptr;
      Plane* pPlane = pSample ? pSample->GetPlane(patch.plane == PatchPlane::Chroma ? 1 : 0) : nullptr;
      entries[i] = {patch.pResource, pPlane, patch.size, patch.highOffset, patch.lowOffset};
    }
    return static_cast<uint32_t>(m_patches.size());
  }
  // The first matching patch wins, in the order of adding; null if no package has named an input
  // picture.
  Surface* GetInputPictureResource() const override {
    for (const AddressPatch& patch : m_patches) {
      if (patch.usage == kInputPictureUsage) return patch.pResource;
    }
    return nullptr;
  }
  Status GetCopyLists(std::span<CopyListEntry>, uint32_t& inputs, std::span<CopyListEntry>,
                      uint32_t& outputs) const override {
    inputs = outputs = 0;
    return Status::Ok;
  }
  Status PackSessionInfo(uint32_t handle, Surface* pBuffer, uint32_t) override {
    return Add(1, &handle, 4, {{pBuffer, 1}});
  }
  Status PackTaskInfo(uint32_t taskId, uint32_t slots) override {
    const uint32_t payload[] = {0, taskId, slots};
    // Marked before Add moves m_used. Should Add refuse, the mark equals m_used, and a
    // FinalizeTaskInfo called next answers Fail.
    m_taskInfo = m_used;
    return Add(2, payload, sizeof(payload));
  }
  Status FinalizeTaskInfo() override {
    if (m_taskInfo == kNone || m_taskInfo >= m_used) return Status::Fail;
    // The length runs from the start of the task package to the end of the buffer and replaces the
    // 0 in its first payload word. Task information of 20 bytes followed by a bitstream package of
    // 20 gives 40. It must therefore be called after the task's last package.
    const uint32_t length = m_used - m_taskInfo;
    std::memcpy(m_ib.data() + m_taskInfo + 8, &length, 4);
    return Status::Ok;
  }
  Status AddIbParamFeedbackBuffer(Surface* pRing, uint32_t slotSize, uint32_t slotCount, uint32_t) override {
    // The payload has the count first, the reverse of the parameter order.
    const uint32_t payload[] = {slotCount, slotSize};
    return Add(16, payload, sizeof(payload), {{pRing, 3}});
  }
  Status PackBitstreamBuffer(Surface* pBuffer, uint32_t size) override { return Add(14, &size, 4, {{pBuffer, 2}}); }

 protected:
  FakeEngineState& m_state;

 private:
  // Offset 0 is a valid mark, that of a task package at the very start, so "none" needs a value
  // that no offset can reach.
  static constexpr uint32_t kNone = ~0u;
  std::array<uint8_t, kIndirectBufferBytes> m_ib{};
  uint32_t m_used = 0;
  std::vector<AddressPatch> m_patches;
  uint32_t m_taskInfo = kNone;
};

// The packages that both codecs' sets ask for alike, each by its first-generation id.
template <typename Interface>
class FakeCodecPacker : public FakePacker<Interface> {
 public:
  using FakePacker<Interface>::FakePacker;
  Status PackPreset(uint32_t preset) override {
    // Presets 0 to 2 have consecutive ids, so preset 2 is logged as 0x1000008. A larger one is
    // refused before AddRecord, leaving the log and a pending failNextPackage untouched.
    return preset > 2 ? Status::InvalidArgument : this->AddRecord(0x1000006 + preset, preset);
  }
  Status PackRateControlLayerSelect(uint32_t layer) override { return this->AddRecord(5, layer); }
  Status PackRateControlMethod(const RateControlMethodRecord& r) override { return this->AddRecord(6, r); }
  Status PackRateControlLayerInit(const SarnRateControlLayerInit& r) override { return this->AddRecord(7, r); }
  Status PackRateControlSessionInit(const RateControlSessionRecord& r) override { return this->AddRecord(9, r); }
  Status PackRateControlPerPicture(const RateControlPictureRecord& r) override { return this->AddRecord(8, r); }
  Status PackPreAnalysis(uint32_t value) override { return this->AddRecord(0x10000006, value); }
  // Only the size is recorded. The surface gets no address patch, since AddRecord never passes
  // any; the same holds for the other calls here that take a surface.
  Status PackEncodeContextBuffer(Surface*, uint32_t size, const H264ContextLayout&) override {
    return this->AddRecord(13, size);
  }
  // PackBitstreamBuffer writes id 14 as well, but through Add. Both show up in PackageIds, and
  // only this one in the state's `packages`.
  Status PackEfcBuffer(Surface*, uint32_t size) override { return this->AddRecord(14, size); }
  // AddRecord needs something to copy, so a package without arguments carries one zero word and is
  // 12 bytes long.
  Status PackInitialize() override { return this->AddRecord(0x1000001, 0u); }
  Status PackClose() override { return this->AddRecord(0x1000002, 0u); }
  Status PackHeaderUnit(uint32_t kind, std::span<const uint32_t>, uint32_t) override {
    return this->AddRecord(32, kind);
  }
  Status PackEncode() override { return this->AddRecord(0x1000003, 0u); }
  Status PackExtraOutputPicture(uint32_t present, Surface*, uint32_t) override {
    return this->AddRecord(0x10000003, present);
  }
  Status PackExtraInputPicture(uint32_t present, Surface*, uint32_t) override {
    return this->AddRecord(0x10000009, present);
  }
  Status PackExtraInputBuffer(uint32_t present, Surface*, uint32_t) override { return this->AddRecord(15, present); }
  Status PackQpMap(uint32_t use, Surface*, uint32_t) override { return this->AddRecord(33, use); }
  Status PackExtraOutputBuffer(uint32_t use, Surface*, uint32_t) override { return this->AddRecord(36, use); }
  Status PackConversionSetup(const H264ConversionSetupRecord& r) override { return this->AddRecord(12, r); }
};

class FakeH264Packer final : public FakeCodecPacker<SarnH264CommandPacker> {
 public:
  using FakeCodecPacker::FakeCodecPacker;
  Status PackSessionInit(const SarnH264SessionPackage& r) override {
    // Copied before AddRecord, so the record can be looked at even when the package is refused.
    lastSession = r;
    return AddRecord(3, r);
  }
  Status PackParameterPairA(const SarnTemporalLayersPackage& r) override { return AddRecord(4, r); }
  Status PackParameterPairB(const SarnH264SliceControlPackage& r) override { return AddRecord(0x200001, r); }
  Status PackParameterRecord(const SarnH264CodecToolsPackage& r) override {
    lastCodecTools = r;
    return AddRecord(0x200002, r);
  }
  Status PackConfiguration(const SarnH264EncodeTuningPackage& r) override {
    lastTuning = r;
    // One call makes two packages, the mode and then the whole record, so a test sees 0x10000002
    // followed by 0x10200001. With failNextPackage set, it is the mode package that is refused.
    ZYL_TRY(AddRecord(0x10000002, r.mode));
    return AddRecord(0x10200001, r);
  }
  Status PackParameterTriple(const SarnH264LoopFilterPackage& r) override { return AddRecord(0x200004, r); }
  Status PackParameterValue(uint32_t value) override { return AddRecord(34, value); }
  Status PackSliceHeaderTemplate(const SarnH264SliceHeaderTemplate& r) override { return AddRecord(10, r); }
  // Just the picture type goes into the payload; the rest of the record is dropped.
  Status PackEncodePicture(const H264EncodePictureRecord& r) override { return AddRecord(11, r.pictureType); }
  Status PackPictureManagementValues(const H264IntraRefreshRecord& r) override { return AddRecord(12, r); }
  Status PackColorSetup(const H264ColorSetupRecord& r) override { return AddRecord(13, r); }

  // The records the set handed over, for tests that look inside.
  static inline SarnH264SessionPackage lastSession{};
  // Static because FakeResource makes the packers and hands them to the framework, so a test need
  // not hold one to read this. All packers of the class share it and nothing here resets it: it
  // may still hold the record of an earlier test until the next one is packed.
  static inline SarnH264EncodeTuningPackage lastTuning{};
  static inline SarnH264CodecToolsPackage lastCodecTools{};
};

class FakeHevcPacker final : public FakeCodecPacker<SarnHevcCommandPacker> {
 public:
  using FakeCodecPacker::FakeCodecPacker;
  Status PackSessionInit(Device&, const SarnHevcSessionPackage& r) override { return AddRecord(3, r); }
  Status PackLayerControl(const SarnTemporalLayersPackage& r) override { return AddRecord(4, r); }
  Status PackSliceControl(const SarnHevcSliceControlPackage& r) override {
    lastSliceControl = r;
    return AddRecord(0x100001, r);
  }
  Status PackCodingTools(const SarnHevcCodecToolsPackage& r) override {
    lastCodecTools = r;
    return AddRecord(0x100002, r);
  }
  Status PackConfiguration(const SarnHevcEncodeTuningPackage& r) override {
    lastTuning = r;
    // Two packages as in the H.264 fake, here 0x10000002 followed by 0x10100001.
    ZYL_TRY(AddRecord(0x10000002, r.mode));
    return AddRecord(0x10100001, r);
  }
  Status PackDeblocking(const SarnHevcLoopFilterPackage& r) override { return AddRecord(0x100003, r); }
  Status PackEngineOption(uint32_t value) override { return AddRecord(34, value); }
  Status PackSliceHeaderTemplate(const SarnHevcSliceHeaderTemplate& r) override { return AddRecord(10, r); }
  Status PackEncodePicture(const HevcEncodePictureRecord& r) override { return AddRecord(11, r.pictureType); }
  Status PackIntraRefresh(const H264IntraRefreshRecord& r) override { return AddRecord(12, r); }
  Status PackColorSetup(const HevcColorSetupRecord& r) override { return AddRecord(13, r); }

  static inline SarnHevcCodecToolsPackage lastCodecTools{};
  static inline SarnHevcSliceControlPackage lastSliceControl{};
  static inline SarnHevcEncodeTuningPackage lastTuning{};
};

class FakeHandler final : public SarnOutputHandler {
 public:
  // Each answer is read from the state at the time of the call, so a test can finish a task or
  // take slots away while the handler is in use.
  explicit FakeHandler(FakeEngineState& state) : m_state(state) {}
  void Reset() override {}
  uint32_t GetReservedSlotCount() const override { return m_state.reservedSlots; }
  uint32_t GetReservedBitstreamSize() const override { return 4096; }
  uint32_t GetHeldSlotCount() const override { return m_state.reservedSlots; }
  uint32_t GetHeldBitstreamSize() const override { return 4096; }
  bool IsOutputResourceAvailable(std::span<SarnTask* const> inFlight) override {
    // Looks only at the number of tasks: with 4 slots, three in flight leave room and four don't.
    return inFlight.size() < m_state.outputSlots;
  }
  // Also true for a finished task with 0 pieces left, which GetNextOutput answers with Done, not
  // NotReady.
  bool HasOutput() override { return m_state.piecesLeft.contains(GetTaskId()); }
  SarnTaskOutput GetNextOutput(Device&, SarnOutputRecord& record) override {
    // Uses find because operator[] would insert a 0 for an unknown task and so make a running task
    // look finished.
    const auto found = m_state.piecesLeft.find(GetTaskId());
    if (found == m_state.piecesLeft.end()) return SarnTaskOutput::NotReady;
    // The entry stays in the map, so every further call answers Done again.
    if (found->second == 0) return SarnTaskOutput::Done;
    --found->second;
    // The task id is the one field filled in; the others keep what the caller put there.
    record.taskId = GetTaskId();
    m_state.outputs.push_back(GetTaskId());
    return SarnTaskOutput::Piece;
  }

 private:
  FakeEngineState& m_state;
};

template <typename Packer>
class FakeResource final : public SarnResource {
 public:
  // The packers and handlers made here are given this same state, so one object steers and records
  // all of them.
  explicit FakeResource(FakeEngineState& state) : m_state(state) {}
  void DestroyResources(Device&) override {}
  Surface* GetSessionBuffer() const override { return Buffer(0); }
  uint32_t GetSessionBufferSize() const override { return 0x20000; }
  Surface* GetFeedbackRing() const override { return Buffer(1); }
  // A lockable buffer of that many bytes, unless the state says the generation has none.
  Status CreateAuxiliaryBuffer(Device& device, Surface*& pBuffer, uint32_t size) override {
    if (!m_state.auxiliaryBuffers) return Status::Fail;
    // release() gives the surface up to the caller, and this class keeps no pointer to it, so the
    // caller has to free it. When the state refuses such buffers, pBuffer is left unchanged.
    pBuffer = MakeSurface(device, size, 1, SurfaceFormatId::X8,
                          {.pool = MemoryPool::Visible, .flags = surface_flag::kUsePool | surface_flag::kLockable})
                  .release();
    return pBuffer ? Status::Ok : Status::Fail;
  }
  // 776 bytes: 16 slots of 48 and 8 bytes besides. The two getters below give the same 16 and 48,
  // so the three must change together.
  uint32_t GetFeedbackRingSize() const override { return 8 + 16 * 48; }
  uint32_t GetFeedbackSlotCount() const override { return 16; }
  uint32_t GetFeedbackSlotSize() const override { return 48; }
  Surface* GetBitstreamBuffer() const override { return Buffer(2); }
  uint32_t GetBitstreamBufferSize() const override { return 65536; }
  // Always refuses, but notes the size first, so a test can check what was asked for without any
  // buffer being made.
  Status CreateBuffer(Device&, uint32_t size, Surface*&) override {
    m_state.bufferSizes.push_back(size);
    return Status::Fail;
  }
  std::unique_ptr<SarnCommandPacker> CreateCommandPacker() override {
    // Null stands for a generation that can't make a packer; packersMade counts successes only.
    if (m_state.failPacker) return nullptr;
    ++m_state.packersMade;
    return std::make_unique<Packer>(m_state);
  }
  std::unique_ptr<SarnOutputHandler> CreateOutputHandler(bool) override {
    if (m_state.failHandler) return nullptr;
    ++m_state.handlersMade;
    return std::make_unique<FakeHandler>(m_state);
  }
  uint32_t GetPerPictureBytes() const override { return 4096; }

 private:
  Surface* Buffer(size_t i) const { return i < m_state.buffers.size() ? m_state.buffers[i] : nullptr; }
  FakeEngineState& m_state;
};

// A codec task whose output is what the fake engine says.
template <typename Base>
class FakeTask final : public Base {
 public:
  using Base::Base;
  SarnTaskOutput GetNextOutput(Device& device, SarnOutputRecord& record) override {
    return this->GetOutputHandler()->GetNextOutput(device, record);
  }
  // A discarded piece is still taken from the handler: piecesLeft goes down and the task id lands
  // in `outputs`, just as for a piece that is delivered.
  SarnTaskOutput DiscardNextOutput(Device& device) override {
    SarnOutputRecord scratch{};
    return GetNextOutput(device, scratch);
  }
};

template <typename Base>
class FakePool final : public SarnTaskPool {
 public:
  using SarnTaskPool::SarnTaskPool;
  ~FakePool() override = default;

 protected:
  // The requested mode is ignored. The task is given this pool and its resource.
  SarnTaskPtr CreateTask(Device&, SarnEncodeMode) override {
    return std::make_unique<FakeTask<Base>>(GetResource(), this);
  }
};

using FakeH264Task = FakeTask<SarnH264TaskBase>;
using FakeH264Pool = FakePool<SarnH264TaskBase>;
using FakeHevcPool = FakePool<SarnHevcTaskBase>;

}  // namespace zyl::test
