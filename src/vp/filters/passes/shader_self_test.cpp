/*
 * Runs a GPU program on known planes, works out the same result on the CPU and compares the two
 * byte by byte. RunTest picks the test by shader id; most tests take the caller's destination and
 * source, while the pyramid test makes its own surfaces. A test copies its source planes before
 * the program runs, launches it through the same runner classes that are declared for the passes,
 * then reads the destination back and matches it, exactly or within a small tolerance. Any failed
 * lock, allocation or launch ends the test with a status other than Ok.
 */
#include "vp/filters/passes/shader_self_test.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "gpu/launch.h"
#include "runtime/utility.h"
#include "shaders/pyramid_reduce_constants.h"
#include "shaders/temporal_luma_constants.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/passes/compute_passes.h"
#include "vp/filters/passes/pixel_passes.h"
#include "vp/filters/scaling/tamsik_scaling_filter.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum PlaneFormat;

// The tests fill and read their own surfaces through CPU locks, so they ask for visible memory.
constexpr SurfaceControlData kReadable = {.pool = MemoryPool::PreferVisible};
// A tap's phase may round the other way on the GPU, whose positions come from interpolation.
constexpr int kFourTapTolerance = 2;

// The bytes of one plane, row after row, without the pitch's padding.
struct PlaneBytes {
  // Counted in bytes, not elements: a chroma row of 35 pairs has 70.
  uint32_t rowBytes = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> bytes;

  // Unchecked: x must stay below rowBytes and y below rows. Clamped is the way to read past an
  // edge.
  uint8_t& At(uint32_t x, uint32_t y) { return bytes[y * rowBytes + x]; }
  uint8_t At(uint32_t x, uint32_t y) const { return bytes[y * rowBytes + x]; }
  // Byte `channel` of element (x, y) of `channels` bytes, the element taken at the nearest edge.
  uint8_t Clamped(int x, int y, uint32_t channel, uint32_t channels) const {
    // Clamping whole elements keeps the channel right at the edge. With 70 bytes of two-byte
    // elements there are 35, so x = 35 becomes 34 and channel 1 reads byte 69. The plane must not
    // be empty, or the upper bound would fall below the lower.
    const int elements = static_cast<int>(rowBytes / channels);
    return At(std::clamp(x, 0, elements - 1) * channels + channel, std::clamp(y, 0, static_cast<int>(rows) - 1));
  }
  // Whether every byte lies within `tolerance` of the other's.
  bool Matches(const PlaneBytes& other, int tolerance = 0) const {
    // The shapes are compared first, so a destination of another size than expected is a mismatch.
    // The bytes are widened to int, which lets the difference go negative before abs.
    return rowBytes == other.rowBytes && rows == other.rows &&
           std::ranges::equal(bytes, other.bytes, [=](int a, int b) { return std::abs(a - b) <= tolerance; });
  }
};

// The result is already full size and zero-filled, so callers can write through At in any order.
PlaneBytes BytesLike(const PlaneBytes& shape) {
  return {shape.rowBytes, shape.rows, std::vector<uint8_t>(shape.bytes.size())};
}

// Copies a plane out under a lock that ends on return, so the result stays usable while the GPU
// writes the surface later. A failed lock or an absent plane gives nullopt.
std::optional<PlaneBytes> Read(Device& device, Surface& surface, uint32_t index = 0) {
  const SurfaceLock lock(device, surface);
  const Plane* pPlane = surface.GetPlane(index);
  if (!lock || !pPlane) return std::nullopt;
  // The width in R8 is the row length in bytes whatever the plane's own format is.
  PlaneBytes plane{pPlane->GetWidthInFormat(R8), pPlane->GetHeight()};
  for (uint32_t y = 0; y < plane.rows; ++y) {
    const uint8_t* row = pPlane->GetRow<uint8_t>(y);
    plane.bytes.insert(plane.bytes.end(), row, row + plane.rowBytes);
  }
  return plane;
}

