// The second stage of the second HEVC encoder: for every picture, its kind (IDR, CRA, trailing or temporal
// sub-layer access), temporal layer and picture order count, the stored picture it predicts from, where its
// reconstruction goes in the reference picture buffer and which stored pictures can go. It writes the slice segment
// header template, the intra-refresh and reference-buffer packages, and the parameter sets when they are due; the
// encoder's GetVPS, GetSPS and GetPPS come from the same writers.
#pragma once

#include <array>
#include <cstdint>

#include "core/surface/surface.h"
#include "encode/hevcenc/hevc_enc_pipeline_node.h"

namespace zyl {

class HevcEncPictureManagement final : public HevcEncPipelineStage {
 public:
  static constexpr uint32_t kMaxSlots = 16;
  static constexpr uint32_t kHeaderBytes = 1024;

  // Complete NAL units in byte form. Without a buffer only `*pSize` is set; a buffer below the length answers
  // InvalidArgument and is left as it was.
  static Status GenerateVPS(const HevcEncParameterSubsets& subsets, void* pOutput, uint32_t* pSize);
  static Status GenerateSPS(const HevcEncParameterSubsets& subsets, void* pOutput, uint32_t* pSize);
  static Status GeneratePPS(const HevcEncParameterSubsets& subsets, const HevcEncRateControlSessionInit& rateControl,
                            void* pOutput, uint32_t* pSize);
  // The decoded-picture buffer that the stream announces: long-term pictures, the current one and the pattern's.
  static uint32_t SlotCount(const HevcEncSequenceParam& sequence);

  // InvalidArgument for more slots than the tables hold; the surface service's failure for the buffer.
  Status Initialize(Device& device, const HevcEncParameterSubsets& subsets, uint32_t requestedLayers);

  HevcEncPictureManagement() : HevcEncPipelineStage("HevcEncPictureManagement") {}

  Status PushTask(Device& device, HevcEncTaskPtr& pTask) override;
  void Release(Device& device) override;

  uint32_t GetCurrentLayers() const { return m_state.currentLayers; }

 private:
  struct Slot {
    uint32_t luma = 0;
    uint32_t chroma = 0;
    uint32_t auxiliaryLuma = kHevcEncNone;
    uint32_t auxiliaryChroma = kHevcEncNone;
    uint32_t pictureType = 0;
    uint32_t nalKind = 0;
    uint32_t poc = 0;
    bool referenced = false;
  };
  struct Position {
    uint32_t temporalId = 0;
    uint32_t referencePosition = 0;
    int32_t setIndex = 0;
    int32_t alternativeSetIndex = -1;
    int32_t slot = -1;  // holding that position's picture
  };
  // Everything that a picture changes; copied on entry, so that a picture that fails leaves it as it was.
  struct State {
    std::array<Slot, kMaxSlots> slots{};
    std::array<uint32_t, kMaxSlots> freeList{};
    uint32_t freeCount = 0;
    std::array<int32_t, kMaxSlots> longTerm{};  // slot of each long-term index, -1 none
    std::array<Position, 8> pattern{};
    uint32_t patternLength = 1;
    uint32_t currentLayers = 1;
    uint32_t pocStep = 1;
    uint32_t poc = 0;
    uint32_t keyPeriodIndex = 0;
    uint32_t position = 0;
    bool forceIdr = false;
    bool lastKeyForced = false;
    uint32_t requestedLayers = 1;
    uint32_t lastKeyTimeStamp = 0;
    uint32_t picturesEncoded = 0;
    uint32_t picturesSinceIdr = 0;
    bool markLongTerm = false;
    uint32_t markIndex = 0;
  };

  void ReleaseSlot(int32_t& slot);
  void LoadPattern(uint32_t maxLayers);
  void SetLayers(uint32_t layers);
  // The three words of the intra-refresh package.
  std::array<uint32_t, 3> IntraRefresh();
  Status Decide(HevcEncTask& task);

  SurfacePtr m_pReferenceBuffer;
  uint32_t m_referenceBufferSize = 0;
  uint32_t m_slotCount = 0;
  uint32_t m_longTermCount = 0;
  uint32_t m_maxLayers = 1;
  uint32_t m_spareAuxiliaryLuma = kHevcEncNone;
  uint32_t m_spareAuxiliaryChroma = kHevcEncNone;
  HevcEncSequenceParam m_sequence{};
  uint32_t m_rateControlMethod = 0;
  std::array<uint8_t, kHeaderBytes> m_headers{};  // VPS, SPS and PPS in a row
  uint32_t m_headerBytes = 0;
  State m_state;
};

}  // namespace zyl
