/*
 * Builds the draws that measure a picture's luma and then apply a contrast curve to it. A first
 * statistics pass turns blocks of samples into extremes or moments, and the 16-pixel passes reduce
 * such results further. The histogram is binned, spread and reduced, with counters written as
 * elements of four words and read back as single words. The mapping passes look values up in a
 * float table, scale chroma by a gain, or apply the curve by way of RGB.
 */
#include "vp/filters/color/contrast_passes.h"

#include <algorithm>
#include <bit>

#include "runtime/check.h"
#include "vp/filters/base/draw_constants.h"
#include "zyl/bits.h"

namespace zyl::contrast_pass {
namespace {

constexpr uint32_t kBlock = 4;
constexpr size_t kMostPlanes = 8;

Target Bytes(const Plane& plane) { return {plane, PlaneFormat::R8}; }
Target Floats(const Plane& plane) { return {plane, PlaneFormat::R32Float, ChannelOrder::Rgba, NumberType::Float}; }
Target Counters(const Plane& plane) { return {plane, PlaneFormat::Rgba32, ChannelOrder::Rgba, NumberType::Uint}; }

Texture FourBytes(const Plane& plane) { return Nearest(plane, kFourSamples); }
Texture FourFloats(const Plane& plane) { return Nearest(plane, PlaneFormat::Rgba32Float); }
Texture Words(const Plane& plane) { return Integers(plane, PlaneFormat::R32); }
Texture Table(const Plane& plane) { return Nearest(plane, PlaneFormat::R32Float).Numbered(NumberClass::Scaled); }

// A draw over `blocks` elements of every target.
DrawCall Reduction(Planes targets, Target (*asTarget)(const Plane&), Planes sources, Texture (*asTexture)(const Plane&),
                   Size blocks) {
  DrawCall call{.source = RectF::Of(blocks), .dest = RectF::Of(blocks), .jobTags = {job_tag::kContrastPasses}};
  for (const Plane* target : targets) call.targets.push_back(asTarget(*target));
  for (const Plane* source : sources) call.textures.push_back(asTexture(*source));
  return call;
}

// A block is one element of four values, over `rows` rows. The step between those is a vertex constant for square
// blocks, and a pixel constant for the tall ones.
DrawCall Statistics(Planes targets, Target (*asTarget)(const Plane&), Planes sources,
                    Texture (*asTexture)(const Plane&), Size size, uint32_t rows = kBlock) {
  // Rounded up, so that a partial block at the edge still gets an element: 1366 samples give 342
  // blocks of four.
  DrawCall call = Reduction(targets, asTarget, sources, asTexture,
                            {DivideRoundUp(size.width, kBlock), DivideRoundUp(size.height, rows)});
  const Size texture = call.textures[0].GetSize();
  const float rowStep = 1 / static_cast<float>(texture.height);
  // An element already spans a block's width, so the height alone is divided: 1080 rows in blocks
  // of 16 count as 67. A texture shorter than a block still counts as 1.
  call.textureSize = {texture.width, std::max(texture.height / rows, 1u)};
  rows == kBlock ? call.vertexConstants.push_back(ExtraRow(0, rowStep)) : call.constants.push_back({0, rowStep});
  return call;
}

// A texel of 32 four-bit counters with a 1 in that bin: the low nibbles of its bytes first, then the high ones.
ShaderConstant BinIncrement(uint32_t index, uint32_t bin) {
  std::array<float, 4> words{};
  // Bin 21 falls in word 1 (21 % 16 / 4) at bit 12 (21 % 4 * 8 + 4). Constants are floats, so the
  // word's bits are carried over, not its value.
  words[bin % 16 / 4] = std::bit_cast<float>(1u << (bin % 4 * 8 + bin / 16 * 4));
  return {index, words[0], words[1], words[2], words[3]};
}

// Register 0 of the histogram passes: two texels of the first source, in coordinates from 0 to 1.
ShaderConstant TwoTexels(const Texture& texture) { return TexelRow(0, texture, 2); }

Status AddUpHistogram(Device& device, ShaderId id, Planes targets, Planes sources, Size size, uint32_t rows) {
  DrawCall call = Reduction(targets, Counters, sources, Words,
                            {DivideRoundUp(size.width, kBlock), DivideRoundUp(size.height, rows)});
  const Size texture = call.textures[0].GetSize();
  // The sources are viewed as single words, four to an element, and a block is four elements wide,
  // hence 16: a texture 480 words wide holds 30 blocks, just as 120 elements of `size` do.
  call.textureSize = {texture.width / 16, texture.height / rows};
  call.constants.push_back(TwoTexels(call.textures[0]));
  return Draw(device, id, call);
}

DrawCall Mapping(const Area& area) {
  DrawCall call = FourSampleDraw(area.dst, area.src, area.rect, area.origin);
  call.jobTags = {job_tag::kContrastPasses};
  return call;
}

DrawCall StudioMapping(const Area& area, const Plane& luma, const Plane& chroma, const Plane& table,
                       const CscMatrix& matrix) {
  DrawCall call = Mapping(area);
  // Taken before the textures are replaced: this is the size of the area's own source, which for
  // the chroma draw is not the luma that comes first afterwards.
  call.textureSize = call.textures[0].GetSize();
  call.textures = {FourBytes(luma), FourBytes(chroma),
                   Bilinear(table, PlaneFormat::R32Float).Numbered(NumberClass::Scaled)};
  call.constants = MatrixRows(matrix, {{3, 1}});
  return call;
}

}  // namespace

Status PbPw1Pixels(Device& device, Planes extremes, const Plane& luma, Size size, FirstBlock block) {
  return Draw(device, ShaderId::ContrastBlackWhite1,
              Statistics(extremes, Bytes, std::array{&luma}, FourBytes, size, ToUnderlying(block)));
}

Status PbPw16Pixels(Device& device, Planes extremes, Planes sources, Size size) {
  return Draw(device, ShaderId::ContrastBlackWhite16, Statistics(extremes, Bytes, sources, FourBytes, size));
}

Status MeanVar1Pixels(Device& device, Planes moments, const Plane& luma, Size size,
                      const std::optional<std::array<float, 4>>& marks) {
  // Eight or more moment planes are refused before a draw is put together.
  if (!ZYL_CHECK(moments.size() < kMostPlanes)) return Status::Fail;
  // The marks also pick the tall blocks, whose row step takes pixel constant 0, so the marks
  // themselves go to register 1. An 8-bit mark of 51 becomes 0.2.
  const FirstBlock block = marks ? FirstBlock::Oldivar : FirstBlock::Pelvar;
  DrawCall call = Statistics(moments, Floats, std::array{&luma}, FourBytes, size, ToUnderlying(block));
  if (marks) call.constants.push_back({1, (*marks)[0] / 255, (*marks)[1] / 255, (*marks)[2] / 255, (*marks)[3] / 255});
  return Draw(device, ShaderId::ContrastMeanVariance1, call);
}

Status MeanVar16Pixels(Device& device, Planes moments, Planes sources, Size size) {
  return Draw(device, ShaderId::ContrastMeanVariance16, Statistics(moments, Floats, sources, FourFloats, size));
}

Status BinHistogram(Device& device, Planes targets, const Plane& luma, const RectF& rect) {
  constexpr uint32_t kBins = 32;
  // The extent is cut to whole samples before it is rounded up to blocks: 1366.5 becomes 1366, and
  // then 86 blocks of 16.
  const auto blocks = [](float extent, uint32_t side) { return DivideRoundUp<uint32_t>(Truncate(extent), side); };
  DrawCall call = Reduction(targets, Counters, std::array{&luma},
                            [](const Plane& plane) { return Integers(plane, PlaneFormat::R8); },
                            {blocks(rect.Width(), 16), blocks(rect.Height(), 8)});
  // The target counts blocks but the source stays in samples, so the draw spreads its elements
  // over the whole rectangle.
  call.source = rect;
  call.constants.push_back(TwoTexels(call.textures[0]));
  for (uint32_t bin = 0; bin < kBins; ++bin) call.constants.push_back(BinIncrement(1 + bin, bin));
  return Draw(device, ShaderId::ContrastHistogramBin, call);
}

Status SpreadHistogram(Device& device, Planes targets, Planes sources, Size size) {
  return AddUpHistogram(device, ShaderId::ContrastHistogramSpread, targets, sources, size, 8);
}

Status ReduceHistogram(Device& device, Planes targets, Planes sources, Size size) {
  return AddUpHistogram(device, ShaderId::ContrastHistogramReduce, targets, sources, size, 4);
}

Status MapLuma(Device& device, const Area& area, const Plane& table, uint32_t frame) {
  DrawCall call = Mapping(area);
  call.textures.push_back(Table(table));
  call.constants.push_back(SizeRow(0, call.textures[0], static_cast<float>(frame)));
  return Draw(device, ShaderId::ContrastLumaLut, call);
}

Status MapLumaDithered(Device& device, const Area& area, const Plane& table, const Plane& noise, uint32_t frame) {
  DrawCall call = Mapping(area);
  call.textures.push_back(Table(table));
  call.textures.push_back(FourFloats(noise).Numbered(NumberClass::Scaled));
  // Index 2 is meant to be the noise, after the source and the table, so that the row carries its
  // size. The frame is a mere switch here, where MapLuma passes its number.
  call.constants.push_back(SizeRow(0, call.textures[2], frame != 0 ? 1.0f : 0.0f));
  return Draw(device, ShaderId::ContrastLumaLut, call);
}

Status ScaleChroma(Device& device, const Area& area, float gain) {
  DrawCall call = Mapping(area);
  // Linear in the gain: 1638 gives 0.8, and 2048 gives 410 * 0.0004884005 + 0.8, about 1. The
  // second constant is the byte 128, where chroma is neutral, on a scale from 0 to 1.
  call.constants = {Uniform(0, (gain - 1638.0f) * 0.0004884005f + 0.8f), Uniform(1, 128.0f / 255)};
  return Draw(device, ShaderId::ContrastChromaGain, call);
}

Status MapStudioLuma(Device& device, const Area& luma, const Plane& chroma, const Plane& table, const CscMatrix& matrix,
                     uint32_t frame) {
  DrawCall call = StudioMapping(luma, luma.src, chroma, table, matrix);
  // Register 4 is set in either case; with frame 0 it gets a row without a size or number.
  call.constants.push_back(frame != 0 ? SizeRow(4, call.textures[0], static_cast<float>(frame)) : ShaderConstant{4});
  return Draw(device, ShaderId::ContrastStudioLumaLut, call);
}

Status MapStudioChroma(Device& device, const Area& chroma, const Plane& luma, const Plane& table,
                       const CscMatrix& matrix) {
  // The area is the chroma plane here, yet the textures keep the order luma, chroma, table, as in
  // MapStudioLuma.
  return Draw(device, ShaderId::ContrastStudioChromaLut, StudioMapping(chroma, luma, chroma.src, table, matrix));
}

}  // namespace zyl::contrast_pass
