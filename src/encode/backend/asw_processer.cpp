#include "encode/backend/asw_processer.h"

#include <algorithm>

#include "core/config/encoder_configs.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "encode/backend/engine_resource.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using block_map::RegionKind;

constexpr char kInconsistent[] = "State of pipeline nodes are not consistent.";
constexpr uint32_t kBufferAlignment = 256;

// The bytes that the surface's frame sample really holds, all planes together.
uint64_t SurfaceBytes(const Surface& surface) {
  const Sample* pSample = surface.GetSample();
  if (!pSample) return 0;
  uint64_t bytes = 0;
  for (uint32_t plane = 0; const Plane* pPlane = pSample->GetPlane(plane); ++plane) bytes += pPlane->GetSize();
  return bytes;
}

// A picture that the engine can read: an application surface with a frame sample of two planes.
Surface* ReadablePicture(const SarnSurface* pWrapper) {
  Surface* pSurface = pWrapper ? pWrapper->GetSurface() : nullptr;
  const Sample* pSample = pSurface ? pSurface->GetSample() : nullptr;
  return pSample && pSample->GetPlane(0) && pSample->GetPlane(1) ? pSurface : nullptr;
}

bool CoversSession(const Surface& picture, const SarnAswStaticSubset& frame) {
  return picture.GetWidth() >= frame.width && picture.GetHeight() >= frame.height;
}

}  // namespace

uint32_t LayOutBlockMap(const SarnAswStaticSubset& subset, uint32_t codec,
                        std::span<SarnAswOutputBufferDescriptor, block_map::kMaxOutputRegions> regions) {
  const bool hevc = codec != block_map::kH264Codec;
  const uint32_t edge = hevc ? 64 : 16;
  const uint32_t entry = hevc ? 64 : 4;
  const uint32_t blocks = (subset.alignedHeight + edge - 1) / edge * ((subset.alignedWidth + edge - 1) / edge);
  const uint32_t mode = subset.blockMode;
  // Each mode after the first keeps a quarter of the one before.
  const uint32_t size = mode >= 1 && mode <= 4 ? entry * blocks >> 2 * (mode - 1) : 0;
  const uint32_t flags = subset.outputFlags;

  std::ranges::fill(regions, SarnAswOutputBufferDescriptor{});
  uint32_t count = 0;
  regions[count++] = {.kind = (flags & 1) ? RegionKind::First : RegionKind::Combined,
                      .offset = 0,
                      .size = flags == 0 ? 2 * size : size};
  const bool second = (flags & 3) == 3;
  if (second) regions[count++] = {.kind = RegionKind::Second, .offset = size, .size = size};
  if (flags & 4) regions[count++] = {.kind = RegionKind::Summary, .offset = second ? 2 * size : size, .size = 1};
  return count;
}

SarnAswProcesser::~SarnAswProcesser() {
  ZYL_CHECK(!m_pFrameBuffer, "Some resources are not released when destroy SarnResource.");
}

Status SarnAswProcesser::Initialize(Device& device, uint32_t /*reserved*/) {
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid pointer.")) return Status::Fail;
  if (!pConfig->GetCapabilities().asw) return Status::NotSupported;

  auto pRing = Make<SarnCommandRing>();
  if (!pRing) return Status::OutOfMemory;
  pRing->SetInstance(0);
  ZYL_TRY(pRing->Initialize(device));

  auto pParameterSet = Make<SarnAswParameterSet>();
  if (!pParameterSet) {
    pRing->Release(device);
    return Status::OutOfMemory;
  }
  if (const Status status = pParameterSet->Initialize(device); status != Status::Ok) {
    pParameterSet->DestroyRanges(device);
    pRing->Release(device);
    return status;
  }
  m_pRing = std::move(pRing);
  m_pParameterSet = std::move(pParameterSet);
  return Status::Ok;
}

Status SarnAswProcesser::BuildResources(Device& device) {
  // A second build would leave the first one's buffers behind.
  if (!ZYL_CHECK(m_pParameterSet && !m_pResource, kInconsistent)) return Status::Fail;
  const SarnConfig* pConfig = device.GetSarnConfig();
  if (!ZYL_CHECK(pConfig, "Invalid SARN config object.")) return Status::Fail;

  SarnAswParameterSubsets subsets;
  m_pParameterSet->GetParameterSubsets(&subsets);
  const SarnAswStaticSubset& frame = subsets.staticSubset;
  const uint32_t outputs = pConfig->GetWorstCaseOutputCount();
  const SarnAswEngine* pRow = SelectSarnAswEngine(*pConfig, subsets.pictureSubset.codec != block_map::kH264Codec);
  if (!pRow) return Status::Fail;
  m_pResource = SarnAswResource::Create(*pRow, PerPictureBytes(frame.alignedWidth, frame.alignedHeight, outputs));
  if (!m_pResource) return Status::OutOfMemory;

  const SarnAswPackedState before = m_pParameterSet->GetPackedState();
  const Status status = BuildAndSubmitSession(device, subsets);
  if (status != Status::Ok) {
    UndoBuild(device);
    // What the failed build had not sent stays to be sent.
    m_pParameterSet->RestorePackedState(before);
  }
  return status;
}

