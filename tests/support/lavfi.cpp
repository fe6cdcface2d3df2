#include "support/lavfi.h"

#include <stdexcept>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "sim/engines/libav.h"

namespace zyl::test {
namespace {

namespace av = sim::av;
constexpr int kPacked = 1;

using Graph = av::Owned<AVFilterGraph, avfilter_graph_free>;

Graph MakeGraph(const std::string& chain) {
  Graph graph(avfilter_graph_alloc());
  graph->nb_threads = 1;
  av::Check(avfilter_graph_parse_ptr(graph.get(), chain.c_str(), nullptr, nullptr, nullptr), "make the filters");
  av::Check(avfilter_graph_config(graph.get(), nullptr), "connect the filters");
  return graph;
}

AVPixelFormat PixelFormatOf(Format format) {
  if (format == Format::Argb) return AV_PIX_FMT_BGRA;
  if (format != Format::Nv12) throw std::invalid_argument("FFmpeg's sources give NV12 or Argb here");
  return AV_PIX_FMT_NV12;
}

void Drain(AVFilterContext* pSink, const Picture& model, Clip& pictures, size_t limit) {
  const int width = static_cast<int>(model.Width()), height = static_cast<int>(model.Height());
  for (av::Frame result = av::MakeFrame(); pictures.size() < limit && av_buffersink_get_frame(pSink, result.get()) >= 0;
       result = av::MakeFrame()) {
    Picture& picture = pictures.emplace_back(model);
    av_image_copy_to_buffer(picture.Bytes().data(), static_cast<int>(picture.Bytes().size()), result->data,
                            result->linesize, PixelFormatOf(model.GetFormat()), width, height, kPacked);
  }
}

}  // namespace

Clip Generated(const std::string& source, size_t frames, Format format) {
  const Graph graph = MakeGraph(source + ",format=" + av_get_pix_fmt_name(PixelFormatOf(format)) + ",buffersink@out");
  AVFilterContext* pSink = avfilter_graph_get_filter(graph.get(), "buffersink@out");
  const int width = av_buffersink_get_w(pSink), height = av_buffersink_get_h(pSink);
  Clip pictures;
  Drain(pSink, Picture(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height)), pictures, frames);
  return pictures;
}

Clip Filtered(const Clip& frames, const std::string& chain, int rate) {
  const int width = static_cast<int>(frames[0].Width()), height = static_cast<int>(frames[0].Height());
  const Graph graph = MakeGraph("buffer@in=video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                                ":pix_fmt=nv12:time_base=1/" + std::to_string(rate) +
                                ":frame_rate=" + std::to_string(rate) + "," + chain + ",format=nv12,buffersink@out");
  AVFilterContext* pSource = avfilter_graph_get_filter(graph.get(), "buffer@in");
  AVFilterContext* pSink = avfilter_graph_get_filter(graph.get(), "buffersink@out");

  const av::Frame frame = av::MakeFrame();
  frame->format = AV_PIX_FMT_NV12;
  frame->width = width;
  frame->height = height;
  frame->pts = 0;
  Clip pictures;
  for (const Picture& picture : frames) {
    av_image_fill_arrays(frame->data, frame->linesize, picture.Bytes().data(), AV_PIX_FMT_NV12, width, height, kPacked);
    av::Check(av_buffersrc_write_frame(pSource, frame.get()), "filter");
    ++frame->pts;
    Drain(pSink, frames[0], pictures, SIZE_MAX);
  }
  av::Check(av_buffersrc_write_frame(pSource, nullptr), "filter");
  Drain(pSink, frames[0], pictures, SIZE_MAX);
  return pictures;
}

}  // namespace zyl::test
