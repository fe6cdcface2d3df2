/*
 * Keeps a chain of surfaces for a display overlay and programs the controllers that show it.
 * Initialize builds the chain; the setters just record a value and mark it dirty. Update takes the
 * marks and either flips by packets in the command stream or writes the registers between a lock
 * and an unlock. Both kinds of flip move m_currentIndex on. Register access goes through helpers
 * that repeat it for the controllers in m_desc.controllerMask, and Reset must empty the chain
 * before the object is destroyed.
 */
#include "vp/overlay/overlay.h"

#include <utility>

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum DisplayGeneration;
using enum SurfaceFormatId;

constexpr uint32_t kControllers = 2;
constexpr uint32_t kFlipSessionDwords = 32;
constexpr uint32_t kLockPolls = 100;

// The update-lock register.
constexpr uint32_t kUpdatePending = 0x1;
constexpr uint32_t kUpdateInProgress = 0x2;
constexpr uint32_t kUpdatesLocked = 0x10000;

using Components = std::array<uint32_t, 3>;

// Red is the highest field and blue the lowest: 0xF81F split as 5, 6, 5 gives 31, 0, 31.
constexpr Components Split(uint32_t color, unsigned redBits, unsigned greenBits, unsigned blueBits) {
  return {Bits(color, greenBits + blueBits, redBits), Bits(color, blueBits, greenBits), Bits(color, 0, blueBits)};
}

constexpr uint32_t Range(uint32_t low, uint32_t high) { return high << 16 | low; }

constexpr bool IsVideo(SurfaceFormatId format) { return IsAnyOf(format, Nv12, Yv12, Yuy2, Uyvy); }

// The control word's depth and format fields.
constexpr uint32_t FormatBits(SurfaceFormatId format) {
  if (IsRgb32Format(format)) return 0x2;
  if (format == Rgb565) return 0x101;
  if (format == Argb1555) return 0x1;
  return IsVideo(format) || format == Ayuv8888 ? 0x1000002 : 0;
}

}  // namespace

Overlay::~Overlay() { ZYL_CHECK(!m_surfaces[0]); }

// The chain of surfaces

Status Overlay::Initialize(Device& device, const OverlayDesc& desc) {
  // Taken over even when the chain already exists, so a later control word can follow a change of
  // width while the other settings stay.
  m_desc.wide = desc.wide;
  if (Is(Bresca)) ZYL_CHECK(desc.bitsPerPixel >= 8 && desc.bitsPerPixel <= 32);
  // A format or mode, once set, holds until Reset; a different one fails and leaves the chain
  // alone.
  if (m_desc.format != Invalid && m_desc.format != desc.format) return Status::Fail;
  if (m_desc.mode != OverlayMode::None && m_desc.mode != desc.mode) return Status::Fail;
  if (m_surfaceCount > 0) return Status::Ok;

  m_currentIndex = 0;
  // The chain counts one surface but holds none, so GetSurface returns null in this mode.
  if (desc.mode == OverlayMode::Borrowed) {
    m_surfaceCount = 1;
  } else if (desc.mode <= OverlayMode::Secondary || (desc.mode == OverlayMode::Stereo && Is(Bresca))) {
    m_dirty = {};
    ZYL_TRY(AllocateSurfaces(device, desc));
  } else {
    return Status::Fail;
  }
  // Stored last, so that a failed allocation does not pin the format and mode for the next
  // attempt.
  m_desc = desc;
  return Status::Ok;
}

void Overlay::Reset(Device&) {
  ReleaseSurfaces();
  m_currentIndex = 0;
  m_desc = {.mode = OverlayMode::None};
}

// The limit is the size of the array, not of the chain; a slot past the end of a shorter chain
// gives null.
Surface* Overlay::GetSurface(uint32_t index, bool second) const {
  return index < kMaxSurfaces ? (second ? m_secondSurfaces : m_surfaces)[index].get() : nullptr;
}

