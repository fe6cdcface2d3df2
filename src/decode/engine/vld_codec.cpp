#include "decode/engine/vld_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "decode/decode_device.h"
#include "decode/engine/output_scaler.h"
#include "decode/engine/target_description.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kContextAlignment = 256;
constexpr uint32_t kHighBitDepthAlignment = 32;

// The scaler's colour matrix as the engine expects it for a picture that only changes size.
constexpr uint32_t kOne = 4096;
constexpr engine::ScalerControl kPlainScaling{
    1, 1, 0, 1, {{0, 0, 0, kOne}, {0, 0, 0, kOne}, {0, 0, 0, kOne}, {0, 0, 0, kOne}}};

// A size of 8192 no longer fits in 32 bits once it is shifted, though the quotients do.
engine::ScalerAxis ScaleAxis(uint64_t size, uint64_t scaledSize) {
  return {.initialPhase = Low32(((size - scaledSize) << 18) / scaledSize << 5),
          .step = Low32((size << 19) / scaledSize << 5)};
}

uint32_t SizeOf(const SurfacePtr& pBuffer) { return pBuffer ? CapacityOf(*pBuffer) : 0; }

}  // namespace

KESTOCodecVld::KESTOCodecVld(const CodecSetup& setup, const Manners& manners)
    : KESTOCodec(setup, manners),
      m_bitstreamSizes(setup.mode.bitstream),
      m_bitstream(setup.device),
      m_referenceBuffers(setup.device) {}

Status KESTOCodecVld::AllocateCompressedDataSurface() {
  ZYL_TRY(AllocateBitstream());
  return AllocateContext();
}

Status KESTOCodecVld::AllocateBitstream() {
  const DecodeSettings& settings = DecodeSettingsOf(m_device);
  return m_bitstream.Create({.tiered = settings.bitstreamBufferType == kTieredBufferType,
                             .staged = settings.intermediateBuffers,
                             .sizes = m_bitstreamSizes,
                             .ring = {GetRingCount(), m_bitstreamSizes.maximum},
                             .pool = m_config.Traits().memory.bitstream});
}

Status KESTOCodecVld::AllocateContext(bool keepIfLargeEnough) {
  if (UsesReferenceBuffers()) {
    m_pContext.reset();
    return Status::Ok;
  }
  const uint64_t size = CalculateDPBSize();
  return size ? AllocateEngineBuffer(size, m_pContext, keepIfLargeEnough) : Status::Fail;
}

Status KESTOCodecVld::ResizeContext(bool keepIfLargeEnough) { return AllocateContext(keepIfLargeEnough); }

uint32_t KESTOCodecVld::GetContextSizeForCreate() const {
  return UsesReferenceBuffers() ? 0 : Low32(CalculateDPBSize());
}

BufferSpec KESTOCodecVld::GetReferenceSpec() const {
  const DeviceCapsQuery& caps = *m_device.GetDeviceCapsQuery();
  BufferSpec spec{.pool = caps.GetReferencePool(m_device),
                  .flags = caps.GetReferenceFlags(),
                  .options = {.engine = DecodeEngineOf(m_device)}};
  if (spec.flags & surface_flag::kProtected) {
    spec.flags |= kProtectedPicturesFlag;
    spec.usage = SurfaceUsage::Default;
  }
  return spec;
}

Status KESTOCodecVld::AllocateEngineBuffer(uint64_t size, SurfacePtr& pBuffer, bool keepIfLargeEnough) {
  if (m_config.Traits().alignContextSize) size = AlignUp(size, kContextAlignment);
  if (keepIfLargeEnough && SizeOf(pBuffer) >= size) return Status::Ok;
  pBuffer.reset();
  return size ? zyl::AllocateCompressedDataSurface(m_device, size, GetReferenceSpec(), pBuffer) : Status::Ok;
}

