// Deinterlacing by kernels. All but the directional one work down the columns, and so on whatever a texel holds.
#include "shaders/kernels/deinterlace.h"
#include "shaders/programs/deinterlace.h"
#include "shaders/programs/kernel.h"
#include "shaders/shader_descriptor.h"

namespace zyl::programs {
namespace {

constexpr MotionTuning<Float4> kTuning = {
    .decay = Splat(144.0f / 255), .still = Splat(16.0f / 255), .moving = Splat(32.0f / 255), .guard = {}};

// One field of a frame image. Beyond its first and last line it repeats them.
class Field {
 public:
  template <class Arguments>
  Field(const Arguments& a, const Texture& frame, bool bottom)
      : m_frame(frame),
        m_first(a.interleaved && bottom),
        m_step(ToInt(a.lineStep)),
        m_lastLine((frame.Size().y - 1 - m_first) / m_step) {}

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
  return {a, a.current, a.bottomField != 0};
}

// The fields before and after the current one have the other parity.
template <class Arguments>
Field OtherField(const Arguments& a, const Texture& frame) {
  return {a, frame, a.bottomField == 0};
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

auto Bob(const Launch&, const BobDeintArguments<OnGpu>& a) {
  return [a, current = CurrentField(a)](const Thread& t) {
    if (!HasWork(a, t.Position())) return;
    const Gap gap = GapOf(a, t.Position());
    const Float4 present = current.Load(gap.line);
    WriteRows(a, t.Position(), present, LineAverage(present, current.Load(gap.other)));
  };
}
ZYL_KERNEL(Bob, KernelId::BobDeint);

auto Adaptive(const Launch&, const AdaptiveDeintArguments<OnGpu>& a) {
  return [a, previous = OtherField(a, a.previous), current = CurrentField(a)](const Thread& t) {
    if (!HasWork(a, t.Position())) return;
    const Gap gap = GapOf(a, t.Position());
    const Float4 present = current.Load(gap.line);
    WriteRows(a, t.Position(), present,
              VerticalTemporalMedian(present, current.Load(gap.other), previous.Load(gap.line)));
  };
}
ZYL_KERNEL(Adaptive, KernelId::Ma1Deint);

// What the kernels with a history have in common.
struct ThreeFields {
  explicit ThreeFields(const MotionDeintArguments<OnGpu>& arguments)
      : a(arguments), previous(OtherField(a, a.previous)), current(CurrentField(a)), next(OtherField(a, a.next)) {}

  // The line of the last history on the gap's other side. Nothing keeps a history up outside the rectangle.
  Int2 TrackedOther(const Gap& gap) const {
    return {gap.other.x, Clamp(gap.other.y, a.rect.y, a.rect.y + a.rect.w / 2 - 1)};
  }

  MotionDeintArguments<OnGpu> a;
  Field previous, current, next;
};

auto MotionAdaptive(const Launch&, const MotionDeintArguments<OnGpu>& arguments) {
  return [fields = ThreeFields(arguments)](const Thread& t) {
    const auto& [a, previous, current, next] = fields;
    if (!HasWork(a, t.Position())) return;

    const Gap gap = GapOf(a, t.Position());
    const Float4 present = current.Load(gap.line), before = previous.Load(gap.line), after = next.Load(gap.line);
    const Float4 own = TrackMotion(before, after, a.olderHistory.Load(gap.line), kTuning.decay);
    const Float4 motion = Max(own, Max(a.lastHistory.Load(gap.line), a.lastHistory.Load(fields.TrackedOther(gap))));
    a.newHistory.Store(gap.line, own);
    WriteRows(a, t.Position(), present,
              BlendByMotion(before, after, LineAverage(present, current.Load(gap.other)), motion, kTuning));
  };
}
ZYL_KERNEL(MotionAdaptive, KernelId::Ma2Deint, KernelId::Ma2UvDeint);

// The samples of an item of the directional kernel, which are one texel or four.
class ItemLayout {
 public:
  // From family 143 on, the kernels are built for images in the planes' own formats.
  explicit ItemLayout(const Launch& launch)
      : m_texels(launch.Table() >= ShaderTable::Lussen10 ? kDirectionalSamplesPerItem : 1) {}

  int Texels() const { return m_texels; }

  template <class Source>
  Float4 Load(const Source& source, Int2 first) const {
    if (m_texels == 1) return source.Load(first);
    return Map([&](int dx) { return source.Load(first + Int2{dx, 0}).x; }, Int4{0, 1, 2, 3});
  }

  LineWindow LoadAround(const Field& field, Int2 first) const {
    const Int2 step{m_texels, 0};
    const Float4 own = Load(field, first);
    return {{first.x == 0 ? Splat(own.x) : Load(field, first - step), own,
             first.x + m_texels >= field.Texels() ? Splat(own.w) : Load(field, first + step)}};
  }

  // Texel `k` of the item.
  Float4 Texel(Float4 samples, int k) const { return m_texels == 1 ? samples : Splat(samples[k]); }

 private:
  int m_texels;
};

auto Directional(const Launch& launch, const MotionDeintArguments<OnGpu>& arguments) {
  return [fields = ThreeFields(arguments), layout = ItemLayout(launch)](const Thread& t) {
    const auto& [a, previous, current, next] = fields;
    const Int2 item{t.id.x * layout.Texels(), t.id.y};
    if (!HasWork(a, item)) return;

    const Gap gap = GapOf(a, item);
    const LineWindow line = layout.LoadAround(current, gap.line), other = layout.LoadAround(current, gap.other);
    const Float4 before = layout.Load(previous, gap.line), after = layout.Load(next, gap.line);
    const auto woven = [&](Int2 at) {
      return LineAverage(layout.Load(fields.previous, at), layout.Load(fields.next, at));
    };
    const Column column = {.line = line.Own(),
                           .other = other.Own(),
                           .woven = LineAverage(before, after),
                           .wovenPastLine = woven(gap.PastLine()),
                           .wovenPastOther = woven(gap.other)};

    const Float4 own = TrackMotion(before, after, layout.Load(a.olderHistory, gap.line), kLimitDecay);
    const Float4 beside =
        LineAverage(layout.Load(a.lastHistory, gap.line), layout.Load(a.lastHistory, fields.TrackedOther(gap)));
    const Float4 missing = LimitByMotion(column, InterpolateAlongEdges(line, other), Max(own, beside));

    for (int k = 0; k < layout.Texels() && HasWork(a, item + Int2{k, 0}); ++k) {
      a.newHistory.Store(gap.line + Int2{k, 0}, layout.Texel(own, k));
      WriteRows(a, item + Int2{k, 0}, layout.Texel(column.line, k), layout.Texel(missing, k));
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
      motion = Max(motion, TrackMotion(previous.Load(inField), next.Load(inField), history, kTuning.decay));
    }
    a.newHistory.Store(line, motion);
  };
}
ZYL_KERNEL(MotionMap, KernelId::UpdateMotionMap);

}  // namespace
}  // namespace zyl::programs