std::optional<Overlay::SurfaceKind> Overlay::MapSourceFormat(const OverlayDesc& desc) const {
  constexpr uint32_t kScanOut = 0x43;
  constexpr uint32_t kTiled = kScanOut | surface_flag::kDriverTiling;
  constexpr uint32_t kTiledRgb = kTiled | 0x4;
  constexpr uint32_t kBlack = 0x8080;
  constexpr uint32_t kWideBlack = 0x80200;

  if (IsAnyOf(desc.format, Rgb565, Argb1555)) return SurfaceKind{desc.format, kScanOut, 0};
  if (desc.format == Ayuv8888) return SurfaceKind{Ayuv8888, kTiled, desc.wide ? kWideBlack : kBlack};
  // Video is converted to AYUV for this generation. For the others it falls to the next line and
  // becomes RGB, as the 32-bit RGB formats do.
  if (IsVideo(desc.format) && Is(Pelvar)) return SurfaceKind{Ayuv8888, kTiled, kBlack};
  if (IsVideo(desc.format) || IsRgb32Format(desc.format)) return SurfaceKind{Xrgb8888, kTiledRgb, 0};
  return std::nullopt;
}

Status Overlay::AllocateSurfaces(Device& device, const OverlayDesc& desc) {
  const std::optional<SurfaceKind> kind = MapSourceFormat(desc);
  if (!kind) return Status::Fail;
  const auto makeBlack = [&] {
    SurfacePtr pSurface = MakeSurface(device, desc.width, desc.height, kind->format, {MemoryPool::Local, kind->flags});
    // A surface that could not be filled is dropped, so that its old memory contents are not
    // shown.
    if (pSurface && device.GetBltSrv().FillSurface(device, *pSurface, kind->fillColor) != Status::Ok) pSurface.reset();
    return pSurface;
  };

  for (; m_surfaceCount < kMaxSurfaces; ++m_surfaceCount) {
    // The first surface is held back until its partner exists. If the second of a stereo pair
    // fails, no half pair enters the chain.
    SurfacePtr pFirst = makeBlack();
    if (!pFirst) break;
    if (desc.mode == OverlayMode::Stereo) {
      m_secondSurfaces[m_surfaceCount] = makeBlack();
      if (!m_secondSurfaces[m_surfaceCount]) break;
    }
    m_surfaces[m_surfaceCount] = std::move(pFirst);
  }
  // Running out of memory early is accepted if the chain reaches the minimum: with a minimum of 2,
  // two surfaces will do. An empty chain fails even when the minimum is 0.
  if (m_surfaceCount == kMaxSurfaces || (m_surfaceCount > 0 && m_surfaceCount >= desc.minimumSurfaces))
    return Status::Ok;
  ReleaseSurfaces();
  return Status::Fail;
}

void Overlay::ReleaseSurfaces() {
  m_surfaces = {};
  m_secondSurfaces = {};
  m_surfaceCount = 0;
}

// Registers

uint32_t Overlay::ReadRegister(Device& device, uint32_t reg) { return device.ReadRegister(reg); }

void Overlay::WriteRegister(Device& device, uint32_t reg, uint32_t value) { device.WriteRegister(reg, value); }

void Overlay::ForEachController(auto action) {
  // Bit n of the mask stands for the controller whose registers lie n strides up. A mask of 2
  // reaches just the second controller, and 0 writes nothing.
  for (uint32_t controller = 0; controller < kControllers; ++controller)
    if (Bits(m_desc.controllerMask, controller, 1)) action(controller * m_layout.controllerStride);
}

void Overlay::WriteAll(Device& device, uint32_t reg, uint32_t value) {
  ForEachController([&](uint32_t offset) { WriteRegister(device, reg + offset, value); });
}

void Overlay::ModifyAll(Device& device, uint32_t reg, uint32_t clear, uint32_t set) {
  ForEachController([&](uint32_t offset) {
    // Each controller's register is read separately, so bits outside clear and set keep their own
    // values. A bit named in both ends up set.
    WriteRegister(device, reg + offset, (ReadRegister(device, reg + offset) & ~clear) | set);
  });
}

// Updates and flips

void Overlay::SetDestRect(const RectF& rect) {
  m_destRect = rect;
  m_dirty.position = true;
}

void Overlay::SetGraphicsColorKey(const OverlayColorKey& key) {
  m_graphicsKey = key;
  m_dirty.graphicsKey = true;
}

void Overlay::SetOverlayColorKey(const OverlayColorKey& key) {
  m_overlayKey = key;
  m_dirty.overlayKey = true;
}

bool Overlay::FlipsInCommandStream() const {
  using enum OverlayMode;
  return IsAnyOf(m_desc.mode, Queued, Host, QueuedKeyed, Secondary);
}

