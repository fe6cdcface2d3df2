// The block-map packages of the second and third video-core generations: the records that the block-map processer
// and its parameter set compute, the packing interface they call, and the one packer over a row per generation and
// codec. Each writer answers 1 when its packages are in, 4 when they do not fit, 0 or 7 for a value they cannot carry.
#pragma once

#include <cstdint>

#include "encode/backend/command_packer.h"
#include "encode/backend/sarn_engine.h"

namespace zyl {

class Device;

// The session-initialisation packages' input.
struct SarnAswSessionParams {
  uint32_t codec = 0;  // 0 H.264, 1 HEVC
  uint8_t marker = 1;
  uint32_t alignedWidth = 0;
  uint32_t alignedHeight = 0;
  uint32_t pitch = 0;
  uint32_t secondPitch = 0;
  uint32_t rightPadding = 0;
  uint32_t bottomPadding = 0;
  uint32_t reserved = 0;
  uint8_t flag13 = 0;
  uint8_t flag14 = 0;
  uint32_t flag11 = 0;
  uint8_t modeFirst = 0;  // from the session mode
  uint8_t modeSecond = 0;
};

// The configuration packages' input: the engine configuration values, each from its parameter.
struct SarnAswConfigParams {
  uint32_t engineMode = 0;  // translated from the application's value
  uint8_t flag12 = 0;
  uint32_t h264Values[8] = {};  // parameters 39 to 46
  uint32_t value47 = 0;
  uint8_t flag48 = 0;
  uint32_t value49 = 0;
  uint8_t flag50 = 0;
  uint8_t flag51 = 0;
  int32_t offset52 = 0;
  int32_t offset53 = 0;
  uint8_t flag54 = 0;
  uint8_t flag15 = 0;
  uint8_t flags16to18[3] = {};
  uint32_t values19to22[4] = {};
  uint32_t values25and26[2] = {};
  uint8_t reserved = 0;
  uint32_t values27to31[5] = {};
  uint8_t flags32to34[3] = {};
  uint32_t values23and24[2] = {};
  uint8_t flag37 = 0;
  uint8_t flag38 = 0;
};

struct SarnAswPictureParams {
  uint32_t qp = 0;
};

// Where the processer's frame buffer holds its planes.
struct SarnAswFrameLayout {
  uint32_t reserved0 = 0;
  uint32_t lumaPitch = 0;
  uint32_t chromaPitch = 0;
  uint32_t reserved1 = 0;
  uint32_t lumaOffset = 0;
  uint32_t chromaOffset = 0;
};

struct SarnAswInputRecord {
  uint32_t reserved = 0;
  uint32_t perOutputSize = 0;
  Surface* pPicture = nullptr;
  uint32_t inputSize = 0;
};

struct SarnAswOutputRecord {
  Surface* pSecondPicture = nullptr;
  uint32_t inputSize = 0;
  Surface* pOutput = nullptr;  // may be absent
  uint32_t outputFlags = 0;
  uint32_t blockMode = 0;
};

// What the buffers of a block-map run are to the engine; their own numbering.
enum class AswPatchUsage : uint32_t { SessionBuffer = 1, EncodeContext = 2, FrameBuffer = 3, Picture = 4, Output = 5 };

// A block map's task information names this task and no feedback slot.
inline constexpr uint32_t kAswTaskId = 1;

// The package sizes of one engine generation, and the codec. The four rows are named for the packers they make.
struct SarnAswEngine {
  const char* name;
  const SarnEngine* pEngine;  // generation, codec, interface version, session package size
  uint32_t sessionInitSize;   // package 3
  uint32_t codecToolsSize;    // 0x200002 or 0x100002
  uint32_t h264TuningSize;    // 0x10200001
  uint32_t pictureValueSize;  // 8
  uint32_t pictureBufferSize;
  uint32_t h264InputSize;  // 0x200003
  uint32_t outputSize;     // 0x17
};

inline constexpr SarnAswEngine kOrva2AswH264{"SarnOrva2AswH264CommandPacker", &kOrva2H264, 32, 28, 68, 28, 600, 16, 28};
inline constexpr SarnAswEngine kOrva2AswHevc{"SarnOrva2AswHevcCommandPacker", &kOrva2Hevc, 32, 32, 0, 28, 600, 0, 28};
inline constexpr SarnAswEngine kOrva3AswH264{"SarnOrva3AswH264CommandPacker", &kOrva3H264, 36, 36, 76, 32, 604, 72, 48};
inline constexpr SarnAswEngine kOrva3AswHevc{"SarnOrva3AswHevcCommandPacker", &kOrva3Hevc, 36, 36, 0, 32, 604, 0, 48};

// The block-map packages, in the order in which a pass packs them.
class SarnAswCommandPacker : public SarnCommandPacker {
 public:
  SarnAswCommandPacker* GetAswInterface() override { return this; }