// Fills the first plane, row by row because its pitch may exceed rowBytes. The surface must be at
// least as large as the content.
Status Write(Device& device, Surface& surface, const PlaneBytes& content) {
  const SurfaceLock lock(device, surface);
  if (!lock) return lock.GetStatus();
  for (uint32_t y = 0; y < content.rows; ++y)
    std::copy_n(content.bytes.begin() + y * content.rowBytes, content.rowBytes, surface.GetPlane()->GetRow<uint8_t>(y));
  return Status::Ok;
}

// The layout that the luma and chroma tests rely on: one byte per luma sample, then two per chroma
// pair. The null checks come first because a surface may have fewer planes.
bool HasVideoPlanes(const Surface& surface) {
  const Plane* pLuma = surface.GetPlane(0);
  const Plane* pChroma = surface.GetPlane(1);
  return pLuma && pChroma && pLuma->GetFormat() == R8 && pChroma->GetFormat() == Rg8;
}

// What the plane blur makes of a plane of `channels`-byte elements.
PlaneBytes Blurred(const PlaneBytes& src, uint32_t channels) {
  PlaneBytes out = BytesLike(src);
  for (uint32_t y = 0; y < src.rows; ++y)
    for (uint32_t x = 0; x < src.rowBytes / channels; ++x)
      for (uint32_t c = 0; c < channels; ++c) {
        uint32_t sum = 0;
        // The weights are 1 2 1, 2 4 2, 1 2 1 and add up to 16.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            sum += (2 - std::abs(dx)) * (2 - std::abs(dy)) *
                   src.Clamped(static_cast<int>(x) + dx, static_cast<int>(y) + dy, c, channels);
        // Adding 8 rounds to nearest: a lone 255 among zeros gives (4 * 255 + 8) / 16 = 64. The
        // sum is at most 4080, so the result fits a byte.
        out.At(x * channels + c, y) = static_cast<uint8_t>((sum + 8) / 16);
      }
  return out;
}

// The luma and chroma planes of the source through the test's programs into the destination; then each destination
// plane against what the CPU makes of its source plane.
Status TestShaders189To191(Device& device, uint32_t testId, Surface& dst, Surface& src) {
  if (!HasVideoPlanes(dst) || !HasVideoPlanes(src)) return Status::Fail;
  // Read before the launches, so that the expected values come from the source as it was handed
  // in.
  const std::optional<PlaneBytes> luma = Read(device, src, 0), chroma = Read(device, src, 1);
  if (!luma || !chroma) return Status::Fail;

  // Either detiling id runs both detiling programs, one for each plane. Those write four bytes per
  // texel and must reproduce the source exactly; the blur writes single elements.
  const bool blurs = testId == Number(ShaderId::SelfTestPlane);
  ZYL_TRY(RuskelShaderRunner::Run(device, *dst.GetPlane(0), *src.GetPlane(0),
                                  blurs ? ShaderId::SelfTestPlane : ShaderId::DetileLuma, R8, blurs ? R8 : Rgba8));
  ZYL_TRY(RuskelShaderRunner::Run(device, *dst.GetPlane(1), *src.GetPlane(1),
                                  blurs ? ShaderId::SelfTestPlane : ShaderId::DetileChroma, Rg8, blurs ? Rg8 : Rgba8));

  // A destination plane of another size than its source fails in Matches, since the sizes are not
  // compared earlier.
  const std::optional<PlaneBytes> lumaOut = Read(device, dst, 0), chromaOut = Read(device, dst, 1);
  const bool right = lumaOut && chromaOut && lumaOut->Matches(blurs ? Blurred(*luma, 1) : *luma) &&
                     chromaOut->Matches(blurs ? Blurred(*chroma, 2) : *chroma);
  return right ? Status::Ok : Status::Fail;
}

Status TestShader192(Device& device, Surface& dst, Surface& src) {
  if (!HasVideoPlanes(dst) || !HasVideoPlanes(src)) return Status::Fail;
  const std::optional<PlaneBytes> luma = Read(device, src);
  if (!luma) return Status::Fail;
  // This program handles the luma alone, so the chroma planes are required but not compared.
  ZYL_TRY(RuskelShaderRunner::RunShader192(device, *dst.GetPlane(0), *src.GetPlane(0)));
  const std::optional<PlaneBytes> lumaOut = Read(device, dst);
  return lumaOut && lumaOut->Matches(*luma) ? Status::Ok : Status::Fail;
}

