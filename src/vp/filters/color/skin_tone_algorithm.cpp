// The skin-tone half of the compute colour enhancement.
#include <cmath>
#include <cstring>
#include <utility>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/color/moravel_color_enhance_filter.h"
#include "vp/filters/passes/compute_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace color_enhance;

// Hands the status back unchanged, so a call can be wrapped in place inside ZYL_TRY or a return.
// The site is a parameter because ZYL_SITE is written at the calling line, which lets the report
// name that line and not this helper.
Status Reported(ReportSite site, Status status, const char* pMessage) {
  if (status != Status::Ok) ReportAssertion(site, pMessage);
  return status;
}

// Once the buffer exists, only its lock can fail a write.
Status ReportedWrite(ReportSite site, Status status, const ConstantBuffer& buffer, const char* pLockMessage,
                     const char* pMessage) {
  // A failed lock gives two reports, first the lock's message and then the general one. When the
  // buffer could not be created there is nothing to lock, and only the general message appears.
  if (status != Status::Ok && buffer) ReportAssertion(site, pLockMessage);
  return Reported(site, status, pMessage);
}

// Copies the start of the surface byte for byte, so the surface must hold at least sizeof record
// bytes in the layout of Record. If the lock fails the record keeps its old contents, and the
// caller learns of it only through the status.
template <typename Record>
Status ReadRecord(Device& device, Surface& surface, Record& record) {
  const SurfaceLock lock(device, surface, lock_flag::kReadOnly);
  if (lock) std::memcpy(&record, lock.Data(), sizeof record);
  return lock.GetStatus();
}

// The counterpart of ReadRecord, with the same demands on size and layout. A failed lock leaves
// the surface as it was.
template <typename Record>
Status WriteRecord(Device& device, Surface& surface, const Record& record) {
  const SurfaceLock lock(device, surface, lock_flag::kWriteOnly);
  if (lock) std::memcpy(lock.Data(), &record, sizeof record);
  return lock.GetStatus();
}

// What every pass's grid writer reports when the buffer cannot be locked.
constexpr const char* kGridLockMessage = "Constant buffer 0 locking failed";

}  // namespace

// Also serves as the clean-up after a half-finished AllocateResources. Clearing m_allocated makes
// the next Execute build everything again, whatever m_size still says.
void MoravelSkinToneAlgorithm::ReleaseResources(Device& device) {
  for (ConstantBuffer* pBuffer : {&m_histogramGrid, &m_histogramArguments, &m_normGrid, &m_normArguments,
                                  &m_analysisGrid, &m_analysisArguments, &m_lutGrid, &m_lutArguments})
    pBuffer->ReleaseResources(device);
  for (WorkSurface* pSurface : {&m_histogram, &m_normalised[0], &m_normalised[1], &m_hueHistory, &m_saturationHistory,
                                &m_smoothedHue, &m_hueParameters, &m_saturationParameters, &m_lumaParameters})
    pSurface->ReleaseResources(device);
  m_allocated = false;
}

