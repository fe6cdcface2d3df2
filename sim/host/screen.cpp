#include "sim/host/screen.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

#include "sim/gpu/command_processor.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kXrgbBytes = 4;
constexpr uint32_t kSlowestStereoRate = 100;  // for one view after the other; slower modes pack both into a frame

// Both kinds are 32 bits a pixel. The ten-bit one, which a flip announces, is read as it lies: its three components are
// Cb, Y and Cr.
PictureView ViewOf(const Allocation& memory, const OverlaySurfaceDesc& surface, bool tenBit) {
  if (surface.format != surface.kXrgb && !tenBit)
    throw std::runtime_error("the simulated display scans only 32-bit RGB and ten-bit YUV");
  if (surface.width > surface.pitch || uint64_t{surface.pitch} * kXrgbBytes * surface.height > memory.Size())
    throw std::runtime_error("the overlay is larger than its memory");
  PictureView view{tenBit ? Format::Rgb10 : Format::Xrgb, surface.width, surface.height};
  view.planes[0] = {reinterpret_cast<uint8_t*>(memory.Bytes().data()), surface.pitch * kXrgbBytes};
  return view;
}

// The ten-bit overlay holds full-range BT.709, which the display shows as RGB.
Pixel Shown(const PictureView& overlay, uint32_t x, uint32_t y) {
  const Pixel stored = overlay.Get(x, y);
  if (overlay.format == Format::Xrgb) return stored;
  const auto unit = [&](int channel) { return stored[channel] / 255; };
  const float luma = unit(1), cb = unit(0) - 0.5f, cr = unit(2) - 0.5f;
  const auto level = [](float value) { return std::clamp(value, 0.0f, 1.0f) * 255; };
  return {level(luma + 1.5748f * cr), level(luma - 0.187324f * cb - 0.468124f * cr), level(luma + 1.8556f * cb), 255};
}

// A key without an upper end is one colour.
bool Matches(const DisplayColorKey& key, const Pixel& pixel) {
  const uint32_t high = std::max(key.low, key.high);
  for (unsigned channel = 0; channel < 3; ++channel) {
    const auto of = [shift = 16 - 8 * channel](uint32_t color) { return static_cast<float>(color >> shift & 0xFF); };
    if (pixel[channel] < of(key.low) || pixel[channel] > of(high)) return false;
  }
  return true;
}

}  // namespace

Screen::Screen(Kernel& kernel) : m_kernel(kernel) {
  ServeOverlay();
  ServeDisplayModes();
  kernel.GetScheduler().SetFlipListener([this](const PatchEntry& entry, auto pAllocation, auto words) {
    OnFlipEntry(entry, std::move(pAllocation), words);
  });
}

template <typename Request, typename Answer>
void Screen::Serve(EscapeKey key, Answer answer) {
  m_kernel.GetEscapes().Serve<Request>(key, [this, answer](const Request& request, typename Request::Reply& reply) {
    std::scoped_lock lock(m_mutex);
    return answer(request, reply);
  });
}

void Screen::ServeOverlay() {
  using enum EscapeCode;
  m_kernel.GetEscapes().Accept(OverlayInitialize);
  Serve<zyl::OverlayNotice>(OverlayNotice, [this](const auto& notice, auto&) { TakeNotice(notice); });
  Serve<OverlayCreateRequest>(OverlayCreate, [this](const auto& request, auto&) {
    if (m_primary.state) return kEscapeFailed;
    m_primary.state = request.state;
    Flip(m_primary, request.state.flipStamp);
    return kEscapeOk;
  });
  Serve<OverlayUpdateRequest>(OverlayUpdate, [this](const auto& request, auto&) {
    if (!m_primary.state) return kEscapeFailed;
    m_primary.state = request.state;
    return kEscapeOk;
  });
  Serve<OverlayFlipRequest>(OverlayFlip, [this](const auto& request, auto& reply) { return TakeFlip(request, reply); });
  Serve<OverlayDestroyRequest>(OverlayDestroy, [this](const auto&, auto&) {
    return std::exchange(m_primary, {}).state ? kEscapeOk : kEscapeFailed;
  });
  Serve<OverlayFlipStatusQuery>(OverlayFlipStatus, [this](const auto& query, auto& reply) {
    reply.flipsCompleted =
        (query.overlay == OverlayFlipStatusQuery::Overlay::Primary ? m_primary : m_secondary).flipsCompleted;
  });
}

