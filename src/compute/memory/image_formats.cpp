#include "compute/memory/image_formats.h"

#include <algorithm>
#include <array>

#include "runtime/fixed_list.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Order = cl::ChannelOrder;
using enum cl::ChannelType;
using Orders = FixedList<Order, 5>;
using Types = FixedList<cl::ChannelType, 5>;

constexpr Orders kOneChannel = {Order::R, Order::Rx, Order::A, Order::Intensity, Order::Luminance};
constexpr Orders kTwoChannels = {Order::Rg, Order::Rgx, Order::Ra};
constexpr Types k8Bits = {UnormInt8, SnormInt8, SignedInt8, UnsignedInt8};
constexpr Types k16Bits = {UnormInt16, SnormInt16, SignedInt16, UnsignedInt16};
constexpr Types k32BitIntegers = {SignedInt32, UnsignedInt32};
constexpr Types k32Bits = {SignedInt32, UnsignedInt32, Float};

// What a plane format can be read as. The first order is its usual one, and the first row that fits a format wins.
struct PlaneReading {
  PlaneFormat format;
  Orders orders;
  Types types;
};

constexpr PlaneReading kPlaneReadings[] = {
    {PlaneFormat::R8, kOneChannel, k8Bits},
    {PlaneFormat::Rg8, kTwoChannels, k8Bits},
    {PlaneFormat::Rgb565, {Order::Rgb, Order::Rgbx}, {}},
    {PlaneFormat::Rgb5A1, {Order::Rgbx, Order::Rgb}, {}},
    {PlaneFormat::R32, kOneChannel, k32BitIntegers},
    {PlaneFormat::R32Float, kOneChannel, {Float}},
    {PlaneFormat::Rgb10A2, {Order::Rgbx, Order::Rgb, Order::Rgba}, {UnormInt101010}},
    {PlaneFormat::Rgba8, {Order::Rgba, Order::Argb, Order::Bgra, Order::Yuy2}, k8Bits},
    {PlaneFormat::Rgba16Float,
     {Order::Rgba, Order::Bgra},
     {HalfFloat, UnormInt16, SnormInt16, SignedInt16, UnsignedInt16}},
    {PlaneFormat::Rgba32, {Order::Rgba}, k32BitIntegers},
    {PlaneFormat::Rgba32Float, {Order::Rgba}, {Float}},
    {PlaneFormat::R16, kOneChannel, k16Bits},
    {PlaneFormat::R16Float, {Order::R}, {HalfFloat}},
    {PlaneFormat::Rg16, kTwoChannels, k16Bits},
    {PlaneFormat::Rg16Float, {Order::Rg}, {HalfFloat}},
    {PlaneFormat::Rg32, kTwoChannels, k32BitIntegers},
};

constexpr auto kSupportedFormats = [] {
  using enum SurfaceFormatId;
  FixedList<SupportedFormat, 104> list;
  const auto add = [&](Order order, const Types& types, SurfaceFormatId surfaceFormat) {
    for (const cl::ChannelType type : types) list.push_back({{order, type}, surfaceFormat});
  };
  add(Order::Nv12, {UnsignedInt8, UnormInt8}, Nv12);
  add(Order::P010, {UnsignedInt16, UnormInt16}, P010);
  add(Order::Yuy2, {UnsignedInt8, UnormInt8}, Yuy2);
  for (const Order order : {Order::R, Order::Rx, Order::A}) {
    add(order, k8Bits, X8);
    add(order, k16Bits, Xx88);
    add(order, k32Bits, Xrgb8888);
  }
  for (const Order order : {Order::Intensity, Order::Luminance}) {
    add(order, {UnormInt8, SnormInt8}, X8);
    add(order, {UnormInt16, SnormInt16}, Xx88);
    add(order, {Float}, Xrgb8888);
  }
  for (const Order order : kTwoChannels) {
    add(order, k8Bits, Xx88);
    add(order, k16Bits, Xrgb8888);
    add(order, k32Bits, R32G32);
  }
  for (const Order order : {Order::Rgb, Order::Rgbx}) add(order, {UnormInt101010}, Rgb2101010);
  add(Order::Rgba, k8Bits, Abgr8888);
  add(Order::Rgba, k32Bits, X32B32G32R32F);
  add(Order::Rgba, {UnormInt16, SignedInt16, UnsignedInt16, SnormInt16, HalfFloat}, R16G16B16A16F);
  for (const Order order : {Order::Bgra, Order::Argb}) add(order, k8Bits, Argb8888);
  return list;
}();
static_assert(kSupportedFormats.back().format == cl::ImageFormat{Order::Argb, UnsignedInt8});

constexpr SupportedFormat kSharedFormats[] = {
    {{Order::Nv12, UnormInt8}, SurfaceFormatId::Nv12},      {{Order::Nv12, UnormInt8}, SurfaceFormatId::Nv12Tiled},
    {{Order::P010, UnormInt16}, SurfaceFormatId::P010},     {{Order::Yuy2, UnormInt8}, SurfaceFormatId::Yuy2},
    {{Order::Rgba, UnormInt8}, SurfaceFormatId::Abgr8888},  {{Order::Rgba, UnormInt8}, SurfaceFormatId::Abgr8888Srgb},
    {{Order::Rgba, Float}, SurfaceFormatId::X32B32G32R32F}, {{Order::Rgba, HalfFloat}, SurfaceFormatId::R16G16B16A16F},
    {{Order::Bgra, UnormInt8}, SurfaceFormatId::Xrgb8888},  {{Order::Bgra, UnormInt8}, SurfaceFormatId::Argb8888},
    {{Order::Rg, UnsignedInt32}, SurfaceFormatId::R32G32},  {{Order::Rg, UnormInt8}, SurfaceFormatId::Xx88},
    {{Order::R, UnormInt8}, SurfaceFormatId::X8},
};

