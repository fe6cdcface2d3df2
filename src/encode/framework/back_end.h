// What the encoder framework asks of an encode-engine generation: the resource with the engine's buffers, the command
// packer that writes firmware packages into an indirect buffer, and the output handler that reads a task's feedback.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "encode/backend/h264_package_records.h"
#include "encode/framework/subset_records.h"
#include "encode/frontend/hevc/header_units.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Plane;
class Surface;
class SarnTask;
class SarnH264CommandPacker;
class SarnHevcCommandPacker;
class SarnAswCommandPacker;
class SarnCommandPacker;
class SarnOutputHandler;

// An indirect buffer holds at most this many bytes of packages and this many address patches.
inline constexpr uint32_t kIndirectBufferBytes = 16'384;
inline constexpr uint32_t kMaxAddressPatches = 64;

// One piece of a task's output. The caller clears it before each call; the output handler writes the piece, the
// task adds what it knows of the picture.
struct SarnOutputRecord {
  uint32_t taskId;
  const uint8_t* pData;  // null when the piece has no bytes
  uint32_t length;
  uint8_t first;  // opens the picture
  uint8_t last;   // closes it
  uint32_t kind;  // 0 header bytes before the picture, 1 the engine's bitstream, 100 bytes after it
  uint8_t extrasPresent;
  uint32_t extraA;
  uint32_t extraB;
  uint32_t outputValueA;
  uint16_t outputValueB;
  uint32_t pictureKind;  // H.264: 0 IDR, 1 other intra, 2 predicted; HEVC: 1 predicted, else 0
  uint32_t nalKind;      // HEVC
};

// A firmware package: {u32 size including this header, u32 id}, then a payload of whole words.
struct IBPackageHeader {
  uint32_t size;
  uint32_t id;
};
ZYL_SIZE(IBPackageHeader, 8);

// Which plane of the surface's frame sample gives an address.
enum class PatchPlane : uint32_t { Buffer = 0, Luma = 1, Chroma = 2 };

// What a patched buffer is to the engine. The input picture is the one the submission keeps coherent.
inline constexpr uint32_t kInputPictureUsage = 5;

// One surface address in a packer's buffer. The high word comes first in every payload.
struct AddressPatch {
  Surface* pResource = nullptr;
  uint32_t size = 0;  // of the region the package names
  PatchPlane plane = PatchPlane::Buffer;
  uint32_t usage = 0;
  uint32_t highOffset = 0;  // bytes from the start of the indirect buffer
  uint32_t lowOffset = 0;
};

// A patch resolved to its plane, as the command ring reads it.
struct PatchListEntry {
  Surface* pResource = nullptr;
  Plane* pPlane = nullptr;  // null when the surface lacks it
  uint32_t size = 0;
  uint32_t highOffset = 0;
  uint32_t lowOffset = 0;
};

// One region that the engine reads or writes.
struct CopyListEntry {
  Surface* pResource = nullptr;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// Buffers that live as long as the encoder.
class SarnResource {
 public:
  virtual ~SarnResource() = default;

  virtual void DestroyResources(Device& device) = 0;
  virtual Surface* GetSessionBuffer() const = 0;
  virtual uint32_t GetSessionBufferSize() const = 0;
  virtual Surface* GetFeedbackRing() const = 0;
  // A linear buffer; a generation without such buffers answers Fail.
  virtual Status CreateAuxiliaryBuffer(Device& device, Surface*& pBuffer, uint32_t size) = 0;
  virtual uint32_t GetFeedbackRingSize() const = 0;  // bytes
  virtual uint32_t GetFeedbackSlotCount() const = 0;
  virtual uint32_t GetFeedbackSlotSize() const = 0;
  virtual Surface* GetBitstreamBuffer() const = 0;
  virtual uint32_t GetBitstreamBufferSize() const = 0;
  virtual Status CreateBuffer(Device& device, uint32_t size, Surface*& pBuffer) = 0;
  // Null when there is no memory.
  virtual std::unique_ptr<SarnCommandPacker> CreateCommandPacker() = 0;
  virtual std::unique_ptr<SarnOutputHandler> CreateOutputHandler(bool pictureTask) = 0;
  virtual uint32_t GetPerPictureBytes() const = 0;
};

// Collects one piece of encoder work. Every package operation answers Ok, OutOfMemory when the buffer or the patch
// list would overflow (and leaves the packer as it was), or InvalidArgument or Fail for a value it cannot express.
class SarnCommandPacker {
 public:
  virtual ~SarnCommandPacker() = default;

