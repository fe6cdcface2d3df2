// FFmpeg's filters on one thread, over NV12 pictures of one size: the yardstick for the driver's enhancement stages,
// and the maker of footage for tests.
#pragma once

#include <string>
#include <vector>

#include "sim/host/picture.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace zyl::sim {

// A filter graph as FFmpeg parses it, such as "mandelbrot=size=640x360:rate=30,format=nv12,buffersink@out", on one
// thread. Throws when FFmpeg refuses it.
class FilterGraph {
 public:
  explicit FilterGraph(const std::string& description);
  ~FilterGraph();
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;

  AVFilterContext* Find(const std::string& name) const;
  // A picture of the size of what the sink "buffersink@out" gives, NV12 or Argb.
  Picture SinkModel(Format format = Format::Nv12) const;

  // Adds what the sink holds now, as pictures of the model's size and format, up to `limit` in all. The sink's
  // frames must be of that format: the graph ends in "format=nv12" or "format=bgra".
  void Drain(const Picture& model, std::vector<Picture>& pictures, size_t limit = SIZE_MAX) const;

 private:
  AVFilterGraph* m_pGraph;
};

// A chain of filters, such as "hqdn3d,unsharp", between a source of NV12 pictures that come at `rate` a second and
// a sink of NV12 pictures of the same size.
class FilterChain {
 public:
  FilterChain(const std::string& chain, uint32_t width, uint32_t height, int rate = 30);

  // What came out after this picture went in.
  std::vector<Picture> Push(const Picture& picture);
  // What came out after the end.
  std::vector<Picture> Finish();

 private:
  FilterGraph m_graph;
  Picture m_model;
  int64_t m_next = 0;
};

}  // namespace zyl::sim