// Does nothing while the size stays the same. None of the surfaces takes its width from the
// picture, yet a new size remakes them all, and that is what empties the histories and starts the
// model afresh.
Status MoravelSkinToneAlgorithm::AllocateResources(Device& device, Size size) {
  if (m_allocated && size == m_size) return Status::Ok;
  if (m_allocated) ReleaseResources(device);
  // CalculateHistograms takes its grid and image sizes from here, so this has to be set before the
  // first pass runs.
  m_size = size;

  // The steps sit in a lambda so that each early return, including those hidden in ZYL_TRY, lands
  // at the one check below it, which frees whatever was already made.
  const auto made = [&]() -> Status {
    ZYL_TRY(CreateConstantBuffers(
        device, {{m_histogramGrid, "Constant buffer 0 creation failed for skin tone histogram shader"},
                 {m_histogramArguments, "Constant buffer 1 creation failed for skin tone histogram shader"},
                 {m_normGrid, "Constant buffer 0 creation failed for skin tone norm shader"},
                 {m_normArguments, "Constant buffer 1 creation failed for skin tone norm shader"},
                 {m_analysisGrid, "Constant buffer 0 creation failed for skin tone analysis shader"},
                 {m_analysisArguments, "Constant buffer 1 creation failed for skin tone analysis shader"},
                 {m_lutGrid, "Constant buffer 0 creation failed for skin tone lut generation shader"},
                 {m_lutArguments, "Constant buffer 1 creation failed for skin tone lut generation shader"}}));

    struct Made {
      // Refers to the member itself, so Ensure in the loop fills the algorithm's own surfaces.
      WorkSurface& surface;
      uint32_t width;
      SurfaceFormatId format;
      const char* pMessage;
      const char* pFillMessage;  // null for the two that a program writes whole before it reads them
    };
    // All start empty: the counts, the histograms and the model.
    const Made made[] = {
        {m_histogram, 768, SurfaceFormatId::Xrgb8888, "Skin Tone Histogram surface 0 creation failed", nullptr},
        {m_normalised[0], kNormalisedEntries, SurfaceFormatId::Xx88,
         "Skin Tone Normalized histogram surface 0 creation failed",
         "Skin Tone first normalized histogram surface filling failed"},
        {m_normalised[1], kNormalisedEntries, SurfaceFormatId::Xx88,
         "Skin Tone Normalized histogram surface 1 creation failed",
         "Skin Tone second normalized histogram surface filling failed"},
        {m_hueHistory, kHistogramBins, SurfaceFormatId::Xrgb8888,
         "Skin Tone accumulated hue histogram surface creation failed",
         "Skin Tone accumulated hue histogram surface filling failed"},
        {m_saturationHistory, kHistogramBins, SurfaceFormatId::Xrgb8888,
         "Skin Tone accumulated saturation histogram surface creation failed",
         "Skin Tone accumulated saturation histogram surface filling failed"},
        {m_smoothedHue, kHistogramBins, SurfaceFormatId::Xrgb8888,
         "Skin Tone smoothed hue histogram surface creation failed", nullptr},
        {m_hueParameters, 4, SurfaceFormatId::Xrgb8888, "Skin Tone hue gauss parameters surface creation failed",
         "Skin Tone hue gauss parameters surface filling failed"},
        {m_saturationParameters, 4, SurfaceFormatId::Xrgb8888,
         "Skin Tone saturation gauss parameters surface creation failed",
         "Skin Tone saturation gauss parameters surface filling failed"},
        {m_lumaParameters, 1, SurfaceFormatId::Xrgb8888, "Skin Tone luma parameters surface creation failed", nullptr},
    };
    for (const Made& m : made) {
      if (!m.surface.Ensure(device, {m.width, 1}, m.format, kCpuVisible)) {
        ZYL_CHECK(false, m.pMessage);
        return Status::OutOfMemory;
      }
      // Ensure only provides the memory; the zeros come from this fill. A failed fill ends the
      // allocation with or without a message of its own, since a null message leaves out the
      // report but not the status.
      const Status filled = device.GetBltSrv().FillSurface(device, *m.surface, 0);
      ZYL_TRY(m.pFillMessage ? Reported(ZYL_SITE, filled, m.pFillMessage) : filled);
    }
    // The luma factor starts at 1 and not at 0, so this write has to follow the loop, whose fill
    // would wipe it out. One float takes up exactly the single 32-bit pixel of this surface.
    return Reported(ZYL_SITE, WriteRecord(device, *m_lumaParameters, 1.0f),
                    "Skin Tone luma factor surface filling failed");
  };
  // m_allocated is still false here, so after a failure the next Execute tries again from the
  // beginning.
  if (const Status status = made(); status != Status::Ok) {
    ReleaseResources(device);
    return status;
  }
  // Brings the arrays kept on the CPU in line with the freshly zeroed surfaces. The hue,
  // saturation and luma parameters need no reset here, because AnalysisCPU loads them from their
  // buffers before it uses them.
  m_model.hueHistogram.fill(0);
  m_model.saturationHistogram.fill(0);
  m_model.hueHistory.fill(0);
  m_model.smoothedHue.fill(0);
  m_model.saturationHistory.fill(0);
  m_allocated = true;
  return Status::Ok;
}

