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
  FrameRow(const Pixel& p, const Texture& field, int parityRegister)
      : parity(ToInt(p.Const(parityRegister).y)), lines(field.Size().y) {
    position = {field.TexelAt(p.Coord()).x, ToInt(Round(2 * p.Coord().y * ToFloat(lines)))};
    missing = (position.y & 1) != parity;
    gap = Gap::At({position.x, position.y / 2}, parity);  // beyond the field, the sampler repeats its edge
  }

  // Where a line of the field lies in the frame; beyond the field, its edge.
  Int2 Of(Int2 line) const { return {line.x, 2 * Clamp(line.y, 0, lines - 1) + parity}; }

  int parity;
  int lines;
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

Float4 Cubic(const Texture&, const Gap&, const Column& column) { return column.Vertical(); }

// The directional passes see and write their elements with the first and the third sample exchanged.
Float4 AlongEdges(const Texture& field, const Gap& gap, const Column& column) {
  const auto loadAround = [&](Int2 position) {
    const Float4 own = field.Load(position).zyxw();
    const bool first = position.x == 0, last = position.x == field.Size().x - 1;
    return LineWindow{{first ? Splat(own.x) : field.Load(position - Int2{1, 0}).zyxw(), own,
                       last ? Splat(own.w) : field.Load(position + Int2{1, 0}).zyxw()}};
  };
  return WithCubicDetail(column, InterpolateAlongEdges(loadAround(gap.line), loadAround(gap.other)).zyxw());
}

void SpatialField(const Pixel& p) {
  const Texture current = p.Tex(0);
  const Gap gap = FieldGap(p, current);
  WriteFields(p, Vertical(current, gap), current.Load(gap.line));
}
ZYL_PROGRAM(SpatialField, ShaderId::SpatialDeinterlaceField);

// Textures: the previous field and the current one.
Float4 AdaptiveEstimate(const Pixel& p, const Gap& gap) {
  constexpr int kSamplesPerTexel = 4;
  return FromPreviousField(p.Tex(0), p.Tex(1), gap, p.Tex(1).Size().y, kSamplesPerTexel);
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
  Float4 (*interpolate)(const Texture&, const Gap&, const Column&);
  int tuningRegister;
  int shiftedPair;  // of the field form: the coordinate pair that lies one line toward the gap
};
constexpr Variant kPlain = {Cubic, 0, 1};
constexpr Variant kDirectional = {AlongEdges, 1, 2};
constexpr int kTuningRegisters = sizeof(MotionTuning<Float4>) / sizeof(Float4);

// A limit needs less memory than the fade that the tuning was made for: the history keeps the square of the tuning's
// decay, which for its 0.5 is what the kernels keep.
Float4 LimitDecay(const MotionTuning<Float4>& tuning) { return tuning.decay * tuning.decay; }

// The spatial estimate within the reach of the motion around the temporal one, the reach growing between the
// tuning's thresholds.
Float4 Estimate(const Column& column, Float4 spatial, Float4 motion, const MotionTuning<Float4>& tuning) {
  return LimitByMotion(column, spatial, WidenedForFastMotion(motion), TrustInMotion(motion, tuning));
}

template <const Variant& variant>
auto MotionAdaptiveField(const Launch& launch) {
  const auto tuning = launch.Const<MotionTuning<Float4>>(variant.tuningRegister);
  const Texture history = launch.Tex(0), otherHistory = launch.Tex(1);
  const Texture current = launch.Tex(2), previous = launch.Tex(3), next = launch.Tex(4);

  return [=](const Pixel& p) {
    const Gap gap = FieldGap(p, current, variant.shiftedPair);
    const Column column = Column::At(gap, previous, current, next, current.Size().y);
    const Float4 motion =
        TrackMotion(previous.Load(gap.line), next.Load(gap.line), history.Load(gap.line), LimitDecay(tuning));
    const Float4 beside = LineAverage(otherHistory.Load(gap.line), otherHistory.Load(gap.other));
    WriteFields(
        p, Estimate(column, variant.interpolate(current, gap, column), Max(motion * OwnShare(column), beside), tuning),
        column.line);
    p.Write(2, RememberedMotion(previous.Load(gap.line), next.Load(gap.line), history.Load(gap.line), tuning));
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

    const Column column = Column::At(row.gap, previous, current, next, current.Size().y);
    const Float4 motion = TrackMotion(previous.Load(row.gap.line), next.Load(row.gap.line), history.Load(row.position),
                                      LimitDecay(tuning));
    const Float4 beside = LineAverage(history.Load(row.Of(row.gap.line)), history.Load(row.Of(row.gap.other)));
    p.Write(0, Estimate(column, variant.interpolate(current, row.gap, column), Max(motion * OwnShare(column), beside),
                        tuning));
    p.Write(1,
            RememberedMotion(previous.Load(row.gap.line), next.Load(row.gap.line), history.Load(row.position), tuning));
  };
}
ZYL_PROGRAM(MotionAdaptiveFrame<kPlain>, ShaderId::MotionAdaptiveLumaFrame, ShaderId::MotionAdaptiveChromaFrame);
ZYL_PROGRAM(MotionAdaptiveFrame<kDirectional>, ShaderId::DirectionalLumaFrame);

// Textures: the history, the previous field and the next one; constants: the tuning.
Float4 UpdatedHistory(const Pixel& p, Int2 inField, Int2 inHistory) {
  const auto tuning = p.Const<MotionTuning<Float4>>(0);
  return RememberedMotion(p.Tex(1).Load(inField), p.Tex(2).Load(inField), p.Tex(0).Load(inHistory), tuning);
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
