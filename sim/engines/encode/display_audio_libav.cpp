/*
 * Makes a sine tone sample by sample and codes it with a libavcodec encoder as PCM, AAC or AC-3.
 * MakeDisplayAudio picks the format from the audio word, and the object it returns keeps one open
 * encoder and the position of the next sample. Each CodeUntil call builds as many whole frames as
 * fit before its limit, sends them in order and collects the packets that come out, with an ADTS
 * header before AAC.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "sim/engines/encode/display_audio.h"
#include "sim/engines/engine_fault.h"
#include "sim/engines/libav.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kToneHz = 1'000;
constexpr double kToneAmplitude = 0.25;
constexpr uint32_t kPeriod = DisplayAudio::kSampleRate / kToneHz;  // whole samples, so the phase never drifts

// A fault of the engine, so that the submission reports it.
void Checked(int result, const char* action) {
  if (result < 0) throw EngineFault(std::string("cannot ") + action + ": " + av::TextOf(result));
}

av::Codec MakeCoder(AVCodecID id) {
  const AVCodec* pCodec = avcodec_find_encoder(id);
  Require(pCodec != nullptr, "libavcodec was built without an audio coder that the display needs");
  return av::MakeCodec(pCodec);
}

// Taking the remainder first keeps the sine's argument within one turn however long the display
// runs. Sample 0 gives 0, sample 12 gives 0.25 and sample 36 gives -0.25.
double Tone(uint64_t sample) {
  return kToneAmplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(sample % kPeriod) / kPeriod);
}

enum class AudioType : uint32_t { LinearPcm = 1, Aac = 2, Ac3 = 3 };

// The layouts that AAC's channel configurations 1 to 7 stand for. Configuration 0 leaves the layout to a program
// config element and 8 and up are reserved: those the engine codes as stereo.
AVChannelLayout AacLayout(uint32_t configuration) {
  switch (configuration) {
    case 1: return AV_CHANNEL_LAYOUT_MONO;
    case 3: return AV_CHANNEL_LAYOUT_SURROUND;
    case 4: return AV_CHANNEL_LAYOUT_4POINT0;
    case 5: return AV_CHANNEL_LAYOUT_5POINT0_BACK;
    case 6: return AV_CHANNEL_LAYOUT_5POINT1_BACK;
    case 7: return AV_CHANNEL_LAYOUT_7POINT1;
    default: return AV_CHANNEL_LAYOUT_STEREO;
  }
}

// The fixed header of an ADTS frame (no CRC), from the coder's AudioSpecificConfig.
std::array<uint8_t, 7> AdtsHeader(const AVCodecContext& context, size_t payload) {
  // The fields below come from the first two bytes of the configuration.
  Require(context.extradata_size >= 2, "the AAC coder gives no configuration");
  const uint8_t* config = context.extradata;
  // Five bits of object type, four of rate index and four of channels, across the byte border:
  // 0x11 0x90 gives type 2, index 3 and 2 channels.
  const uint32_t objectType = config[0] >> 3;
  const uint32_t rateIndex = (config[0] & 7) << 1 | config[1] >> 7;
  const uint32_t channels = config[1] >> 3 & 0xF;
  const size_t length = payload + 7;
  // The header has two bits for the object type less one, and 13 bits for the length, which counts
  // the header's own 7 bytes.
  Require(objectType >= 1 && objectType <= 4 && length < 1 << 13, "an AAC frame does not fit an ADTS header");
  return {0xFF,
          0xF1,
          static_cast<uint8_t>((objectType - 1) << 6 | rateIndex << 2 | channels >> 2),
          static_cast<uint8_t>((channels & 3) << 6 | length >> 11),
          static_cast<uint8_t>(length >> 3),
          static_cast<uint8_t>((length & 7) << 5 | 0x1F),
          0xFC};
}

class LibavDisplayAudio final : public DisplayAudio {
 public:
  LibavDisplayAudio(AudioType type, uint32_t aacChannels, uint64_t first) : m_type(type), m_next(first) {
    switch (type) {
      case AudioType::LinearPcm:
        m_pCodec = MakeCoder(AV_CODEC_ID_PCM_BLURAY);
        m_pCodec->sample_fmt = AV_SAMPLE_FMT_S16;
        m_pCodec->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        break;
      case AudioType::Aac:
        m_pCodec = MakeCoder(AV_CODEC_ID_AAC);
        m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_pCodec->ch_layout = AacLayout(aacChannels);
        // Needs the layout set just above: stereo gets 128000 bits a second, six channels 384000.
        m_pCodec->bit_rate = 64'000 * m_pCodec->ch_layout.nb_channels;
        break;
      case AudioType::Ac3:
        m_pCodec = MakeCoder(AV_CODEC_ID_AC3);
        m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_pCodec->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        m_pCodec->bit_rate = 192'000;
        break;
    }
    m_pCodec->sample_rate = kSampleRate;
    // One tick is one sample, so frame times can be plain sample positions.
    m_pCodec->time_base = {1, static_cast<int>(kSampleRate)};
    Checked(avcodec_open2(m_pCodec.get(), m_pCodec->codec, nullptr), "open the display's audio coder");
    // CodeUntil steps by this size, and a step of 0 would never end its loop.
    Require(m_pCodec->frame_size > 0, "the audio coder has no frame size");
  }

  std::vector<CodedAudioFrame> CodeUntil(uint64_t until) override {
    std::vector<CodedAudioFrame> frames;
    const auto samples = static_cast<uint32_t>(m_pCodec->frame_size);
    // A frame is coded only when all of it lies before the limit; the rest waits for a later call.
    // With frames of 1024 samples from 0 and a limit of 2500, two are coded and m_next stops at
    // 2048.
    for (; m_next + samples <= until; m_next += samples) {
      const av::Frame pFrame = MakeToneFrame(samples);
      Checked(avcodec_send_frame(m_pCodec.get(), pFrame.get()), "code the display's audio");
      const av::Packet pPacket = av::MakePacket();
      int result = 0;
      // One frame sent may yield no packet or several, so the coder is drained each time. EAGAIN
      // just means that it wants more input; other negative results are faults.
      while ((result = avcodec_receive_packet(m_pCodec.get(), pPacket.get())) == 0) {
        CodedAudioFrame& frame = frames.emplace_back();
        frame.pts = pPacket->pts;
        if (m_type == AudioType::Aac) {
          const std::array<uint8_t, 7> header = AdtsHeader(*m_pCodec, pPacket->size);
          frame.bytes.assign(header.begin(), header.end());
        }
        Append(frame.bytes, av::BytesOf(*pPacket));
        av_packet_unref(pPacket.get());
      }
      if (result != AVERROR(EAGAIN)) Checked(result, "take the display's coded audio");
    }
    return frames;
  }

 private:
  av::Frame MakeToneFrame(uint32_t samples) const {
    av::Frame pFrame = av::MakeFrame();
    pFrame->format = m_pCodec->sample_fmt;
    pFrame->nb_samples = static_cast<int>(samples);
    pFrame->sample_rate = m_pCodec->sample_rate;
    pFrame->pts = static_cast<int64_t>(m_next);
    // Format, sample count and layout must be set before the buffer is made, as its size follows
    // from them.
    Checked(av_channel_layout_copy(&pFrame->ch_layout, &m_pCodec->ch_layout), "lay out an audio frame");
    Checked(av_frame_get_buffer(pFrame.get(), 0), "make an audio frame");
    const int channels = m_pCodec->ch_layout.nb_channels;
    for (uint32_t i = 0; i < samples; ++i) {
      const double value = Tone(m_next + i);
      if (m_pCodec->sample_fmt == AV_SAMPLE_FMT_S16) {
        auto* pSamples = reinterpret_cast<int16_t*>(pFrame->data[0]);
        // Channels are interleaved here, so sample i starts at i * channels. The peak is 0.25 *
        // 32767, rounded to 8192.
        std::fill_n(pSamples + uint64_t{i} * channels, channels, static_cast<int16_t>(std::lround(value * 32767.0)));
      } else {
        // In the float format each channel has a plane of its own.
        for (int c = 0; c < channels; ++c)
          reinterpret_cast<float*>(pFrame->extended_data[c])[i] = static_cast<float>(value);
      }
    }
    return pFrame;
  }

  const AudioType m_type;
  av::Codec m_pCodec;
  // Moves by whole frames only, so frames join without a gap and the tone keeps its phase between
  // calls.
  uint64_t m_next = 0;  // the first sample not yet coded
};

}  // namespace

std::unique_ptr<DisplayAudio> MakeDisplayAudio(uint32_t audioWord, uint64_t first) {
  const uint32_t type = audioWord & 0x1F;
  // This range check makes the cast to AudioType below valid. A word of 0x6002 gives type 2 with
  // channel configuration 6.
  if (type < 1 || type > 3) return nullptr;
  return std::make_unique<LibavDisplayAudio>(static_cast<AudioType>(type), audioWord >> 12 & 0xF, first);
}

}  // namespace zyl::sim