void Overlay::Update(Device& device, const Surface& surface) {
  // The marks are taken and cleared together, so a change is written once.
  const Dirty dirty = std::exchange(m_dirty, {});
  // With nothing changed, the command-stream modes flip by packets and are done. Immediate and
  // Borrowed go on to the register path for their flip, and the remaining modes do nothing.
  if (dirty == Dirty()) {
    if (FlipsInCommandStream()) FlipInternal(device, surface);
    if (!IsAnyOf(m_desc.mode, OverlayMode::Immediate, OverlayMode::Borrowed)) return;
  }

  if (dirty.graphicsKey) EnableKey(device, m_graphicsKey.enabled);
  if (dirty.graphicsKey && m_graphicsKey.enabled) WriteGraphicsKey(device);
  if (dirty.overlayKey) EnableKey(device, m_overlayKey.enabled);
  if (dirty.overlayKey && m_overlayKey.enabled) WriteOverlayKey(device);

  ArmFlipControl(device);
  // The surface setup, position and address are written under one lock, so that the controller
  // takes them up together. The address must therefore be written before UnlockUpdates.
  LockUpdates(device);
  if (dirty.surface && surface.GetPlane()) SetupSurface(device, *surface.GetPlane());
  if (dirty.position) WritePosition(device);
  AsyncFlip(device, surface);
  UnlockUpdates(device);
}

void Overlay::UpdateByIndex(Device& device, uint32_t index) {
  const Surface* surface = GetSurface(index);
  if (!ZYL_CHECK(surface)) return;
  // The flip then advances from this index: in a chain of three, showing surface 2 leaves
  // m_currentIndex at 0. Other modes keep their own count.
  if (m_desc.mode == OverlayMode::Immediate) m_currentIndex = index;
  Update(device, *surface);
}

bool Overlay::Advance() {
  // Returns true when the index wraps to the start, which for a chain of one is each time.
  if (++m_currentIndex >= m_surfaceCount) m_currentIndex = 0;
  return m_currentIndex == 0;
}

bool Overlay::FlipInternal(Device& device, const Surface& surface) {
  if (!ZYL_CHECK(surface.GetPlane())) return false;
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // Room for at most six register writes, three for each of two controllers. The session is ended
  // before the flush.
  CmdSession session(cmdBuf, kFlipSessionDwords);
  WriteFlipPackets(device, surface.GetPlane()->GetGpuAddress());
  session.End();
  cmdBuf.Flush();
  return Advance();
}

void Overlay::WriteFlipPackets(Device& device, uint64_t address) {
  constexpr uint32_t kFlipOnWrite = 0x1;
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  // A chain of four or more surfaces gets a depth of 2, and a shorter one 1.
  const uint32_t queueDepth = m_surfaceCount > 3 ? 2 : 1;
  ForEachController([&](uint32_t offset) {
    cmdBuf.WriteOneReg(m_layout.flipControl + offset, Field(queueDepth, 4, 3));
    if (m_layout.addressHigh) cmdBuf.WriteOneReg(m_layout.addressHigh + offset, High32(address));
    // The low half carries the flag that starts the flip, so it comes last, when the high half is
    // already in place. The lowest bit of the address must be free for it.
    cmdBuf.WriteOneReg(m_layout.addressLow + offset, Low32(address) | kFlipOnWrite);
  });
}

bool Overlay::AsyncFlip(Device& device, const Surface& surface) {
  if (!ZYL_CHECK(surface.GetPlane())) return false;
  const uint64_t address = surface.GetPlane()->GetGpuAddress();
  if (m_layout.addressHigh) WriteAll(device, m_layout.addressHigh, High32(address));
  WriteAll(device, m_layout.addressLow, Low32(address));
  return Advance();
}

bool Overlay::IsFlipPending(Device& device) {
  const auto isPending = [&](uint32_t offset) {
    // The low four bits are compared with the length of the chain. With four surfaces the answer
    // is yes from 2 upwards, as 2 + 1 reaches 3; with three it is yes from 1.
    if (m_desc.mode != OverlayMode::Immediate)
      return Bits(ReadRegister(device, m_layout.flipStatus + offset), 0, 4) + 1 >= m_surfaceCount - 1;
    uint32_t state = ReadRegister(device, m_layout.updateLock + offset);
    if (m_layout.secondPending) state |= ReadRegister(device, m_layout.secondPending + offset);
    return (state & kUpdatePending) != 0;
  };
  bool pending = false;
  // One waiting controller is enough, and the registers of those after it are then not read.
  ForEachController([&](uint32_t offset) { pending = pending || isPending(offset); });
  return pending;
}

