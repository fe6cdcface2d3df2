// Deinterlacing by kernels. Those that only work down the columns need not know what a texel holds.
#include "shaders/kernels/deinterlace.h"
#include "shaders/programs/deinterlace.h"
#include "shaders/programs/kernel.h"
#include "shaders/shader_descriptor.h"

namespace zyl::programs {
namespace {

// One field of a frame image, or a whole history. Beyond its first and last line it repeats them.
class Field {
 public:
  explicit Field(const Texture& frame, int first = 0, int step = 1)
      : m_frame(frame), m_first(first), m_step(step), m_lastLine((frame.Size().y - 1 - m_first) / m_step) {}

  Float4 Load(Int2 line) const { return m_frame.Load({line.x, Clamp(line.y, 0, m_lastLine) * m_step + m_first}); }
  int Lines() const { return m_lastLine + 1; }
  int Texels() const { return m_frame.Size().x; }

 private:
  Texture m_frame;
  int m_first;
  int m_step;
  int m_lastLine;
};

template <class Arguments>
Field CurrentField(const Arguments& a) {
  return Field(a.current, a.interleaved && a.bottomField, ToInt(a.lineStep));
}

// The fields before and after the current one have the other parity.
template <class Arguments>
Field OtherField(const Arguments& a, const Texture& frame) {
  return Field(frame, a.interleaved && !a.bottomField, ToInt(a.lineStep));
}

template <class Arguments>
bool HasWork(const Arguments& a, Int2 item) {
  return Inside(item, {a.rect.z, a.rect.w / 2});
}

template <class Arguments>
Gap GapOf(const Arguments& a, Int2 item) {
  return Gap::At(a.rect.xy() + item, a.bottomField);
}

template <class Arguments>
void WriteRows(const Arguments& a, Int2 item, Float4 present, Float4 missing) {
  const Int2 upper{a.destX + item.x, 2 * (a.destY + item.y)};
  a.output.Store(upper, a.bottomField ? missing : present);
  a.output.Store(upper + Int2{0, 1}, a.bottomField ? present : missing);
}

// From family 143 on, the kernels are built for images in the planes' own formats. Before it a texel has four samples.
bool HasNativeTexels(const Launch& launch) { return launch.Table() >= ShaderTable::Lussen10; }

auto Bob(const Launch&, const BobDeintArguments<OnGpu>& a) {
  return [a, current = CurrentField(a)](const Thread& t) {
    if (!HasWork(a, t.Position())) return;
    const Gap gap = GapOf(a, t.Position());
    const Float4 present = current.Load(gap.line);
    WriteRows(a, t.Position(), present, LineAverage(present, current.Load(gap.other)));
  };
}
ZYL_KERNEL(Bob, KernelId::BobDeint);

auto Adaptive(const Launch& launch, const AdaptiveDeintArguments<OnGpu>& a) {
  const int samplesPerTexel = HasNativeTexels(launch) ? 1 : 4;
  return [a, samplesPerTexel, previous = OtherField(a, a.previous), current = CurrentField(a)](const Thread& t) {
    if (!HasWork(a, t.Position())) return;
    const Gap gap = GapOf(a, t.Position());
    WriteRows(a, t.Position(), current.Load(gap.line),
              FromPreviousField(previous, current, gap, current.Lines(), samplesPerTexel));
  };
}
ZYL_KERNEL(Adaptive, KernelId::Ma1Deint);

// What the kernels with a history read. `Source` gives the samples of a work item from a field or a history.
template <class Source>
struct MotionSources {
  struct Result {
    Float4 present, missing, history;
  };

  // `spatial` makes the spatial estimate from the column around the gap.
  Result Estimate(const MotionDeintArguments<OnGpu>& a, const Gap& gap, const auto& spatial) const {
    // Nothing keeps a history up outside the rectangle.
    const Int2 tracked{gap.other.x, Clamp(gap.other.y, a.rect.y, a.rect.y + a.rect.w / 2 - 1)};
    const Float4 beside = LineAverage(lastHistory.Load(gap.line), lastHistory.Load(tracked));
    const Float4 own =
        TrackMotion(previous.Load(gap.line), next.Load(gap.line), olderHistory.Load(gap.line), kLimitDecay);
    const Column column = Column::At(gap, previous, current, next, current.Lines());
    const Float4 motion = Max(own * OwnShare(column), beside);
    return {column.line, LimitByMotion(column, spatial(column), WidenedForFastMotion(motion)), own};
  }