// Runs the frame's steps in the order in which they feed each other: count, normalise, analyse,
// then write the table into lut. The sizes of both pictures are taken from src, so lumaSrc must
// have the same dimensions. The first failing step ends the call.
Status MoravelSkinToneAlgorithm::Execute(Device& device, Surface& lut, Surface& src, Surface& lumaSrc,
                                         const RectF& rect, float strength) {
  // Strength and rectangle are kept as members for the steps that need them later: GenerateUVLUT
  // passes on the strength, CalculateHistograms the rectangle.
  m_strength = strength;
  m_rect = EnhanceRect::Of(rect);
  ZYL_TRY(Reported(ZYL_SITE, AllocateResources(device, src.GetSize()),
                   "MoravelSkinToneAlgorithm::AllocateResources failed"));
  ZYL_TRY(Reported(ZYL_SITE, CalculateHistograms(device, src, lumaSrc),
                   "MoravelSkinToneAlgorithm::CalculateHistograms failed"));

  // Every normalised count fits in 16 bits; a picture of under four pixels still has a divisor.
  const uint32_t pairs = static_cast<uint32_t>(std::max(m_rect.width, 0) * std::max(m_rect.height, 0)) >> 2;
  // For a rectangle of 1920 by 1080, pairs is 518400; divided by 65535 that is 7.91, which rounds
  // up to 8, and even if all pairs fell into one bin the result would be 64800. An empty rectangle
  // gives 0, which is raised to 1.
  const auto divisor = std::max(static_cast<uint32_t>(std::ceil(static_cast<float>(pairs) / 65535.0f)), 1u);
  // Asked again on each call, so the path may change between frames. The gauss parameters and the
  // luma factor survive such a change, because both paths keep them in the same buffers.
  const bool onGpu = Tweak(device, "SkinToneGpuModel", true);
  // With m_current at 0, the GPU path writes buffer 0 and analyses it at once. The CPU path writes
  // buffer 1 while it reads buffer 0, and after the swap at the end the next frame reads buffer 1.
  // The first CPU frame therefore reads the zeros from the allocation.
  Surface& normalised = *m_normalised[onGpu ? m_current : 1 - m_current];
  ZYL_TRY(Reported(ZYL_SITE, NormalizeHistograms(device, normalised, divisor),
                   "MoravelSkinToneAlgorithm::NormalizeHistograms failed"));

  // The CPU reads the histograms of the frame before, and so never waits for this frame's.
  if (onGpu) {
    // Analyses the buffer that was normalised just above, so on this path the model follows the
    // current frame without delay.
    ZYL_TRY(Reported(ZYL_SITE, AnalysisGPU(device, *m_normalised[m_current], divisor),
                     "MoravelSkinToneAlgorithm::AnalysisGPU failed"));
  } else {
    // Must come before AnalysisCPU, which works on the copies in m_model and does not touch the
    // histogram buffer itself.
    ZYL_TRY(Reported(ZYL_SITE, CopyHistograms(device), "MoravelSkinToneAlgorithm::CopyHistograms failed"));
    m_model.divisor = divisor;
    ZYL_TRY(AnalysisCPU(device));
  }
  // Has to follow the analysis, since the program reads the parameter buffers that either path has
  // just updated. It gets the same normalised buffer as the analysis did, so on the CPU path that
  // too is the earlier one.
  ZYL_TRY(Reported(ZYL_SITE, GenerateUVLUT(device, *m_normalised[m_current], lut, divisor),
                   "MoravelSkinToneAlgorithm::GenerateLUT failed"));
  // Reached only when all steps succeeded. After a failure the index stays, and the next call
  // writes to the same buffer again.
  m_current = 1 - m_current;
  return Status::Ok;
}