void Overlay::ArmFlipControl(Device& device) {
  constexpr uint32_t kArmed = 0x1;
  if (FlipsInCommandStream()) ModifyAll(device, m_layout.flipControl, 0, kArmed);
}

void Overlay::LockUpdates(Device& device) {
  ForEachController([&](uint32_t offset) {
    const uint32_t reg = m_layout.updateLock + offset;
    const auto pollFor = [&](uint32_t bit, uint32_t wanted) {
      // The wait is bounded: after 100 reads the caller carries on, whatever the register says. As
      // the masked value is compared, wanted must be 0 or the bit itself.
      for (uint32_t reads = 0; reads < kLockPolls && (ReadRegister(device, reg) & bit) != wanted; ++reads)
        platform::Sleep(0);
    };
    // Except on this generation, an update under way is given time to end before the lock is set.
    // The second wait is for the lock to read back as set.
    if (!Is(Pelvar)) pollFor(kUpdateInProgress, 0);
    WriteRegister(device, reg, ReadRegister(device, reg) | kUpdatesLocked);
    pollFor(kUpdatesLocked, kUpdatesLocked);
  });
}

void Overlay::UnlockUpdates(Device& device) {
  constexpr uint32_t kTrigger = 0x10;
  // The lock is lifted before the trigger is written.
  ModifyAll(device, m_layout.updateLock, kUpdatesLocked, 0);
  ModifyAll(device, m_layout.updateTrigger, 0, kTrigger);
}

// The surface and its place

void Overlay::Disable(Device& device) {
  for (uint32_t reg : {m_layout.start, m_layout.end, m_layout.enable}) WriteAll(device, reg, 0);
}

void Overlay::SetupSurface(Device& device, const Plane& plane) {
  WriteAll(device, m_layout.control, GetControlWord(plane));
  WriteAll(device, m_layout.clearedAtSetup, 0);
  if (m_layout.formatControl) WriteFormatControl(device);
  Enable(device);
  WriteAll(device, m_layout.pitch, plane.GetPitch());
}

uint32_t Overlay::GetArrayMode(const Plane& plane) const {
  const uint32_t tileMode = plane.GetTileMode();
  // A tile mode that the layout does not list counts as array mode 1.
  return tileMode < m_layout.arrayModes.size() ? m_layout.arrayModes[tileMode] : 1;
}

uint32_t Overlay::GetControlWord(const Plane& plane) const {
  constexpr uint32_t kFormatField = 0x700;
  constexpr uint32_t kWideFormat = 0x100;
  const uint32_t formatBits = FormatBits(m_desc.format);
  if (Is(Pelvar)) {
    // Two in the low bits marks the four-byte formats. Rgb565 has 0x101, whose low bits are 1, so
    // it gets no array mode here.
    const bool fourBytes = Bits(formatBits, 0, 2) == 2;
    return formatBits | (fourBytes ? Field(GetArrayMode(plane), 20, 4) : 0) | (m_desc.wide ? kWideFormat : 0);
  }

  const uint32_t tiling = plane.Layout().tileInfo;
  // Moves the fields of the tiling word to their places in the control word: bits 9 and 10 go to
  // 18 and 19, for example, and bits 12 to 14 go to 13 to 15.
  const uint32_t word = Field(GetArrayMode(plane), 20, 4) | (tiling & 0x600) << 9 |
                        (tiling & m_layout.tilingMask) << 5 | (tiling & 0x18) << 3 | (tiling & 0x3) << 2 |
                        (tiling & 0x7000) << 1 | formatBits;
  // The wide format replaces the format field and is not added to it, so 0x2 becomes 0x102.
  return m_desc.wide ? (word & ~kFormatField) | kWideFormat : word;
}

void Overlay::WriteFormatControl(Device& device) {
  constexpr uint32_t kChannelOrder = 0x3F0;
  constexpr uint32_t kAyuvOrder = 0x3E0;
  // The old order is cleared first, so a surface that is not AYUV returns to zero in this field. A
  // format without format bits leaves the field as it was.
  ModifyAll(device, m_layout.formatControl, FormatBits(m_desc.format) ? kChannelOrder : 0,
            m_desc.format == Ayuv8888 ? kAyuvOrder : 0);
}

