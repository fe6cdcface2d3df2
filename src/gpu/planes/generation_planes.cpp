/*
 * Encodes a plane in the forms the hardware reads: a descriptor for sampling it and register
 * writes for rendering to it. The descriptor builders share StartImage and add size, format and
 * pitch where their generation keeps them. The target writers first announce each base address to
 * the buffer as a relocation, then at once emit the packet that holds it, because the relocation
 * names a word by its distance from the packet's start. Sizes are stored as the last valid index,
 * one less than the extent.
 */
#include "gpu/planes/generation_planes.h"

#include <algorithm>
#include <initializer_list>

#include "core/cmd/cmd_buf.h"
#include "gpu/packets/packet_format.h"
#include "gpu/planes/format_codes.h"

namespace zyl {
namespace {

// Each colour target has a block of registers. The auxiliary ones serve compression, which video surfaces never use.
enum TargetRegister : uint32_t {
  kBase = 0,
  kPitch = 1,
  // Ostvald reuses the place of the older pitch for the upper half of the base, and keeps its
  // pitches in a separate array.
  kOstvaldBaseHigh = 1,
  kSliceSize = 2,
  kOstvaldSize = 2,
  kSliceRange = 3,
  kFormat = 4,
  kTiling = 5,
  kAuxBase = 7,
  kAuxSize = 8,
  kMaskBase = 9,
  kMaskSize = 10,
  kClearValue0 = 11,
  kClearValue1 = 12,
};

// Blocks are 15 registers apart, so the format of target 1 is 0xA318 + 15 + 4 = 0xA32B.
constexpr uint32_t TargetReg(uint32_t target, TargetRegister member) { return 0xA318 + 15 * target + member; }

// Arrays with one register for each target.
constexpr uint32_t kOstvaldPitches = 0xA1E8;
// The Lussen arrays lie eight registers apart, which leaves room for targets 0 to 7; target 8
// would land in the next array.
constexpr uint32_t kLussenBasesHigh = 0xA390;
constexpr uint32_t kLussenAuxBasesHigh = 0xA398;
constexpr uint32_t kLussenMaskBasesHigh = 0xA3A0;
constexpr uint32_t kLussenCompressionBasesHigh = 0xA3A8;
constexpr uint32_t kLussenSizes = 0xA3B0;
constexpr uint32_t kLussenTilings = 0xA3B8;

// Where the value lies in a packet that sets one register, and in the second of two such packets.
constexpr uint32_t kFirstValueIndex = 2;
// Each packet is header, offset, value, so the second value is word 3 + 2 = 5.
constexpr uint32_t kSecondValueIndex = kOneRegisterDwords + kFirstValueIndex;

void Clear(CmdBuf& cmdBuf, uint32_t target, std::initializer_list<TargetRegister> members) {
  for (TargetRegister member : members) cmdBuf.WriteOneContextReg(TargetReg(target, member), 0);
}

// The kernel-mode driver wants to hear of every auxiliary base, also of one that is switched off.
void ClearAuxBase(CmdBuf& cmdBuf, uint32_t target, uint32_t reg, RelocationKind kind) {
  // Checked before the handle is added, so that no relocation is left pointing at a packet that
  // was not written.
  if (!cmdBuf.HasRoom(kOneRegisterDwords)) return;
  cmdBuf.AddSurfaceHandle({.word = {0, kind, kFirstValueIndex}, .extra = target});
  cmdBuf.WriteOneContextReg(reg, 0);
}

void WriteWideBase(CmdBuf& cmdBuf, const Plane& plane, uint32_t target, uint32_t highRegister) {
  // Room for both packets is asked at once, so the two halves of the address are written together
  // or not at all.
  if (!cmdBuf.HasRoom(2 * kOneRegisterDwords)) return;
  // Bases count in units of 256 bytes, so the plane must be aligned to that. Address
  // 0x123456789A00 gives a low word of 0x3456789A and a high word of 0x12.
  const uint64_t base = plane.GetGpuAddress() >> 8;
  cmdBuf.AddSurfaceWideHandle({plane.GetAllocation(),
                               {Low32(base), RelocationKind::TargetBase, kFirstValueIndex},
                               {High32(base), RelocationKind::TargetBaseHigh, kSecondValueIndex},
                               target});
  // The low half must go first and nothing may come between the two writes, since the handle above
  // counts on words 2 and 5.
  cmdBuf.WriteOneContextReg(TargetReg(target, kBase), Low32(base));
  cmdBuf.WriteOneContextReg(highRegister, Bits(base, 32, 8));
}

uint32_t MakeTargetFormatWord(const TargetView& view) {
  using enum NumberType;
  // Integer targets cannot be blended.
  const bool bypassesBlending = IsAnyOf(view.numberType, Uint, Sint);
  const bool truncates = !IsAnyOf(view.numberType, Unorm, Snorm, Srgb);
  // Rgba8 has colour format 10, so with `Unorm` and Bgra order the word is 10 << 2 plus 1 << 11,
  // or 0x828.
  return Field(GetColorFormatCode(view.format), 2, 5) | Field(ToUnderlying(view.numberType), 8, 3) |
         Field(view.order == ChannelOrder::Bgra, 11, 2) | Field(bypassesBlending, 16, 1) | Field(truncates, 18, 1);
}

// Halving leaves a tiny picture's chroma or field without rows or columns, which must not wrap to the largest size.
uint32_t LastIndex(uint32_t extent) { return std::max(extent, 1u) - 1; }

// A height of 1080 and a pitch of 1920 give 1079 | 1919 << 14, or 0x1DFC437. The pitch must be at
// least 1, as only the height is guarded against zero.
uint32_t MakeTargetSizeWord(const Plane& plane, PlaneFormat format) {
  return Field(LastIndex(plane.GetActualHeight()), 0, 14) | Field(plane.GetPitchInFormat(format) - 1, 14, 14);
}

// The address, the channel selects and the tiling stay in their places through all generations.
ResourceDescriptor StartImage(const Plane& plane, const ImageView& view, uint32_t tiling) {
  constexpr uint32_t kTwoDimensional = 9;
  const uint64_t address = plane.GetGpuAddress();
  // Word 2 is left 0 for the caller to fill, while words 1 and 3 already hold bits, so additions
  // to them must be ORed in.
  return {Bits(address, 8, 32), Bits(address, 40, 8), 0,
          GetChannelSelects(view.swizzle) | Field(tiling, 20, 5) | Field(kTwoDimensional, 28, 4)};
}

ResourceDescriptor DescribePitchedImage(const Plane& plane, const ImageView& view, uint32_t tiling,
                                        uint32_t pitchBits) {
  ResourceDescriptor image = StartImage(plane, view, tiling);
  image[1] |= Field(GetDataFormatCode(view.format), 20, 6) | Field(GetNumberFormatCode(view.numberType), 26, 4);
  image[2] = Field(LastIndex(view.width), 0, 14) | Field(LastIndex(view.height), 14, 14);
  // The pitch starts at bit 13 in both generations that store it, but has 14 bits on Moravel and
  // 16 on Ostvald.
  image[4] = Field(plane.GetPitchInFormat(view.format) - 1, 13, pitchBits);
  return image;
}

}  // namespace

ResourceDescriptor MoravelPlane::DescribeImage(const ImageView& view) const {
  return DescribePitchedImage(*this, view, Layout().tileIndex, 14);
}

void MoravelPlane::WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const {
  constexpr uint32_t kTileSide = 8;
  // Without room for the base, none of the target's registers are written.
  if (!cmdBuf.HasRoom(kOneRegisterDwords)) return;
  const uint32_t base = Bits(GetGpuAddress(), 8, 32);
  const uint32_t pitch = GetPitchInFormat(view.format);

  cmdBuf.AddSurfaceHandle({GetAllocation(), {base, RelocationKind::TargetBase, kFirstValueIndex}, target});
  cmdBuf.WriteOneContextReg(TargetReg(target, kBase), base);
  Clear(cmdBuf, target, {kSliceRange});
  // Pitch and slice size count tiles of 8 by 8, less one: a pitch of 1920 gives 239, and with a
  // height of 1088 the slice size is 32639. Extents under one tile would wrap.
  cmdBuf.WriteOneContextReg(TargetReg(target, kPitch), pitch / kTileSide - 1);
  cmdBuf.WriteOneContextReg(TargetReg(target, kSliceSize), pitch * GetActualHeight() / (kTileSide * kTileSide) - 1);
  cmdBuf.WriteOneContextReg(TargetReg(target, kFormat), MakeTargetFormatWord(view));
  ClearAuxBase(cmdBuf, target, TargetReg(target, kAuxBase), RelocationKind::TargetAuxBase);
  Clear(cmdBuf, target, {kAuxSize, kMaskSize, kMaskBase, kClearValue0, kClearValue1});
  cmdBuf.WriteOneContextReg(TargetReg(target, kTiling), Field(Layout().tileIndex, 0, 5));
}

ResourceDescriptor OstvaldPlane::DescribeImage(const ImageView& view) const {
  return DescribePitchedImage(*this, view, Layout().hostSwizzleMode, 16);
}

void OstvaldPlane::WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const {
  constexpr uint32_t kTwoDimensional = 0x10000000;
  WriteWideBase(cmdBuf, *this, target, TargetReg(target, kOstvaldBaseHigh));
  // The pitch is stored in elements here, not in tiles as on Moravel.
  cmdBuf.WriteOneContextReg(kOstvaldPitches + target, Field(GetPitchInFormat(view.format) - 1, 0, 16));
  cmdBuf.WriteOneContextReg(TargetReg(target, kOstvaldSize), MakeTargetSizeWord(*this, view.format));
  Clear(cmdBuf, target, {kSliceRange});
  cmdBuf.WriteOneContextReg(TargetReg(target, kFormat), MakeTargetFormatWord(view));
  ClearAuxBase(cmdBuf, target, TargetReg(target, kAuxBase), RelocationKind::TargetAuxBase);
  Clear(cmdBuf, target, {kMaskBase, kClearValue0, kClearValue1});
  cmdBuf.WriteOneContextReg(TargetReg(target, kTiling), Field(Layout().hostSwizzleMode, 18, 5) | kTwoDimensional);
}

// There is no pitch: the hardware derives it from the allocation's layout.
ResourceDescriptor LussenPlane::DescribeImage(const ImageView& view) const {
  constexpr uint32_t kLussenLayout = 0x80000000;
  const uint32_t lastColumn = LastIndex(view.width);
  ResourceDescriptor image = StartImage(*this, view, Layout().hostSwizzleMode);
  image[1] |= Field(GetImageFormat(view.numberType, view.format), 20, 9) | Field(lastColumn, 30, 2);
  // The last column is split over two words: for a width of 1920 it is 1919, whose low two bits,
  // 3, go to word 1 and the rest, 479, to word 2.
  image[2] = Field(lastColumn >> 2, 0, 14) | Field(LastIndex(view.height), 14, 16) | kLussenLayout;
  return image;
}

void LussenPlane::SetupColorTargetAddress(CmdBuf& cmdBuf, uint32_t target) const {
  // Must precede the base write, because the list includes both halves of target 0's base.
  for (uint32_t reg : kLussenFirstTargetRegisters) cmdBuf.WriteOneContextReg(reg, 0);
  WriteWideBase(cmdBuf, *this, target, kLussenBasesHigh + target);
  ClearAuxBase(cmdBuf, target, kLussenAuxBasesHigh, RelocationKind::TargetAuxBaseHigh);
  ClearAuxBase(cmdBuf, target, kLussenMaskBasesHigh, RelocationKind::TargetMaskBaseHigh);
  ClearAuxBase(cmdBuf, target, kLussenCompressionBasesHigh, RelocationKind::TargetAuxBaseHigh);
  // A format of 0 switches the next two targets off.
  Clear(cmdBuf, 1, {kFormat});
  // WriteTargetRegisters writes the format of its own target after this, so target 1 or 2 is
  // switched on again when it is the one being set.
  Clear(cmdBuf, 2, {kFormat});
}

void LussenPlane::WriteTargetRegisters(CmdBuf& cmdBuf, uint32_t target, const TargetView& view) const {
  constexpr uint32_t kLussenFormatBit = 0x8000;
  constexpr uint32_t kTwoDimensional = 0x09000000;

  // Has to come first: for target 0 it zeroes the size and format registers that are set below.
  SetupColorTargetAddress(cmdBuf, target);
  cmdBuf.WriteOneContextReg(kLussenSizes + target, MakeTargetSizeWord(*this, view.format));
  Clear(cmdBuf, target, {kSliceRange});
  cmdBuf.WriteOneContextReg(TargetReg(target, kFormat), MakeTargetFormatWord(view) | kLussenFormatBit);
  ClearAuxBase(cmdBuf, target, TargetReg(target, kAuxBase), RelocationKind::TargetAuxBase);
  // The old tiling register is cleared along with the rest, as the tiling now goes to an array of
  // its own.
  Clear(cmdBuf, target, {kMaskBase, kClearValue0, kClearValue1, kTiling});
  cmdBuf.WriteOneContextReg(kLussenTilings + target, Field(Layout().hostSwizzleMode, 14, 5) | kTwoDimensional);

  // Fixed state that must follow every change of a target.
  cmdBuf.WriteOneContextReg(0xA010, 0);
  cmdBuf.WriteOneContextReg(0xA0D7, 1);
  // Covers 0xA2FE to 0xA30D and so stops just short of 0xA30E, which the initial graphics state
  // sets to all ones.
  cmdBuf.WriteSeqContextRegs(0xA2FE, std::array<uint32_t, 16>{});
  cmdBuf.WriteSeqContextRegs(0xA2F5, std::array<uint32_t, 2>{});
}

}  // namespace zyl