  // The packer itself for a packer of that codec, null otherwise.
  virtual SarnHevcCommandPacker* GetHevcInterface() { return nullptr; }
  virtual SarnH264CommandPacker* GetH264Interface() { return nullptr; }
  virtual SarnAswCommandPacker* GetAswInterface() { return nullptr; }

  // The session header around a submission; generations without one answer Ok and write nothing.
  virtual Status OpenSessionHeader() = 0;
  virtual Status FinalizeSessionHeader() = 0;
  virtual void Reset() = 0;
  // Adds another packer's packages and patches, all or nothing.
  virtual Status Append(const SarnCommandPacker& source) = 0;
  virtual const uint8_t* GetIBAddress() const = 0;
  virtual uint32_t GetIBSize() const = 0;  // bytes in use
  // Fills one entry per patch, at most `entries.size()`; answers the patch count.
  virtual uint32_t GetAddressPatches(std::span<PatchListEntry> entries) const = 0;
  // The surface of the first patch that names the input picture, or null.
  virtual Surface* GetInputPictureResource() const = 0;
  virtual Status GetCopyLists(std::span<CopyListEntry> inputs, uint32_t& inputCount, std::span<CopyListEntry> outputs,
                              uint32_t& outputCount) const = 0;

  // The session package; the handle is the ring's scheduler context.
  virtual Status PackSessionInfo(uint32_t sessionHandle, Surface* pSessionBuffer, uint32_t size) = 0;
  // Opens a task's run of packages; FinalizeTaskInfo writes its length, and answers Fail with nothing after it.
  virtual Status PackTaskInfo(uint32_t taskId, uint32_t feedbackSlots) = 0;
  virtual Status FinalizeTaskInfo() = 0;
  virtual Status AddIbParamFeedbackBuffer(Surface* pRing, uint32_t slotSize, uint32_t slotCount, uint32_t ringSize) = 0;
  virtual Status PackBitstreamBuffer(Surface* pBuffer, uint32_t size) = 0;
};

// The rate-control stage's packages, which both codecs lay out alike.
class SarnRateControlPackages {
 public:
  virtual ~SarnRateControlPackages() = default;

  virtual Status PackRateControlLayerSelect(uint32_t layer) = 0;
  virtual Status PackRateControlMethod(const RateControlMethodRecord& record) = 0;
  virtual Status PackRateControlLayerInit(const SarnRateControlLayerInit& record) = 0;
  virtual Status PackRateControlSessionInit(const RateControlSessionRecord& record) = 0;
  virtual Status PackRateControlPerPicture(const RateControlPictureRecord& record) = 0;
  virtual Status PackPreAnalysis(uint32_t value) = 0;
};

// The packages of the pipeline's stages and of the task that are the same for both codecs.
class SarnTaskPackages {
 public:
  virtual ~SarnTaskPackages() = default;

  virtual Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size, const H264ContextLayout& layout) = 0;
  virtual Status PackEfcBuffer(Surface* pBuffer, uint32_t size) = 0;
  virtual Status PackInitialize() = 0;
  virtual Status PackClose() = 0;
  // A unit in the word form, four bytes to a word with the first in its top bits; `length` counts its bytes.
  virtual Status PackHeaderUnit(uint32_t kind, std::span<const uint32_t> words, uint32_t length) = 0;
  virtual Status PackEncode() = 0;
  virtual Status PackExtraOutputPicture(uint32_t present, Surface* pSurface, uint32_t size) = 0;
  virtual Status PackExtraInputPicture(uint32_t present, Surface* pSurface, uint32_t size) = 0;
  virtual Status PackExtraInputBuffer(uint32_t present, Surface* pSurface, uint32_t size) = 0;
  virtual Status PackQpMap(uint32_t use, Surface* pSurface, uint32_t size) = 0;
  virtual Status PackExtraOutputBuffer(uint32_t use, Surface* pSurface, uint32_t size) = 0;
  virtual Status PackConversionSetup(const H264ConversionSetupRecord& record) = 0;
};