void Screen::ServeDisplayModes() {
  Serve<PresentRateRequest>(PresentRateRequest{}.function, [this](const PresentRateRequest& request, auto& reply) {
    using enum PresentRateRequest::Mode;
    if (m_presentRate.has_value() == (request.mode == Start)) return;  // the reply says "failed" already
    m_presentRate = request.mode == Stop ? std::nullopt : std::optional(Rate{request.numerator, request.denominator});
    reply.result = 0;
  });
  Serve<StereoDisplayRequest>(StereoDisplayRequest::kCode, [this](const auto& request, auto&) {
    m_stereo = request.state == StereoDisplayRequest::Switch::On;
  });
  Serve<ModeListRequest>(ModeListRequest::kCode, [](const ModeListRequest& request, auto&) {
    for (ModeListEntry& mode : std::span(request.entries.AsPointer<ModeListEntry>(), request.count))
      mode.list = mode.refreshRate >= kSlowestStereoRate ? 1 : 2;
  });
}

void Screen::TakeNotice(const OverlayNotice& notice) {
  using enum OverlayNotice::Kind;
  if (notice.kind == Created) return;
  m_secondary = {};
  if (notice.kind != SecondaryCreated) return;
  m_secondary.state = {
      .surface = {OverlaySurfaceDesc::kXrgb, notice.secondaryWidth, notice.secondaryHeight, notice.secondaryPitch}};
}

uint32_t Screen::TakeFlip(const OverlayFlipRequest& request, OverlayReply& reply) {
  if (!m_primary.state) return kEscapeFailed;
  m_primary.tenBit = request.flags & request.kTenBit;
  if (m_lagging && request.flags & request.kDoNotWait) {
    reply.flags = reply.kStillFlipping;
  } else {
    Flip(m_primary, request.state.flipStamp);
  }
  reply.progress.presentCount = m_primary.flipsCompleted;
  return kEscapeOk;
}

// The entry's value is the frame's stamp, except in a flip that names its record; a flip that brings the overlay's
// state in a block or a record also names the stamp there. Only the kernel driver's own overlay waits for an escape to
// show the frame.
void Screen::OnFlipEntry(const PatchEntry& entry, std::shared_ptr<const Allocation> pAllocation,
                         std::span<const uint32_t> words) {
  std::scoped_lock lock(m_mutex);
  const FlipPatchKind kind{entry.kind};
  OverlayPlane& plane = kind == FlipPatchKind::Secondary ? m_secondary : m_primary;
  uint32_t stamp = entry.value;
  if (kind == FlipPatchKind::WithRecord || kind == FlipPatchKind::WithState) {
    const std::optional<OverlayState> state =
        kind == FlipPatchKind::WithRecord ? TakeRecordHalf(entry) : TakeBlock(words);
    if (!state) return;
    if (plane.state) plane.state = *state;  // the first flip comes before the overlay is created
    stamp = state->flipStamp;
  }
  plane.drawn[stamp].push_back(std::move(pAllocation));
  if (kind != FlipPatchKind::Overlay) Flip(plane, stamp);
}

// A record comes as two entries, the low half of its address first; the record holds the frame's stamp and the
// overlay's state, which travels with the flip.
std::optional<OverlayState> Screen::TakeRecordHalf(const PatchEntry& entry) {
  if (entry.extra == 0) {
    m_recordAddress = SplitU64{entry.value, 0};
    return std::nullopt;
  }
  const std::optional<SplitU64> low = std::exchange(m_recordAddress, std::nullopt);
  if (entry.extra != 1 || !low) {
    m_kernel.GetFaults().Add("A flip record's address came without its low half first");
    return std::nullopt;
  }
  const auto& record = *SplitU64{low->low, entry.value}.AsPointer<const OverlayFlipRecord>();
  if (record.size != sizeof record || record.type != OverlayFlipRecord{}.type) {
    m_kernel.GetFaults().Add("A flip record has size " + std::to_string(record.size) + " and type " +
                             std::to_string(record.type));
    return std::nullopt;
  }
  return record.state;
}

