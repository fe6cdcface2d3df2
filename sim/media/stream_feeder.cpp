/*
 * Drives the host's decoder from a stream and queues the finished surfaces in display order.
 * NextFrame advances the reader, whose callbacks empty a slot when its picture index is taken
 * again, decode into the slot's surface, and queue that surface when its turn to be shown comes.
 * Slots, queue and callers share ownership of surfaces, and the pool reuses one when nobody else
 * holds it. Damage is noted on the slot during decoding but ends the output only when that picture
 * is due for display.
 */
#include "sim/media/stream_feeder.h"

#include <cmath>
#include <deque>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include "sim/media/stream_reader.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

// Works for any alignment above zero, not just powers of two: 1080 with 16 gives 1095 / 16 * 16 =
// 1088.
uint32_t RoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Zero or negative parts become {0, 0}, so a caller can test the denominator alone to see whether
// the ratio is known.
Rational ToRational(AVRational ratio) {
  if (ratio.num <= 0 || ratio.den <= 0) return {0, 0};
  return {static_cast<uint32_t>(ratio.num), static_cast<uint32_t>(ratio.den)};
}

// A stream that names no matrix is taken to follow the custom for its size.
ColorSpace ColorSpaceOf(const AVFrame& frame) {
  using enum ColorSpace;
  // With no matrix named, a frame 576 rows high is taken as BT.601, and one of 720 rows leaves the
  // switch and gets BT.709.
  constexpr int kTallestStandardDefinition = 576;
  const bool full = frame.color_range == AVCOL_RANGE_JPEG;
  switch (frame.colorspace) {
    case AVCOL_SPC_BT2020_NCL:
      // PQ gives the studio value even when the frame is flagged as full range; the other
      // transfers heed the flag.
      if (frame.color_trc == AVCOL_TRC_SMPTE2084) return YcbcrStudioG2084LeftP2020;
      if (frame.color_trc == AVCOL_TRC_ARIB_STD_B67)
        return full ? YcbcrFullHlgTopLeftP2020 : YcbcrStudioHlgTopLeftP2020;
      return full ? YcbcrFullG22LeftP2020 : YcbcrStudioG22LeftP2020;
    case AVCOL_SPC_BT709: break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return full ? YcbcrFullG22LeftP601 : YcbcrStudioG22LeftP601;
    default:
      if (frame.height <= kTallestStandardDefinition) return full ? YcbcrFullG22LeftP601 : YcbcrStudioG22LeftP601;
  }
  return full ? YcbcrFullG22LeftP709 : YcbcrStudioG22LeftP709;
}

