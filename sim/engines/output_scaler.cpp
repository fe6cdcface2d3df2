/*
 * Makes a smaller 10-bit picture from a decoded one and writes it to the job's scaled target.
 * WriteScaledPicture builds one Axis for each direction from the message and the filter table, and
 * ScalePlane runs both over a plane, first down the columns and then across the line that results.
 * Positions are fixed-point numbers with 24 bits of fraction, counted in source samples. The
 * scaled planes point into vectors that must live until the picture is written.
 */
#include "sim/engines/output_scaler.h"

#include <cmath>

namespace zyl::sim {
namespace {

using engine::ScalingTable;

constexpr int kTaps = 8;
constexpr int kPhases = 16;
constexpr int kPositionBits = 24;
constexpr uint16_t kUnitTap = 1024;
constexpr uint32_t kScalerDepth = 10;

// An engine that is told no ratio halves the picture.
constexpr engine::ScalerAxis kHalving = {.initialPhase = 1u << (kPositionBits - 1), .step = 2u << kPositionBits};

// An engine that is given no table interpolates between the two nearest samples.
ScalingTable LinearTable() {
  ScalingTable table{};
  for (size_t row = 0; row < std::size(table.rows); ++row) {
    // Two rows belong to a phase, and Axis reads the first of them. Row 16 is phase 8, where 8 *
    // 1024 / 16 = 512 weighs both samples alike.
    const auto next = static_cast<uint16_t>(row / 2 * kUnitTap / kPhases);
    for (uint16_t* pTaps : {table.rows[row].vertical, table.rows[row].horizontal}) {
      pTaps[kTaps / 2 - 1] = next;
      pTaps[kTaps / 2] = kUnitTap - next;
    }
  }
  return table;
}

class Axis {
 public:
  // A step of zero means that no ratio was given, and the initial phase is then replaced along
  // with it.
  Axis(engine::ScalerAxis axis, const ScalingTable& table, uint16_t (ScalingTable::Row::*pTaps)[kTaps])
      : m_axis(axis.step ? axis : kHalving) {
    Require(m_axis.step >= 1u << kPositionBits, "the scaler is asked to enlarge");
    // The table holds the first half of the phases, last tap first. The others are their mirror images.
    for (int phase = 0; phase < kPhases; ++phase) {
      const bool mirrored = phase > kPhases / 2;
      // Phase 9 takes row 14, which is phase 7, and reads its taps in stored order instead of
      // reversed.
      const auto& stored = table.rows[2 * (mirrored ? kPhases - phase : phase)].*pTaps;
      for (int tap = 0; tap < kTaps; ++tap) {
        // A tap is a signed 12-bit number, and the two shifts extend its sign: 0xFFF becomes -1.
        m_taps[phase][tap] = static_cast<int16_t>(stored[mirrored ? tap : kTaps - 1 - tap] << 4) >> 4;
      }
    }
  }

  uint32_t Scaled(uint32_t size) const {
    return std::max(1l, std::lround(std::ldexp(size, kPositionBits) / m_axis.step));
  }

  // Output sample `index` of a line of `size` samples.
  double Filter(uint32_t index, uint32_t size, auto sampleAt) const {
    // With kHalving, output sample 3 lies at 6.5. So `first` is 6 - 3 = 3 and the phase is 8, and
    // the middle taps 3 and 4 fall on samples 6 and 7.
    const uint64_t position = m_axis.initialPhase + uint64_t{index} * m_axis.step;
    const auto first = static_cast<int64_t>(position >> kPositionBits) - (kTaps / 2 - 1);
    const auto& taps = m_taps[(position * kPhases >> kPositionBits) % kPhases];
    double sum = 0;
    int gain = 0;
    for (int tap = 0; tap < kTaps; ++tap) {
      // Taps that reach over an edge repeat the outermost sample.
      sum += taps[tap] * sampleAt(static_cast<uint32_t>(std::clamp<int64_t>(first + tap, 0, size - 1)));
      gain += taps[tap];
    }
    Require(gain > 0, "a phase of the scaler's table has no gain");
    // Dividing by the sum of the taps keeps the level of a flat area, whatever the scale of the
    // table.
    return sum / gain;
  }

 private:
  engine::ScalerAxis m_axis;
  int m_taps[kPhases][kTaps]{};
};

// Fills `scaled`, which has its size already, and gives the memory that it points to.
std::vector<uint16_t> ScalePlane(const PlanarPicture& picture, size_t plane, const Axis& across, const Axis& down,
                                 PlanarPicture::Plane& scaled) {
  // A plane without samples counts as one by one, since size - 1 in Filter would wrap for zero.
  const uint32_t width = std::max(picture.planes[plane].width, 1u);
  const uint32_t height = std::max(picture.planes[plane].height, 1u);
  std::vector<uint16_t> samples;
  std::vector<double> line(width);
  for (uint32_t y = 0; y < scaled.height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      line[x] = down.Filter(y, height, [&](uint32_t row) -> double { return picture.Sample(plane, x, row); });
    }
    for (uint32_t x = 0; x < scaled.width; ++x) {
      const double value = across.Filter(x, width, [&](uint32_t column) { return line[column]; });
      // An 8-bit 255 becomes 1020. Negative taps can overshoot the range, hence the clamp below.
      const auto deep = std::lround(std::ldexp(value, static_cast<int>(kScalerDepth - picture.bitDepth)));
      samples.push_back(static_cast<uint16_t>(std::clamp(deep, 0l, (1l << kScalerDepth) - 1)));
    }
  }
  // Returning the vector moves its memory, so this pointer holds as long as the caller keeps the
  // result.
  scaled.pData = reinterpret_cast<const uint8_t*>(samples.data());
  scaled.pitch = scaled.width * sizeof(uint16_t);
  return samples;
}

}  // namespace

void WriteScaledPicture(const DecodeJob& job, const DecodedPicture& picture) {
  using engine::BufferKind;
  const engine::ScaledOutput& path = job.Message().scaled;
  const ScalingTable table =
      job.Has(BufferKind::Downsampling) ? job.Read<ScalingTable>(BufferKind::Downsampling) : LinearTable();
  const Axis across(path.horizontal, table, &ScalingTable::Row::horizontal);
  const Axis down(path.vertical, table, &ScalingTable::Row::vertical);

  DecodedPicture scaled;
  scaled.bitDepth = kScalerDepth;
  scaled.planes[0] = {.width = across.Scaled(picture.Width()), .height = down.Scaled(picture.Height())};
  scaled.planes[1] = scaled.planes[2] = {.width = (scaled.Width() + 1) / 2, .height = (scaled.Height() + 1) / 2};
  std::array<std::vector<uint16_t>, 3> memory;
  for (size_t plane = 0; plane < memory.size(); ++plane) {
    memory[plane] = ScalePlane(picture, plane, across, down, scaled.planes[plane]);
  }

  const engine::TargetDescription target{.lumaPitch = path.target.lumaPitch,
                                         .chromaPitch = path.target.chromaPitch,
                                         .tilingMode = path.target.tilingMode,
                                         .lumaOffset = path.target.lumaOffset,
                                         .chromaOffset = path.target.chromaOffset};
  engine::OutputSelection output = path.output;
  output.reduceLuma = output.reduceChroma = !output.wideSamples;
  WriteSemiPlanar(job.GetSubmission(), job.AddressOf(BufferKind::ScaledTarget), target, output, scaled);
}

}  // namespace zyl::sim
