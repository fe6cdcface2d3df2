/*
 * Turns a text description into a configured libavfilter graph and copies what reaches its sink
 * into tightly packed pictures. A chain puts its filters between a source and a sink that are
 * later found by name. Push feeds one picture and Finish feeds the end, and both then drain the
 * sink, so Finish comes after the last Push.
 */
#include "sim/media/reference_filters.h"

#include <stdexcept>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
}

#include "sim/engines/libav.h"

namespace zyl::sim {
namespace {

// Row alignment of one byte: rows follow each other without padding, so an 88-pixel luma row takes
// 88 bytes.
constexpr int kPacked = 1;

AVPixelFormat PixelFormatOf(Format format) {
  if (format == Format::Argb) return AV_PIX_FMT_BGRA;
  if (format != Format::Nv12) throw std::invalid_argument("FFmpeg's filters give NV12 or Argb here");
  return AV_PIX_FMT_NV12;
}

}  // namespace

FilterGraph::FilterGraph(const std::string& description) : m_pGraph(avfilter_graph_alloc()) {
  if (!m_pGraph) throw std::bad_alloc();
  // Has to be set before parsing, which creates the filters.
  m_pGraph->nb_threads = 1;
  try {
    av::Check(avfilter_graph_parse_ptr(m_pGraph, description.c_str(), nullptr, nullptr, nullptr), "make the filters");
    av::Check(avfilter_graph_config(m_pGraph, nullptr), "connect the filters");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the graph is freed here.
    avfilter_graph_free(&m_pGraph);
    throw;
  }
}

FilterGraph::~FilterGraph() { avfilter_graph_free(&m_pGraph); }

AVFilterContext* FilterGraph::Find(const std::string& name) const {
  return avfilter_graph_get_filter(m_pGraph, name.c_str());
}

Picture FilterGraph::SinkModel(Format format) const {
  AVFilterContext* pSink = Find("buffersink@out");
  return {format, static_cast<uint32_t>(av_buffersink_get_w(pSink)), static_cast<uint32_t>(av_buffersink_get_h(pSink))};
}

// The limit counts pictures that are already in the vector: with 3 there and a limit of 5, at most
// 2 are added. A negative result from the sink, as when it is empty for now or at its end, stops
// the loop.
void FilterGraph::Drain(const Picture& model, std::vector<Picture>& pictures, size_t limit) const {
  AVFilterContext* pSink = Find("buffersink@out");
  const AVPixelFormat pixelFormat = PixelFormatOf(model.GetFormat());
  const int width = static_cast<int>(model.Width()), height = static_cast<int>(model.Height());
  for (av::Frame result = av::MakeFrame(); pictures.size() < limit && av_buffersink_get_frame(pSink, result.get()) >= 0;
       result = av::MakeFrame()) {
    Picture& picture = pictures.emplace_back(model);
    av_image_copy_to_buffer(picture.Bytes().data(), static_cast<int>(picture.Bytes().size()), result->data,
                            result->linesize, pixelFormat, width, height, kPacked);
  }
}

FilterChain::FilterChain(const std::string& chain, uint32_t width, uint32_t height, int rate)
    : m_graph("buffer@in=video_size=" + std::to_string(width) + "x" + std::to_string(height) +
              ":pix_fmt=nv12:time_base=1/" + std::to_string(rate) + ":frame_rate=" + std::to_string(rate) + "," +
              chain + ",format=nv12,buffersink@out"),
      m_model(Format::Nv12, width, height) {}

std::vector<Picture> FilterChain::Push(const Picture& picture) {
  const av::Frame frame = av::MakeFrame();
  frame->format = AV_PIX_FMT_NV12;
  frame->width = static_cast<int>(m_model.Width());
  frame->height = static_cast<int>(m_model.Height());
  // The time base is 1/rate, so a step of one is one picture: at 30 a second, picture 15 falls at
  // half a second.
  frame->pts = m_next++;
  // This only points the frame into the picture's bytes. The frame owns no buffer, so the source
  // copies the pixels, and the picture may go once Push returns.
  av_image_fill_arrays(frame->data, frame->linesize, picture.Bytes().data(), AV_PIX_FMT_NV12, frame->width,
                       frame->height, kPacked);
  av::Check(av_buffersrc_write_frame(m_graph.Find("buffer@in"), frame.get()), "filter");
  std::vector<Picture> pictures;
  m_graph.Drain(m_model, pictures);
  return pictures;
}

std::vector<Picture> FilterChain::Finish() {
  // A null frame marks the end, which makes filters that look ahead release the pictures they held
  // back.
  av::Check(av_buffersrc_write_frame(m_graph.Find("buffer@in"), nullptr), "filter");
  std::vector<Picture> pictures;
  m_graph.Drain(m_model, pictures);
  return pictures;
}

}  // namespace zyl::sim