// The two-frame luma pass with a fixed blend of the frames and, for test 193, an inverting contrast table. The
// caller's source is the new frame; the stored frame is a pattern of the test's own.
class TwoFrameTest {
 public:
  // One bin for each eight-bit level. The contrast table has as many entries, and both kinds of
  // entry take four bytes, so the three buffers share one size.
  static constexpr uint32_t kBins = 256;
  static constexpr float kNewFrameWeight = 0.25f;

  // Both ids run the same pass; SelfTestLut also switches on the contrast table and the check of
  // the histogram.
  TwoFrameTest(Device& device, uint32_t testId)
      : m_device(device), m_contrast(testId == Number(ShaderId::SelfTestLut)) {}

  Status Run(Surface& dst, Surface& src) {
    if (!HasVideoPlanes(dst) || !HasVideoPlanes(src) || dst.GetSize() != src.GetSize()) return Status::Fail;
    const std::optional<PlaneBytes> current = Read(m_device, src);
    if (!current) return Status::Fail;
    // MakeInputs has to come first: Launch binds the surfaces it makes, and the expected values
    // start from the bytes it stores.
    ZYL_TRY(MakeInputs(*current));
    ZYL_TRY(Launch(dst, src));

    const std::optional<PlaneBytes> shown = Read(m_device, dst), kept = Read(m_device, *m_kept);
    const std::optional<std::vector<uint32_t>> histogram = ReadHistogram();
    if (!shown || !kept || !histogram) return Status::Fail;
    // One level of tolerance allows for rounding in the blend. The histogram holds whole counts
    // and has to agree exactly, but it is compared only when the contrast table is in use.
    const bool right = shown->Matches(ExpectedShown(), 1) && kept->Matches(ExpectedKept(*current), 1) &&
                       (!m_contrast || *histogram == ExpectedHistogram(*current));
    return right ? Status::Ok : Status::Fail;
  }

 private:
  Status MakeInputs(const PlaneBytes& current) {
    const uint32_t width = current.rowBytes, height = current.rows;
    m_stored = MakeSurface(m_device, width, height, SurfaceFormatId::X8, kReadable);
    m_kept = MakeSurface(m_device, width, height, SurfaceFormatId::X8, kReadable);
    for (SurfacePtr* pBuffer : {&m_table, &m_lastHistogram, &m_histogram})
      *pBuffer = MakeSurface(m_device, kBins * sizeof(float), 1, SurfaceFormatId::X8, kReadable);
    if (!m_stored || !m_kept || !m_table || !m_lastHistogram || !m_histogram) return Status::OutOfMemory;

    // The CPU copy is kept because both expected pictures are computed from it.
    m_storedBytes = BytesLike(current);
    // Wraps at 256: (0, 0) holds 7, (1, 0) holds 36 and (0, 1) holds 60, so neighbours differ in
    // both directions.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) m_storedBytes.At(x, y) = static_cast<uint8_t>((x * 29 + y * 53 + 7) % 256);
    ZYL_TRY(Write(m_device, *m_stored, m_storedBytes));

    const SurfaceLock lock(m_device, *m_table);
    if (!lock) return lock.GetStatus();
    // An inverting table, 0 to 255 and 255 to 0, which ExpectedShown repeats. The lock ends on
    // return, before the pass is launched.
    for (uint32_t level = 0; level < kBins; ++level) lock.Data<float>()[level] = static_cast<float>(kBins - 1 - level);
    return Status::Ok;
  }

