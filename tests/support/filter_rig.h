// A device for tests that call the blit service or a filter directly, with pictures going in and coming out.
#pragma once

#include <map>

#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"

namespace zyl::test {

class FilterRig : public EveryChipTest {
 protected:
  // The surfaces last until the end of the test.
  Surface& Upload(const Picture& picture);
  Surface& Upload(const Picture& picture, SurfaceFormatId layout);
  Surface& Blank(Format format, uint32_t width, uint32_t height) { return Upload(Backdrop(format, width, height)); }
  Picture Read(Surface& surface);

  // The uploaded surfaces go first, while their device still runs.
  void Stop() {
    m_surfaces.clear();
    TestDevice::Stop();
  }

  // What a blank surface shows.
  static Picture Backdrop(Format format, uint32_t width, uint32_t height);

  BltSrv& blt() { return device().GetBltSrv(); }
  // The whole picture through the blit service, which must succeed.
  Picture Blit(const Picture& picture, Format format, Size size, const BltParams& params = {});

  // A first frame, under the sweep's failure where there is one, then `laterFrames` that must succeed: what they
  // leave in `dst`, read before the filter lets its resources go.
  template <typename Filter, typename Frame>
  Picture AfterAFailedFrame(FailureSweep* pSweep, Filter& filter, Surface& dst, Frame frame, int laterFrames = 3) {
    static_cast<void>(RunUnder(pSweep, kernel(), frame));
    for (int later = 0; later < laterFrames; ++later) EXPECT_EQ(frame(), Status::Ok);
    Picture shown = Read(dst);
    filter.ReleaseResources(device());
    return shown;
  }

  // Under each failure in turn, of a sweep over allocations and of one over callbacks: `frame(dst, src)` on a fresh
  // upload of `picture` and a blank NV12 surface of its size, then `next()`, which checks the frame after it and
  // lets the filter's resources go.
  template <typename Frame, typename Next>
  void SweepFailures(const Picture& picture, Frame frame, Next next) {
    for (Failing failing : {Failing::Allocations, Failing::Callbacks}) {
      for (FailureSweep sweep(failing); sweep.Next();) {
        Surface& src = Upload(picture);
        Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
        static_cast<void>(sweep.Run(kernel(), [&] { return frame(dst, src); }));
        next();
      }
    }
  }

 private:
  struct Held {
    SurfacePtr surface;
    Format format;
  };
  std::map<const Surface*, Held> m_surfaces;
};

// One chip for each generation that has the pixel-shader lineage.
std::vector<ChipId> PixelShaderChips();

// The same smooth waves at any size, so that each size is the ideal result of scaling any other.
Picture Waves(Format format, uint32_t width, uint32_t height);
// `picture` with `patch` laid over it.
Picture Pasted(Picture picture, const Picture& patch, uint32_t left, uint32_t top);
// Of a YUV picture, as R8.
Picture LumaOf(const Picture& picture);
// Clockwise, by a multiple of 90 degrees.
Picture Turned(const Picture& picture, uint32_t degrees);

}  // namespace zyl::test