void Overlay::WritePosition(Device& device) {
  const Rect rect = Truncate(m_destRect);
  const auto pack = [](int32_t x, int32_t y, unsigned bits) { return Field(x, 16, bits) | Field(y, 0, bits); };
  WriteAll(device, m_layout.start, pack(rect.left, rect.top, m_layout.startBits));
  // The end fields are one bit wider, since the right and bottom edges may lie one past the
  // largest start: 13 bits reach 8191, and an edge at 8192 needs 14.
  WriteAll(device, m_layout.end, pack(rect.right, rect.bottom, m_layout.startBits + 1));
}

// Colour keys

void Overlay::EnableKey(Device& device, bool on) {
  // Both steps change the same register, and the order counts. In Borrowed mode outside Bresca,
  // switching on clears the mode bits that the first step has just set. The two keys share the
  // register too, so when both are dirty the overlay key, handled second, decides its final state.
  SetKeyModeBits(device, on);
  SetKeyControlBits(device, on);
}

void Overlay::SetKeyModeBits(Device& device, bool on) {
  if (!Is(Bresca))
    ModifyAll(device, m_layout.keyControl, 0x3, on ? 0x2 : 0x1);
  else if (m_desc.mode != OverlayMode::Borrowed)
    ModifyAll(device, m_layout.keyControl, 0x7, on ? 0x4 : 0x2);
}

void Overlay::SetKeyControlBits(Device& device, bool on) {
  using enum OverlayMode;
  const auto modify = [&](uint32_t clear, uint32_t set) { ModifyAll(device, m_layout.keyControl, clear, set); };
  if (m_desc.mode == Borrowed && Is(Bresca))
    on ? modify(0, 0x7) : modify(0x1, 0);
  else if (m_desc.mode == Borrowed)
    on ? modify(0x10003, 0x300) : modify(0x300, 0);
  else if (!Is(Bresca) && IsAnyOf(m_desc.mode, Immediate, QueuedKeyed, Secondary))
    on ? modify(0, 0x10300) : modify(0x10300, 0);
}

void Overlay::WriteGraphicsKey(Device& device) {
  const uint32_t color = m_graphicsKey.color;
  // This key is matched against the desktop, so its layout follows the desktop's depth and not the
  // overlay's format.
  const uint32_t bytesPerPixel = m_desc.bitsPerPixel / 8;
  Components key{};
  if (bytesPerPixel == 1) key.fill(color & 0xFF);
  if (bytesPerPixel == 2) key = Split(color, 5, 6, 5);
  if (bytesPerPixel == 3 || bytesPerPixel == 4) {
    key = Split(color, 8, 8, 8);
    // Stretches 8 bits to 10: 255 becomes 1023 and 128 becomes 513. Multiplying first keeps the
    // precision that an integer division would lose.
    if (Is(Bresca) && m_desc.keyDepth == 2)
      for (uint32_t& component : key) component = component * 1023 / 255;
  }
  WriteAll(device, m_layout.graphicsKeyMask, Range(0, 0xFFFF));
  // The low and high ends are equal, so one exact colour matches.
  for (uint32_t i = 0; i < key.size(); ++i) WriteAll(device, m_layout.graphicsKey + i, Range(key[i], key[i]));
}

void Overlay::WriteOverlayKey(Device& device) {
  const uint32_t color = m_overlayKey.color;
  Components low{};
  if (IsRgb32Format(m_desc.format)) low = Split(color, 8, 8, 8);
  if (m_desc.format == Rgb565) low = Split(color, 5, 6, 5);
  if (m_desc.format == Argb1555) low = Split(color, 5, 5, 5);
  Components high = low;
  if (IsVideo(m_desc.format)) {  // one luma with any chroma
    // Uyvy holds its luma in the second byte, and the other video formats are read from the first:
    // 0x8010 gives 0x80 for Uyvy and 0x10 for Yuy2. The chroma ranges run from 0 to 1023, so they
    // do not narrow the match.
    low[0] = Bits(color, m_desc.format == Uyvy ? 8 : 0, 8);
    high = {low[0], 1023, 1023};
  }
  for (uint32_t i = 0; i < low.size(); ++i) WriteAll(device, m_layout.overlayKey + i, Range(low[i], high[i]));
}

}  // namespace zyl