// The packages that the H.264 parameter set asks for, from the records that it computes.
class SarnH264CommandPacker : public SarnCommandPacker, public SarnRateControlPackages, public SarnTaskPackages {
 public:
  SarnH264CommandPacker* GetH264Interface() override { return this; }

  virtual Status PackSessionInit(const SarnH264SessionPackage& record) = 0;          // 3
  virtual Status PackParameterPairA(const SarnTemporalLayersPackage& record) = 0;    // 4
  virtual Status PackParameterPairB(const SarnH264SliceControlPackage& record) = 0;  // 0x200001
  virtual Status PackParameterRecord(const SarnH264CodecToolsPackage& record) = 0;   // 0x200002
  virtual Status PackConfiguration(const SarnH264EncodeTuningPackage& record) = 0;   // 0x10000002, 0x10200001
  virtual Status PackPreset(uint32_t preset) = 0;                                    // 0x1000006 + preset
  virtual Status PackParameterTriple(const SarnH264LoopFilterPackage& record) = 0;   // 0x200004
  virtual Status PackParameterValue(uint32_t engineOption) = 0;                      // 34

  // The codec's own packages of the task.
  virtual Status PackSliceHeaderTemplate(const SarnH264SliceHeaderTemplate& record) = 0;
  virtual Status PackEncodePicture(const H264EncodePictureRecord& record) = 0;
  virtual Status PackPictureManagementValues(const H264IntraRefreshRecord& record) = 0;
  virtual Status PackColorSetup(const H264ColorSetupRecord& record) = 0;
};

// The same for HEVC. The session package also needs the device.
class SarnHevcCommandPacker : public SarnCommandPacker, public SarnRateControlPackages, public SarnTaskPackages {
 public:
  SarnHevcCommandPacker* GetHevcInterface() override { return this; }

  // The parameter set's packages.
  virtual Status PackSessionInit(Device& device, const SarnHevcSessionPackage& record) = 0;
  virtual Status PackLayerControl(const SarnTemporalLayersPackage& record) = 0;
  virtual Status PackSliceControl(const SarnHevcSliceControlPackage& record) = 0;
  virtual Status PackCodingTools(const SarnHevcCodecToolsPackage& record) = 0;
  virtual Status PackConfiguration(const SarnHevcEncodeTuningPackage& record) = 0;
  virtual Status PackPreset(uint32_t preset) = 0;
  virtual Status PackDeblocking(const SarnHevcLoopFilterPackage& record) = 0;
  virtual Status PackEngineOption(uint32_t engineOption) = 0;

  // The codec's own packages of the task.
  virtual Status PackSliceHeaderTemplate(const SarnHevcSliceHeaderTemplate& record) = 0;
  virtual Status PackEncodePicture(const HevcEncodePictureRecord& record) = 0;
  virtual Status PackIntraRefresh(const H264IntraRefreshRecord& record) = 0;
  virtual Status PackColorSetup(const HevcColorSetupRecord& record) = 0;
};

// What a task's or an output handler's GetNextOutput answers; any other value is a failure.
enum class SarnTaskOutput : uint32_t { Piece = 0, Done = 1, NotReady = 2, Failed = 3 };

// Reads the engine's feedback for one task.
class SarnOutputHandler {
 public:
  virtual ~SarnOutputHandler() = default;

  virtual void Reset() = 0;
  // Feedback slots and bitstream bytes that the task reserves; its packages carry both.
  virtual uint32_t GetReservedSlotCount() const = 0;
  virtual uint32_t GetReservedBitstreamSize() const = 0;
  // What the task holds of the ring while it is in flight.
  virtual uint32_t GetHeldSlotCount() const = 0;
  virtual uint32_t GetHeldBitstreamSize() const = 0;
  // False while the tasks in flight hold the slots or bytes that this task needs.
  virtual bool IsOutputResourceAvailable(std::span<SarnTask* const> inFlight) = 0;
  virtual bool HasOutput() = 0;
  virtual SarnTaskOutput GetNextOutput(Device& device, SarnOutputRecord& record) = 0;

  void SetTaskId(uint32_t taskId) { m_taskId = taskId; }
  uint32_t GetTaskId() const { return m_taskId; }

 private:
  uint32_t m_taskId = 0;
};

}  // namespace zyl
