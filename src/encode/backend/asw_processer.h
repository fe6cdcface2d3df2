// The block-map processer: it runs the video-core encode engine over one application picture at a time, so that the
// engine writes a map of block statistics into the application's output surface. It returns no bitstream; its engine
// context stays inside. The block-map parser creates one per create call and drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/surface/surface.h"
#include "encode/backend/asw_parameter_set.h"
#include "encode/backend/asw_resource.h"
#include "encode/framework/command_ring.h"
#include "zyl/block_map.h"

namespace zyl {

class Device;

using SarnAswOutputBufferDescriptor = block_map::OutputRegion;

// Where the regions of a map of this size and mode lie in the output; answers how many there are (1 to 3).
uint32_t LayOutBlockMap(const SarnAswStaticSubset& subset, uint32_t codec,
                        std::span<SarnAswOutputBufferDescriptor, block_map::kMaxOutputRegions> regions);

class SarnAswProcesser {
 public:
  enum class PassKind : uint32_t { None = 0, Session = 1, Picture = 2 };

  SarnAswProcesser() = default;
  SarnAswProcesser(const SarnAswProcesser&) = delete;
  SarnAswProcesser& operator=(const SarnAswProcesser&) = delete;
  ~SarnAswProcesser();

  Status Initialize(Device& device, uint32_t reserved);
  // Idle to processing: the resource, the frame buffer and the packer, and the session set-up submitted.
  Status BuildResources(Device& device);
  // The three packages that open every indirect buffer.
  Status PackSessionSetup(Device& device);
  // In a picture pass the picture packages; in every pass the buffer closed and submitted.
  Status ProcessPicture(Device& device);
  // One picture: the pass that the parser runs, all of it or nothing submitted.
  Status RunPicturePass(Device& device);
  Status GetAswOutputBufferFormat(SarnAswOutputBufferDescriptor* pRegions, uint32_t* pCount);
  // The layout of a processer that is processing; Fail otherwise.
  Status GetAswFormat(SarnAswOutputBufferDescriptor* pRegions, uint32_t* pCount);

  // The application's parameter requests; an id of 55 or more is refused.
  SarnParamResult GetParameter(uint32_t id, SarnParameterValue* pValue);
  SarnParamResult SetParameter(uint32_t id, const SarnParameterValue& value);
  SarnParamResult GetParameterRangeMinMax(uint32_t id, bool declared, SarnParameterValue& maximum,
                                          SarnParameterValue& minimum);
  SarnParamResult GetParameterRangeValues(uint32_t id, bool declared, uint32_t& count, SarnParameterValue* pValues);
  bool IsParameterSupported(uint32_t id);
  // Preset 0 of an idle processer whose parameter set is in its initial state.
  SarnParamResult ApplyPreset(uint32_t preset);
  // Processing to idle.
  void DestroyResources(Device& device);
  void Release(Device& device);

  SarnAswParameterSet* GetParameterSet() const { return m_pParameterSet.get(); }
  SarnCommandPacker* GetCommandPacker() const { return m_pPacker.get(); }
  SarnAswResource* GetResource() const { return m_pResource.get(); }
  Surface* GetFrameBuffer() const { return m_pFrameBuffer.get(); }
  uint32_t GetFrameBufferSize() const { return m_frameBufferSize; }
  void SetPassKind(PassKind kind) { m_passKind = kind; }

  uint32_t GetState() const { return m_state; }
  void SetState(uint32_t state) { m_state = state; }

 private:
  Status BuildAndSubmitSession(Device& device, const SarnAswParameterSubsets& subsets);
  Status PackPicture(Device& device);
  // Takes everything that BuildResources made; the parameter set back to its initial state.
  void UndoBuild(Device& device);

  uint32_t m_state = 0;
  std::unique_ptr<SarnCommandRing> m_pRing;
  std::unique_ptr<SarnAswParameterSet> m_pParameterSet;
  std::unique_ptr<SarnAswResource> m_pResource;
  std::unique_ptr<SarnCommandPacker> m_pPacker;
  SurfacePtr m_pFrameBuffer;
  uint32_t m_frameBufferSize = 0;
  PassKind m_passKind = PassKind::None;
};

}  // namespace zyl
