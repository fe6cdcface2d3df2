// Video made and judged by FFmpeg's filters: footage from its sources, and what its filters make of a clip.
#pragma once

#include <string>

#include "support/clips.h"

namespace zyl::test {

// The first `frames` pictures of a source graph, such as "mandelbrot=size=640x360:rate=30": NV12, or Argb, whose
// conversions are FFmpeg's.
Clip Generated(const std::string& source, size_t frames, Format format = Format::Nv12);
// What a chain of filters, such as "minterpolate=fps=30:mi_mode=blend", makes of NV12 frames that come at `rate`
// frames a second. The pictures keep the input's size.
Clip Filtered(const Clip& frames, const std::string& chain, int rate = 30);

}  // namespace zyl::test