  Status Launch(Surface& dst, Surface& src) {
    const Plane& shown = *dst.GetPlane();
    // The pass works on words of four samples, so the region and the group count are in words
    // across but in rows down.
    const uint32_t words = shown.GetWidthInFormat(Rgba8);
    ConstantBuffer grid, arguments;
    TemporalLumaArguments values{.region = {0, 0, static_cast<int32_t>(words), static_cast<int32_t>(shown.GetHeight())},
                                 .blendOffset = kNewFrameWeight,
                                 .curveShare = 1,
                                 .switches = TemporalLumaArguments::kDenoise};
    if (m_contrast) values.switches |= TemporalLumaArguments::kContrast;
    // The grid's width is rounded up to whole groups of 32 words: a width of 70 gives 18 words, a
    // grid of 32 and one group. From here on the status is carried along instead of returned
    // early, so that both constant buffers are released on failure too.
    Status status = grid.Write(
        m_device, GridHeader::Of(static_cast<int32_t>(AlignUp(DivideRoundUp(src.GetWidth(), 4u), 32u)), 128, 32, 8));
    if (status == Status::Ok) status = arguments.Write(m_device, values);
    if (status == Status::Ok) {
      status = RunComputePass(m_device, m_contrast ? ShaderId::SelfTestLut : ShaderId::SelfTestLutUnshared,
                              {.gridConstants = grid.GetPlane(),
                               .constants = arguments.GetPlane(),
                               .textures = {*src.GetPlane(), *m_stored->GetPlane()},
                               .buffers = {*m_table->GetPlane(), *m_lastHistogram->GetPlane(), shown,
                                           *m_kept->GetPlane(), *m_histogram->GetPlane()},
                               .groups = {DivideRoundUp(words, 32u), 16}});
    }
    grid.ReleaseResources(m_device);
    arguments.ReleaseResources(m_device);
    return status;
  }

  std::optional<std::vector<uint32_t>> ReadHistogram() {
    const SurfaceLock lock(m_device, *m_histogram);
    if (!lock) return std::nullopt;
    // Copied while the lock is held, since the pointer belongs to the locked surface.
    return std::vector<uint32_t>(lock.Data<uint32_t>(), lock.Data<uint32_t>() + kBins);
  }

  // The picture shown is the stored frame, not the blend, passed through the inverting table when
  // contrast is on: a stored 7 is shown as 248.
  PlaneBytes ExpectedShown() const {
    PlaneBytes shown = m_storedBytes;
    if (m_contrast)
      for (uint8_t& level : shown.bytes) level = static_cast<uint8_t>(kBins - 1 - level);
    return shown;
  }

  // The frame kept for next time moves a quarter of the way from the stored level to the new one:
  // 100 stored and 200 new give 125.
  PlaneBytes ExpectedKept(const PlaneBytes& current) const {
    PlaneBytes kept = BytesLike(current);
    for (size_t i = 0; i < kept.bytes.size(); ++i) {
      const float previous = m_storedBytes.bytes[i] / 255.0f, fresh = current.bytes[i] / 255.0f;
      kept.bytes[i] = static_cast<uint8_t>(std::lround((previous + (fresh - previous) * kNewFrameWeight) * 255.0f));
    }
    return kept;
  }

  // Counts the levels of the new frame as they came in, before any blend or table.
  static std::vector<uint32_t> ExpectedHistogram(const PlaneBytes& current) {
    std::vector<uint32_t> bins(kBins);
    for (uint8_t level : current.bytes) ++bins[level];
    return bins;
  }

  Device& m_device;
  bool m_contrast;
  SurfacePtr m_stored, m_kept, m_table, m_lastHistogram, m_histogram;
  // Set by MakeInputs; empty until then.
  PlaneBytes m_storedBytes;
};

