/*
 * Runs libavfilter chains in-process and returns their output as NV12 or P010 pictures. One entry
 * point lets the chain produce its own frames, the other feeds it a single picture. Both build a
 * text graph ending in a named sink, configure it, and then pull the sink empty through the same
 * helper.
 */
#include "vp/hdr/ffmpeg_filters.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
}

#include "sim/engines/libav.h"

namespace zyl::test {
namespace {

namespace av = sim::av;
// Row alignment of one byte, so rows carry no padding: a 64-wide NV12 row takes 64 bytes.
constexpr int kPacked = 1;

// Anything but P010 counts as NV12; this must agree with the filter name below.
AVPixelFormat PixelFormatOf(Format format) { return format == Format::P010 ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12; }
const char* NameOfFormat(Format format) { return format == Format::P010 ? "p010le" : "nv12"; }

// Stops at the first negative return, be it end of stream or an error.
Clip Drain(AVFilterContext* pSink, Format format) {
  Clip pictures;
  for (av::Frame result = av::MakeFrame(); av_buffersink_get_frame(pSink, result.get()) >= 0;
       result = av::MakeFrame()) {
    Picture& picture = pictures.emplace_back(format, result->width, result->height);
    av_image_copy_to_buffer(picture.Bytes().data(), static_cast<int>(picture.Bytes().size()), result->data,
                            result->linesize, PixelFormatOf(format), result->width, result->height, kPacked);
  }
  return pictures;
}

}  // namespace

// The chain must start with its own source. With frames = 3, trim passes frames 0 to 2 and then
// ends the stream, so even an endless source finishes.
Clip Generated(const std::string& chain, Format format, int frames) {
  const av::Owned<AVFilterGraph, avfilter_graph_free> graph(avfilter_graph_alloc());
  graph->nb_threads = 1;
  const std::string text =
      chain + ",trim=end_frame=" + std::to_string(frames) + ",format=" + NameOfFormat(format) + ",buffersink@out";
  av::Check(avfilter_graph_parse_ptr(graph.get(), text.c_str(), nullptr, nullptr, nullptr), "make the filters");
  av::Check(avfilter_graph_config(graph.get(), nullptr), "connect the filters");
  return Drain(avfilter_graph_get_filter(graph.get(), "buffersink@out"), format);
}

Picture Converted(const Picture& picture, const std::string& chain, Format format) {
  const int width = static_cast<int>(picture.Width()), height = static_cast<int>(picture.Height());
  const av::Owned<AVFilterGraph, avfilter_graph_free> graph(avfilter_graph_alloc());
  graph->nb_threads = 1;
  const std::string text = "buffer@in=video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":pix_fmt=" + NameOfFormat(picture.GetFormat()) + ":time_base=1/25," + chain +
                           ",format=" + NameOfFormat(format) + ",buffersink@out";
  av::Check(avfilter_graph_parse_ptr(graph.get(), text.c_str(), nullptr, nullptr, nullptr), "make the filters");
  av::Check(avfilter_graph_config(graph.get(), nullptr), "connect the filters");

  const av::Frame frame = av::MakeFrame();
  frame->format = PixelFormatOf(picture.GetFormat());
  frame->width = width;
  frame->height = height;
  frame->pts = 0;
  // The frame only borrows the picture's bytes; having no buffer reference, it is copied by the
  // write below.
  av_image_fill_arrays(frame->data, frame->linesize, const_cast<uint8_t*>(picture.Bytes().data()),
                       AVPixelFormat(frame->format), width, height, kPacked);
  AVFilterContext* pSource = avfilter_graph_get_filter(graph.get(), "buffer@in");
  av::Check(av_buffersrc_write_frame(pSource, frame.get()), "convert");
  // A null frame marks the end of the stream, so filters that hold frames back release them.
  av::Check(av_buffersrc_write_frame(pSource, nullptr), "convert");
  return Drain(avfilter_graph_get_filter(graph.get(), "buffersink@out"), format).at(0);
}

}  // namespace zyl::test
