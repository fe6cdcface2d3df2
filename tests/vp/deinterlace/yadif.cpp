/*
 * Runs a clip through an FFmpeg filter graph held in memory, from a buffer source through the
 * named deinterlacer to a buffer sink. All frames are queued first, then the end of the stream,
 * and only then are the results drained. The clip must hold at least one picture, whose size sets
 * the graph's.
 */
#include "vp/deinterlace/yadif.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
}

#include "sim/engines/libav.h"

namespace zyl::test {

namespace {

// `filter` is the name of one that takes the options mode and parity.
Clip Deinterlace(const Clip& frames, const std::string& filter) {
  namespace av = sim::av;
  // Row alignment of one byte, so rows follow each other without padding: 64 x 32 in NV12 takes 64
  // * 32 * 3 / 2 = 3072 bytes.
  constexpr int kPacked = 1;
  const int width = static_cast<int>(frames[0].Width()), height = static_cast<int>(frames[0].Height());

  const av::Owned<AVFilterGraph, avfilter_graph_free> graph(avfilter_graph_alloc());
  graph->nb_threads = 1;
  const std::string chain = "buffer@in=video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                            ":pix_fmt=nv12:time_base=1/25," + filter + "=send_field:tff,format=nv12,buffersink@out";
  av::Check(avfilter_graph_parse_ptr(graph.get(), chain.c_str(), nullptr, nullptr, nullptr), "make the filters");
  av::Check(avfilter_graph_config(graph.get(), nullptr), "connect the filters");
  AVFilterContext* pSource = avfilter_graph_get_filter(graph.get(), "buffer@in");
  AVFilterContext* pSink = avfilter_graph_get_filter(graph.get(), "buffersink@out");

  const av::Frame frame = av::MakeFrame();
  frame->format = AV_PIX_FMT_NV12;
  frame->width = width;
  frame->height = height;
  frame->pts = 0;
  for (const Picture& picture : frames) {
    // Only points the frame at the picture's bytes. The frame owns no buffer, so the source copies
    // the pixels on writing and the frame can be reused.
    av_image_fill_arrays(frame->data, frame->linesize, picture.Bytes().data(), AV_PIX_FMT_NV12, width, height, kPacked);
    av::Check(av_buffersrc_write_frame(pSource, frame.get()), "deinterlace");
    ++frame->pts;
  }
  // A null frame marks the end, which releases the last frame, held back until its successor is
  // known.
  av::Check(av_buffersrc_write_frame(pSource, nullptr), "deinterlace");

  Clip pictures;
  for (av::Frame result = av::MakeFrame(); av_buffersink_get_frame(pSink, result.get()) >= 0;
       result = av::MakeFrame()) {
    // The copy supplies size and format; its pixels are overwritten.
    Picture& picture = pictures.emplace_back(frames[0]);
    av_image_copy_to_buffer(picture.Bytes().data(), static_cast<int>(picture.Bytes().size()), result->data,
                            result->linesize, AV_PIX_FMT_NV12, width, height, kPacked);
  }
  return pictures;
}

}  // namespace

Clip Yadif(const Clip& frames) { return Deinterlace(frames, "yadif"); }
Clip Bwdif(const Clip& frames) { return Deinterlace(frames, "bwdif"); }

}  // namespace zyl::test
