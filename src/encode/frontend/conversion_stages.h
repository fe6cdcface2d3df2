// What the codec forms of the two input-conversion stages share: the set-up packages that they hand the engine with
// the first task, the colour-conversion hooks on a codec task, and the format-conversion push that adds the
// conversion table to every task.
#pragma once

#include <memory>

#include "encode/framework/codec_task.h"
#include "encode/framework/color_space_conversion.h"
#include "encode/framework/format_conversion.h"
#include "encode/framework/scratch_packer.h"
#include "encode/framework/subset_rules.h"

namespace zyl {

// The set-up packages, packed once and carried by the first task.
class SarnConversionSetup {
 public:
  Status Pack(SarnResource& resource, const H264ConversionSetupRecord& conversion, const H264ColorSetupRecord& colour);
  Status Pack(SarnResource& resource, const H264ConversionSetupRecord& conversion, const HevcColorSetupRecord& colour);
  // Appends them to the first task only.
  Status AddTo(SarnTask& task);
  void Reset() { m_pPacker.reset(), m_sent = false; }

 private:
  std::unique_ptr<SarnCommandPacker> m_pPacker;
  bool m_sent = false;
};

// The format converter's conversion set-up: the input's colour values, whether it is RGB, and its packing. Both
// static subsets name the fields alike.
template <typename StaticSubset>
H264ConversionSetupRecord EfcConversionSetup(const StaticSubset& s, uint32_t packing) {
  return {.values = {s.inputColorVolume, ToColorSpace(packing), s.inputColorIntegerRange, s.inputChromaSubsampling,
                     s.inputChromaLocation, s.inputColorBitDepth},
          .packingFormat = packing};
}

// The colour-conversion stage on a codec's task: the input picture is the encode parameters' surface.
template <typename Task>
class SarnCodecColorSpaceConversion : public SarnColorSpaceConversion {
 public:
  SarnCodecColorSpaceConversion(SarnResource* pResource, uint32_t width, uint32_t height)
      : SarnColorSpaceConversion(width, height, SurfaceFormatId::Nv12), m_pResource(pResource) {}

  void Release(Device& device) override {
    SarnColorSpaceConversion::Release(device);
    m_setup.Reset();
  }

 protected:
  SarnSurface* GetInputPicture(SarnTask& task) override {
    auto& codec = static_cast<Task&>(task);
    return codec.GetPresentSubsets() & subset_bit::kEncodeParam ? codec.GetInputPicture() : nullptr;
  }
  SarnSurfacePtr SetConvertedPicture(SarnSurfacePtr pConverted, SarnTask& task) override {
    return static_cast<Task&>(task).ReplaceInputPicture(std::move(pConverted));
  }
  Status AddStagePackages(SarnTask& task) override { return m_setup.AddTo(task); }

  SarnResource* m_pResource;
  SarnConversionSetup m_setup;
};

// The engine converts the picture itself, by a conversion table that it is given with every task.
class SarnCodecEfc : public SarnOrva2Efc {
 public:
  using SarnOrva2Efc::SarnOrva2Efc;

  Status PushTask(Device& device, SarnTaskPtr& pTask) final;
  void Release(Device& device) final;

 protected:
  // The conversion-table package, when a table is loaded, through the packer's interface of the codec; 0 when the
  // packer has none.
  virtual Status PackTable(SarnCommandPacker& packer) = 0;
  template <typename CodecPacker>
  Status PackTableWith(CodecPacker* pCodec) {
    if (!pCodec) return Status::Fail;
    return GetTableBuffer() ? pCodec->PackEfcBuffer(GetTableBuffer(), GetTableSize()) : Status::Ok;
  }

  SarnConversionSetup m_setup;

 private:
  SarnScratchPacker m_scratch;  // the packages of one push
};

}  // namespace zyl