// As an application hands them on: chromaticities in 1/50,000, the minimum luminance in 1/10,000 cd/m².
std::optional<Hdr10Metadata> MasteringOf(const AVFrame& frame) {
  const AVFrameSideData* pSide = av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
  if (!pSide) return std::nullopt;
  const auto& mastering = *reinterpret_cast<const AVMasteringDisplayMetadata*>(pSide->data);
  // Both parts are required: light levels alone give no metadata. Light levels themselves are
  // optional and stay zero when absent.
  if (!mastering.has_primaries || !mastering.has_luminance) return std::nullopt;
  // Rounds to the nearest unit: a white point x of 0.3127 becomes 15635, and a minimum luminance
  // of 0.005 becomes 50.
  const auto scaled = [](AVRational value, double unit) {
    return static_cast<uint32_t>(std::lround(av_q2d(value) * unit));
  };
  Hdr10Metadata hdr{};
  for (int i = 0; i < 3; ++i) {
    hdr.chromaticities[2 * i] = static_cast<uint16_t>(scaled(mastering.display_primaries[i][0], 50'000));
    hdr.chromaticities[2 * i + 1] = static_cast<uint16_t>(scaled(mastering.display_primaries[i][1], 50'000));
  }
  hdr.chromaticities[6] = static_cast<uint16_t>(scaled(mastering.white_point[0], 50'000));
  hdr.chromaticities[7] = static_cast<uint16_t>(scaled(mastering.white_point[1], 50'000));
  hdr.maxMasteringLuminance = scaled(mastering.max_luminance, 1);
  hdr.minMasteringLuminance = scaled(mastering.min_luminance, 10'000);
  if (const AVFrameSideData* pLight = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
    const auto& light = *reinterpret_cast<const AVContentLightMetadata*>(pLight->data);
    hdr.maxContentLightLevel = static_cast<uint16_t>(light.MaxCLL);
    hdr.maxFrameAverageLightLevel = static_cast<uint16_t>(light.MaxFALL);
  }
  return hdr;
}

// Fills in everything but the surface, which Show adds. Crops are distances from the edges, while
// the rectangle holds positions: 1088 rows with a bottom crop of 8 give a bottom of 1080.
DecodedFrame Describe(const AVFrame& frame) {
  const auto side = [](size_t crop) { return static_cast<int32_t>(crop); };
  const FrameFormat fieldOrder = frame.top_field_first ? FrameFormat::TopFieldFirst : FrameFormat::BottomFieldFirst;
  return {.visible = {side(frame.crop_left), side(frame.crop_top), frame.width - side(frame.crop_right),
                      frame.height - side(frame.crop_bottom)},
          .frameFormat = frame.interlaced_frame ? fieldOrder : FrameFormat::Progressive,
          .colorSpace = ColorSpaceOf(frame),
          .sampleAspect = ToRational(frame.sample_aspect_ratio),
          .hdr = MasteringOf(frame)};
}

// Profile and surface format must match exactly. A 1280x720 picture can stay on a 1920x1080
// decoder only if it says that it fits a larger one; otherwise any change of size calls for a new
// decoder.
bool CanGoOn(const DecoderDesc& decoder, const DxvaPicture& picture) {
  const DecoderDesc& wanted = picture.decoder;
  if (wanted.profile != decoder.profile || wanted.format != decoder.format) return false;
  if (picture.fitsLargerDecoder) return wanted.width <= decoder.width && wanted.height <= decoder.height;
  return wanted.width == decoder.width && wanted.height == decoder.height;
}

}  // namespace

class StreamFeeder::Player {
 public:
  Player(Host& host, const std::string& path)
      : m_host(host),
        m_reader(path, {[this](const DxvaPicture& picture) { Decode(picture); },
                        [this](uint8_t index) { m_slots[index] = {}; },
                        [this](uint8_t index, const AVFrame& frame) { Show(m_slots.at(index), frame); }}) {}

  Rational FrameRate() const {
    constexpr Rational kAssumedRate = {25, 1};
    const Rational rate = ToRational(m_reader.FrameRate());
    return rate.denominator != 0 ? rate : kAssumedRate;
  }

  // One step of the reader may queue no frame or several, hence the loop. Frames queued ahead of
  // damage are handed out first; the exception comes once the queue is empty, so the count in its
  // message equals the frames given. Later calls throw again.
  std::optional<DecodedFrame> NextFrame() {
    while (m_ready.empty() && !m_metDamage && m_reader.Advance()) continue;
    if (m_ready.empty()) {
      const std::string reason = m_metDamage ? "a picture could not be decoded" : m_reader.Damage();
      if (reason.empty()) return std::nullopt;
      const char* frames = m_shownCount == 1 ? " frame: " : " frames: ";
      throw DamagedStream("the stream is damaged after " + std::to_string(m_shownCount) + frames + reason);
    }
    DecodedFrame frame = std::move(m_ready.front());
    m_ready.pop_front();
    return frame;
  }

 private:
  // What one of the parser's picture indexes stands for.
  struct Slot {
    std::shared_ptr<HostSurface> pSurface;  // none for a stand-in for a missing picture
    bool damaged = false;
  };

  // The decoder is settled before the surface, because a new decoder empties the pool and sets the
  // size that TakeSurface uses. A slot that already has a surface keeps it, so further pictures
  // with the same index decode into the same one.
  void Decode(const DxvaPicture& picture) {
    Slot& slot = m_slots[picture.index];
    if (!picture.incomplete && !m_tainted) {
      if (!m_pDecoder || !CanGoOn(m_decoderDesc, picture)) CreateDecoder(picture.decoder);
      if (!slot.pSurface) slot.pSurface = TakeSurface();
      m_pDecoder->Decode(*slot.pSurface, picture.Buffers());
      if (WasDecodedWell(picture)) return;
    }
    // Damage spreads to the pictures that follow. But a recording may begin with pictures that lack their references,
    // and that are never shown.
    slot.damaged = true;
    // Before any frame is shown, a failure marks just this slot and the next picture is still
    // tried. Afterwards the flag stays set, and later pictures are marked damaged without being
    // decoded.
    m_tainted = m_shownCount != 0;
  }

  bool WasDecodedWell(const DxvaPicture& picture) {
    // Under Direct3D 9 the driver gives no reports for MPEG-4.
    const bool withheld = m_host.Kind() == HostKind::D3d9 && picture.decoder.profile == profile::kMpeg4AdvancedSimple;
    if (picture.statusSize == 0 || withheld) return true;
    ByteVector report(picture.statusSize);
    m_pDecoder->ReadStatus(report);
    // The outcome sits at the end of the report, whatever the report's length, so its offset is
    // counted from the back. Zero means success.
    return report[report.size() - sizeof(dxva::StatusOutcome) + offsetof(dxva::StatusOutcome, status)] == 0;
  }

  // The profile is checked before anything is released. Surfaces still held by slots, queued
  // frames or callers survive the clearing of the pool. The description is stored last, once
  // creation has succeeded.
  void CreateDecoder(const DecoderDesc& desc) {
    if (std::ranges::count(m_host.DecoderProfiles(), desc.profile) == 0) {
      throw MissingDecoder(m_reader.CodecName(), desc.profile);
    }
    m_pDecoder.reset();
    m_surfaces.clear();
    m_pDecoder = m_host.CreateDecoder(desc);
    m_decoderDesc = desc;
  }

  std::shared_ptr<HostSurface> TakeSurface() {
    constexpr uint32_t kAlignment = 16;
    // A use count of 1 means that only the pool holds the surface. Decoding into any other would
    // overwrite a reference or a frame that a caller still has.
    const auto unused =
        std::ranges::find_if(m_surfaces, [](const auto& pSurface) { return pSurface.use_count() == 1; });
    if (unused != m_surfaces.end()) return *unused;
    return m_surfaces.emplace_back(m_host.CreateSurface({.format = m_decoderDesc.format,
                                                         .width = RoundUp(m_decoderDesc.width, kAlignment),
                                                         .height = RoundUp(m_decoderDesc.height, kAlignment),
                                                         .decodeTarget = true}));
  }

  // Once a damaged picture is due, nothing more is queued, so the frames given form an unbroken
  // run up to it. A slot without a surface is passed over and not counted.
  void Show(const Slot& slot, const AVFrame& frame) {
    m_metDamage |= slot.damaged;
    if (m_metDamage || !slot.pSurface) return;
    m_ready.emplace_back(Describe(frame)).pSurface = slot.pSurface;
    ++m_shownCount;
  }

  Host& m_host;
  std::vector<std::shared_ptr<HostSurface>> m_surfaces;  // of the present decoder's size
  std::array<Slot, dxva::kPictureIndexMask> m_slots;
  std::deque<DecodedFrame> m_ready;
  DecoderDesc m_decoderDesc;
  std::unique_ptr<HostDecoder> m_pDecoder;
  // Counts frames when they are queued, not when NextFrame returns them.
  uint64_t m_shownCount = 0;
  bool m_tainted = false;
  bool m_metDamage = false;
  // Declared last, so that the members its callbacks use are built before it and destroyed after
  // it.
  StreamReader m_reader;
};

// Surfaces are rounded up to multiples of 16, so the crop also removes the padding.
Picture DecodedFrame::ReadBack() const { return pSurface->ReadBack().Crop(visible); }

StreamFeeder::StreamFeeder(Host& host, const std::string& path) : m_pPlayer(std::make_unique<Player>(host, path)) {}
StreamFeeder::~StreamFeeder() = default;

Rational StreamFeeder::FrameRate() const { return m_pPlayer->FrameRate(); }
std::optional<DecodedFrame> StreamFeeder::NextFrame() { return m_pPlayer->NextFrame(); }

}  // namespace zyl::sim
