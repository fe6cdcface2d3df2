/*
 * Makes surfaces on demand from an input's choices and keeps them in slots, so that later steps
 * can name the same surface again. Both pools pick a slot, fill it if it is empty and return a
 * reference that lasts as long as the pool. When creation throws, the slot stays empty and a later
 * pick tries again. Miscount and BlitVideo stand apart from the pools and keep no state.
 */
#include "fuzz/support/surfaces.h"

#include "sim/host/picture.h"

namespace zyl::fuzz {
namespace {

constexpr uint32_t kSlices = 3;

}  // namespace

sim::HostSurface& SurfacePool::Pick() {
  using enum sim::Format;
  // Repeats are weights: NV12 fills 4 of the 16 places and ARGB 2.
  constexpr sim::Format kFormats[] = {Nv12, Nv12, Nv12, Nv12, Argb, Argb,  Xrgb,    P010,
                                      Yuy2, Yv12, Uyvy, Ayuv, Abgr, Rgb10, Rgba16F, Rgba16};
  constexpr uint32_t kSides[] = {32, 16, 32, 24, 40, 2, 18};
  const auto side = [&] { return m_input.Misbehaves() ? 1 + m_input.Below(48) : m_input.Pick(kSides); };

  std::unique_ptr<sim::HostSurface>& pSurface = m_input.Pick(m_surfaces);
  if (!pSurface) {
    // A braced list is evaluated from left to right, so the fields' order decides which input
    // bytes feed which choice. Another order would change what saved inputs mean.
    pSurface = m_host.CreateSurface({.format = m_input.Pick(kFormats),
                                     .width = side(),
                                     .height = side(),
                                     .slices = kSlices,
                                     .decodeTarget = m_input.OneIn(4),
                                     .swapChain = m_input.OneIn(8)});
  }
  return *pSurface;
}

sim::HostSurface& SurfacePool::PickLike(sim::HostSurface& surface) {
  // Pick gives its surfaces kSlices slices, so slices 0 to 2 exist for a surface from this pool.
  return m_input.Misbehaves() ? Pick() : surface.Slice(m_input.Below(kSlices));
}

sim::HostSurface& PicturePool::Pick() {
  // With three sizes, sound picks use slots 0 and 1, and slot 2 is left to misbehaviour. A list
  // needs at least two sizes, or there is no sound slot to choose from.
  const auto soundSizes = static_cast<uint32_t>(m_sizes.size() - 1);
  const uint32_t slot = m_input.Misbehaves() ? soundSizes : m_input.Below(soundSizes);
  if (!m_pictures[slot]) {
    const auto [width, height] = m_sizes[slot];
    m_pictures[slot] =
        m_host.Upload(sim::Picture::Paint(sim::Format::Nv12, width, height, [slot](uint32_t x, uint32_t y) {
          // Luma stays within 16 to 235 and chroma is neutral. The slot changes the slope: at x =
          // 10, y = 5, slot 0 gives 16 + 35 = 51 and slot 1 gives 16 + 40 = 56.
          return sim::Pixel{static_cast<float>(16 + (x * 3 + y * (slot + 1)) % 220), 128, 128};
        }));
  }
  return *m_pictures[slot];
}

void Miscount(Input& input, std::vector<sim::HostSurface*>& surfaces, uint32_t count) {
  // A count of 2 gives a new size from 0 to 3. Growing an empty list adds null entries, which the
  // erase below takes out again.
  if (input.Misbehaves()) surfaces.resize(input.Below(count + 2), surfaces.empty() ? nullptr : surfaces[0]);
  std::erase(surfaces, nullptr);
}

void BlitVideo(sim::Host& host) {
  constexpr uint32_t kWidth = 64, kHeight = 48;
  constexpr auto kInterlaced = sim::FrameFormat::TopFieldFirst;
  const auto pVideo = host.CreateSurface({sim::Format::Nv12, kWidth, kHeight, kSlices});
  const auto pCaption = host.CreateSurface({sim::Format::Ayuv, kWidth / 4, kHeight / 4});
  const auto pTarget = host.CreateSurface({sim::Format::Xrgb, kWidth * 2, kHeight * 2});
  // The middle slice is the current picture, with slice 0 as its past and slice 2 as its future.
  const sim::BlitStream streams[] = {{.pSurface = &pVideo->Slice(1),
                                      .past = {&pVideo->Slice(0)},
                                      .future = {&pVideo->Slice(2)},
                                      .frameFormat = kInterlaced,
                                      .inputFrame = 1},
                                     {.pSurface = pCaption.get()}};
  const auto pProcessor = host.CreateProcessor({kWidth, kHeight, kWidth * 2, kHeight * 2, kInterlaced});
  pProcessor->Blit(*pTarget, streams[0]);
  pProcessor->Blit(*pTarget, streams);
}

}  // namespace zyl::fuzz
