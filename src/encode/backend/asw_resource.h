// The engine-side buffers of one processing state of the block-map processer: the session buffer and the encode
// context buffer, and the block-map packer of the generation and codec. Block maps have no feedback ring, bitstream
// buffer or output handler.
#pragma once

#include <cstdint>
#include <memory>

#include "core/surface/surface.h"
#include "encode/backend/asw_command_packer.h"
#include "encode/framework/back_end.h"

namespace zyl {

class SarnConfig;

// The row of the engine that makes block maps on a device of this configuration, in the codec's mode; null where
// there is none (the second generation's flag wins over the third's).
const SarnAswEngine* SelectSarnAswEngine(const SarnConfig& config, bool hevc);

class SarnAswResource final : public SarnResource {
 public:
  static std::unique_ptr<SarnAswResource> Create(const SarnAswEngine& row, uint32_t perOutputSize);

  SarnAswResource(const SarnAswEngine& row, uint32_t perOutputSize) : m_row(row), m_perOutputSize(perOutputSize) {}
  SarnAswResource(const SarnAswResource&) = delete;
  SarnAswResource& operator=(const SarnAswResource&) = delete;
  ~SarnAswResource() override;

  const SarnAswEngine& Row() const { return m_row; }

  // The session buffer and a context buffer of `outputs` slots, locked for the CPU.
  Status CreateBuffers(Device& device, uint32_t outputs);
  void DestroyResources(Device& device) override;

  Surface* GetSessionBuffer() const override { return m_pSessionBuffer.get(); }
  uint32_t GetSessionBufferSize() const override { return kSessionBufferSize; }
  Surface* GetContextBuffer() const { return m_pContextBuffer.get(); }
  uint32_t GetContextBufferSize() const { return m_contextBufferSize; }
  const uint8_t* GetContextBufferAddress() const { return m_pContext; }
  uint32_t GetPerOutputSize() const { return m_perOutputSize; }

  Surface* GetFeedbackRing() const override { return nullptr; }
  uint32_t GetFeedbackRingSize() const override { return 0; }
  uint32_t GetFeedbackSlotCount() const override { return 0; }
  uint32_t GetFeedbackSlotSize() const override { return 0; }
  Surface* GetBitstreamBuffer() const override { return nullptr; }
  uint32_t GetBitstreamBufferSize() const override { return 0; }
  uint32_t GetPerPictureBytes() const override { return m_perOutputSize; }
  Status CreateAuxiliaryBuffer(Device&, Surface*&, uint32_t) override { return Status::Fail; }

  // A linear buffer; the caller hands it back to the device's surface service.
  Status CreateBuffer(Device& device, uint32_t size, Surface*& pBuffer) override;
  std::unique_ptr<SarnCommandPacker> CreateCommandPacker() override;
  // A block map has no output to read.
  std::unique_ptr<SarnOutputHandler> CreateOutputHandler(bool) override { return nullptr; }

 private:
  const SarnAswEngine& m_row;
  SurfacePtr m_pSessionBuffer;
  SurfacePtr m_pContextBuffer;
  uint8_t* m_pContext = nullptr;
  uint32_t m_contextBufferSize = 0;
  uint32_t m_perOutputSize = 0;
};

}  // namespace zyl
