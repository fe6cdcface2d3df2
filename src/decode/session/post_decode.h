// Converts decoded pictures whose format is not the render target's: NV12 to YUY2, or YUY2 to NV12.
#pragma once

#include <array>

#include "core/blt/blt_filters.h"
#include "decode/engine/kesto_codec.h"

namespace zyl {

class PostDecodeConverter {
 public:
  explicit PostDecodeConverter(Device& device) : m_device(device) {}
  ~PostDecodeConverter();

  // The surface for the engine to decode into in place of the render target. Null on failure.
  Surface* AcquireDecodeTarget(const Surface& renderTarget, SurfaceFormatId format, SampleIndex sample);

  Status Convert(PostDecodeKind kind, Surface& renderTarget, Surface& decoded, SampleIndex sample);

 private:
  // Long enough that a surface is idle again by its next turn. Entries are made when first needed.
  struct SurfaceRing {
    std::array<SurfacePtr, 32> surfaces;
    size_t next = 0;
  };

  Surface* TakeNext(SurfaceRing& ring, Size size, SurfaceFormatId format, uint32_t flags);
  Status ConvertNv12ToYuy2(Surface& renderTarget, Surface& decoded);
  Status ConvertYuy2ToNv12(Surface& renderTarget, Surface& decoded, SampleIndex sample);
  Status Unpack(Surface& destination, Surface& packed, SampleIndex sample);

  Device& m_device;
  SurfaceRing m_decodeTargets;
  SurfaceRing m_intermediates;
  std::unique_ptr<BltFilter> m_pYuy2ToNv12BltFilter;

  // A first field, until its partner comes to fill the same surface.
  struct OpenField {
    const Surface* pRenderTarget = nullptr;
    Surface* pDecodeTarget = nullptr;
    SampleIndex sample = SampleIndex::Frame;
  } m_openField;
};

}  // namespace zyl
