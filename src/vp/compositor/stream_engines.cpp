/*
 * Blits a stream through one video-process engine, or two while a split-screen demo is on, and
 * brackets graphics work with decoder synchronisation. Engines are initialised at their first blit
 * and afterwards only pointed at the current destination. A DecodeSyncScope collects the surfaces
 * it waits for and signals them when it is destroyed, so the work that reads them must be recorded
 * before then.
 */
#include "vp/compositor/stream_engines.h"

#include <algorithm>

#include "core/cmd/cmd_buf.h"
#include "core/cmd/cmd_buf_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/video/demo.h"
#include "runtime/check.h"

namespace zyl {
namespace {

Status Prepare(Device& device, LazyFilter<VideoProcess>& engine, Surface& destination, DeinterlaceMode mode) {
  if (!engine) {
    if (!engine.GetOrCreate([&] { return device.GetFactory().CreateVideoProcess(); })) return Status::OutOfMemory;
    const VideoBltTarget target(destination, destination.GetFormat(), static_cast<uint32_t>(mode));
    if (const Status status = engine->Initialize(device, target); status != Status::Ok) {
      // Released here so that the next call does not take an engine that failed to initialise for
      // a ready one.
      engine.ReleaseResources(device);
      return status;
    }
  }
  return engine->SetDestination(&destination);
}

}  // namespace

Status StreamEngines::Blt(Device& device, Surface& destination, VideoProcessParamsBlt& params) {
  ZYL_TRY(Prepare(device, m_engine, destination, params.requestedMode));
  if (Demo::IsSplitScreenActive(device, *m_engine.Get(), params))
    ZYL_TRY(Prepare(device, m_demoEngine, destination, params.requestedMode));
  return device.GetDemo().BltWithDemo(device, *m_engine.Get(), m_demoEngine.Get(), params);
}

void DecodeSyncScope::WaitForDecode(Surface& surface) {
  // A surface that several streams share is waited for and signalled once.
  if (std::ranges::count(m_surfaces, &surface) != 0) return;
  // Only a surface that will be handed back is waited for.
  if (!ZYL_CHECK(m_surfaces.push_back(&surface), "Too many surfaces to synchronise.")) return;
  m_device.GetGraphicsCmdBuf().GetService().WaitSurfaceSync1(surface);
}

void DecodeSyncScope::SignalToDecode() {
  CmdBuf& cmdBuf = m_device.GetGraphicsCmdBuf();
  cmdBuf.Flush();  // a signal must not overtake the work that reads the surface
  for (Surface* surface : m_surfaces) cmdBuf.GetService().SignalSurfaceSync1(*surface);
}

void MarkForComposition(Surface& surface) {
  static_cast<void>(surface.Records().SetRecord(CompositionMark{.set = true}));
}

}  // namespace zyl
