#include "encode/framework/color_space_conversion.h"

#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/device.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {

SarnColorSpaceConversion::SarnColorSpaceConversion(uint32_t width, uint32_t height, SurfaceFormatId format)
    : SarnPipelineStage("SarnColorSpaceConversion"), m_width(width), m_height(height), m_format(format) {}

SarnColorSpaceConversion::~SarnColorSpaceConversion() {
  if (GetNext() || m_pPool) {
    ReportAssertion({"SarnColorSpaceConversion::~SarnColorSpaceConversion", __FILE__, __LINE__},
                    "Not all resources are released.");
  }
}

Status SarnColorSpaceConversion::Initialize(Device&) {
  if (m_pPool) return Status::Ok;
  m_pPool = Make<SarnSurfacePool>(
      SarnSurfacePoolOptions{.ownsSurfaces = true, .width = m_width, .height = m_height, .format = m_format});
  return m_pPool ? Status::Ok : Status::OutOfMemory;
}

void SarnColorSpaceConversion::Release(Device& device) {
  if (m_pPool) static_cast<void>(m_pPool->Release(device));
  m_pPool.reset();
  Disconnect();
}

// The blit runs on the graphics engine, between the other engines' uses of both surfaces. A host that tracks every
// engine's use of its resources hears of the written picture and the read one; its refusal only goes on record.
Status SarnColorSpaceConversion::Convert(Device& device, Surface& input, Surface& converted) {
  CmdBuf& graphics = device.GetGraphicsCmdBuf();
  CmdBufSrv& service = graphics.GetService();
  service.WaitSurfaceSync1(input);
  service.WaitSurfaceSync1(converted);
  EncodeSurfaceSync* pSync = device.GetEncodeSurfaceSync();
  const EncodeSyncEntry entries[] = {{.pSurface = &converted}, {.pSurface = &input, .marked = true}};
  const bool acquired = pSync && ZYL_CHECK(pSync->Acquire(device, Engine::Graphics, entries) == Status::Ok,
                                           "Failed to sync the conversion surfaces");
  const RectF rect = RectF::Of({m_width, m_height});
  // The stream says nothing of its colours unless the client adds them, so decoders read them as studio-range
  // BT.601; the blit's own choice for RGB is full range, and BT.709 above standard definition.
  const CscMatrix matrix = RgbToYuvOnCodes(device, ColorSpaceId::RgbToBt601Studio);
  BltParams params;
  if (input.IsRgbFormat()) params.matrix = &matrix;
  const Status status = device.GetBltSrv().Blt(device, converted, input, rect, rect, params);
  if (status == Status::Ok) graphics.Flush();
  // Also after a failed blit: nothing may stay bracketed, and only what was begun is ended.
  if (acquired)
    ZYL_CHECK(pSync->Release(device, Engine::Graphics, entries) == Status::Ok,
              "Failed to sync the conversion surfaces");
  service.SignalSurfaceSync1(converted);
  service.SignalSurfaceSync1(input);
  return status;
}

Status SarnColorSpaceConversion::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer.")) return Status::InvalidArgument;
  if (pTask->GetEncodeMode() != SarnEncodeMode::Picture) return PushNext(device, pTask, __LINE__);

  SarnSurface* pInput = GetInputPicture(*pTask);
  if (!pInput || !pInput->GetSurface() || !m_pPool || !m_pPool->OwnsSurfaces()) return Status::InvalidArgument;
  SarnSurfacePtr pConverted = m_pPool->AcquireOwnedSurface(device);
  if (!pConverted) return Status::InvalidArgument;

  if (const Status status = Convert(device, *pInput->GetSurface(), *pConverted->GetSurface()); status != Status::Ok) {
    m_pPool->ReturnSurface(device, std::move(pConverted));
    return status;
  }
  SarnSurfacePtr pReplaced = SetConvertedPicture(std::move(pConverted), *pTask);
  if (SarnSurfacePool* pPool = pReplaced ? pReplaced->GetPool() : nullptr)
    pPool->ReturnSurface(device, std::move(pReplaced));
  ZYL_TRY(AddStagePackages(*pTask));
  return PushNext(device, pTask, __LINE__);
}

}  // namespace zyl