// The chroma plane through a table of the test's own, which exchanges U and V and inverts the new V.
Status TestChromaLut(Device& device, Surface& dst, Surface& src) {
  constexpr uint32_t kLevels = 256;
  if (!HasVideoPlanes(dst) || !HasVideoPlanes(src) || dst.GetSize() != src.GetSize()) return Status::Fail;
  const std::optional<PlaneBytes> chroma = Read(device, src, 1);
  const SurfacePtr table = MakeSurface(device, kLevels, kLevels, SurfaceFormatId::Xx88, kReadable);
  if (!chroma || !table) return Status::Fail;
  {
    // The block ends the lock before the draw reads the table.
    const SurfaceLock lock(device, *table);
    if (!lock) return lock.GetStatus();
    for (uint32_t u = 0; u < kLevels; ++u)
      for (uint32_t v = 0; v < kLevels; ++v) {
        // U picks the row and V the two-byte column. The pair U = 10, V = 200 finds row 10, byte
        // 400, which holds 200 and 245.
        uint8_t* pair = table->GetPlane()->GetRow<uint8_t>(u) + 2 * v;
        pair[0] = static_cast<uint8_t>(v);
        pair[1] = static_cast<uint8_t>(kLevels - 1 - u);
      }
  }
  const Plane& plane = *src.GetPlane(1);
  ZYL_TRY(PelvarColorEnhanceShader::Run(device, *dst.GetPlane(1), plane, *table->GetPlane(), plane.GetRect(), {0, 0}));

  // The same mapping without the table: the first byte becomes the old V and the second 255 minus
  // the old U. No filtering is involved, so the match is exact.
  PlaneBytes expected = BytesLike(*chroma);
  for (size_t i = 0; i + 1 < expected.bytes.size(); i += 2) {
    expected.bytes[i] = chroma->bytes[i + 1];
    expected.bytes[i + 1] = static_cast<uint8_t>(kLevels - 1 - chroma->bytes[i]);
  }
  const std::optional<PlaneBytes> chromaOut = Read(device, dst, 1);
  return chromaOut && chromaOut->Matches(expected) ? Status::Ok : Status::Fail;
}

// What the three-tap detail program makes of a luma plane at full strength.
PlaneBytes DetailedTaps(const PlaneBytes& src) {
  // The values that PelvarUtilityShaderA::Run sends for a strength of 4; a change there must be
  // repeated here.
  const float threshold = 10.0f / 255, limit = 25.0f / 255, gain = 1;
  PlaneBytes out = BytesLike(src);
  for (uint32_t y = 0; y < src.rows; ++y)
    for (uint32_t x = 0; x < src.rowBytes; ++x) {
      const auto at = [&](int dx, int dy) {
        return src.Clamped(static_cast<int>(x) + dx, static_cast<int>(y) + dy, 0, 1) / 255.0f;
      };
      const float centre = at(0, 0);
      // The centre counts four times and its four neighbours once, eight parts in all.
      const float blurred = (4.0f * centre + at(0, -1) + at(0, 1) + at(-1, 0) + at(1, 0)) * 0.125f;
      const float detail = centre - blurred;
      // Coring takes the threshold off the size of the detail and gives the sign back, so a
      // difference of up to 10 levels changes nothing.
      const float cored =
          std::max(std::abs(detail) - threshold, 0.0f) * static_cast<float>((detail > 0) - (detail < 0));
      // A centre of 200 among neighbours of 176 has a blur of 188, detail 12, cored 2, and becomes
      // 208. Among neighbours of 100 the detail is 50, cored 40, and four times that is held to
      // 25, which gives 225.
      const float level = std::clamp(centre + std::clamp(4.0f * gain * cored, -limit, limit), 0.0f, 1.0f);
      out.At(x, y) = static_cast<uint8_t>(std::lround(level * 255.0f));
    }
  return out;
}

Status TestDetailTaps(Device& device, Surface& dst, Surface& src) {
  if (!HasVideoPlanes(dst) || !HasVideoPlanes(src) || dst.GetSize() != src.GetSize()) return Status::Fail;
  const std::optional<PlaneBytes> luma = Read(device, src);
  if (!luma) return Status::Fail;
  // The top of the strength range, which the draw scales to a gain of 1 as DetailedTaps assumes.
  constexpr float kStrongest = 4;
  ZYL_TRY(PelvarUtilityShaderA::Run(device, *dst.GetPlane(), *src.GetPlane(), src.GetPlane()->GetRect(), {0, 0},
                                    kStrongest));
  const std::optional<PlaneBytes> lumaOut = Read(device, dst);
  return lumaOut && lumaOut->Matches(DetailedTaps(*luma), 1) ? Status::Ok : Status::Fail;
}

// Four taps from the filters' table, as the scaling programs take them: the phase is the nearest of the table's 128
// places between two samples, and the rows are weighted before the columns.
class FourTaps {
 public:
  static constexpr int kPhases = 128, kTaps = 4;

  FourTaps() { GenerateFourTapFilterTable(m_weights, 1, 4); }