Status KESTOCodecVld::CreateSecondContext(void (*fill)(std::span<std::byte> context)) {
  // The CPU must reach it, which the references' pool does not promise.
  BufferSpec spec = GetReferenceSpec();
  if (spec.pool == MemoryPool::Local || spec.pool == MemoryPool::PreferLocal) spec.pool = MemoryPool::PreferVisible;
  ZYL_TRY(zyl::AllocateCompressedDataSurface(m_device, CalculateSecondContextBufferSize(), spec, m_pSecondContext));

  ZYL_TRY(m_pSecondContext->Lock(m_device, 0));
  const std::span<std::byte> context = MappedBytes(*m_pSecondContext);
  std::memset(context.data(), 0, context.size());
  fill(context);
  return m_pSecondContext->Unlock(m_device);
}

Status KESTOCodecVld::CreateSideBuffer(KESTOBufferPool& ring, uint32_t size) {
  return ring.Create({GetRingCount(), size}, {.pool = m_config.Traits().memory.message});
}

Status KESTOCodecVld::CreateScalingTableBuffer(OutputScaler& scaler) {
  if (!m_config.Traits().downsamplingInCodec) return Status::Ok;
  return CreateSideBuffer(scaler.GetRing(), sizeof(engine::ScalingTable));
}

Status KESTOCodecVld::BeginFrame() {
  m_bitstreamReceived = false;
  ZYL_TRY(KESTOCodec::BeginFrame());
  return m_bitstream.BeginFrame();
}

Status KESTOCodecVld::ExecuteBuffers(DecodeBufferList buffers) {
  std::optional<Bytes> bitstream;
  std::optional<Bytes> sliceControl;
  ZYL_TRY(ForEachBuffer(buffers, [&](const CodecBuffer& buffer) {
    if (buffer.kind == SurfaceFormatId::BitStreamData) {
      bitstream = buffer.data;
    } else if (buffer.kind == SurfaceFormatId::SliceControlData) {
      sliceControl = buffer.data;
    } else {
      return ToStatus(ExecuteCodecBuffer(buffer) == Status::Ok);
    }
    if (!bitstream || !sliceControl) return Status::Ok;
    return Decode(*std::exchange(bitstream, std::nullopt), std::exchange(sliceControl, std::nullopt));
  }));
  return bitstream ? Decode(*bitstream, sliceControl) : Status::Ok;
}

Status KESTOCodecVld::Decode(Bytes bitstream, std::optional<Bytes>) { return AppendBitstream(bitstream); }

Status KESTOCodecVld::CopySlice(Bytes bitstream, SliceExtent extent, StartCodeRule startCode) {
  if (extent.offset + extent.size > bitstream.size()) return Status::Fail;
  const Bytes slice = bitstream.subspan(extent.offset, extent.size);
  if (startCode) ZYL_TRY(AppendBitstream(startCode(slice)));
  return AppendBitstream(slice);
}

Status KESTOCodecVld::AppendBitstream(Bytes bytes) {
  ZYL_TRY(m_bitstream.Append(bytes, m_config.Traits().invertBitstreamEndianness));
  m_bitstreamReceived = true;
  return Status::Ok;
}

FrameStatus KESTOCodecVld::DecodeSubmit(Surface& target) {
  if (!m_bitstreamReceived || !IsReadyToDecode()) return FrameStatus::NoPicture;
  return ToFrameStatus(SubmitPicture(target));
}

Status KESTOCodecVld::SubmitPicture(Surface& target) {
  ZYL_TRY(PrepareMessage());
  ZYL_TRY(m_bitstream.Finish(m_bitstreamAlignment));
  if (IsDownsampling()) {
    ZYL_TRY(WriteScaledOutput(target));
  } else {
    m_message.scaled = {};
    m_message.scaledChromaTileWord = 0;
    ZYL_TRY(WriteTargetDescription(target));
  }
  FillCommonParameters(target);
  if (UsesReferenceBuffers()) {
    const PictureSize aligned{AlignUp(m_size.width, m_alignment), AlignUp(m_size.height, m_alignment)};
    ZYL_TRY(m_referenceBuffers.UpdateReferenceBuffers(m_references, aligned, GetReferenceSpec()));
  } else {
    m_referenceBuffers.ClearPart();
  }
  return QueueFrame(target);
}