Status SarnAswProcesser::BuildAndSubmitSession(Device& device, const SarnAswParameterSubsets& subsets) {
  const SarnConfig& config = *device.GetSarnConfig();
  ZYL_TRY(m_pResource->CreateBuffers(device, config.GetWorstCaseOutputCount()));

  const SarnAswStaticSubset& frame = subsets.staticSubset;
  const uint32_t luma = AlignUp(frame.lumaPitch * frame.alignedHeight, kBufferAlignment);
  m_frameBufferSize = luma + AlignUp(luma / 2, kBufferAlignment);
  Surface* pFrameBuffer = nullptr;
  const Status made = m_pResource->CreateBuffer(device, m_frameBufferSize, pFrameBuffer);
  m_pFrameBuffer = SurfacePtr(pFrameBuffer, {&device});
  ZYL_TRY(made);

  m_pPacker = m_pResource->CreateCommandPacker();
  if (!m_pPacker) return Status::OutOfMemory;
  m_pParameterSet->SetProcessState();

  m_passKind = PassKind::Session;
  ZYL_TRY(PackSessionSetup(device));
  ZYL_TRY(m_pPacker->GetAswInterface()->PackInitialize());
  ZYL_TRY(m_pParameterSet->PrepareTask(device, *m_pPacker));
  return ProcessPicture(device);
}

Status SarnAswProcesser::PackSessionSetup(Device& /*device*/) {
  if (!m_pPacker || !m_pResource || !m_pRing) return Status::Fail;
  SarnAswCommandPacker& packer = *m_pPacker->GetAswInterface();
  ZYL_TRY(packer.PackSessionInfo(m_pRing->GetContextId(), m_pResource->GetSessionBuffer(),
                                 m_pResource->GetSessionBufferSize()));
  ZYL_TRY(packer.PackTaskInfo(kAswTaskId, 0));
  return packer.PackEncodeContextBuffer(m_pResource->GetContextBuffer(), m_pResource->GetContextBufferSize());
}

Status SarnAswProcesser::PackPicture(Device& device) {
  SarnAswCommandPacker& packer = *m_pPacker->GetAswInterface();
  SarnAswParameterSubsets subsets;
  m_pParameterSet->GetParameterSubsets(&subsets);
  const SarnAswStaticSubset& frame = subsets.staticSubset;
  const SarnAswPictureSubset& picture = subsets.pictureSubset;
  Surface* pInput = ReadablePicture(picture.pInput);
  Surface* pSecond = ReadablePicture(picture.pSecond);
  if (!pInput || !pSecond) return Status::InvalidArgument;
  // The engine reads the session's visible rows from both pictures.
  if (!CoversSession(*pInput, frame) || !CoversSession(*pSecond, frame)) return Status::InvalidArgument;

  const SarnAswFrameLayout layout{.lumaPitch = frame.lumaPitch,
                                  .chromaPitch = frame.chromaPitch,
                                  .chromaOffset = AlignUp(frame.alignedHeight * frame.lumaPitch, kBufferAlignment)};
  ZYL_TRY(packer.PackPictureBuffer(m_pFrameBuffer.get(), m_frameBufferSize, layout));
  const uint32_t inputSize = packer.CalculatePictureBufferSize(pInput);
  ZYL_TRY(packer.PackInputPicture(
      {.perOutputSize = m_pResource->GetPerOutputSize(), .pPicture = pInput, .inputSize = inputSize}, device));
  if (picture.pOutput) {
    // The engine writes the regions where the layout puts them: the surface must hold them all.
    std::array<SarnAswOutputBufferDescriptor, block_map::kMaxOutputRegions> regions;
    const uint32_t count = LayOutBlockMap(frame, picture.codec, regions);
    const SarnAswOutputBufferDescriptor& last = regions[count - 1];
    if (SurfaceBytes(*picture.pOutput) < uint64_t{last.offset} + last.size) return Status::InvalidArgument;
    ZYL_TRY(packer.PackOutputBuffer({.pSecondPicture = pSecond,
                                     .inputSize = inputSize,
                                     .pOutput = picture.pOutput,
                                     .outputFlags = frame.outputFlags,
                                     .blockMode = frame.blockMode},
                                    packer.CalculatePictureBufferSize(picture.pOutput)));
  }
  return packer.PackEncode();
}

Status SarnAswProcesser::ProcessPicture(Device& device) {
  if (!m_pPacker || !m_pRing) return Status::Fail;
  switch (m_passKind) {
    case PassKind::Picture: ZYL_TRY(PackPicture(device)); break;
    case PassKind::Session: break;
    default: return Status::Fail;
  }
  ZYL_TRY(m_pPacker->FinalizeTaskInfo());
  return m_pRing->Submit(device, *m_pPacker);
}