  // Byte `channel` of `channels`-byte elements at a position in elements, whose centres lie at i + 0.5.
  float At(const PlaneBytes& plane, uint32_t channels, uint32_t channel, float x, float y) const {
    const auto [firstX, across] = Phase(x);
    const auto [firstY, down] = Phase(y);
    float sum = 0;
    for (int j = 0; j < kTaps; ++j) {
      // A row of weight 0 adds nothing, so its four reads can be skipped.
      if (down[j] == 0) continue;
      float row = 0;
      for (int i = 0; i < kTaps; ++i)
        row += plane.Clamped(firstX + i, firstY + j, channel, channels) / 255.0f * across[i];
      sum += row * down[j];
    }
    return sum;
  }

 private:
  // Gives the first of the four samples and the weights for them. The span points into m_weights,
  // so it must not outlive this object.
  std::pair<int, std::span<const float>> Phase(float position) const {
    // Rounding before the split lets a phase of 128 carry into the next texel. Position 2.75 is
    // 288 steps: texel 2, phase 32, first sample 1.
    const float steps = std::round((position - 0.5f) * kPhases);
    // Floor, not truncation, keeps the phase within 0 to 127 left of the first centre: position
    // 0.25 is -32 steps, so texel -1 and phase 96. Clamped then takes care of the negative
    // samples.
    const float texel = std::floor(steps / kPhases);
    const auto phase = static_cast<size_t>(steps - texel * kPhases);
    return {static_cast<int>(texel) - 1, std::span(m_weights).subspan(phase * kTaps, kTaps)};
  }

  std::array<float, kPhases * kTaps> m_weights{};
};

// Clamps before converting, because a sum above 1 would wrap in a byte: 1.02 would round to 260
// and be stored as 4.
uint8_t ToLevel(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// Where the centre of an element of the destination falls in the source, each whole.
float CentreIn(uint32_t i, uint32_t dstSize, uint32_t srcSize) {
  // Measured from the edge, with centres at a half: element 0 of 48 over a source of 96 falls at
  // 1.0, midway between samples 0 and 1.
  return (static_cast<float>(i) + 0.5f) / static_cast<float>(dstSize) * static_cast<float>(srcSize);
}

// Four-byte pictures scaled with four taps each way.
Status TestBicubic(Device& device, std::span<Surface* const> surfaces) {
  constexpr uint32_t kBytes = 4;
  // The size is checked before the surfaces are dereferenced. RunTest has already ruled out null
  // for the first two.
  if (surfaces.size() != 3 || !IsRgb32Format(surfaces[0]->GetFormat()) || !IsRgb32Format(surfaces[1]->GetFormat()))
    return Status::Fail;
  const std::optional<PlaneBytes> src = Read(device, *surfaces[1]);
  if (!src) return Status::Fail;
  ZYL_TRY(TamsikScalingShader::RunTest3(device, surfaces));
  const std::optional<PlaneBytes> shown = Read(device, *surfaces[0]);
  if (!shown) return Status::Fail;

  const FourTaps taps;
  PlaneBytes expected = BytesLike(*shown);
  // The scale is the ratio of the two surfaces' own sizes, so they need not match. All four bytes
  // of a pixel, alpha included, are filtered alike.
  const uint32_t width = shown->rowBytes / kBytes, srcWidth = src->rowBytes / kBytes;
  for (uint32_t y = 0; y < shown->rows; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < kBytes; ++c)
        expected.At(x * kBytes + c, y) =
            ToLevel(taps.At(*src, kBytes, c, CentreIn(x, width, srcWidth), CentreIn(y, shown->rows, src->rows)));
  return shown->Matches(expected, kFourTapTolerance) ? Status::Ok : Status::Fail;
}

// NV12 into AYUV: four taps of the luma, the chroma pair point-sampled where it is sited.
Status TestPolyphase(Device& device, std::span<Surface* const> surfaces) {
  if (surfaces.size() != 3 || !IsRgb32Format(surfaces[0]->GetFormat()) || !HasVideoPlanes(*surfaces[1]))
    return Status::Fail;
  const std::optional<PlaneBytes> luma = Read(device, *surfaces[1], 0), chroma = Read(device, *surfaces[1], 1);
  if (!luma || !chroma) return Status::Fail;
  ZYL_TRY(TamsikScalingShader::RunTest4(device, surfaces));
  const std::optional<PlaneBytes> shown = Read(device, *surfaces[0]);
  if (!shown) return Status::Fail;

  const FourTaps taps;
  PlaneBytes expected = BytesLike(*shown);
  const uint32_t width = shown->rowBytes / 4;
  for (uint32_t y = 0; y < shown->rows; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const float atX = CentreIn(x, width, luma->rowBytes), atY = CentreIn(y, shown->rows, luma->rows);
      // Across, a chroma pair sits on an even luma sample; down, it lies between two rows.
      // Unscaled, luma columns 1 and 2 take pair 1 and columns 3 and 4 take pair 2, while rows 2
      // and 3 share chroma row 1. The last column can land one pair past the end, which Clamped
      // pulls back.
      const int chromaX = static_cast<int>(std::floor((atX + 0.5f) * 0.5f)),
                chromaY = static_cast<int>(std::floor(atY * 0.5f));
      // The target holds V, U, Y and A.
      expected.At(4 * x, y) = chroma->Clamped(chromaX, chromaY, 1, 2);
      expected.At(4 * x + 1, y) = chroma->Clamped(chromaX, chromaY, 0, 2);
      expected.At(4 * x + 2, y) = ToLevel(taps.At(*luma, 1, 0, atX, atY));
      expected.At(4 * x + 3, y) = 255;
    }
  return shown->Matches(expected, kFourTapTolerance) ? Status::Ok : Status::Fail;
}

constexpr uint32_t kSourceWidth = 70, kSourceHeight = 37;  // odd edges, which the halving clamps
constexpr uint32_t kOutputWidth = 48, kOutputHeight = 19;  // a sixteen past the source's half, which repeats its edge

// Detail that differs between neighbours in both directions, so that a block read in the wrong place shows.
uint8_t PatternAt(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 37 + y * 101 + x * y * 7) % 251); }

