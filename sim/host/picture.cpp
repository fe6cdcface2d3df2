/*
 * Reads, writes, copies, scales and fills pictures whose memory layout is described by one table,
 * kLayouts. Get and Set look up a channel's place with Locate and turn its stored form into a
 * float on a common scale, mostly 0 to 255, and back with Read and Write. StretchPixels and
 * FillPixels work pixel by pixel through these, but move whole blocks with CopyBlocks where the
 * rectangles allow it. A Picture owns its bytes, while a PictureView merely points at some.
 */
#include "sim/host/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyl::sim {
namespace {

enum class Coding : uint8_t { Absent, Byte, HighTenBits, Unorm16, Half, Float, Integer, TenBitField, TwoBitField };

// A plane is a grid of blocks, each of which serves a few pixels.
struct PlaneLayout {
  // Zero marks a plane that the format does not have; the loops over planes test for it.
  uint8_t blockBytes = 0;
  uint8_t blockWidth = 1;
  uint8_t blockHeight = 1;
};

struct Channel {
  Coding coding = Coding::Absent;
  uint8_t plane = 0;
  uint8_t offset = 0;     // in bytes inside the block; in bits for the fields of a word
  // In YUY2 a four-byte block holds two lumas, at bytes 0 and 2: offset 0 with oddOffset 2 sends x
  // = 0 to byte 0 and x = 1 to byte 2. The chroma keeps 0 here, so both pixels share it.
  uint8_t oddOffset = 0;  // further, for the block's second pixel
};

// Channels stand in the order of Pixel: Y, U, V, alpha or red, green, blue, alpha. YV12 therefore
// names plane 2 for U and plane 1 for V.
struct FormatLayout {
  std::string_view name;
  bool yuv;
  std::array<PlaneLayout, 3> planes;
  std::array<Channel, 4> channels;
};

using enum Coding;

// For formats with one plane and the same coding throughout. Offsets are given in channel order,
// and channels without one stay Absent: {2, 1, 0} gives XRGB its three colours and no alpha.
constexpr std::array<Channel, 4> Packed(Coding coding, std::initializer_list<uint8_t> offsets) {
  std::array<Channel, 4> channels{};
  std::ranges::transform(offsets, channels.begin(), [coding](uint8_t offset) { return Channel{coding, 0, offset}; });
  return channels;
}

// In the order of Format.
constexpr FormatLayout kLayouts[] = {
    {"NV12", true, {{{1}, {2, 2, 2}}}, {{{Byte}, {Byte, 1, 0}, {Byte, 1, 1}}}},
    {"P010", true, {{{2}, {4, 2, 2}}}, {{{HighTenBits}, {HighTenBits, 1, 0}, {HighTenBits, 1, 2}}}},
    {"YV12", true, {{{1}, {1, 2, 2}, {1, 2, 2}}}, {{{Byte}, {Byte, 2}, {Byte, 1}}}},
    {"YUY2", true, {{{4, 2}}}, {{{Byte, 0, 0, 2}, {Byte, 0, 1}, {Byte, 0, 3}}}},
    {"UYVY", true, {{{4, 2}}}, {{{Byte, 0, 1, 2}, {Byte, 0, 0}, {Byte, 0, 2}}}},
    {"AYUV", true, {{{4}}}, Packed(Byte, {2, 1, 0, 3})},
    {"XRGB", false, {{{4}}}, Packed(Byte, {2, 1, 0})},
    {"ARGB", false, {{{4}}}, Packed(Byte, {2, 1, 0, 3})},
    {"ABGR", false, {{{4}}}, Packed(Byte, {0, 1, 2, 3})},
    {"RGB10",
     false,
     {{{4}}},
     {{{TenBitField, 0, 0}, {TenBitField, 0, 10}, {TenBitField, 0, 20}, {TwoBitField, 0, 30}}}},
    {"RGBA16", false, {{{8}}}, Packed(Unorm16, {0, 2, 4, 6})},
    {"RGBA16F", false, {{{8}}}, Packed(Half, {0, 2, 4, 6})},
    {"RGBA32F", false, {{{16}}}, Packed(Float, {0, 4, 8, 12})},
    {"R8", false, {{{1}}}, Packed(Byte, {0})},
    {"RG8", false, {{{2}}}, Packed(Byte, {0, 1})},
    {"R32", false, {{{4}}}, Packed(Integer, {0})},
    {"RG32", false, {{{8}}}, Packed(Integer, {0, 4})},
};
// LayoutOf indexes the table by the enum's value, so a new format needs its row at the same
// position. This checks the number of rows, not their order, and counts on Rg32 being the last
// format.
static_assert(std::size(kLayouts) == static_cast<size_t>(Format::Rg32) + 1);

constexpr float kFullScale = 255;

const FormatLayout& LayoutOf(Format format) { return kLayouts[static_cast<size_t>(format)]; }

// Rounds up to whole blocks. The chroma plane of a 5 by 3 NV12 picture has 3 blocks of 2 bytes, so
// 6 bytes a row, and 2 rows.
PlaneSize SizeOf(const PlaneLayout& plane, uint32_t width, uint32_t height) {
  return {(width + plane.blockWidth - 1) / plane.blockWidth * plane.blockBytes,
          (height + plane.blockHeight - 1) / plane.blockHeight};
}

// Goes through memcpy because the bytes need not be aligned for T.
template <typename T>
T Load(const uint8_t* pBytes) {
  T value;
  std::memcpy(&value, pBytes, sizeof value);
  return value;
}

template <typename T>
void Store(uint8_t* pBytes, T value) {
  std::memcpy(pBytes, &value, sizeof value);
}

float FromHalf(uint16_t half) {
  const int exponent = half >> 10 & 0x1F;
  const float fraction = static_cast<float>(half & 0x3FF);
  // Exponent 0 means zero or a subnormal, with no implied leading bit; otherwise 1024 is that bit.
  // 0x3C00 has exponent 15 and fraction 0, giving 1024 * 2^-10 = 1.
  const float magnitude = exponent == 0 ? std::ldexp(fraction, -24) : std::ldexp(fraction + 1024, exponent - 25);
  return half & 0x8000 ? -magnitude : magnitude;
}

uint16_t ToHalf(float value) {
  constexpr float kLargest = 65504;
  const float magnitude = std::min(std::abs(value), kLargest);
  // Zero and subnormals are held at -14, where the exponent term below vanishes and the scaled
  // fraction makes up all the bits. The term adds 14 and not the usual bias of 15, since the
  // leading 1024 of a normal value supplies the missing one: 1.0 gives 14 * 1024 + 1024 = 0x3C00.
  const int exponent = std::max(std::ilogb(magnitude), -14);
  // A fraction that rounds up to the next power of two carries into the exponent.
  const long bits = ((exponent + 14) << 10) + std::lrint(std::ldexp(magnitude, 10 - exponent));
  return static_cast<uint16_t>(bits | (value < 0 ? 0x8000 : 0));
}

// Rounds by adding a half and cutting off, with negative values ending at 0. The clamp is done in
// double because a float cannot hold UINT32_MAX: it would round up to 2^32, which does not fit the
// result.
uint32_t Quantize(float value, uint32_t largest) {
  return static_cast<uint32_t>(std::clamp<double>(value + 0.5, 0, largest));
}

uint32_t FieldMask(const Channel& channel) { return channel.coding == TenBitField ? 0x3FF : 0x3; }

// For V of NV12 at (5, 3) the row is 3 / 2 = 1 and the block starts at 5 / 2 * 2 = byte 4, so V is
// at byte 5. Bit fields get the address of their whole word, as their offset counts bits and is
// applied by Read and Write.
uint8_t* Locate(const PictureView& view, const Channel& channel, uint32_t x, uint32_t y) {
  const PlaneLayout& plane = LayoutOf(view.format).planes[channel.plane];
  uint8_t* pBlock = view.planes[channel.plane].Row(y / plane.blockHeight) + x / plane.blockWidth * plane.blockBytes;
  if (channel.coding == TenBitField || channel.coding == TwoBitField) return pBlock;
  return pBlock + channel.offset + x % 2 * channel.oddOffset;
}

float Read(const Channel& channel, const uint8_t* pBytes) {
  switch (channel.coding) {
    case Byte: return *pBytes;
    // The ten bits sit at the top of the word, so dividing by 256 brings them to the 8-bit scale
    // with a fraction: 940 is stored as 60160 and reads as 235.
    case HighTenBits: return Load<uint16_t>(pBytes) / 256.0f;
    case Unorm16: return Load<uint16_t>(pBytes) * kFullScale / 0xFFFF;
    case Half: return FromHalf(Load<uint16_t>(pBytes)) * kFullScale;
    case Float: return Load<float>(pBytes) * kFullScale;
    // Integers are not scaled to 255, and as a float they are exact up to 2^24.
    case Integer: return static_cast<float>(Load<uint32_t>(pBytes));
    default: return (Load<uint32_t>(pBytes) >> channel.offset & FieldMask(channel)) * kFullScale / FieldMask(channel);
  }
}

void Write(const Channel& channel, uint8_t* pBytes, float value) {
  switch (channel.coding) {
    case Byte: return Store<uint8_t>(pBytes, Quantize(value, 0xFF));
    case HighTenBits: return Store<uint16_t>(pBytes, Quantize(value * 4, 0x3FF) << 6);
    case Unorm16: return Store<uint16_t>(pBytes, Quantize(value / kFullScale * 0xFFFF, 0xFFFF));
    case Half: return Store(pBytes, ToHalf(value / kFullScale));
    case Float: return Store(pBytes, value / kFullScale);
    case Integer: return Store(pBytes, Quantize(value, UINT32_MAX));
    default:
      const uint32_t mask = FieldMask(channel);
      // The four fields share one word, so the other three must be read and put back, or setting
      // one channel would wipe them.
      const uint32_t others = Load<uint32_t>(pBytes) & ~(mask << channel.offset);
      return Store(pBytes, others | Quantize(value / kFullScale * mask, mask) << channel.offset);
  }
}

// BT.709, between studio-range YUV and full-range RGB.
constexpr float kRedWeight = 0.2126f, kBlueWeight = 0.0722f, kGreenWeight = 1 - kRedWeight - kBlueWeight;
// Luma spans 219 steps from 16 and chroma 224 around 128: a Y of 235 becomes (235 - 16) * 255 /
// 219 = 255.
constexpr float kLumaScale = 219 / kFullScale, kChromaScale = 224 / kFullScale;

// Blue and red come first, because green is what remains of the luma once their weighted shares
// are taken out. Nothing is clamped here; Quantize does that when an integer format is written,
// and float formats keep values beyond the range.
Pixel YuvToRgb(const Pixel& yuv) {
  const float luma = (yuv[0] - 16) / kLumaScale;
  const float blue = luma + (yuv[1] - 128) / kChromaScale * 2 * (1 - kBlueWeight);
  const float red = luma + (yuv[2] - 128) / kChromaScale * 2 * (1 - kRedWeight);
  return {red, (luma - kRedWeight * red - kBlueWeight * blue) / kGreenWeight, blue, yuv[3]};
}

// The inverse of YuvToRgb. White, 255 three times, has luma 255 and no colour difference, so it
// becomes 235, 128, 128.
Pixel RgbToYuv(const Pixel& rgb) {
  const float luma = kRedWeight * rgb[0] + kGreenWeight * rgb[1] + kBlueWeight * rgb[2];
  return {16 + luma * kLumaScale, 128 + (rgb[2] - luma) / (2 * (1 - kBlueWeight)) * kChromaScale,
          128 + (rgb[0] - luma) / (2 * (1 - kRedWeight)) * kChromaScale, rgb[3]};
}

Pixel Mix(const Pixel& a, const Pixel& b, float weight) {
  Pixel mixed;
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = a[i] + (b[i] - a[i]) * weight;
  return mixed;
}

// The two source pixels between which the centre of a target pixel falls.
struct Tap {
  uint32_t first, second;
  float weight;
};

Tap TapAt(int32_t targetIndex, int32_t targetSize, int32_t sourceStart, int32_t sourceSize) {
  // Aligns pixel centres, not corners. Scaling 2 pixels to 4, target 1 falls at 1.5 * 2 / 4 - 0.5
  // = 0.25, so it takes 3/4 of the first pixel and 1/4 of the second. The clamp keeps both taps
  // inside the source rectangle, so pixels outside a crop never mix in. With equal sizes the
  // weight is 0.
  const float position = std::clamp((targetIndex + 0.5f) * sourceSize / targetSize - 0.5f, 0.0f, sourceSize - 1.0f);
  const auto first = static_cast<int32_t>(position);
  return {static_cast<uint32_t>(sourceStart + first),
          static_cast<uint32_t>(sourceStart + std::min(first + 1, sourceSize - 1)), position - first};
}

// Goes backwards, so that the top left pixel of a block is the last to write the shared chroma.
template <typename Painter>
void PaintRect(const PictureView& target, const Rect& rect, const Painter& painter) {
  // The four pixels of an NV12 chroma block write it in the order (1,1), (0,1), (1,0), (0,0); the
  // chroma is thus that of one pixel, not an average.
  for (int32_t y = rect.bottom - 1; y >= rect.top; --y)
    for (int32_t x = rect.right - 1; x >= rect.left; --x) target.Set(x, y, painter(x, y));
}

// Calls `action(plane, first byte, size)` for the blocks of each plane that the rectangle touches.
template <typename Action>
void ForEachPlane(const PictureView& view, const Rect& rect, const Action& action) {
  for (size_t i = 0; i < view.planes.size(); ++i) {
    const PlaneLayout& plane = LayoutOf(view.format).planes[i];
    // Planes are filled from the front, so the first missing one ends the walk.
    if (plane.blockBytes == 0) break;
    uint8_t* pFirst =
        view.planes[i].Row(rect.top / plane.blockHeight) + rect.left / plane.blockWidth * plane.blockBytes;
    action(i, pFirst, SizeOf(plane, rect.Width(), rect.Height()));
  }
}

// Looks at the left and top edges alone. Missing planes have blocks of 1 by 1 and pass.
bool StartsOnBlock(Format format, const Rect& rect) {
  return std::ranges::all_of(LayoutOf(format).planes, [&](const PlaneLayout& plane) {
    return rect.left % plane.blockWidth == 0 && rect.top % plane.blockHeight == 0;
  });
}

// Both views must have the same format and both rectangles must start on a block; the size is
// taken from the target's. Each side keeps its own pitch.
void CopyBlocks(const PictureView& target, const Rect& targetRect, const PictureView& source, const Rect& sourceRect) {
  std::array<const uint8_t*, 3> from{};
  ForEachPlane(source, sourceRect, [&](size_t plane, uint8_t* pFirst, PlaneSize) { from[plane] = pFirst; });
  ForEachPlane(target, targetRect, [&](size_t plane, uint8_t* pFirst, PlaneSize size) {
    for (size_t y = 0; y < size.rows; ++y)
      std::memmove(pFirst + y * target.planes[plane].pitch, from[plane] + y * source.planes[plane].pitch,
                   size.rowBytes);
  });
}

}  // namespace

