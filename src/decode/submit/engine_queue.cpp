#include "decode/submit/engine_queue.h"

#include "core/device.h"
#include "runtime/settings.h"

namespace zyl {

void FlushSynchronized(Device& device, CmdBuf& cmdBuf, std::initializer_list<Surface*> written) {
  const bool serialize = device.GetRegistry().IsOn(Setting::HWKESTO_Serialize);
  CmdBufSrv& graphics = device.GetGraphicsCmdBuf().GetService();
  CmdBufSrv& engine = cmdBuf.GetService();

  for (Surface* pSurface : written) {
    if (!pSurface) continue;
    if (serialize) graphics.SignalSurfaceSync1(*pSurface);
    engine.WaitSurfaceSync2(*pSurface);
  }
  cmdBuf.Flush();
  for (Surface* pSurface : written) {
    if (!pSurface) continue;
    engine.SignalSurfaceSync2(*pSurface);
    if (serialize) graphics.WaitSurfaceSync1(*pSurface);
  }
}

}  // namespace zyl