void KESTOCodecVld::FillCommonParameters(const Surface& target) {
  const DecodeEngineTraits& traits = m_config.Traits();
  engine::CommonParameters& common = m_message.common;
  common.dataSize = m_bitstream.GetLength();
  common.contextSize = UsesReferenceBuffers() ? 0 : SizeOf(m_pContext);
  common.secondContextSize = traits.alignContextSize ? SizeOf(m_pSecondContext) : 0;
  common.workBufferSize = GetWorkBuffer() ? CapacityOf(*GetWorkBuffer()) : 0;
  common.extendedAddressing = traits.extendedAddressing;

  // The engine cannot look a protected allocation's size up for itself.
  const Plane* pChroma = target.Traits().isProtected ? target.GetPlane(1) : nullptr;
  common.targetSize = pChroma ? target.GetPlane(0)->GetActualSize() + pChroma->GetActualSize() : 0;
}

Status KESTOCodecVld::WriteScaledOutput(Surface& target) {
  ApplyTilingOverride(m_device, target);
  const auto found = DescribeDownscaledTarget(m_device, target);
  if (!found) return Status::Fail;

  engine::ScaledOutput& scaled = m_message.scaled;
  scaled.target = {.lumaPitch = found->lumaPitch,
                   .chromaPitch = found->chromaPitch,
                   .tilingMode = found->tilingMode,
                   .tiled = found->tiled,
                   .stackedFields = 0,
                   .lumaOffset = found->lumaOffset,
                   .secondFieldLumaOffset = 0,
                   .chromaOffset = found->chromaOffset,
                   .secondFieldChromaOffset = 0,
                   .lumaTileWord = found->lumaTileWord};
  scaled.planeTileMode = found->planeTileMode;
  m_message.scaledChromaTileWord = found->chromaTileWord;

  scaled.control = kPlainScaling;
  scaled.lineBufferSize = DivideRoundUp(m_size.height, 16) << 12;
  scaled.vertical = ScaleAxis(m_size.height, m_downscaledSize->height);
  scaled.horizontal = ScaleAxis(m_size.width, m_downscaledSize->width);
  return Status::Ok;
}

void KESTOCodecVld::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  KESTOCodec::FillSubmissionRecord(record);
  record.pBitstream = &m_bitstream.GetBuffer();
  record.dataLength = m_bitstream.GetLength();
  record.pSecondContext = m_pSecondContext.get();
  if (UsesReferenceBuffers()) {
    m_referenceBuffers.FillSubmissionRecord(record);
  } else {
    record.pContext = m_pContext.get();
  }
}

void KESTOCodecVld::SetReferences(uint8_t current, std::span<const uint8_t> entries, bool wideSamples) {
  // A list longer than the engine's is cut short.
  const auto named = entries.first(std::min(entries.size(), m_references.named.size()));
  m_references = {.current = current, .namedCount = named.size(), .wideSamples = wideSamples};
  std::ranges::transform(named, m_references.named.begin(),
                         [](uint8_t entry) { return static_cast<uint8_t>(entry & dxva::kPictureIndexMask); });
}

MessagePart KESTOCodecVld::GetReferencePart() const {
  if (!UsesReferenceBuffers()) return {};
  return {engine::PartType::References, BytesOf(m_referenceBuffers.GetPart())};
}

void KESTOCodecVld::RaiseAlignmentForHighBitDepth() { m_alignment = std::max(m_alignment, kHighBitDepthAlignment); }

engine::OutputSelection KESTOCodecVld::SelectHighBitDepthOutput() const {
  constexpr engine::OutputSelection kP010{1, 1, 0, 0};
  constexpr engine::OutputSelection kReducedTo8Bits{0, 0, 1, 1};
  return m_wants8BitOutput ? kReducedTo8Bits : kP010;
}

}  // namespace zyl
