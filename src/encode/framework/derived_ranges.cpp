/*
 * Works out the bounds or allowed values of a parameter from other parameters of the same set.
 * Width and height limit each other through the level, and the levels are in turn filtered by
 * width and height, so a change to one of the three can move the ranges of the others. The public
 * functions choose which parameters to read and leave the shared arithmetic to the two side
 * helpers and KeepLevels. Results go out through the reference arguments, and where a function
 * fails it does so before writing either bound.
 */
#include "encode/framework/derived_ranges.h"

#include <algorithm>

#include "encode/framework/level_tables.h"
#include "encode/framework/parameter_ids.h"
#include "encode/framework/parameter_set.h"

namespace zyl {
namespace {

// Macroblock rows or columns of a side; a size that gives none has nothing to divide by.
uint64_t Macroblocks(uint32_t pixels) { return (uint64_t{pixels} + 15) / 16; }

// Hands the asking range itself to the set along with the id, and passes committed through
// unchanged, so that all inputs of one computation are read under the same flag.
uint32_t Read(const SarnParameterRange& range, bool committed, uint32_t id) {
  return range.GetSet().ReadForRange(range, committed, {id});
}

// The minimum is taken in 64 bits before narrowing, so a large computed value ends at the declared
// maximum instead of losing its high bits.
uint32_t AtMost(uint64_t value, const SarnVariant& declared) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, declared.GetLow32()));
}

// Width from height or height from width: the level's frame size over the other side's macroblocks.
Status H264SideRange(const SarnParameterRange& range, bool committed, uint32_t otherSide, SarnVariant& maximum,
                     SarnVariant& minimum) {
  const uint32_t level = Read(range, committed, h264_param::kLevel);
  const uint64_t other = Macroblocks(Read(range, committed, otherSide));
  if (other == 0) return Status::InvalidArgument;
  // The division rounds down to whole macroblocks before the result is turned back into pixels.
  // With a level limit of 8192 macroblocks and an other side of 1080, that side is 68 macroblocks,
  // 8192 / 68 gives 120, and the maximum is 1920 unless the declared one is lower.
  maximum.Set(AtMost(16 * (H264LevelToMaxFrameSize(level) / other), range.GetDeclaredMaximum()));
  minimum.Set(range.GetDeclaredMinimum().GetLow32());
  return Status::Ok;
}

Status HevcSideRange(const SarnParameterRange& range, bool committed, uint32_t otherSide, SarnVariant& maximum,
                     SarnVariant& minimum) {
  const uint32_t level = Read(range, committed, hevc_param::kLevel);
  const uint32_t other = Read(range, committed, otherSide);
  if (other == 0) return Status::InvalidArgument;
  // HEVC limits are counted in luma samples, so nothing is rounded to blocks: a limit of 2228224
  // samples over a side of 1080 gives 2063.
  maximum.Set(AtMost(HevcEncLevelToMaxLumaPictureSize(level) / other, range.GetDeclaredMaximum()));
  minimum.Set(range.GetDeclaredMinimum().GetLow32());
  return Status::Ok;
}

// The declared levels that hold a picture of that many units, in their order.
template <typename Fits>
Status KeepLevels(const SarnParameterRange& range, uint32_t& count, std::span<SarnVariant> values, Fits fits) {
  uint32_t kept = 0;
  for (const SarnVariant& level : range.GetDeclaredValues()) {
    // Levels beyond the room in values are dropped, and the count covers just those that were
    // written.
    if (kept < values.size() && fits(level.GetLow32())) values[kept++].Set(level.GetLow32());
  }
  count = kept;
  return Status::Ok;
}

}  // namespace

Status SarnH264WidthRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant& minimum) {
  return H264SideRange(range, committed, h264_param::kHeight, maximum, minimum);
}

Status SarnH264HeightRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum,
                           SarnVariant& minimum) {
  return H264SideRange(range, committed, h264_param::kWidth, maximum, minimum);
}

