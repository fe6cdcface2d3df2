/*
 * Draws the stabilisation logo into a corner of the frame, faded in and out by the clock. Execute
 * loads the bitmaps on first use, picks one by the frame's height, places it, and steps a small
 * state machine. A request takes Idle to Showing, the display time running out leads to Resting,
 * and a long enough rest without requests leads back to Idle. m_startTime is shared by the display
 * and the rest, so each change of phase restarts it. Only Showing reaches the drawing code.
 */
#include "vp/filters/motion/logo_manager_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/resource_collector.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/check.h"
#include "runtime/utility.h"
#include "vp/filters/passes/pixel_passes.h"

namespace zyl {
namespace {

constexpr uint32_t kSmallestHeight = 241;
constexpr uint32_t kFullHeight = 1080;

// An empty result stands for every failure, including an empty file and a short read, so the
// caller has one case to test. The size comes from seeking to the end, which is why the file must
// be rewound before reading.
std::vector<uint8_t> ReadWhole(std::FILE* file) {
  std::vector<uint8_t> bytes;
  if (std::fseek(file, 0, SEEK_END) != 0) return bytes;
  const long size = std::ftell(file);
  if (size <= 0 || std::fseek(file, 0, SEEK_SET) != 0) return bytes;
  bytes.resize(static_cast<size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
  return bytes;
}

// For Y, U and V: the constant and the weights of B, G and R, as the blend reads them.
std::array<float, 12> LogoMatrixOf(const CscMatrix& toYuv) {
  // The values go in four groups of three, with one value for each of Y, U and V in a group: 0 to
  // 2 are red's weights, 3 to 5 green's, 6 to 8 blue's, and 9 to 11 the constants.
  std::array<float, 12> m{};
  for (uint32_t c = 0; c < 3; ++c) {
    m[c] = toYuv.coefficients[6 + c];      // red
    m[3 + c] = toYuv.coefficients[3 + c];  // green
    m[6 + c] = toYuv.coefficients[c];      // blue
    m[9 + c] = toYuv.offsets[c];
  }
  return m;
}

}  // namespace

OldivarLogoManagerFilter::~OldivarLogoManagerFilter() {
  // Releasing the work surface takes a device, which a destructor does not have, so
  // ReleaseResources must run before the object goes.
  ZYL_CHECK(!m_yuvToRgb && !m_rgbToYuv && !m_fieldWork);
  for (const SurfacePtr& logo : m_logos) ZYL_CHECK(!logo);
}

void OldivarLogoManagerFilter::ReleaseResources(Device& device) {
  // Clearing the flag along with the bitmaps makes the next Execute load them again; a logo on
  // show is cut off.
  m_loaded = false;
  m_state = State::Idle;
  m_yuvToRgb.reset();
  m_rgbToYuv.reset();
  for (SurfacePtr& logo : m_logos) logo.reset();
  m_fieldWork.ReleaseResources(device);
}

void OldivarLogoManagerFilter::Unscramble(std::span<uint8_t> bytes) {
  // Data that does not divide into whole 4-byte words is left as it is.
  if (bytes.empty() || bytes.size() % 4 != 0) return;
  uint32_t key = kScrambleSeed;
  // XOR undoes itself, so the same call scrambles and restores. The key's lowest byte goes to the
  // first byte of each word whatever the machine's byte order, and the key's addition may wrap.
  for (size_t i = 0; i < bytes.size(); i += 4, key += kScrambleAddend)
    for (size_t b = 0; b < 4; ++b) bytes[i + b] ^= static_cast<uint8_t>(key >> (8 * b));
}

std::optional<uint32_t> OldivarLogoManagerFilter::HeightClassOf(uint32_t height) {
  if (height < kSmallestHeight) return std::nullopt;
  // The class is the index into m_logos: 360 rows give 0, 480 give 1, 720 give 2 and 1080 give 3.
  return height < 361 ? 0u : height < 481 ? 1u : height < 721 ? 2u : 3u;
}

uint32_t OldivarLogoManagerFilter::MarginOf(uint32_t height, uint32_t smallest, uint32_t largest) {
  // The largest margin applies from 1080 rows up and shrinks in proportion below. With limits of
  // 10 and 30, 540 rows give 15, which is rounded up to an even 16.
  uint32_t m = std::min(height, kFullHeight) * largest / kFullHeight;
  m = std::max(m, smallest);
  return m % 2 == 0 ? m : m + 1;
}

Status OldivarLogoManagerFilter::LoadLogo(Device& device) {
  // Only success is remembered: after a failure, the next call tries the file again.
  if (m_loaded) return Status::Ok;
  const std::string name =
      device.GetRegistryValue(Setting::CameraShakeDisplayLogoVersion) == 1 ? "sorveda.dat" : "sorvedl.dat";
  platform::File file = Utility::OpenFile(name, 0, true);
  if (!file) file = platform::OpenFile(device.GetResourceCollector().GetDriverDirectory() + name, "rb");
  if (!file) return Status::Fail;
  std::vector<uint8_t> bytes = ReadWhole(file.get());
  file.reset();
  if (bytes.empty()) return Status::Fail;
  Unscramble(bytes);

  if (Surface::CreateFromBitmaps(device, m_logos, bytes) == Status::Ok) {
    if (!m_yuvToRgb) m_yuvToRgb.emplace(device, ColorSpaceId::Bt709Full);
    if (!m_rgbToYuv) m_rgbToYuv.emplace(device, ColorSpaceId::RgbToBt709Full);
  }
  m_loaded = m_yuvToRgb && m_rgbToYuv && std::ranges::all_of(m_logos, [](const SurfacePtr& logo) { return !!logo; });
  // A partial load is dropped whole, so m_loaded means that both matrices and every bitmap are
  // there.
  if (!m_loaded) ReleaseResources(device);
  return ToStatus(m_loaded);
}

Status OldivarLogoManagerFilter::Execute(Device& device, Surface& destination, bool show) {
  const FilterScope scope(device, FilterId::StabilizationLogo);
  if (!device.GetPavoManager().IsCameraShakeLogoOn()) return Status::Ok;
  Plane* pLuma = destination.GetPlane(0);
  Plane* pChroma = destination.GetPlane(1);
  if (!ZYL_CHECK(pLuma && pChroma)) return Status::Fail;
  const uint32_t w = pLuma->GetWidth(), h = pLuma->GetHeight();
  const Status loaded = LoadLogo(device);
  const std::optional<uint32_t> heightClass = HeightClassOf(h);
  // Tested before the load's status, so a frame of 240 rows or fewer succeeds without a logo even
  // when the load failed.
  if (!heightClass) return Status::Ok;
  ZYL_TRY(loaded);

  const Plane& logo = *m_logos[*heightClass]->GetPlane();
  const auto lw = static_cast<float>(logo.GetWidth()), lh = static_cast<float>(logo.GetHeight());
  const auto m = static_cast<float>(MarginOf(h, device.GetRegistryValue(Setting::CameraShakeDispEdgeSizeMin),
                                             device.GetRegistryValue(Setting::CameraShakeDispEdgeSizeMax)));
  const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
  RectF rect;
  // Corner 2 of a 1920 x 1080 frame, with a 200 x 50 logo and a margin of 40, gives 1680, 990,
  // 1880, 1040. Other values than 1 to 3 mean the top left.
  switch (device.GetRegistryValue(Setting::CameraShakeDispCorner)) {
    case 1: rect = {fw - m - lw, m, fw - m, m + lh}; break;
    case 2: rect = {fw - m - lw, fh - m - lh, fw - m, fh - m}; break;
    case 3: rect = {m, fh - m - lh, m + lw, fh - m}; break;
    default: rect = {m, m, m + lw, m + lh}; break;
  }

  const uint64_t now = platform::SystemTimeMilliseconds();
  switch (m_state) {
    case State::Idle:
      if (show) {
        m_startTime = now;
        m_state = State::Showing;
      }
      return Status::Ok;
    case State::Resting:
      if (show) {
        // A request during the rest starts the wait again, so the logo returns only after a full
        // pause without requests.
        m_startTime = now;
      } else if (now - m_startTime > device.GetRegistryValue(Setting::CameraShakeTimeLogoOFF)) {
        m_state = State::Idle;
      }
      return Status::Ok;
    case State::Showing: break;
  }
  const auto t = static_cast<float>(now - m_startTime);
  const auto on = static_cast<float>(device.GetRegistryValue(Setting::CameraShakeTimeLogoON));
  const auto fadeIn = static_cast<float>(device.GetRegistryValue(Setting::CameraShakeTimeFadeIn));
  const auto fadeOut = static_cast<float>(device.GetRegistryValue(Setting::CameraShakeTimeFadeOut));
  if (t >= on) {
    m_state = State::Resting;
    m_startTime = now;
    return Status::Ok;
  }
  // With 5000 on, 500 in and 1000 out, t = 250 and t = 4500 both give 0.5. Fade times of zero
  // never divide: t is not below 0, and the check above keeps it below the end.
  const float alpha = t < fadeIn ? t / fadeIn : t > on - fadeOut ? (on - t) / fadeOut : 1.0f;

  const auto draw = [&](const Plane& top, const Plane& bottom) {
    return OldivarLogoShader::Run(device, {.targets = {&top, &bottom, pChroma},
                                           .luma = *pLuma,
                                           .chroma = *pChroma,
                                           .logo = logo,
                                           .fade = alpha,
                                           .colorMatrix = *m_yuvToRgb,
                                           .logoMatrix = LogoMatrixOf(*m_rgbToYuv),
                                           .rect = rect});
  };
  // The luma is written through the two fields.
  Plane* pTop = destination.GetPlane(0, SampleIndex::TopField);
  Plane* pBottom = destination.GetPlane(0, SampleIndex::BottomField);
  if (pTop && pBottom) return draw(*pTop, *pBottom);

  // A frame without them, such as the decode engine's layout, has the logo's rows drawn through the fields of a work
  // surface and copied back into its own luma. The copy is of whole chroma rows and columns, which the drawing covers.
  Surface* pWork = m_fieldWork.Ensure(device, destination.GetSize(), SurfaceFormatId::Nv12, kLinearWork);
  if (!pWork) return Status::Fail;
  Plane& workLuma = *pWork->GetPlane(0);
  const RectF area = RectF{std::floor(rect.left / 2) * 2, std::floor(rect.top / 2) * 2, std::ceil(rect.right / 2) * 2,
                           std::ceil(rect.bottom / 2) * 2}
                         .Intersection(pLuma->GetRect());
  BltSrv& blt = device.GetBltSrv();
  // The work surface first takes the frame's own luma over the area, so whatever the drawing does
  // not write returns unchanged in the last copy.
  ZYL_TRY(blt.BltPlane(device, workLuma, *pLuma, area, area));
  ZYL_TRY(draw(*pWork->GetPlane(0, SampleIndex::TopField), *pWork->GetPlane(0, SampleIndex::BottomField)));
  return blt.BltPlane(device, *pLuma, workLuma, area, area);
}

}  // namespace zyl
