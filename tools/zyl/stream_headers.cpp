/*
 * Works out what goes into an encoder's stream headers from the input's size, rate, shape and
 * colours, and finds the lowest level whose limits hold them. Frame rates pass through StreamRate
 * first, so the level searches and the timing always see reduced terms that are not zero. The
 * group functions return nothing where a header can leave the group out. For an encoder that
 * cannot write such a group, the Note functions print how playback will differ.
 */
#include "tools/zyl/stream_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>

#include "sim/media/y4m.h"

namespace zyl::tool {
namespace {

// H.264 Table A-1, for the profiles that the encoders code (cpbBrVclFactor 1000).
struct H264Level {
  // Ten times the level's number: 41 is level 4.1.
  uint32_t levelIdc;
  uint64_t maxMbsPerSecond;  // MaxMBPS
  uint32_t maxFrameMbs;      // MaxFS
  uint32_t maxDpbMbs;        // MaxDpbMbs
  uint64_t maxKbitRate;      // MaxBR
};
// The rows must stay in rising order, because the search returns the first one that fits.
constexpr H264Level kH264Levels[] = {
    {10, 1485, 99, 396, 64},
    {11, 3000, 396, 900, 192},
    {12, 6000, 396, 2376, 384},
    {13, 11880, 396, 2376, 768},
    {20, 11880, 396, 2376, 2000},
    {21, 19800, 792, 4752, 4000},
    {22, 20250, 1620, 8100, 4000},
    {30, 40500, 1620, 8100, 10000},
    {31, 108000, 3600, 18000, 14000},
    {32, 216000, 5120, 20480, 20000},
    {40, 245760, 8192, 32768, 20000},
    {41, 245760, 8192, 32768, 50000},
    {42, 522240, 8704, 34816, 50000},
    {50, 589824, 22080, 110400, 135000},
    {51, 983040, 36864, 184320, 240000},
    {52, 2073600, 36864, 184320, 240000},
};
constexpr uint32_t kH264VclFactor = 1000, kH264MaxDpbFrames = 16;

// H.265 Tables A.8 and A.9 (A.6 and A.7 in earlier editions), Main tier (CpbVclFactor 1000).
struct HevcLevel {
  // Thirty times the level's number: 123 is level 4.1.
  uint32_t levelIdc;
  uint64_t maxLumaPictureSize;  // MaxLumaPs
  uint64_t maxLumaSampleRate;   // MaxLumaSr
  uint64_t maxKbitRate;         // MaxBR
};
// Searched from the top like the H.264 table, so the order of the rows matters here too.
constexpr HevcLevel kHevcLevels[] = {
    {30, 36864, 552960, 128},
    {60, 122880, 3686400, 1500},
    {63, 245760, 7372800, 3000},
    {90, 552960, 16588800, 6000},
    {93, 983040, 33177600, 10000},
    {120, 2228224, 66846720, 12000},
    {123, 2228224, 133693440, 20000},
    {150, 8912896, 267386880, 25000},
    {153, 8912896, 534773760, 40000},
    {156, 8912896, 1069547520, 60000},
    {180, 35651584, 1069547520, 60000},
    {183, 35651584, 2139095040, 120000},
    {186, 35651584, 4278190080, 240000},
};
constexpr uint64_t kHevcVclFactor = 1000;

// Whether `units` a picture at `rate` stay within `perSecond`.
bool WithinRate(uint64_t units, sim::Rational rate, uint64_t perSecond) {
  // Multiplying across avoids rounding a rate such as 30000/1001. Both callers test the picture
  // size first, which bounds `units` by the table and keeps the products within 64 bits.
  return units * rate.numerator <= perSecond * rate.denominator;
}

// A side of at most sqrt(8 x the picture limit), as both standards bound it.
bool SideFits(uint64_t side, uint64_t pictureLimit) { return side * side <= 8 * pictureLimit; }

}  // namespace

PictureSize SizeToCode(const InputFrame& frame) {
  const sim::Rect whole = WholeChromaSamples(frame.visible, frame.frameFormat);
  const PictureSize size{.width = static_cast<uint32_t>(whole.Width()),
                         .height = static_cast<uint32_t>(whole.Height())};
  // The note is printed on each call whose size changes, as when 1919 x 1079 becomes 1920 x 1080.
  if (whole.Width() != frame.visible.Width() || whole.Height() != frame.visible.Height()) {
    std::fprintf(stderr, "zyl: %d x %d pictures play as %u x %u: a 4:2:0 stream crops in whole chroma samples%s\n",
                 frame.visible.Width(), frame.visible.Height(), size.width, size.height,
                 frame.frameFormat == sim::FrameFormat::Progressive ? "" : " of each field");
  }
  return size;
}

sim::Rational StreamRate(sim::Rational rate) {
  // A rate with a zero term counts as unknown and becomes 30 frames a second, which also spares
  // later code a division by zero.
  if (rate.numerator == 0 || rate.denominator == 0) return {30, 1};
  const uint32_t divisor = std::gcd(rate.numerator, rate.denominator);
  return {rate.numerator / divisor, rate.denominator / divisor};
}

sim::Rational WithinTerms(sim::Rational rate, uint32_t most) {
  const auto [numerator, denominator] = StreamRate(rate);
  if (numerator <= most && denominator <= most) return {numerator, denominator};
  const auto text = [](uint64_t a, uint64_t b) { return std::to_string(a) + (b == 1 ? "" : "/" + std::to_string(b)); };
  // Outside this range no fraction with terms up to `most` comes near the rate. Within it the
  // first convergents always fit, so p1 and q1 are both above zero by the time the loop below has
  // to stop early.
  if (numerator > uint64_t{most} * denominator || denominator > uint64_t{most} * numerator) {
    throw std::invalid_argument("the encoder's rate control takes 1/" + std::to_string(most) + " to " +
                                std::to_string(most) + " frames a second, not " + text(numerator, denominator) +
                                "; give the input another rate (ffmpeg -r)");
  }
  // The convergents of the continued fraction, up to the last whose terms fit; then the largest semiconvergent that
  // fits, where it lies nearer.
  uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0, n = numerator, d = denominator;
  while (d != 0) {
    const uint64_t a = n / d, p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (p2 > most || q2 > most) {
      // k is the largest multiplier that keeps both terms within `most`. For 30000/1001 and a
      // limit of 900 the convergents are 29/1 and 30/1, and the next, 989/33, is too large. k =
      // min(871 / 30, 899 / 1) = 29 gives 899/30, which is nearer than 30/1 and replaces it.
      const uint64_t k = std::min((most - p0) / p1, q1 == 0 ? UINT64_MAX : (most - q0) / q1);
      const uint64_t p = k * p1 + p0, q = k * q1 + q0;
      const double exact = static_cast<double>(numerator) / denominator;
      if (q != 0 && std::abs(static_cast<double>(p) / static_cast<double>(q) - exact) <
                        std::abs(static_cast<double>(p1) / static_cast<double>(q1) - exact))
        std::tie(p1, q1) = std::pair{p, q};
      break;
    }
    // The right-hand sides are gathered before anything is assigned, so both steps work from the
    // old values. The second is Euclid's: n - a * d is the remainder.
    std::tie(p0, q0, p1, q1) = std::tuple{p1, q1, p2, q2};
    std::tie(n, d) = std::pair{d, n - a * d};
  }
  return {static_cast<uint32_t>(p1), static_cast<uint32_t>(q1)};
}

// The peak is twice the target, held to 31 bits: 1500000000 gives 2147483647, not 3000000000.
// Without a target it is 0, which no level refuses.
uint64_t PeakBitRate(std::optional<uint32_t> bitRate) {
  constexpr uint64_t kMaxRate = 2147483647;
  return bitRate ? std::min<uint64_t>(2ull * *bitRate, kMaxRate) : 0;
}

// Rounds the width up to 64 and the height to 16: 1920 x 1080 is coded as 1920 x 1088.
PictureSize HevcCodedSize(PictureSize picture) {
  return {.width = (picture.width + 63) / 64 * 64, .height = (picture.height + 15) / 16 * 16};
}

// Returns 0 when no level is enough, which a caller must tell from a level. At 1920 x 1080,
// progressive, 30 frames a second and 4 reference frames, level 4 fits while the peak stays within
// 20 Mbit/s; a fifth reference frame needs level 5.
uint32_t LeastH264Level(const H264Demands& demands) {
  const sim::Rational rate = StreamRate(demands.rate);
  const uint64_t widthMbs = (demands.picture.width + 15) / 16;
  // A field is coded in whole macroblocks of its own height.
  const uint64_t heightMbs =
      demands.fields ? 2 * ((demands.picture.height / 2 + 15) / 16) : (demands.picture.height + 15) / 16;
  // Fields can cost a row: 1280 x 720 takes 80 x 45 = 3600 macroblocks when progressive but 80 x
  // 46 = 3680 by fields, just over the picture limit of level 3.1.
  const uint64_t frameMbs = widthMbs * heightMbs;
  for (const H264Level& level : kH264Levels) {
    // The decoder's picture buffer is given in macroblocks, so larger pictures leave room for
    // fewer frames. The cap of 16 below applies however small the picture is, so a demand for more
    // fits no level.
    const uint64_t dpbFrames = frameMbs ? level.maxDpbMbs / frameMbs : 0;
    if (frameMbs <= level.maxFrameMbs && SideFits(widthMbs, level.maxFrameMbs) &&
        SideFits(heightMbs, level.maxFrameMbs) && WithinRate(frameMbs, rate, level.maxMbsPerSecond) &&
        std::min<uint64_t>(dpbFrames, kH264MaxDpbFrames) >= demands.referenceFrames &&
        demands.peakBitRate <= level.maxKbitRate * kH264VclFactor)
      return level.levelIdc;
  }
  return 0;
}

// Takes the picture size as given, without rounding it to the coded size, and returns 0 when no
// level is enough. 3840 x 2160 at 60 frames a second needs 497664000 samples a second, which is
// level 5.1 if the peak is within 40 Mbit/s.
uint32_t LeastHevcLevel(const HevcDemands& demands) {
  const sim::Rational rate = StreamRate(demands.rate);
  const uint64_t samples = uint64_t{demands.picture.width} * demands.picture.height;
  for (const HevcLevel& level : kHevcLevels) {
    if (samples <= level.maxLumaPictureSize && SideFits(demands.picture.width, level.maxLumaPictureSize) &&
        SideFits(demands.picture.height, level.maxLumaPictureSize) &&
        WithinRate(samples, rate, level.maxLumaSampleRate) && demands.peakBitRate <= level.maxKbitRate * kHevcVclFactor)
      return level.levelIdc;
  }
  return 0;
}

std::optional<h264_encode::VuiAspectRatio> AspectGroup(sim::Rational sampleAspect) {
  uint32_t width = sampleAspect.numerator, height = sampleAspect.denominator;
  if (width == 0 || height == 0) return std::nullopt;
  const uint32_t common = std::gcd(width, height);
  width /= common;
  height /= common;
  // A ratio of larger terms is brought within 16 bits by halving both, which moves it by less than one part in 2^15.
  while (width > UINT16_MAX || height > UINT16_MAX) {
    // The floor of 1 keeps the smaller term from reaching 0, which would make the ratio
    // unspecified.
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  constexpr uint32_t kExtendedSar = 255;
  // The ratio is always written out in full, even where the standard's table has an index for it;
  // 1:1 is written too.
  return h264_encode::VuiAspectRatio{.aspectRatioIdc = kExtendedSar, .sarWidth = width, .sarHeight = height};
}

namespace {

// Of the transfer characteristics of H.264 and HEVC.
constexpr uint32_t kBt709Transfer = 1, kPqTransfer = 16;

// The transfer characteristics of a BT.2020 input; nothing for another.
std::optional<uint32_t> Bt2020Transfer(sim::ColorSpace colorSpace) {
  using enum sim::ColorSpace;
  constexpr uint32_t kBt709 = kBt709Transfer, kPq = kPqTransfer, kHlg = 18;
  // Any value, even plain BT.709's, tells the callers that the primaries are BT.2020; nothing
  // means that they are not.
  switch (colorSpace) {
    case YcbcrStudioG22LeftP2020:
    case YcbcrFullG22LeftP2020:
    case YcbcrStudioG22TopLeftP2020: return kBt709;
    case YcbcrStudioG2084LeftP2020:
    case YcbcrStudioG2084TopLeftP2020: return kPq;
    case YcbcrStudioHlgTopLeftP2020:
    case YcbcrFullHlgTopLeftP2020: return kHlg;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<h264_encode::VuiVideoSignal> SignalGroup(sim::ColorSpace colorSpace) {
  const bool full = sim::IsFullRange(colorSpace);
  const std::optional<uint32_t> transfer = Bt2020Transfer(colorSpace);
  // Studio range without BT.2020 is what a player assumes anyway. Full-range BT.709 gets the range
  // flag alone, and studio-range PQ gets primaries 9, transfer 16 and matrix 9 with the flag at 0.
  if (!full && !transfer) return std::nullopt;
  constexpr uint32_t kUnspecifiedFormat = 5, kBt2020 = 9;
  h264_encode::VuiVideoSignal signal{.videoFormat = kUnspecifiedFormat, .fullRange = full ? 1u : 0u};
  if (transfer) {
    signal.colourDescriptionPresent = 1;
    signal.colourPrimaries = signal.matrixCoefficients = kBt2020;
    signal.transferCharacteristics = *transfer;
  }
  return signal;
}

std::optional<h264_encode::VuiChromaLocation> ChromaGroup(sim::ChromaSiting siting) {
  constexpr uint32_t kCentre = 1, kTopLeft = 2;
  switch (siting) {
    // Left is what a decoder infers when the stream names no location.
    case sim::ChromaSiting::Left: return std::nullopt;
    case sim::ChromaSiting::Centre: return h264_encode::VuiChromaLocation{.topField = kCentre, .bottomField = kCentre};
    case sim::ChromaSiting::TopLeft:
      return h264_encode::VuiChromaLocation{.topField = kTopLeft, .bottomField = kTopLeft};
  }
  return std::nullopt;
}

void NoteChromaIsLost(sim::ChromaSiting siting, const char* encoder) {
  if (siting == sim::ChromaSiting::Left) return;
  // The shift follows from the player's assumption of left siting: centred chroma lies half a luma
  // sample to the right of it, and top-left chroma half a row above.
  const bool centre = siting == sim::ChromaSiting::Centre;
  std::fprintf(stderr, "zyl: the %s writes no chroma location, so a player shows the input's chroma (%s) %s\n", encoder,
               centre ? "C420jpeg" : "C420paldv", centre ? "half a luma sample to the left" : "half a luma row lower");
}

void NoteSignalIsLost(sim::ColorSpace colorSpace, const char* encoder) {
  if (sim::IsFullRange(colorSpace)) {
    std::fprintf(stderr,
                 "zyl: the %s writes no video range, so the full-range input plays as studio range, its contrast "
                 "raised; zyl process IN -o OUT.y4m --output-colour bt709 gives studio range\n",
                 encoder);
  }
  // This is separate from the range note above, so a full-range BT.2020 input gets both.
  const std::optional<uint32_t> transfer = Bt2020Transfer(colorSpace);
  if (transfer && *transfer != kBt709Transfer) {
    std::fprintf(stderr,
                 "zyl: the %s writes no colour description, so the %s input plays as BT.709 SDR: its curve is lost "
                 "and it shows washed out; zyl process IN -o OUT.y4m maps it to SDR first\n",
                 encoder, *transfer == kPqTransfer ? "PQ" : "HLG");
  } else if (transfer) {
    std::fprintf(stderr,
                 "zyl: the %s writes no colour description, so the BT.2020 input plays with BT.709 colours; zyl "
                 "process IN -o OUT.y4m --output-colour bt709 converts it\n",
                 encoder);
  }
}

void NoteAspectIsLost(sim::Rational sampleAspect, const char* encoder) {
  const std::optional<h264_encode::VuiAspectRatio> aspect = AspectGroup(sampleAspect);
  // AspectGroup has reduced the ratio, so 4:4 arrives here as 1:1 and needs no note.
  if (!aspect || aspect->sarWidth == aspect->sarHeight) return;
  std::fprintf(stderr,
               "zyl: the %s writes no sample aspect ratio, so the stream plays with square samples, not %u:%u\n",
               encoder, aspect->sarWidth, aspect->sarHeight);
}

h264_encode::VuiTiming H264Timing(sim::Rational rate) {
  // H.264 counts a frame as two ticks, fields or not. A numerator too large to double is halved with its
  // denominator, which moves the rate by less than the denominator's last unit.
  sim::Rational r = StreamRate(rate);
  while (r.numerator > UINT32_MAX / 2) r = {r.numerator / 2, std::max(r.denominator / 2, 1u)};
  // 30000/1001 gives 1001 units in a tick and a time scale of 60000.
  return {.numUnitsInTick = r.denominator, .timeScale = 2 * r.numerator, .fixedFrameRate = 1};
}

// HEVC counts one tick for a picture, so the time scale is not doubled as for H.264: 30000/1001
// stays 30000 over 1001.
hevc_encode::VuiTiming HevcTiming(sim::Rational rate) {
  const sim::Rational r = StreamRate(rate);
  return {.numUnitsInTick = r.denominator,
          .timeScale = r.numerator,
          .pocProportionalToTiming = 0,
          .numTicksPocDiffOneMinus1 = 0};
}

}  // namespace zyl::tool
