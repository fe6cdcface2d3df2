// An encoder pipeline's back end on one encode engine: the buffers that the engine and the driver share for the
// pipeline's life (session buffer, feedback ring, bitstream buffer), further buffers for the pipeline's stages, and
// the command packers and output handlers of the engine's generation and codec.
#pragma once

#include <cstdint>
#include <memory>

#include "core/surface/surface.h"
#include "encode/backend/output_handler.h"
#include "encode/backend/sarn_engine.h"

namespace zyl {

class Device;
class SarnCommandPacker;
class SarnConfig;

// The engine that an encoder of the codec drives on a device of this configuration; null when there is none.
const SarnEngine* SelectSarnEngine(const SarnConfig& config, SarnCodec codec);

// The bitstream bytes that one picture may take: 1.5 bytes a pixel (twice that for 10-bit output), rounded up to
// 256, and never so many that the buffer for `outputs` pictures would pass 64 MiB.
uint32_t PerPictureBytes(uint32_t width, uint32_t height, uint32_t outputs, bool tenBit = false);

// A linear buffer of `size` bytes: rows of 256 one-byte pixels, made as the request describes.
Status CreateLinearBuffer(Device& device, uint32_t size, const BufferRequest& request, SurfacePtr& buffer);

// One class for every engine and codec: what differs between them is the engine row and a few descriptors.
class EngineResource final : public SarnResource {
 public:
  static std::unique_ptr<EngineResource> Create(const SarnEngine& engine);

  explicit EngineResource(const SarnEngine& engine) : m_engine(engine) {}
  EngineResource(const EngineResource&) = delete;
  EngineResource& operator=(const EngineResource&) = delete;
  ~EngineResource() override;

  const SarnEngine& Engine() const { return m_engine; }

  // What the encoder decides before the buffers are made.
  void SetPerPictureSlots(uint32_t slots) { m_perPictureSlots = slots; }
  void SetPerPictureBytes(uint32_t bytes) { m_perPictureBytes = bytes; }
  void SetThirdInstance(bool thirdInstance) { m_thirdInstance = thirdInstance; }

  // Makes the session buffer, the feedback ring and the bitstream buffer, and keeps the last two locked.
  Status Initialize(Device& device);
  void DestroyResources(Device& device) override;

  Surface* GetSessionBuffer() const override { return m_pSessionBuffer.get(); }
  uint32_t GetSessionBufferSize() const override { return kSessionBufferSize; }
  Surface* GetFeedbackRing() const override { return m_pFeedbackRing.get(); }
  uint32_t GetFeedbackRingSize() const override { return m_ringSize; }
  uint32_t GetFeedbackSlotCount() const override { return m_slotCount; }
  uint32_t GetFeedbackSlotSize() const override { return m_slotSize; }
  Surface* GetBitstreamBuffer() const override { return m_pBitstreamBuffer.get(); }
  uint32_t GetBitstreamBufferSize() const override { return m_bitstreamSize; }
  uint32_t GetPerPictureBytes() const override { return m_perPictureBytes; }
  uint32_t GetPerPictureSlots() const { return m_perPictureSlots; }

  // A linear buffer for a pipeline stage; the caller hands it back to the device's surface service.
  Status CreateBuffer(Device& device, uint32_t size, Surface*& pBuffer) override;
  // The second and third generations' further buffer; the others make none and answer Fail.
  Status CreateAuxiliaryBuffer(Device& device, Surface*& pBuffer, uint32_t size) override;
  std::unique_ptr<SarnCommandPacker> CreateCommandPacker() override;
  std::unique_ptr<SarnOutputHandler> CreateOutputHandler(bool pictureTask) override;

 private:
  Status CreateBuffers(Device& device);
  BufferRequest SessionRequest() const;
  BufferRequest RingRequest() const;
  BufferRequest BitstreamRequest() const;
  BufferRequest StageBufferRequest(const Device& device) const;

  const SarnEngine& m_engine;
  SurfacePtr m_pSessionBuffer;
  SurfacePtr m_pFeedbackRing;
  uint8_t* m_pRing = nullptr;
  uint32_t m_slotSize = 0;
  uint32_t m_slotCount = 0;
  uint32_t m_ringSize = 0;
  SurfacePtr m_pBitstreamBuffer;
  uint8_t* m_pBitstream = nullptr;
  uint32_t m_bitstreamSize = 0;
  uint32_t m_perPictureSlots = 1;
  uint32_t m_perPictureBytes = 0;
  bool m_thirdInstance = false;
  bool m_swizzledInput = false;  // the decode engine is told the input's swizzle mode
  // The adapter's encoder capability word, which no chip sets: the second generation's placement.
  bool m_capabilityFlag = false;
  // Whether the adapter lets the decode engine's buffers go without its access flag.
  bool m_kestoFlagsWithoutDecodeAccess = false;
};

}  // namespace zyl
