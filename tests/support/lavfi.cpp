/*
 * Collects what FFmpeg filter graphs give, either by draining a source graph or by pushing a clip
 * through a chain picture by picture.
 */
#include "support/lavfi.h"

#include "sim/media/reference_filters.h"

namespace zyl::test {

Clip Generated(const std::string& source, size_t frames, Format format) {
  const sim::FilterGraph graph(source + (format == Format::Argb ? ",format=bgra" : ",format=nv12") + ",buffersink@out");
  Clip pictures;
  graph.Drain(graph.SinkModel(format), pictures, frames);
  return pictures;
}

Clip Filtered(const Clip& frames, const std::string& chain, int rate) {
  // The first picture sets the size for the whole chain, so the clip must not be empty.
  sim::FilterChain filters(chain, frames[0].Width(), frames[0].Height(), rate);
  Clip pictures;
  for (const Picture& picture : frames) {
    const Clip out = filters.Push(picture);
    pictures.insert(pictures.end(), out.begin(), out.end());
  }
  const Clip rest = filters.Finish();
  pictures.insert(pictures.end(), rest.begin(), rest.end());
  return pictures;
}

}  // namespace zyl::test