// Counts both pictures in one pass over the whole frame; the rectangle does not shrink the grid
// but goes to the program as its first and last columns and rows. The chroma comes from plane 1 of
// src and the luma from plane 0 of lumaSrc, which may be different surfaces.
Status MoravelSkinToneAlgorithm::CalculateHistograms(Device& device, Surface& src, Surface& lumaSrc) {
  const uint32_t words = m_size.width >> 2;
  // One work item stands for four columns and two rows, and the grid is rounded up to whole groups
  // of 32 by 8. At 1920 by 1080 that is 480 by 540 items, aligned to 480 by 544, hence 15 by 68
  // groups. The group size here must agree with the divisions in .groups below.
  const uint32_t globalX = AlignUp(DivideRoundUp(m_size.width, 4u), 32u);
  const uint32_t globalY = AlignUp(DivideRoundUp(m_size.height, 2u), 8u);
  ZYL_TRY(ReportedWrite(ZYL_SITE,
                        FillBlockGridConstantBuffer(device, m_histogramGrid, static_cast<int32_t>(globalX),
                                                    static_cast<int32_t>(globalY), 2, 32, 8),
                        m_histogramGrid, kGridLockMessage,
                        "Setting up OpenCL AIB info failed for skin tone histogram shader"));
  // Both images are described as a quarter of the picture's width; the chroma has half as many
  // rows as the luma.
  ZYL_TRY(ReportedWrite(ZYL_SITE,
                        m_histogramArguments.Write(
                            device, SkinHistogramArguments{.chromaSize = ImageSizeRows::Of(words, m_size.height >> 1),
                                                           .lumaSize = ImageSizeRows::Of(words, m_size.height),
                                                           .firstColumn = {m_rect.FirstColumn()},
                                                           .lastColumn = {m_rect.LastColumn()},
                                                           .firstRow = {m_rect.FirstRow()},
                                                           .lastRow = {m_rect.LastRow()}}),
                        m_histogramArguments, "Skin Tone Histogram shader constant buffer locking failed",
                        "Setting up skin tone histogram shader arguments failed"));
  // Both planes are checked before the pass dereferences them. A surface without a second plane,
  // such as one in a packed format, ends in Fail.
  const Plane* pChroma = src.GetPlane(1);
  const Plane* pLuma = lumaSrc.GetPlane(0);
  if (!pChroma || !pLuma) return Status::Fail;
  return Reported(ZYL_SITE,
                  RunComputePass(device, ShaderId::SkinToneHistogram,
                                 {.gridConstants = m_histogramGrid.GetPlane(),
                                  .constants = m_histogramArguments.GetPlane(),
                                  .textures = {*pChroma, *pLuma},
                                  .buffers = {*m_histogram->GetPlane()},
                                  .groups = {globalX / 32, globalY / 8}}),
                  "Skin Tone Histogram shader execution failed");
}

// Turns the 768 counts of m_histogram into 16-bit entries, using three groups of 256 items. The
// caller picks which of the two normalised buffers receives them, as that depends on who does the
// analysis.
Status MoravelSkinToneAlgorithm::NormalizeHistograms(Device& device, Surface& normalised, uint32_t divisor) {
  ZYL_TRY(ReportedWrite(ZYL_SITE, FillBlockGridConstantBuffer(device, m_normGrid, 768, 1, 2, 256, 1), m_normGrid,
                        kGridLockMessage, "Setting up OpenCL AIB info failed for Skin Tone norm shader"));
  ZYL_TRY(ReportedWrite(ZYL_SITE, m_normArguments.Write(device, SkinNormArguments{.divisor = {divisor}}),
                        m_normArguments, "Skin Tone Norm shader constant buffer locking failed",
                        "Setting up Skin Tone norm shader arguments failed"));
  return Reported(ZYL_SITE,
                  RunComputePass(device, ShaderId::SkinToneNormalize,
                                 {.gridConstants = m_normGrid.GetPlane(),
                                  .constants = m_normArguments.GetPlane(),
                                  .buffers = {*m_histogram->GetPlane(), *normalised.GetPlane()},
                                  .groups = {3, 1}}),
                  "Skin Tone norm shader execution failed");
}

// The parts of the histograms where skin lies, of the buffer normalised on the frame before.
Status MoravelSkinToneAlgorithm::CopyHistograms(Device& device) {
  // The read lock lasts until the function returns, which keeps pEntries valid for all three
  // copies.
  const SurfaceLock lock(device, *m_normalised[m_current], lock_flag::kReadOnly);
  if (!lock) return lock.GetStatus();
  const uint16_t* pEntries = lock.Data<uint16_t>();
  // The hue range includes its last bin, while the saturation loop stops just before its bound.
  // Bins outside the two ranges are not written here.
  for (int32_t bin = kFirstSkinBin; bin <= kLastSkinBin; ++bin) m_model.hueHistogram[bin] = pEntries[kHueOffset + bin];
  for (int32_t bin = 0; bin < kFirstSkinBin; ++bin)
    m_model.saturationHistogram[bin] = pEntries[kSaturationOffset + bin];
  // The first two 16-bit entries together hold a float and not counts. It is copied as bytes,
  // because reading it through a float pointer would break the aliasing rules.
  std::memcpy(&m_model.lumaStatistic, pEntries, sizeof(float));
  return Status::Ok;
}

