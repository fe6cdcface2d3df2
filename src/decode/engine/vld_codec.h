// The base of the codecs that hand the engine a bitstream: gathers it, keeps the context and submits the frame.
#pragma once

#include "decode/engine/frame_data.h"
#include "decode/engine/kesto_codec.h"
#include "decode/engine/reference_buffers.h"
#include "zyl/dxva.h"

namespace zyl {

class OutputScaler;

class KESTOCodecVld : public KESTOCodec {
 public:
  Status BeginFrame() override;
  Status ExecuteBuffers(DecodeBufferList buffers) override;
  FrameStatus DecodeSubmit(Surface& target) override;
  void FillSubmissionRecord(DecodeSubmissionRecord& record) const override;

 protected:
  // For the codecs whose context buffer does not depend on the stream.
  static constexpr uint64_t kFixedContextSize = 31'457'280;

  // The start code that a slice needs in front of it, if any.
  using StartCodeRule = Bytes (*)(Bytes slice);

  KESTOCodecVld(const CodecSetup& setup, const Manners& manners);

  // Takes a buffer other than slice control and bitstream.
  virtual Status ExecuteCodecBuffer(const CodecBuffer& buffer) = 0;
  // Takes a bitstream with its slice control, where one came. By default the whole bitstream goes to the engine.
  virtual Status Decode(Bytes bitstream, std::optional<Bytes> sliceControl);
  virtual bool IsReadyToDecode() const { return m_pictureParametersSeen; }
  // Finishes the codec's part and uploads its side buffers. The bitstream is not padded yet.
  virtual Status PrepareMessage() { return Status::Ok; }

  virtual bool UsesReferenceBuffers() const { return false; }
  virtual uint64_t CalculateDPBSize() const = 0;
  // 0 for a codec without one.
  virtual uint64_t CalculateSecondContextBufferSize() const { return 0; }

  Status AllocateCompressedDataSurface() override;
  Status ResizeContext(bool keepIfLargeEnough) override;
  uint32_t GetContextSizeForCreate() const override;

  Status AllocateBitstream();
  Status AllocateContext(bool keepIfLargeEnough = false);
  Status AllocateEngineBuffer(uint64_t size, SurfacePtr& pBuffer, bool keepIfLargeEnough = false);
  // A second context buffer that starts out zeroed but for what `fill` writes.
  Status CreateSecondContext(void (*fill)(std::span<std::byte> context));
  Status CreateSideBuffer(KESTOBufferPool& ring, uint32_t size);
  // Does nothing on a chip whose engine needs no table.
  Status CreateScalingTableBuffer(OutputScaler& scaler);

  Status AppendBitstream(Bytes bytes);
  uint32_t GetBitstreamLength() const { return m_bitstream.GetLength(); }

  // Appends the slices that the entries of the slice control name. Bytes after the last whole entry are ignored.
  template <typename Entry>
  Status CopySlices(Bytes bitstream, std::optional<Bytes> sliceControl, StartCodeRule startCode = nullptr) {
    if (!sliceControl) return Status::Fail;
    for (size_t at = 0; const auto entry = ReadRecord<Entry>(*sliceControl, at); at += sizeof(Entry)) {
      ZYL_TRY(CopySlice(bitstream, ExtentOf(*entry), startCode));
    }
    return Status::Ok;
  }

  // The pictures that this frame names, as DXVA entries.
  void SetReferences(uint8_t current, std::span<const uint8_t> entries, bool wideSamples);
  // The message's last part when every picture has a buffer of its own, else none.
  MessagePart GetReferencePart() const;
  // Pictures of more than 8 bits need a pitch of whole 32-pixel groups.
  void RaiseAlignmentForHighBitDepth();
  // How such pictures shall come out.
  engine::OutputSelection SelectHighBitDepthOutput() const;

  BitstreamSizes m_bitstreamSizes;
  uint32_t m_bitstreamAlignment = 128;
  SurfacePtr m_pSecondContext;
  SurfacePtr m_pContext;
  bool m_pictureParametersSeen = false;  // for any frame so far: the last ones hold until new ones come

 private:
  struct SliceExtent {
    uint64_t offset;
    uint64_t size;
  };
  static SliceExtent ExtentOf(const dxva::SliceShort& entry) { return {entry.dataLocation, entry.sliceBytesInBuffer}; }
  static SliceExtent ExtentOf(const dxva::SliceInfo& entry) {
    return {entry.sliceDataLocation, entry.sliceBitsInBuffer / 8};
  }

  Status CopySlice(Bytes bitstream, SliceExtent extent, StartCodeRule startCode);
  BufferSpec GetReferenceSpec() const;
  Status SubmitPicture(Surface& target);
  void FillCommonParameters(const Surface& target);
  Status WriteScaledOutput(Surface& target);

  FrameDataStore m_bitstream;
  PictureReferences m_references;
  ReferenceBufferStore m_referenceBuffers;
  bool m_bitstreamReceived = false;
};

}  // namespace zyl