Status SarnH264LevelRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                          std::span<SarnVariant> values) {
  // A partly filled macroblock counts in full: 1920 x 1080 is 120 x 68 = 8160, so a level must
  // allow at least 8160. A width or height of 0 makes the product 0, and then every declared level
  // stays.
  const uint64_t frame = Macroblocks(Read(range, committed, h264_param::kWidth)) *
                         Macroblocks(Read(range, committed, h264_param::kHeight));
  return KeepLevels(range, count, values, [frame](uint32_t level) { return H264LevelToMaxFrameSize(level) >= frame; });
}

Status SarnH264RefFrameRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum,
                             SarnVariant& minimum) {
  const uint32_t longTerm = Read(range, committed, h264_param::kMaxNumLtrFrames);
  const uint32_t layers = Read(range, committed, h264_param::kMaxNumTemporalLayers);
  const uint32_t level = Read(range, committed, h264_param::kLevel);
  const uint64_t frame = Macroblocks(Read(range, committed, h264_param::kWidth)) *
                         Macroblocks(Read(range, committed, h264_param::kHeight));
  const uint32_t bPictures = Read(range, committed, h264_param::kMaxNumConsecutiveBPictures);
  if (frame == 0) return Status::InvalidArgument;
  // How many pictures of this size the level's buffer holds, capped at kH264MaxDpbFrames. A buffer
  // of 32768 macroblocks holds 4 pictures of 8160.
  const auto frames = static_cast<uint32_t>(std::min<uint64_t>(H264LevelToMaxDpbMbs(level) / frame, kH264MaxDpbFrames));
  // The level's buffer cannot hold one picture of this size.
  if (frames == 0) return Status::Fail;

  if (layers <= 1 && longTerm == 0) {
    // Without B pictures the minimum keeps the value it came in with, apart from the raise to the
    // declared minimum at the end.
    if (bPictures != 0) minimum.Set(2u);
  } else {
    // The references that the temporal-layer patterns keep.
    const uint32_t forLayers = layers == 1 || layers == 2 ? 1 : layers == 3 ? 2 : layers == 4 ? 4 : 0;
    // Long-term frames come on top of those for the layers, but the minimum may not pass the
    // maximum: three layers and two long-term frames ask for 2 + 2 = 4, which becomes 3 if only 3
    // frames fit.
    minimum.Set(std::min(forLayers + longTerm, frames));
  }
  maximum.Set(frames);
  if (minimum.GetLow32() < range.GetDeclaredMinimum().GetLow32()) minimum.Set(range.GetDeclaredMinimum().GetLow32());
  return Status::Ok;
}

Status SarnH264UhdRestrictedRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                                  std::span<SarnVariant> values) {
  const bool uhd =
      Read(range, committed, h264_param::kWidth) >= 3840 && Read(range, committed, h264_param::kHeight) >= 2160;
  const uint32_t allowed[] = {0, 1, 15};
  // Both sides must reach the limit for the short list, so 3840 x 2159 still gets all three
  // values. The order of allowed matters, because the short list is its first entry.
  count = uhd ? 1 : 3;
  for (uint32_t i = 0; i < count && i < values.size(); ++i) values[i].Set(allowed[i]);
  return Status::Ok;
}

Status SarnHevcWidthRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum, SarnVariant& minimum) {
  return HevcSideRange(range, committed, hevc_param::kHeight, maximum, minimum);
}

Status SarnHevcHeightRange(const SarnParameterRange& range, bool committed, SarnVariant& maximum,
                           SarnVariant& minimum) {
  return HevcSideRange(range, committed, hevc_param::kWidth, maximum, minimum);
}

Status SarnHevcLevelRange(const SarnParameterRange& range, bool committed, uint32_t& count,
                          std::span<SarnVariant> values) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and let every level
  // through.
  const uint64_t samples =
      uint64_t{Read(range, committed, hevc_param::kWidth)} * Read(range, committed, hevc_param::kHeight);
  return KeepLevels(range, count, values,
                    [samples](uint32_t level) { return HevcEncLevelToMaxLumaPictureSize(level) >= samples; });
}

}  // namespace zyl