// The rounded mean of a two-by-two block, with coordinates past the source repeating its last
// column and row. Output column 34 averages columns 68 and 69, columns 35 to 47 read column 69
// twice, and row 18 reads row 36 twice.
uint8_t ExpectedAt(uint32_t x, uint32_t y) {
  uint32_t sum = 0;
  for (uint32_t dy = 0; dy < 2; ++dy)
    for (uint32_t dx = 0; dx < 2; ++dx)
      sum += PatternAt(std::min(2 * x + dx, kSourceWidth - 1), std::min(2 * y + dy, kSourceHeight - 1));
  return static_cast<uint8_t>((sum + 2) / 4);
}

}  // namespace

Status RuskelShaderRunner::Run(Device& device, const Plane& dst, const Plane& src, ShaderId id, PlaneFormat srcFormat,
                               PlaneFormat dstFormat) {
  constexpr DispatchCall::Threads kThreads = {16, 4};
  // Counted in texels of the destination's format: a luma row of 1920 bytes is 1920 threads in R8
  // but 480 in Rgba8, or 120 groups against 30.
  const uint32_t width = dst.GetWidthInFormat(dstFormat), height = dst.GetHeight();
  ConstantBuffer grid;
  Status status = grid.Write(
      device, GridHeader::Of(static_cast<int32_t>(width), static_cast<int32_t>(height), kThreads.x, kThreads.y));
  if (status == Status::Ok) {
    status = Dispatch(device, id,
                      {.constants = {grid.GetPlane()},
                       .textures = {Nearest(src, srcFormat)},
                       .images = {{dst, dstFormat}},
                       .groups = {DivideRoundUp(width, kThreads.x), DivideRoundUp(height, kThreads.y)},
                       .threads = kThreads});
  }
  // Reached whether or not the write or the dispatch succeeded, so the buffer is released on both
  // paths.
  grid.ReleaseResources(device);
  return status;
}

Status RuskelShaderRunner::RunShader192(Device& device, const Plane& dst, const Plane& src) {
  constexpr DispatchCall::Threads kThreads = {16, 4};
  const uint32_t width = dst.GetWidthInFormat(Rgba8);
  return Dispatch(device, ShaderId::DetileRowPairs,
                  {.textures = {Nearest(src)},
                   .images = {{dst, Rgba8}},
                   .groups = {DivideRoundUp(width, kThreads.x), DivideRoundUp(dst.GetHeight() / 2, kThreads.y)},
                   .threads = kThreads});
}