  Source previous, current, next, lastHistory, olderHistory;
};

// `view` makes a source of a field.
auto SourcesOf(const MotionDeintArguments<OnGpu>& a, const auto& view) {
  return MotionSources<decltype(view(CurrentField(a)))>{view(OtherField(a, a.previous)), view(CurrentField(a)),
                                                        view(OtherField(a, a.next)), view(Field(a.lastHistory)),
                                                        view(Field(a.olderHistory))};
}

auto MotionAdaptive(const Launch& launch, const MotionDeintArguments<OnGpu>& a) {
  const bool isChroma = KernelOf(launch) == KernelId::Ma2UvDeint;
  const int chromaPerTexel = HasNativeTexels(launch) ? 2 : 4;
  const auto sources = SourcesOf(a, [](const Field& field) { return field; });

  return [=](const Thread& t) {
    if (!HasWork(a, t.Position())) return;
    const Gap gap = GapOf(a, t.Position());
    const Field& current = sources.current;
    const auto result = sources.Estimate(a, gap, [&](const Column& column) {
      return isChroma ? WithCubicDetail(column, InterpolatePairsAlongEdges(current, gap, chromaPerTexel))
                      : column.Vertical();
    });
    a.newHistory.Store(gap.line, result.history);
    WriteRows(a, t.Position(), result.present, result.missing);
  };
}
ZYL_KERNEL(MotionAdaptive, KernelId::Ma2Deint, KernelId::Ma2UvDeint);

// A field four samples at a time, whether they are one texel or four.
struct FourSamples {
  Float4 Load(Int2 first) const {
    if (texels == 1) return field.Load(first);
    return Map([&](int dx) { return field.Load(first + Int2{dx, 0}).x; }, Int4{0, 1, 2, 3});
  }

  int Lines() const { return field.Lines(); }

  LineWindow LoadAround(Int2 first) const {
    const Int2 step{texels, 0};
    const Float4 own = Load(first);
    return {{first.x == 0 ? Splat(own.x) : Load(first - step), own,
             first.x + texels >= field.Texels() ? Splat(own.w) : Load(first + step)}};
  }

  Field field;
  int texels;
};

auto Directional(const Launch& launch, const MotionDeintArguments<OnGpu>& a) {
  const int texels = HasNativeTexels(launch) ? kDirectionalSamplesPerItem : 1;
  const auto sources = SourcesOf(a, [=](const Field& field) { return FourSamples{field, texels}; });

  return [=](const Thread& t) {
    const Int2 item{t.id.x * texels, t.id.y};
    if (!HasWork(a, item)) return;
    const Gap gap = GapOf(a, item);
    const auto result = sources.Estimate(a, gap, [&](const Column& column) {
      return WithCubicDetail(
          column, InterpolateAlongEdges(sources.current.LoadAround(gap.line), sources.current.LoadAround(gap.other)));
    });

    for (Int2 step; step.x < texels && HasWork(a, item + step); ++step.x) {
      const auto texel = [&](Float4 samples) { return texels == 1 ? samples : Splat(samples[step.x]); };
      a.newHistory.Store(gap.line + step, texel(result.history));
      WriteRows(a, item + step, texel(result.present), texel(result.missing));
    }
  };
}
ZYL_KERNEL(Directional, KernelId::Caf7YDeint);

// For a history of the chroma, a line takes the larger motion of the two luma lines that it stands for.
auto MotionMap(const Launch&, const MotionMapArguments<OnGpu>& a) {
  const Field previous = OtherField(a, a.previous), next = OtherField(a, a.next);
  const int linesEach = Max(previous.Lines() / a.newHistory.Size().y, 1);
  return [=](const Thread& t) {
    if (!HasWork(a, t.Position())) return;
    const Int2 line = GapOf(a, t.Position()).line;
    const Float4 history = a.olderHistory.Load(line);

    Float4 motion;
    for (int k = 0; k < linesEach; ++k) {
      const Int2 inField{line.x, line.y * linesEach + k};
      motion = Max(motion, TrackMotion(previous.Load(inField), next.Load(inField), history, kLimitDecay));
    }
    a.newHistory.Store(line, motion);
  };
}
ZYL_KERNEL(MotionMap, KernelId::UpdateMotionMap);

}  // namespace
}  // namespace zyl::programs
