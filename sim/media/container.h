// The packets of a file's video stream, through libavformat.
#pragma once

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <stdexcept>
#include <string>

#include "sim/engines/libav.h"

namespace zyl::sim {

// The failure for a file whose name or first bytes call it a PNG image, but which holds none that can be read.
std::runtime_error NotAPng(const std::string& path);

class Container {
 public:
  // Throws for a file that cannot be read or has no video.
  explicit Container(const std::string& path);

  // From now on packets pass through one of libavcodec's bitstream filters.
  void Filter(const char* name);

  const AVCodecParameters& Stream() const { return *m_pFilter->par_out; }
  AVRational FrameRate() const;
  // The mean rate that the file declares, or 0/0; for a Y4M file, its header's exactly.
  AVRational DeclaredFrameRate() const { return m_pStream->avg_frame_rate; }
  // A sample's width for its height, as the container or the stream says; 0/1 where neither does.
  AVRational SampleAspect() const;

  // Null at the end, and at damage.
  av::Packet Read();
  // What was wrong with the file, once Read has given null. Empty for a sound one.
  const std::string& Damage() const { return m_damage; }

 private:
  void FeedFilter();

  av::Owned<AVFormatContext, avformat_close_input> m_pFile;
  AVStream* m_pStream = nullptr;
  av::Owned<AVBSFContext, av_bsf_free> m_pFilter;
  std::string m_damage;
};

}  // namespace zyl::sim