std::string_view NameOf(Format format) { return LayoutOf(format).name; }

bool IsYuv(Format format) { return LayoutOf(format).yuv; }

bool HasAlpha(Format format) { return LayoutOf(format).channels.back().coding != Absent; }

// Missing planes are left out, so the list is as long as the format has planes: NV12 at 4 by 2
// gives {4, 2} and {4, 1}.
std::vector<PlaneSize> PlaneSizes(Format format, uint32_t width, uint32_t height) {
  std::vector<PlaneSize> sizes;
  for (const PlaneLayout& plane : LayoutOf(format).planes)
    if (plane.blockBytes != 0) sizes.push_back(SizeOf(plane, width, height));
  return sizes;
}

// Channels that the format lacks read as 0, except alpha, which reads as opaque: R8 gives {value,
// 0, 0, 255}. The coordinates are not checked.
Pixel PictureView::Get(uint32_t x, uint32_t y) const {
  Pixel pixel = {0, 0, 0, kFullScale};
  for (size_t i = 0; i < pixel.size(); ++i)
    if (const Channel& channel = LayoutOf(format).channels[i]; channel.coding != Absent)
      pixel[i] = Read(channel, Locate(*this, channel, x, y));
  return pixel;
}

// The method is const because the view itself stays the same; the memory it points at changes.
// Values for missing channels are dropped.
void PictureView::Set(uint32_t x, uint32_t y, const Pixel& pixel) const {
  for (size_t i = 0; i < pixel.size(); ++i)
    if (const Channel& channel = LayoutOf(format).channels[i]; channel.coding != Absent)
      Write(channel, Locate(*this, channel, x, y), pixel[i]);
}