Status MoravelShaderTest::RunTest(Device& device, uint32_t testId, std::span<Surface* const> surfaces, const void*) {
  // Comes before the surface check because this test needs nothing from the caller.
  if (testId == Number(ShaderId::MotionEstimationAux)) return TestPyramidReduce(device);
  if (surfaces.size() < 2 || !surfaces[0] || !surfaces[1]) return Status::Fail;
  Surface& dst = *surfaces[0];
  Surface& src = *surfaces[1];
  // An id without a case here fails instead of passing unnoticed.
  switch (static_cast<ShaderId>(testId)) {
    case ShaderId::SelfTestPlane:
    case ShaderId::DetileLuma:
    case ShaderId::DetileChroma: return TestShaders189To191(device, testId, dst, src);
    case ShaderId::DetileRowPairs: return TestShader192(device, dst, src);
    case ShaderId::SelfTestLut:
    case ShaderId::SelfTestLutUnshared: return TwoFrameTest(device, testId).Run(dst, src);
    case ShaderId::ChromaLut: return TestChromaLut(device, dst, src);
    case ShaderId::DetailEnhanceTaps: return TestDetailTaps(device, dst, src);
    case ShaderId::BicubicRgb: return TestBicubic(device, surfaces);
    case ShaderId::PolyphaseToAyuv: return TestPolyphase(device, surfaces);
    default: return Status::Fail;
  }
}

Status MoravelShaderTest::TestPyramidReduce(Device& device) {
  // The source is viewed as texels of sixteen bytes, the output bound as sixteen-byte elements.
  const SurfacePtr source = MakeSurface(device, 80, kSourceHeight, SurfaceFormatId::X8, kReadable);
  // Both widths are multiples of sixteen, as the views need: 80 bytes make five source texels and
  // 48 make three output elements.
  const SurfacePtr output = MakeSurface(device, kOutputWidth, kOutputHeight, SurfaceFormatId::X8, kReadable);
  if (!source || !output) return Status::OutOfMemory;
  {
    const SurfaceLock lock(device, *source);
    if (!lock) return lock.GetStatus();
    // The pattern also fills columns 70 to 79, past the width given in the constants, so a program
    // that reads them instead of repeating column 69 gets other values.
    for (uint32_t y = 0; y < kSourceHeight; ++y) {
      uint8_t* row = source->GetPlane()->GetRow<uint8_t>(y);
      for (uint32_t x = 0; x < source->GetWidth(); ++x) row[x] = PatternAt(x, y);
    }
  }

  ConstantBuffer grid, arguments;
  // Three sixteen-byte elements across, one group each, by nineteen rows.
  const auto groupsX = kOutputWidth / 16;
  ZYL_TRY(WriteDispatchConstants(device, grid, groupsX, kOutputHeight, 1, 1));
  ZYL_TRY(arguments.Write(device, PyramidReduceConstants{.output = {kOutputWidth, kOutputHeight},
                                                         .source = {kSourceWidth, kSourceHeight}}));
  // The status is kept until both buffers are released, then checked.
  const Status ran = OldivarMotionEstimationAuxShader::Run(device, *output->GetPlane(), *source->GetPlane(),
                                                           grid.GetPlane(), arguments.GetPlane());
  grid.ReleaseResources(device);
  arguments.ReleaseResources(device);
  ZYL_TRY(ran);

  const SurfaceLock lock(device, *output);
  if (!lock) return lock.GetStatus();
  // The output was bound as a buffer, so its rows are expected one after another every 48 bytes,
  // without regard to the surface's pitch.
  const uint8_t* packed = lock.Data<uint8_t>();
  for (uint32_t y = 0; y < kOutputHeight; ++y)
    for (uint32_t x = 0; x < kOutputWidth; ++x)
      if (packed[y * kOutputWidth + x] != ExpectedAt(x, y)) return Status::Fail;
  return Status::Ok;
}

}  // namespace zyl