// The block comes in the packet behind the flip's own, one that the GPU passes over. It gives the stamp, and the
// address of the overlay's state, which travels with the flip.
std::optional<OverlayState> Screen::TakeBlock(std::span<const uint32_t> words) {
  constexpr size_t kBlockWords = sizeof(OverlayFlipBlock) / sizeof(uint32_t);
  const std::span<const uint32_t> flip = gpu::FirstPacket(words);
  const std::optional<std::span<const uint32_t>> data = gpu::EmbeddedData(gpu::FirstPacket(words.subspan(flip.size())));
  if (flip.empty() || !data || data->size() < kBlockWords) {
    m_kernel.GetFaults().Add("A flip that brings the overlay's state has no block behind it");
    return std::nullopt;
  }
  std::array<uint32_t, kBlockWords> blockWords{};
  std::ranges::copy(data->first(kBlockWords), blockWords.begin());
  const auto block = std::bit_cast<OverlayFlipBlock>(blockWords);
  if (block.stateBytes != OverlayFlipBlock{}.stateBytes) {
    m_kernel.GetFaults().Add("A flip's state block begins with " + std::to_string(block.stateBytes));
    return std::nullopt;
  }
  OverlayState state = *block.state.AsPointer<const OverlayState>();
  state.flipStamp = block.flipStamp;
  return state;
}

// A stamp that comes again changes nothing.
void Screen::Flip(OverlayPlane& plane, uint32_t stamp) {
  if (auto frame = plane.drawn.extract(stamp)) plane.flipped.push_back(std::move(frame.mapped()));
  CatchUp(plane);
}

void Screen::CatchUp(OverlayPlane& plane) const {
  for (; !m_lagging && !plane.flipped.empty(); plane.flipped.pop_front()) {
    plane.shown = plane.flipped.front();
    ++plane.flipsCompleted;
  }
}

void Screen::SetLagging(bool lagging) {
  std::scoped_lock lock(m_mutex);
  m_lagging = lagging;
  CatchUp(m_primary);
  CatchUp(m_secondary);
}

Picture Screen::Scan(Picture desktop, uint32_t view) const {
  std::scoped_lock lock(m_mutex);
  if (!m_primary.state || m_primary.shown.empty()) return desktop;
  const OverlayState& state = *m_primary.state;
  const PictureView overlay = ViewOf(*m_primary.shown.at(view), state.surface, m_primary.tenBit),
                    screen = desktop.View();

  const auto [left, top, right, bottom] = state.destination;
  for (int32_t y = std::max(top, 0); y < std::min({bottom, screen.Bounds().bottom, overlay.Bounds().bottom}); ++y) {
    for (int32_t x = std::max(left, 0); x < std::min({right, screen.Bounds().right, overlay.Bounds().right}); ++x) {
      const Pixel pixel = Shown(overlay, x, y);
      const bool covered = state.destinationKey.enabled && !Matches(state.destinationKey, screen.Get(x, y));
      const bool transparent = state.sourceKey.enabled && Matches(state.sourceKey, pixel);
      if (!covered && !transparent) screen.Set(x, y, pixel);
    }
  }
  return desktop;
}

std::optional<Picture> Screen::ScanSecondary() const {
  std::scoped_lock lock(m_mutex);
  if (!m_secondary.state || m_secondary.shown.empty()) return std::nullopt;
  return Picture(ViewOf(*m_secondary.shown.front(), m_secondary.state->surface, false));
}

std::optional<Screen::Rate> Screen::PresentRate() const {
  std::scoped_lock lock(m_mutex);
  return m_presentRate;
}

bool Screen::IsStereo() const {
  std::scoped_lock lock(m_mutex);
  return m_stereo;
}

}  // namespace zyl::sim