// The model lives in the parameter buffers, which the GPU analysis writes too.
Status MoravelSkinToneAlgorithm::AnalysisCPU(Device& device) {
  // Each read is tried only if the one before it succeeded, so read ends up holding the first
  // failure.
  Status read = ReadRecord(device, *m_hueParameters, m_model.hue);
  if (read == Status::Ok) read = ReadRecord(device, *m_saturationParameters, m_model.saturation);
  if (read == Status::Ok) read = ReadRecord(device, *m_lumaParameters, m_model.lumaFactor);
  // Runs even when a read failed, on whatever values m_model still held. The check that follows
  // then returns before anything is stored, so the parameter buffers keep their last good
  // contents.
  m_model.Analyse();
  ZYL_TRY(read);
  // The results go back into the buffers because GenerateUVLUT gives those to its program, and
  // because the next analysis, on either path, starts from them.
  ZYL_TRY(WriteRecord(device, *m_hueParameters, m_model.hue));
  ZYL_TRY(WriteRecord(device, *m_saturationParameters, m_model.saturation));
  return WriteRecord(device, *m_lumaParameters, m_model.lumaFactor);
}

// The GPU's version of CopyHistograms and AnalysisCPU together. Histories, parameters and luma
// factor are all bound as buffers, so nothing has to be read back by the CPU. The grid of 8 by 32
// items is exactly one group, and .groups is left at its default.
Status MoravelSkinToneAlgorithm::AnalysisGPU(Device& device, Surface& normalised, uint32_t divisor) {
  ZYL_TRY(ReportedWrite(ZYL_SITE, FillBlockGridConstantBuffer(device, m_analysisGrid, 8, 32, 2, 8, 32), m_analysisGrid,
                        kGridLockMessage, "Setting up OpenCL AIB info failed for Skin Tone AnalysisGPU shader"));
  ZYL_TRY(ReportedWrite(ZYL_SITE, m_analysisArguments.Write(device, SkinAnalysisArguments{.divisor = {divisor}}),
                        m_analysisArguments, "Skin Tone Analysis shader constant buffer 1 locking failed",
                        "Setting up Skin Tone AnalysisGPU shader arguments failed"));
  return Reported(
      ZYL_SITE,
      RunComputePass(device, ShaderId::SkinToneAnalysis,
                     {.gridConstants = m_analysisGrid.GetPlane(),
                      .constants = m_analysisArguments.GetPlane(),
                      .buffers = {*normalised.GetPlane(), *m_hueHistory->GetPlane(), *m_saturationHistory->GetPlane(),
                                  *m_smoothedHue->GetPlane(), *m_lumaParameters->GetPlane(),
                                  *m_hueParameters->GetPlane(), *m_saturationParameters->GetPlane()}}),
      "Skin Tone AnalysisGPU shader execution failed");
}

// Writes the table from the model's parameters and the normalised histogram. The grid of 128 by
// 256 items in groups of 32 by 8 gives the 4 by 32 groups dispatched below; a change to one of
// these numbers needs the others changed with it.
Status MoravelSkinToneAlgorithm::GenerateUVLUT(Device& device, Surface& normalised, Surface& lut, uint32_t divisor) {
  // Checked first because the arguments need the plane's pitch. This failure has no message of its
  // own; Execute reports it.
  const Plane* pTable = lut.GetPlane();
  if (!pTable) return Status::Fail;
  ZYL_TRY(ReportedWrite(ZYL_SITE, FillBlockGridConstantBuffer(device, m_lutGrid, 128, 256, 2, 32, 8), m_lutGrid,
                        kGridLockMessage, "Setting up OpenCL AIB info failed for Skin Tone LUT Generation shader"));
  // The table is bound as a buffer and not as a texture, so the program needs the row pitch to
  // find a row. It is given in 32-bit elements: a pitch of 1024 bytes would be passed as 256.
  ZYL_TRY(
      ReportedWrite(ZYL_SITE,
                    m_lutArguments.Write(device, SkinLutArguments{.divisor = {divisor},
                                                                  .pitch = {pTable->GetPitchInFormat(PlaneFormat::R32)},
                                                                  .strength = {m_strength}}),
                    m_lutArguments, "Skin Tone LUT Generation shader constant buffer 1 locking failed",
                    "Setting up Skin Tone LUT Generation shader arguments failed"));
  return Reported(ZYL_SITE,
                  RunComputePass(device, ShaderId::SkinToneLut,
                                 {.gridConstants = m_lutGrid.GetPlane(),
                                  .constants = m_lutArguments.GetPlane(),
                                  .buffers = {*pTable, *normalised.GetPlane(), *m_lumaParameters->GetPlane(),
                                              *m_hueParameters->GetPlane(), *m_saturationParameters->GetPlane()},
                                  .groups = {4, 32}}),
                  "Skin Tone LUT Generation shader execution failed");
}

}  // namespace zyl
