// Deinterlacing by pixel programs, four samples to an element. A field program makes the missing line of the same
// number as its pixel's line and passes that line on; a frame program runs once for each row of the frame.
#include "shaders/programs/deinterlace.h"

#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

Gap FieldGap(const Pixel& p, const Texture& field, int shiftedPair = 1) {
  const Int2 line = field.TexelAt(p.Coord());
  return {line, line + Int2{0, p.Coord(shiftedPair).y > p.Coord().y ? 1 : -1}};
}

// The second component of a frame program's last constant is 1 for a bottom field.
struct FrameRow {
  FrameRow(const Pixel& p, const Texture& field, int parityRegister) : parity(ToInt(p.Const(parityRegister).y)) {
    position = {field.TexelAt(p.Coord()).x, ToInt(Round(2 * p.Coord().y * ToFloat(field.Size().y)))};
    missing = (position.y & 1) != parity;
    gap.line = {position.x, position.y / 2};
    gap.other = {position.x, Clamp(gap.line.y + (parity ? -1 : 1), 0, field.Size().y - 1)};
  }

  // Where a line of the field lies in the frame.
  Int2 Of(Int2 line) const { return {line.x, 2 * line.y + parity}; }

  int parity;
  Int2 position;  // in the source's frame
  bool missing;
  Gap gap;
};

void WriteFields(const Pixel& p, Float4 missing, Float4 present) {
  p.Write(0, missing);
  p.Write(1, present);
}

Float4 Vertical(const Texture& field, const Gap& gap) {
  return LineAverage(field.Load(gap.line), field.Load(gap.other));
}

// The directional passes see and write their elements with the first and the third sample exchanged.
Float4 AlongEdges(const Texture& field, const Gap& gap) {
  const auto loadAround = [&](Int2 position) {
    const Float4 own = field.Load(position).zyxw();
    const bool first = position.x == 0, last = position.x == field.Size().x - 1;
    return LineWindow{{first ? Splat(own.x) : field.Load(position - Int2{1, 0}).zyxw(), own,
                       last ? Splat(own.w) : field.Load(position + Int2{1, 0}).zyxw()}};
  };
  return InterpolateAlongEdges(loadAround(gap.line), loadAround(gap.other)).zyxw();
}

void SpatialField(const Pixel& p) {
  const Texture current = p.Tex(0);
  const Gap gap = FieldGap(p, current);
  WriteFields(p, Vertical(current, gap), current.Load(gap.line));
}
ZYL_PROGRAM(SpatialField, ShaderId::SpatialDeinterlaceField);

// Textures: the previous field and the current one.
Float4 AdaptiveEstimate(const Pixel& p, const Gap& gap) {
  return VerticalTemporalMedian(p.Tex(1).Load(gap.line), p.Tex(1).Load(gap.other), p.Tex(0).Load(gap.line));
}

void AdaptiveField(const Pixel& p) {
  const Gap gap = FieldGap(p, p.Tex(1));
  WriteFields(p, AdaptiveEstimate(p, gap), p.Tex(1).Load(gap.line));
}
ZYL_PROGRAM(AdaptiveField, ShaderId::AdaptiveDeinterlaceField);

void AdaptiveFrame(const Pixel& p) {
  const FrameRow row(p, p.Tex(1), 0);
  p.Write(row.missing ? AdaptiveEstimate(p, row.gap) : p.Tex(1).Load(row.gap.line));
}
ZYL_PROGRAM(AdaptiveFrame, ShaderId::AdaptiveDeinterlaceFrame);

// What sets the motion-adaptive programs apart.
struct Variant {
  Float4 (*interpolate)(const Texture&, const Gap&);
  int tuningRegister;
  int shiftedPair;  // of the field form: the coordinate pair that lies one line toward the gap
};
constexpr Variant kPlain = {Vertical, 0, 1};
constexpr Variant kDirectional = {AlongEdges, 1, 2};
constexpr int kTuningRegisters = sizeof(MotionTuning<Float4>) / sizeof(Float4);

template <const Variant& variant>
auto MotionAdaptiveField(const Launch& launch) {
  const auto tuning = launch.Const<MotionTuning<Float4>>(variant.tuningRegister);
  const Texture history = launch.Tex(0), otherHistory = launch.Tex(1);
  const Texture current = launch.Tex(2), previous = launch.Tex(3), next = launch.Tex(4);

  return [=](const Pixel& p) {
    const Gap gap = FieldGap(p, current, variant.shiftedPair);
    const Float4 before = previous.Load(gap.line), after = next.Load(gap.line);
    const Float4 motion = TrackMotion(before, after, history.Load(gap.line), tuning.decay);
    const Float4 nearby = Max(motion, Max(otherHistory.Load(gap.line), otherHistory.Load(gap.other)));

    WriteFields(p, BlendByMotion(before, after, variant.interpolate(current, gap), nearby, tuning),
                current.Load(gap.line));
    p.Write(2, motion);
  };
}
ZYL_PROGRAM(MotionAdaptiveField<kPlain>, ShaderId::MotionAdaptiveLumaField, ShaderId::MotionAdaptiveChromaField);
ZYL_PROGRAM(MotionAdaptiveField<kDirectional>, ShaderId::DirectionalLumaField);

// The history has the rows of a frame; those of the current field keep their value.
template <const Variant& variant>
auto MotionAdaptiveFrame(const Launch& launch) {
  const auto tuning = launch.Const<MotionTuning<Float4>>(variant.tuningRegister);
  const Texture history = launch.Tex(0), current = launch.Tex(1), previous = launch.Tex(2), next = launch.Tex(3);

  return [=](const Pixel& p) {
    const FrameRow row(p, current, variant.tuningRegister + kTuningRegisters);
    if (!row.missing) return p.Write(0, current.Load(row.gap.line));

    const Float4 before = previous.Load(row.gap.line), after = next.Load(row.gap.line);
    const Float4 motion = TrackMotion(before, after, history.Load(row.position), tuning.decay);
    const Float4 nearby = Max(motion, Max(history.Load(row.Of(row.gap.line)), history.Load(row.Of(row.gap.other))));

    p.Write(0, BlendByMotion(before, after, variant.interpolate(current, row.gap), nearby, tuning));
    p.Write(1, motion);
  };
}
ZYL_PROGRAM(MotionAdaptiveFrame<kPlain>, ShaderId::MotionAdaptiveLumaFrame, ShaderId::MotionAdaptiveChromaFrame);
ZYL_PROGRAM(MotionAdaptiveFrame<kDirectional>, ShaderId::DirectionalLumaFrame);

// Textures: the history, the previous field and the next one.
Float4 UpdatedHistory(const Pixel& p, Int2 inField, Int2 inHistory) {
  return TrackMotion(p.Tex(1).Load(inField), p.Tex(2).Load(inField), p.Tex(0).Load(inHistory), p.Const(0));
}

void MotionHistoryField(const Pixel& p) {
  const Int2 line = p.Tex(1).TexelAt(p.Coord());
  p.Write(UpdatedHistory(p, line, line));
}
ZYL_PROGRAM(MotionHistoryField, ShaderId::MotionHistoryField);

void MotionHistoryFrame(const Pixel& p) {
  const FrameRow row(p, p.Tex(1), kTuningRegisters);
  if (row.missing) p.Write(UpdatedHistory(p, row.gap.line, row.position));
}
ZYL_PROGRAM(MotionHistoryFrame, ShaderId::MotionHistoryFrame);

}  // namespace
}  // namespace zyl::programs
