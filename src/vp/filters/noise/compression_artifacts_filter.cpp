/*
 * Chains up to three noise removers over one NV12 picture, in two calls a frame. ExecuteDetectors
 * settles which stages take part, keeps the choice as flags in m_stages, and lets the deblocking
 * and mosquito filters examine the source. ExecuteRemovers turns those flags into an input and an
 * output surface for each stage, runs the stages in order, and copies chroma itself if none of
 * them handled it. m_ready links the two calls: it is set only when detection succeeded and one
 * remover call uses it up, so detection must come before each removal.
 */
#include "vp/filters/noise/compression_artifacts_filter.h"

#include <algorithm>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "runtime/memory.h"
#include "vp/filters/base/tuning.h"

namespace zyl {

// The destructor has no device to release anything with, so ReleaseResources must have emptied all
// four members by now.
MoravelCompressionArtifactsFilter::~MoravelCompressionArtifactsFilter() {
  ZYL_CHECK(!m_deblocking);
  ZYL_CHECK(!m_mosquito);
  ZYL_CHECK(!m_falseContour);
  ZYL_CHECK(!m_intermediate);
}

// Every stage filter is made once, and kept until the resources are released.
Status MoravelCompressionArtifactsFilter::BuildCarPipeline() {
  // A stage made just now has seen no detector pass, so making one withdraws m_ready; a stage that
  // already exists leaves it as it is.
  const auto build = [this](auto& stage, auto make) {
    if (stage) return;
    stage.GetOrCreate(make);
    m_ready = false;
  };
  build(m_deblocking, [] { return Make<MoravelDeblockingFilter>(); });
  build(m_mosquito, [] { return Make<MoravelUCAMosquitoNRFilter>(); });
  build(m_falseContour, [] { return Make<MoravelFalseContourFilter>(); });
  return m_deblocking && m_mosquito && m_falseContour ? Status::Ok : Status::Fail;
}

// Succeeds only when at least one stage is wanted, the source is NV12 and the wanted detectors
// worked. False-contour removal has no detector here, so with that stage alone the call builds the
// filters and marks them ready.
Status MoravelCompressionArtifactsFilter::ExecuteDetectors(Device& device, Surface& src, const RectF& srcRect,
                                                           PointF dstOrigin, Detectors wanted) {
  const FilterScope scope(device, FilterId::CompressionArtifacts);
  Stage &deblocking = m_stages[kDeblocking], &mosquito = m_stages[kMosquito], &falseContour = m_stages[kFalseContour];

  // The flags of the frame before must not survive on an unsupported platform, where the block
  // below is skipped. The mosquito chroma flag stays false from here on, so deblocking is the only
  // stage that can take chroma.
  deblocking.lumaFlag = mosquito.lumaFlag = mosquito.chromaFlag = false;
  if (device.GetCapManager().IsPlatformSupported()) {
    deblocking.lumaFlag = Tweak(device, "CarDeblocking", wanted.blocking) && Tweak(device, "CarDeblockingVeto", 0) == 0;
    const bool spectral = Tweak(device, "CarSpectralTest", HasMode(device, Capability::CompressionArtifacts));
    mosquito.lumaFlag =
        (Tweak(device, "CarMosquito", wanted.mosquitoNoise) || spectral) && !Tweak(device, "CarMosquitoVeto", false);
  }
  deblocking.chromaFlag = deblocking.lumaFlag;
  falseContour.lumaFlag = Tweak(device, "CarFalseContour", wanted.falseContours);
  if (!deblocking.lumaFlag && !mosquito.lumaFlag && !falseContour.lumaFlag) return Status::Fail;
  if (!src.IsNv12Format()) {
    m_ready = false;
    return Status::Fail;
  }

  Status status = BuildCarPipeline();
  if (!ZYL_CHECK(status == Status::Ok, "Components allocation failed")) {
    m_ready = false;
    return status;
  }
  if (deblocking.lumaFlag) {
    status = m_deblocking->ExecuteDetectors(device, src, srcRect, dstOrigin, deblocking.chromaFlag);
    ZYL_CHECK(status == Status::Ok, "Deblocking detection stage failed");
  }
  // Once deblocking detection has failed, mosquito detection is skipped: one failure already
  // leaves m_ready false, and ExecuteRemovers then refuses the frame.
  if (mosquito.lumaFlag && status == Status::Ok) {
    const bool fixedStrength =
        Tweak(device, "CarMosquitoFixedStrength",
              HasMode(device, Capability::HolisticAdapt) && (device.GetCapManager().GetFeatureFlags() & 1)) ||
        Tweak(device, "DeblockingForceBlockiness", false);
    const float strength = Tweak(device, "CarMosquitoStrength", device.GetPavoManager().GetMosquitoNR());
    const float secondValue = Tweak(device, "CarMosquitoSecondValue", 0.0f);
    status = m_mosquito->ExecuteDetectors(device, src, srcRect, dstOrigin, strength, secondValue, fixedStrength,
                                          mosquito.chromaFlag);
    ZYL_CHECK(status == Status::Ok, "Mosquito NR detection stage failed");
  }
  m_ready = status == Status::Ok;
  return status;
}

// One stage runs input to output; two run input, intermediate, output; three input, output, intermediate, output.
Status MoravelCompressionArtifactsFilter::SetupStageSurfaces(Device& device, Surface& input, Surface& output,
                                                             bool isLumaPair) {
  const auto flag = [&](const Stage& stage) { return isLumaPair ? stage.lumaFlag : stage.chromaFlag; };
  const auto count = static_cast<uint32_t>(std::ranges::count_if(m_stages, flag));

  Status status = Status::Ok;
  Surface* pIntermediate = nullptr;
  // A single stage needs no surface in between, so none is asked for. One is enough for two or
  // three, because the targets swap between it and the output.
  if (count >= 2) {
    const auto fits = [&](const Surface* pSurface) {
      return pSurface && pSurface->GetSize() == input.GetSize() && pSurface->GetFormat() == input.GetFormat();
    };
    pIntermediate = fits(m_pLentIntermediate) ? m_pLentIntermediate
                                              : m_intermediate.Ensure(device, input.GetSize(), input.GetFormat());
    if (!pIntermediate) status = Status::Fail;
  }

  Surface* pFrom = &input;
  // The targets alternate, so the parity of the count must choose the first one for the last to be
  // the output. Started the other way, two stages would end in the intermediate surface.
  Surface* pTo = count % 2 == 1 ? &output : pIntermediate;
  for (Stage& stage : m_stages) {
    if (!flag(stage)) continue;
    (isLumaPair ? stage.luma : stage.chroma) = {pFrom, pTo};
    pFrom = pTo;
    pTo = pTo == &output ? pIntermediate : &output;
  }
  return status;
}

// Runs the stages in the order in which SetupStageSurfaces chained them, since each reads what the
// one before wrote. The luma flag alone decides whether a stage runs, and the first failure ends
// the chain.
Status MoravelCompressionArtifactsFilter::RunStages(Device& device, const RectF& rect, PointF position) {
  // A stage that leaves chroma alone reads and writes it nowhere: give it the luma's surfaces.
  const auto chromaOf = [](const Stage& stage) { return stage.chromaFlag ? stage.chroma : stage.luma; };
  if (const Stage& stage = m_stages[kDeblocking]; stage.lumaFlag) {
    const Pair chroma = chromaOf(stage);
    const Status status = m_deblocking->ExecuteRemovers(device, *stage.luma.pOut, *chroma.pOut, *stage.luma.pIn,
                                                        *chroma.pIn, rect, position, stage.chromaFlag);
    if (!ZYL_CHECK(status == Status::Ok, "CAR DBF ExecuteRemovers failed")) return status;
  }
  if (const Stage& stage = m_stages[kMosquito]; stage.lumaFlag) {
    const Pair chroma = chromaOf(stage);
    const Status status = m_mosquito->ExecuteRemovers(device, *stage.luma.pOut, *chroma.pOut, *stage.luma.pIn,
                                                      *chroma.pIn, rect, position, stage.chromaFlag);
    if (!ZYL_CHECK(status == Status::Ok, "CAR MNR ExecuteRemovers failed")) return status;
  }
  if (const Stage& stage = m_stages[kFalseContour]; stage.lumaFlag) {
    const Pair chroma = chromaOf(stage);
    const Status status = m_falseContour->Execute(device, *stage.luma.pOut, *chroma.pOut, *stage.luma.pIn, *chroma.pIn,
                                                  rect, position, stage.chromaFlag);
    if (!ZYL_CHECK(status == Status::Ok, "CAR FC Execute failed")) return status;
  }
  return Status::Ok;
}

Status MoravelCompressionArtifactsFilter::ExecuteRemovers(Device& device, Surface& lumaDst, Surface& chromaDst,
                                                          Surface& lumaSrc, Surface& chromaSrc, const RectF& srcRect,
                                                          PointF dstOrigin) {
  const FilterScope scope(device, FilterId::CompressionArtifacts);
  // Whatever happens, the next frame needs its own detectors and lends its own surface.
  struct Forget {
    MoravelCompressionArtifactsFilter& filter;
    ~Forget() {
      filter.m_ready = false;
      filter.m_pLentIntermediate = nullptr;
    }
  } forget{*this};

  const bool nv12 =
      lumaDst.IsNv12Format() && chromaDst.IsNv12Format() && lumaSrc.IsNv12Format() && chromaSrc.IsNv12Format();
  if (!nv12 || !m_ready) return Status::Fail;

  Status status = BuildCarPipeline();
  if (!ZYL_CHECK(status == Status::Ok, "Components allocation failed")) return status;
  status = SetupStageSurfaces(device, lumaSrc, lumaDst, true);
  // Luma and chroma can share the one intermediate surface because chroma has at most one stage,
  // deblocking, and so goes straight from its source to its target.
  if (status == Status::Ok) status = SetupStageSurfaces(device, chromaSrc, chromaDst, false);
  if (!ZYL_CHECK(status == Status::Ok, "CAR pipeline was not built successfully")) return status;

  ZYL_TRY(RunStages(device, srcRect, dstOrigin));
  // Where deblocking ran, it has already written the chroma target. Otherwise no stage touched it,
  // and plane 1 is copied below.
  if (std::ranges::any_of(m_stages, &Stage::chromaFlag)) return Status::Ok;

  Plane* pFrom = chromaSrc.GetPlane(1);
  Plane* pTo = chromaDst.GetPlane(1);
  if (!ZYL_CHECK(pFrom && pTo, "CAR Blt Chroma failed")) return Status::Fail;
  const RectF dstRect = {dstOrigin.x, dstOrigin.y, dstOrigin.x + srcRect.Width(), dstOrigin.y + srcRect.Height()};
  status = device.GetBltSrv().BltPlane(device, *pTo, *pFrom, pTo->ScaleRect(dstRect), pFrom->ScaleRect(srcRect));
  ZYL_CHECK(status == Status::Ok, "CAR Blt Chroma failed");
  return status;
}

// The lent surface belongs to the caller and is not released here. With m_ready cleared, removal
// is refused until detection has run again.
void MoravelCompressionArtifactsFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_deblocking, m_mosquito, m_falseContour, m_intermediate);
  m_ready = false;
}

}  // namespace zyl
