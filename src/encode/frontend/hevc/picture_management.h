// HEVC picture management: the pipeline stage that decides each picture's type, temporal layer, POC, slots and
// references, and writes the header units that go before it; and the stream's own header units, written bit-exact
// as the engine and the client take them.
#pragma once

#include <array>
#include <cstdint>

#include "core/surface/surface.h"
#include "encode/backend/h264_package_records.h"
#include "encode/framework/pipeline_node.h"
#include "encode/framework/scratch_packer.h"
#include "encode/frontend/hevc/header_units.h"
#include "encode/frontend/hevc/hevc_task.h"
#include "encode/frontend/hevc/temporal_patterns.h"

namespace zyl {

// A reconstructed picture of the DPB.
struct SarnHevcPictureSlot {
  uint8_t inUse = 0;
  uint32_t lumaOffset = 0;
  uint32_t chromaOffset = 0;
  uint32_t secondLumaOffset = 0;
  uint32_t secondChromaOffset = 0;
  uint32_t pictureType = 0;
  NalKind nalKind = NalKind::Idr;
  uint32_t poc = 0;
  int32_t longTermIndex = -1;
  int32_t referenceSlot = -1;
};

// Where the pictures of the encode context buffer lie, as the context package carries them.
using SarnHevcContextBufferLayout = H264ContextLayout;

class SarnHevcPictureManagement final : public SarnPipelineStage {
 public:
  static constexpr uint32_t kStoreBytes = 1024;
  static constexpr uint32_t kMaxSlots = 16;

  // Complete NAL units with a four-byte start code. Without output only the length is stored; with it, a buffer
  // below the length (rounded up to words in word form) answers InvalidArgument and is left as it was. `*pSize`
  // receives the exact length.
  static Status GenerateVPS(const SarnHevcParameterSubsets& subsets, void* pOutput, uint32_t* pSize, bool wordForm);
  static Status GenerateSPS(const SarnHevcParameterSubsets& subsets, void* pOutput, uint32_t* pSize, bool wordForm);
  static Status GeneratePPS(const SarnHevcParameterSubsets& subsets, const SarnHevcRateControlSessionInit& rateControl,
                            bool transformSkip, void* pOutput, uint32_t* pSize, bool wordForm);
  // Prefix SEI units, always in word form.
  static Status GenerateSEIDisplayColorVolume(const SarnHevcHdrMetadata& hdr, void* pOutput, uint32_t* pSize);
  static Status GenerateSEIContentLightLevelInfo(const SarnHevcHdrMetadata& hdr, void* pOutput, uint32_t* pSize);
  // Into the caller's buffer of `*pSize` bytes, which is cleared first.
  static void GenerateAUD(uint32_t pictureType, uint32_t temporalId, void* pOutput, uint32_t* pSize, bool wordForm);
  // Segments start on a byte, or on a word for the engines that take them so.
  static void GenerateSliceHeader(const SarnHevcSliceHeaderRequest* pRequest, SarnHevcSliceHeaderTemplate* pTemplate,
                                  bool wordSegments = false);

  explicit SarnHevcPictureManagement(SarnResource* pResource);
  ~SarnHevcPictureManagement() override;

  // Lays out and makes the encode context buffer, takes the stream's settings and writes its parameter sets.
  Status Initialize(Device& device, const SarnHevcParameterSubsets& subsets);
  // Decides a picture task and adds its packages; every other task passes unchanged.
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  void Release(Device& device) override;

  uint32_t GetDpbSize() const { return m_dpbSize; }
  Surface* GetContextBuffer() const { return m_pContextBuffer.get(); }
  uint32_t GetContextBufferSize() const { return m_contextBufferSize; }
  const SarnHevcContextBufferLayout& GetContextLayout() const { return m_layout; }

 private:
  // A unit of the stores, in the form the engine takes.
  struct Store {
    std::array<uint32_t, kStoreBytes / 4> words{};
    uint32_t length = 0;
    std::span<const uint32_t> Words() const { return std::span(words).first((length + 3) / 4); }
    std::span<const uint8_t> Bytes() const { return {reinterpret_cast<const uint8_t*>(words.data()), length}; }
  };

  // What the decisions change from picture to picture; a push that fails restores it.
  struct Decisions {
    std::array<SarnHevcPictureSlot, kMaxSlots> slots{};
    std::array<int32_t, kMaxSlots> longTerm{};  // slot of each long-term picture, -1 empty
    std::array<SarnHevcPatternEntry, SarnHevcTemporalLayerPattern::kMaxEntries> pattern{};
    uint32_t layersInUse = 1;
    uint32_t requestedLayers = 1;
    uint8_t insertAud = 1;
    uint8_t lastIntraForced = 0;
    uint8_t forceIdr = 0;
    uint32_t pocBase = 0;
    uint32_t framesInPeriod = 0;
    uint32_t position = 0;
    uint32_t lastIntraTime = 0;
    uint32_t pictureCount = 0;
    uint32_t intraCounter = 0;
    uint8_t longTermMarkPending = 0;
    uint32_t longTermMarkIndex = 0;
    uint32_t colorVolumeMode = 0;
    uint32_t lightLevelMode = 0;
  };

  bool IsVideoCore() const { return m_videoCore; }
  void ReleaseSlot(int32_t slot);
  void ReleaseHeld();
  void ReleaseLongTerm();
  uint32_t PocModulus() const { return m_maxLayers == 4 ? 32 : 16; }
  Status AddHeaderUnit(SarnHevcCommandPacker& packer, SarnTask& task, uint32_t kind, const Store& store);
  H264IntraRefreshRecord IntraRefresh();

  SarnResource* m_pResource;
  SarnScratchPacker m_scratch;  // the packages of one picture
  SurfacePtr m_pContextBuffer;
  uint32_t m_contextBufferSize = 0;
  SarnHevcContextBufferLayout m_layout{};
  Store m_vps, m_sps, m_pps, m_colorVolume, m_lightLevel;
  bool m_videoCore = false;
  bool m_firstGeneration = false;
  uint32_t m_dpbSize = 0;
  uint32_t m_longTermCount = 0;
  bool m_longTermMode = false;
  uint32_t m_maxLayers = 1;
  uint32_t m_patternEntries = 0;
  uint32_t m_rpsCount = 0;
  bool m_timeBasedPeriod = false;
  uint32_t m_idrInterval = 0;
  uint32_t m_intraPeriod = 0;
  uint32_t m_intraPeriodTime = 0;
  uint32_t m_repetition = 0;
  uint32_t m_codedWidth = 0;
  uint32_t m_codedHeight = 0;
  uint32_t m_refreshType = 0;
  uint32_t m_refreshLength = 0;
  bool m_loopFilterAcrossSlices = false;
  bool m_deblockingDisabled = false;
  bool m_saoDisabled = true;
  Decisions m_state;
};

}  // namespace zyl