  virtual Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size) = 0;
  virtual Status PackInitialize() = 0;
  virtual Status PackSessionInit(const SarnAswSessionParams& record, Device& device) = 0;
  virtual Status PackConfiguration(const SarnAswConfigParams& record) = 0;
  virtual Status PackPreset(uint32_t preset) = 0;
  virtual Status PackPictureParams(const SarnAswPictureParams& record) = 0;
  virtual Status PackPictureBuffer(Surface* pBuffer, uint32_t size, const SarnAswFrameLayout& layout) = 0;
  virtual Status PackInputPicture(const SarnAswInputRecord& record, Device& device) = 0;
  virtual Status PackOutputBuffer(const SarnAswOutputRecord& record, uint32_t outputSize) = 0;
  virtual Status PackEncode() = 0;
  // Rows x luma pitch x 3 / 2; reports a picture that is not NV12.
  virtual uint32_t CalculatePictureBufferSize(const Surface* pPicture) const = 0;
};

extern template class SarnPackerCore<SarnAswCommandPacker>;

class VideoCoreAswPacker final : public SarnPackerCore<SarnAswCommandPacker> {
 public:
  explicit VideoCoreAswPacker(const SarnAswEngine& row) : SarnPackerCore(*row.pEngine), m_row(row) {}

  const SarnAswEngine& Row() const { return m_row; }

  // A block-map buffer has no session header, takes nothing from other packers and no feedback ring.
  Status OpenSessionHeader() override { return Status::Ok; }
  Status FinalizeSessionHeader() override { return Status::Ok; }
  Status Append(const SarnCommandPacker&) override { return Status::Ok; }
  Status AddIbParamFeedbackBuffer(Surface*, uint32_t, uint32_t, uint32_t) override { return Status::Ok; }
  Status PackBitstreamBuffer(Surface*, uint32_t) override { return Status::Ok; }
  Surface* GetInputPictureResource() const override;
  Status GetCopyLists(std::span<CopyListEntry> inputs, uint32_t& inputCount, std::span<CopyListEntry> outputs,
                      uint32_t& outputCount) const override;

  Status PackSessionInfo(uint32_t sessionHandle, Surface* pSessionBuffer, uint32_t size) override;
  Status PackEncodeContextBuffer(Surface* pBuffer, uint32_t size) override;
  Status PackInitialize() override;
  Status PackSessionInit(const SarnAswSessionParams& record, Device& device) override;
  Status PackConfiguration(const SarnAswConfigParams& record) override;
  Status PackPreset(uint32_t preset) override;
  Status PackPictureParams(const SarnAswPictureParams& record) override;
  Status PackPictureBuffer(Surface* pBuffer, uint32_t size, const SarnAswFrameLayout& layout) override;
  Status PackInputPicture(const SarnAswInputRecord& record, Device& device) override;
  Status PackOutputBuffer(const SarnAswOutputRecord& record, uint32_t outputSize) override;
  Status PackEncode() override;
  uint32_t CalculatePictureBufferSize(const Surface* pPicture) const override;

 private:
  bool IsHevc() const { return Engine().codec == SarnCodec::Hevc; }
  bool IsOrva3() const { return Engine().generation == SarnGeneration::Orva3; }
  // The three session packages after the first, which the caller has made room for.
  Status PackHevcSessionValues(const SarnAswSessionParams& record);
  Status PackH264SessionValues(const SarnAswSessionParams& record);

  const SarnAswEngine& m_row;
};

}  // namespace zyl