// Planes lie one after another with no padding between rows, in the order that View walks them.
// The new bytes are all zero.
Picture::Picture(Format format, uint32_t width, uint32_t height) : m_format(format), m_width(width), m_height(height) {
  size_t bytes = 0;
  for (PlaneSize plane : PlaneSizes(format, width, height)) bytes += size_t{plane.rowBytes} * plane.rows;
  m_bytes.resize(bytes);
}

// The delegated constructor gives both sides one format and size, which CopyBlocks needs; the
// source's pitch is not carried over.
Picture::Picture(const PictureView& pixels) : Picture(pixels.format, pixels.width, pixels.height) {
  CopyBlocks(View(), pixels.Bounds(), pixels, pixels.Bounds());
}

Picture Picture::Solid(Format format, uint32_t width, uint32_t height, const Pixel& pixel) {
  Picture picture(format, width, height);
  FillPixels(picture.View(), picture.View().Bounds(), pixel);
  return picture;
}

Picture Picture::Paint(Format format, uint32_t width, uint32_t height, const Painter& painter) {
  Picture picture(format, width, height);
  PaintRect(picture.View(), picture.View().Bounds(), painter);
  return picture;
}

PictureView Picture::View() const {
  PictureView view{m_format, m_width, m_height};
  // The cast lets a const Picture hand out a writable view, so the constructors and the factories
  // above can paint through it. The view points into m_bytes and must not outlive it.
  auto* pNext = const_cast<uint8_t*>(m_bytes.data());
  for (size_t i = 0; i < view.planes.size(); ++i) {
    const PlaneSize size = SizeOf(LayoutOf(m_format).planes[i], m_width, m_height);
    view.planes[i] = {pNext, size.rowBytes};
    pNext += size_t{size.rowBytes} * size.rows;
  }
  return view;
}