Status SarnAswProcesser::RunPicturePass(Device& device) {
  if (!m_pPacker || !m_pParameterSet) return Status::Fail;
  // Both pictures are needed; a pass without them packs nothing.
  SarnAswParameterSubsets subsets;
  m_pParameterSet->GetParameterSubsets(&subsets);
  if (!ReadablePicture(subsets.pictureSubset.pInput) || !ReadablePicture(subsets.pictureSubset.pSecond))
    return Status::InvalidArgument;

  m_pPacker->Reset();
  m_passKind = PassKind::Picture;
  const SarnAswPackedState before = m_pParameterSet->GetPackedState();
  Status status = PackSessionSetup(device);
  if (status == Status::Ok) status = m_pParameterSet->PrepareTask(device, *m_pPacker);
  if (status == Status::Ok) status = ProcessPicture(device);
  // Nothing reached the engine: what this pass packed goes again with the next one.
  if (status != Status::Ok) m_pParameterSet->RestorePackedState(before);
  return status;
}

Status SarnAswProcesser::GetAswOutputBufferFormat(SarnAswOutputBufferDescriptor* pRegions, uint32_t* pCount) {
  if (!ZYL_CHECK(pRegions, "Invalid pointer")) return Status::Fail;
  if (!m_pParameterSet) return Status::Fail;
  SarnAswParameterSubsets subsets;
  m_pParameterSet->GetParameterSubsets(&subsets);
  const uint32_t count =
      LayOutBlockMap(subsets.staticSubset, subsets.pictureSubset.codec,
                     std::span<SarnAswOutputBufferDescriptor, block_map::kMaxOutputRegions>(pRegions, 3));
  if (pCount) *pCount = count;
  return Status::Ok;
}

Status SarnAswProcesser::GetAswFormat(SarnAswOutputBufferDescriptor* pRegions, uint32_t* pCount) {
  if (m_state != static_cast<uint32_t>(block_map::State::Processing)) return Status::Fail;
  return GetAswOutputBufferFormat(pRegions, pCount);
}

SarnParamResult SarnAswProcesser::GetParameter(uint32_t id, SarnParameterValue* pValue) {
  if (id >= kAswParameterIds || !m_pParameterSet) return SarnParamResult::Refused;
  return m_pParameterSet->GetSARNParameter(SarnAswParameterName(id), pValue);
}

SarnParamResult SarnAswProcesser::SetParameter(uint32_t id, const SarnParameterValue& value) {
  if (id >= kAswParameterIds || !m_pParameterSet) return SarnParamResult::Refused;
  return m_pParameterSet->SetSARNParameter(SarnAswParameterName(id), &value);
}

SarnParamResult SarnAswProcesser::GetParameterRangeMinMax(uint32_t id, bool declared, SarnParameterValue& maximum,
                                                          SarnParameterValue& minimum) {
  if (id >= kAswParameterIds || !m_pParameterSet) return SarnParamResult::Refused;
  return m_pParameterSet->GetParameterRangeMinMax(SarnAswParameterName(id), declared, maximum, minimum);
}

SarnParamResult SarnAswProcesser::GetParameterRangeValues(uint32_t id, bool declared, uint32_t& count,
                                                          SarnParameterValue* pValues) {
  if (id >= kAswParameterIds || !m_pParameterSet) return SarnParamResult::Refused;
  return m_pParameterSet->GetParameterRangeValues(SarnAswParameterName(id), declared, count, pValues);
}

bool SarnAswProcesser::IsParameterSupported(uint32_t id) {
  return id < kAswParameterIds && m_pParameterSet && m_pParameterSet->HasParameter(SarnAswParameterName(id));
}

SarnParamResult SarnAswProcesser::ApplyPreset(uint32_t preset) {
  if (preset != 0 || !m_pParameterSet) return SarnParamResult::Refused;
  if (m_state != static_cast<uint32_t>(block_map::State::Idle)) return SarnParamResult::NotAllowed;
  return m_pParameterSet->ApplyPreset();
}

void SarnAswProcesser::UndoBuild(Device& device) {
  if (m_pParameterSet) m_pParameterSet->ResetProcessState();
  m_pPacker.reset();
  m_pFrameBuffer.reset();
  if (m_pResource) {
    m_pResource->DestroyResources(device);
    m_pResource.reset();
  }
  m_passKind = PassKind::None;
}

void SarnAswProcesser::DestroyResources(Device& device) {
  ZYL_CHECK(m_pParameterSet && m_pResource, kInconsistent);
  UndoBuild(device);
}

void SarnAswProcesser::Release(Device& device) {
  if (m_state != 0) DestroyResources(device);
  if (m_pParameterSet) {
    m_pParameterSet->DestroyRanges(device);
    m_pParameterSet.reset();
  }
  if (m_pRing) {
    m_pRing->Release(device);
    m_pRing.reset();
  }
}

}  // namespace zyl