constexpr bool Contains(const auto& list, auto value) { return std::ranges::find(list, value) != list.end(); }

constexpr NumberType NumberTypeOf(cl::ChannelType type) {
  if (IsAnyOf(type, SnormInt8, SnormInt16)) return NumberType::Snorm;
  if (IsAnyOf(type, UnsignedInt8, UnsignedInt16, UnsignedInt32)) return NumberType::Uint;
  if (IsAnyOf(type, SignedInt8, SignedInt16, SignedInt32)) return NumberType::Sint;
  return IsAnyOf(type, HalfFloat, Float) ? NumberType::Float : NumberType::Unorm;
}

constexpr Swizzle SwizzleOf(Order order) {
  using enum Channel;
  switch (order) {
    case Order::A: return {Zero, Zero, Zero, X};
    case Order::Rg:
    case Order::Rgx: return {X, Y, Zero, One};
    case Order::Ra: return {X, Zero, Zero, Y};
    case Order::Rgb:
    case Order::Rgbx: return {X, Y, Z, One};
    case Order::Rgba:
    case Order::Yuy2: return kSwizzleXyzw;
    case Order::Bgra: return kSwizzleZyxw;
    case Order::Argb: return {Y, Z, W, X};
    case Order::Intensity: return {X, X, X, X};
    case Order::Luminance: return {X, X, X, One};
    default: return {X, Zero, Zero, One};
  }
}

constexpr std::optional<ImageView> SearchImageView(cl::ImageFormat format) {
  for (const PlaneReading& reading : kPlaneReadings) {
    if (Contains(reading.orders, format.order) && Contains(reading.types, format.type))
      return ImageView{
          .format = reading.format, .numberType = NumberTypeOf(format.type), .swizzle = SwizzleOf(format.order)};
  }
  return std::nullopt;
}

// Every image argument of a launch asks, so the plain orders and types are looked up at once.
constexpr auto kFirstOrder = ToUnderlying(Order::R), kOrderCount = ToUnderlying(Order::Rgbx) - kFirstOrder + 1;
constexpr auto kFirstType = ToUnderlying(SnormInt8), kTypeCount = ToUnderlying(Float) - kFirstType + 1;
constexpr auto kImageViews = [] {
  std::array<std::optional<ImageView>, kOrderCount * kTypeCount> views{};
  for (uint32_t order = 0; order < kOrderCount; ++order)
    for (uint32_t type = 0; type < kTypeCount; ++type)
      views[order * kTypeCount + type] =
          SearchImageView({static_cast<Order>(kFirstOrder + order), static_cast<cl::ChannelType>(kFirstType + type)});
  return views;
}();

}  // namespace

uint32_t GetChannelTypeSize(cl::ChannelType type) {
  if (Contains(k8Bits, type)) return 1;
  if (Contains(k16Bits, type) || IsAnyOf(type, UnormShort565, UnormShort555, HalfFloat)) return 2;
  return Contains(k32Bits, type) || type == UnormInt101010 ? 4 : 0;
}

uint32_t GetElementSize(cl::ImageFormat format) {
  const bool hasFour = IsAnyOf(format.order, Order::Rgba, Order::Bgra, Order::Argb, Order::Yuy2);
  return GetChannelTypeSize(format.type) * (hasFour ? 4 : Contains(kTwoChannels, format.order) ? 2 : 1);
}

std::optional<ImageView> FindImageView(cl::ImageFormat format) {
  const uint32_t order = ToUnderlying(format.order) - kFirstOrder, type = ToUnderlying(format.type) - kFirstType;
  if (order < kOrderCount && type < kTypeCount) return kImageViews[order * kTypeCount + type];
  return SearchImageView(format);
}

std::span<const SupportedFormat> GetSupportedFormats() { return kSupportedFormats; }

std::optional<SurfaceFormatId> FindSurfaceFormat(cl::ImageFormat format) {
  const auto* pRow = std::ranges::find(kSupportedFormats, format, &SupportedFormat::format);
  return pRow != kSupportedFormats.end() ? std::optional(pRow->surfaceFormat) : std::nullopt;
}

std::optional<cl::ImageFormat> FindSharedFormat(SurfaceFormatId format) {
  const auto* pRow = std::ranges::find(kSharedFormats, format, &SupportedFormat::surfaceFormat);
  return pRow != std::end(kSharedFormats) ? std::optional(pRow->format) : std::nullopt;
}

bool KolmPlaneDesc::FillPlaneFormat(cl::ImageFormat wanted) {
  format.type = wanted.type;
  const auto* pReading = std::ranges::find(kPlaneReadings, pPlane->GetFormat(), &PlaneReading::format);
  if (pReading == std::end(kPlaneReadings)) return false;
  format.order = Contains(pReading->orders, wanted.order) ? wanted.order : pReading->orders[0];
  return true;
}

void KolmPlaneDesc::FillPlaneMeta() {
  desc = {.type = cl::MemType::Image2d,
          .width = desc.width,
          .height = desc.height,
          .depth = 1,
          .arraySize = 1,
          .rowPitch = pPlane->GetBytePitch(),
          .slicePitch = pPlane->GetActualSize()};
}

bool KolmPlaneDesc::FillPlaneSize() {
  const std::optional<ImageView> view = FindImageView(format);
  if (!view) return false;
  desc.width = pPlane->GetWidthInFormat(view->format);
  desc.height = pPlane->GetHeight();
  return true;
}

void KolmPlaneDesc::ReinterpretFormat(cl::ImageFormat other) {
  desc.width = desc.width * GetElementSize(format) / GetElementSize(other);
  format = other;
}

}  // namespace zyl