// The sizes match, so no pixels are mixed: a rectangle that starts on a block is copied as bytes,
// another one goes pixel by pixel.
Picture Picture::Crop(const Rect& rect) const {
  Picture part(m_format, rect.Width(), rect.Height());
  StretchPixels(part.View(), part.View().Bounds(), View(), rect);
  return part;
}

Picture Picture::Converted(Format format, uint32_t width, uint32_t height) const {
  Picture converted(format, width, height);
  StretchPixels(converted.View(), converted.View().Bounds(), View(), View().Bounds());
  return converted;
}

void StretchPixels(const PictureView& target, const Rect& targetRect, const PictureView& source,
                   const Rect& sourceRect) {
  const bool sameSize = targetRect.Width() == sourceRect.Width() && targetRect.Height() == sourceRect.Height();
  // Without the block test an NV12 rectangle with left = 1 would have its chroma copied from the
  // block's start, one pixel off from its luma.
  if (sameSize && target.format == source.format && StartsOnBlock(target.format, targetRect) &&
      StartsOnBlock(source.format, sourceRect))
    return CopyBlocks(target, targetRect, source, sourceRect);

  PaintRect(target, targetRect, [&](int32_t x, int32_t y) {
    const Tap column = TapAt(x - targetRect.left, targetRect.Width(), sourceRect.left, sourceRect.Width());
    const Tap row = TapAt(y - targetRect.top, targetRect.Height(), sourceRect.top, sourceRect.Height());
    const auto alongRow = [&](uint32_t sourceY) {
      const Pixel first = source.Get(column.first, sourceY);
      return column.weight == 0 ? first : Mix(first, source.Get(column.second, sourceY), column.weight);
    };
    const Pixel pixel =
        row.weight == 0 ? alongRow(row.first) : Mix(alongRow(row.first), alongRow(row.second), row.weight);
    // Mixing is done in the source's colours, and conversion follows only between the two
    // families. Two YUV formats, or two that are not YUV, pass their channels on unchanged.
    if (IsYuv(source.format) == IsYuv(target.format)) return pixel;
    return IsYuv(source.format) ? YuvToRgb(pixel) : RgbToYuv(pixel);
  });
}

void FillPixels(const PictureView& target, const Rect& rect, const Pixel& pixel) {
  // Paints two rows and copies them down: two rows are a whole number of blocks in every format.
  constexpr int32_t kBand = 2;
  const auto painter = [&](int32_t, int32_t) { return pixel; };
  // An odd width has to be painted, since copying rounds up to whole blocks: 3 pixels of YUY2
  // would be 8 bytes and overwrite the luma of a fourth pixel outside the rectangle.
  if (!StartsOnBlock(target.format, rect) || rect.Width() % kBand != 0) return PaintRect(target, rect, painter);

  PaintRect(target, {rect.left, rect.top, rect.right, std::min(rect.top + kBand, rect.bottom)}, painter);
  for (int32_t y = rect.top + kBand; y < rect.bottom; y += kBand) {
    // An odd height leaves a last band of one row: with 5 rows, 0 and 1 are painted, 2 and 3
    // copied from them, and 4 copied from row 0.
    const int32_t rows = std::min(kBand, rect.bottom - y);
    CopyBlocks(target, {rect.left, y, rect.right, y + rows}, target,
               {rect.left, rect.top, rect.right, rect.top + rows});
  }
}

}  // namespace zyl::sim
