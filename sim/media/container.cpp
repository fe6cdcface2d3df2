/*
 * Opens a file with libavformat, picks a video stream and gives out its packets through a
 * bitstream filter. Read takes packets from the filter and, whenever that runs dry, has FeedFilter
 * supply more from the file. The end of the file or damage closes the filter's input, so that Read
 * comes to its end. The cause of damage gathers in m_damage, partly from libav's log.
 */
#include "sim/media/container.h"

#include <cstring>
#include <stdexcept>

namespace zyl::sim {
namespace {

// Some readers tell of a file that is cut short only in the log, and then report an ordinary end.
thread_local std::string* t_pComplaint = nullptr;

void KeepComplaint(void* pSource, int level, const char* format, va_list arguments) {
  // Higher levels are less severe, so warnings and chatter are dropped.
  if (!t_pComplaint || level > AV_LOG_ERROR || !pSource) return;
  // A libav object that logs begins with a pointer to its AVClass, which tells a format context
  // from a codec or a protocol.
  if (*static_cast<const AVClass**>(pSource) != avformat_get_class()) return;
  char text[256];
  std::vsnprintf(text, sizeof(text), format, arguments);
  t_pComplaint->assign(text, std::strcspn(text, "\n"));
}

// The callback serves the whole process and stays installed, but the target belongs to the thread:
// messages logged outside such a call, or on another thread, are dropped.
int Listening(std::string& complaint, auto call) {
  av_log_set_callback(KeepComplaint);
  t_pComplaint = &complaint;
  const int result = call();
  t_pComplaint = nullptr;
  return result;
}

}  // namespace

std::runtime_error NotAPng(const std::string& path) {
  return std::runtime_error(path + " is not a PNG image, or is a damaged one");
}

Container::Container(const std::string& path) {
  // The name is a file's, whatever protocol it may look like.
  const std::string url = "file:" + path;
  AVFormatContext* pFile = nullptr;
  const int opened = Listening(m_damage, [&] { return avformat_open_input(&pFile, url.c_str(), nullptr, nullptr); });
  // The code alone names no cause ("Invalid data found"); the reader's complaint does.
  if (opened < 0 && !m_damage.empty())
    throw std::runtime_error("cannot read " + path + ": " + m_damage + ", as in a file that is cut short or damaged");
  av::Check(opened, "read " + path);
  m_pFile.reset(pFile);
  av::Check(Listening(m_damage, [&] { return avformat_find_stream_info(pFile, nullptr); }), "read " + path);

  const int index = av_find_best_stream(pFile, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error(path + " holds no video");
  m_pStream = pFile->streams[index];
  // The null filter passes packets through unchanged, so Read and Stream always have a filter to
  // work with.
  Filter("null");
}

void Container::Filter(const char* name) {
  AVBSFContext* pFilter = nullptr;
  av::Check(av_bsf_list_parse_str(name, &pFilter), std::string("find the filter ") + name);
  m_pFilter.reset(pFilter);
  // av_bsf_init derives par_out from these inputs, so they must be set before it.
  pFilter->time_base_in = m_pStream->time_base;
  av::Check(avcodec_parameters_copy(pFilter->par_in, m_pStream->codecpar), "describe the stream");
  av::Check(av_bsf_init(pFilter), "read the stream's headers");
}

AVRational Container::FrameRate() const { return av_guess_frame_rate(m_pFile.get(), m_pStream, nullptr); }

AVRational Container::SampleAspect() const { return av_guess_sample_aspect_ratio(m_pFile.get(), m_pStream, nullptr); }

av::Packet Container::Read() {
  av::Packet pPacket = av::MakePacket();
  int result = 0;
  while ((result = av_bsf_receive_packet(m_pFilter.get(), pPacket.get())) == AVERROR(EAGAIN)) FeedFilter();
  if (result >= 0) return pPacket;
  if (result != AVERROR_EOF) m_damage = av::TextOf(result);
  return nullptr;
}

void Container::FeedFilter() {
  const av::Packet pPacket = av::MakePacket();
  const int result = Listening(m_damage, [&] { return av_read_frame(m_pFile.get(), pPacket.get()); });
  // Sending nothing makes Read ask again. An empty packet must not go on, as the filter could take
  // it for the end of the stream.
  if (result >= 0 && (pPacket->stream_index != m_pStream->index || pPacket->size == 0)) return;

  const bool cut = result >= 0 && (pPacket->flags & AV_PKT_FLAG_CORRUPT);
  if (cut) m_damage = "a packet is incomplete";
  if (result < 0 && result != AVERROR_EOF) m_damage = av::TextOf(result);
  // A null packet ends the filter's input: it still gives what it holds, then AVERROR_EOF. The
  // incomplete packet itself is not passed on.
  av::Check(av_bsf_send_packet(m_pFilter.get(), result < 0 || cut ? nullptr : pPacket.get()), "filter a packet");
}

}  // namespace zyl::sim
