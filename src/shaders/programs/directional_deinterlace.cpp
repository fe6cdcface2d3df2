// The four compute passes of the directional deinterlacer. The fields are textures of words of four samples; the output
// frame and what the passes hand each other are buffers.
#include "shaders/directional_deinterlace_constants.h"
#include "shaders/programs/deinterlace.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

class WordField {
 public:
  WordField(const Texture& words, const ImageSizeRows& rows) : m_words(words), m_size(rows.size.xy()) {}

  Int2 Size() const { return m_size; }
  // Beyond its edges a field repeats them, whatever the sampler does.
  Float4 Load(Int2 line) const { return UnpackUnorm(m_words.LoadUint(Clamp(line, 0, m_size - 1)).x); }

  LineWindow LoadAround(Int2 line) const {
    const Float4 own = Load(line);
    return {{line.x == 0 ? Splat(own.x) : Load(line - Int2{1, 0}), own,
             line.x == m_size.x - 1 ? Splat(own.w) : Load(line + Int2{1, 0})}};
  }

 private:
  Texture m_words;
  Int2 m_size;
};

class OutputFrame {
 public:
  OutputFrame(const Buffer& words, int pitch, Int2 field, bool bottomField)
      : m_rows{words, pitch, field * Int2{1, 2}}, m_parity(bottomField) {}

  void StorePresent(Int2 line, Float4 samples) const { Store(line, m_parity, samples); }
  void StoreMissing(Int2 line, Float4 samples) const { Store(line, 1 - m_parity, samples); }

 private:
  void Store(Int2 line, int parity, Float4 samples) const {
    m_rows.Store({line.x, 2 * line.y + parity}, PackUnorm(samples));
  }

  Rows<uint32_t> m_rows;
  int m_parity;
};

// Makes a whole frame of the field alone, and keeps the missing lines for the temporal pass.
auto DirectionalSpatial(const Launch& launch) {
  const auto c = launch.Constants<DirectionalSpatialConstants>(1);
  const WordField current(launch.Tex(0), c.field);
  const OutputFrame output(launch.Buf(0), c.pitch.value, current.Size(), c.parity.value);
  const Rows<uint32_t> alongEdges{launch.Buf(1), c.pitch.value, current.Size()};

  return [=](const Thread& t) {
    if (!Inside(t.Position(), current.Size())) return;
    const Gap gap = Gap::At(t.Position(), c.parity.value);
    const LineWindow line = current.LoadAround(gap.line);
    const Float4 missing = InterpolateAlongEdges(line, current.LoadAround(gap.other));
    output.StorePresent(gap.line, line.Own());
    output.StoreMissing(gap.line, missing);
    alongEdges.Store(gap.line, PackUnorm(missing));
  };
}
ZYL_PROGRAM(DirectionalSpatial, ShaderId::DirectionalSpatial, ShaderId::DirectionalSpatialHd);

// The statistics have a word for each parity: how many threads saw their part of the field change by the next field of
// that parity. None does when 3:2 pull-down repeats the field.
auto DirectionalPulldown(const Launch& launch) {
  constexpr float kNoise = 12.0f / 255;
  const auto c = launch.Constants<DirectionalPulldownConstants>(1);
  const WordField current(launch.Tex(0), c.fields[0]), afterNext(launch.Tex(1), c.fields[1]);

  return [=](const Group& g) {
    uint32_t changes = 0;
    g.ForEachThread([&](const Thread& t) {
      const Int2 upper{t.id.x, 2 * t.id.y};
      if (!Inside(upper, current.Size())) return;
      const auto change = [&](Int2 line) { return MaxOf(AbsDiff(current.Load(line), afterNext.Load(line))); };
      changes += Max(change(upper), change(upper + Int2{0, 1})) > kNoise;
    });
    g.Buf(0).AtomicAdd(c.parity.value, changes);
  };
}
ZYL_PROGRAM(DirectionalPulldown, ShaderId::DirectionalPulldown);

// Limits the spatial estimate by the motion over five fields and in the history, and leaves the chroma pass the largest
// motion of each word. Between a field and its repetition lies the same film picture, which is woven.
auto DirectionalTemporal(const Launch& launch) {
  using Constants = DirectionalTemporalConstants;
  const auto c = launch.Constants<Constants>(1);
  const auto field = [&](int k) { return WordField(launch.Tex(k), c.fields[k]); };
  const WordField current = field(0), previous = field(1), beforePrevious = field(2), next = field(3),
                  afterNext = field(4);
  const int parity = c.flags.value & Constants::kBottomField;
  const bool warm = !(c.flags.value & Constants::kWarmingUp);

  const OutputFrame output(launch.Buf(0), c.pitch.value, current.Size(), parity);
  const auto words = [&](int k) { return Rows<uint32_t>{launch.Buf(k), c.pitch.value, current.Size()}; };
  const Rows<uint32_t> alongEdges = words(1), oldHistory = words(3), newHistory = words(4);
  const Rows<uint8_t> motionOfWords{launch.Buf(2), c.pitch.value, current.Size()};
  const Buffer statistics = launch.Buf(5);
  const bool film = warm && statistics.Load(parity) == 0;

  return [=](const Thread& t) {
    if (!Inside(t.Position(), current.Size())) return;
    if (t.Position() == Int2{}) statistics.Store<uint32_t>(1 - parity, 0);  // for the next field

    const Gap gap = Gap::At(t.Position(), parity);
    const Column column = Column::At(gap, previous, current, next, current.Size().y);
    const auto changeTo = [&](const WordField& distant) {
      return LineAverage(AbsDiff(column.line, distant.Load(gap.line)), AbsDiff(column.other, distant.Load(gap.other)));
    };
    const Float4 after = next.Load(gap.line);
    const Float4 history = warm ? UnpackUnorm(oldHistory.Load(gap.line)) : Float4{};
    const Float4 own = TrackMotion(previous.Load(gap.line), after, history, kLimitDecay);
    const Float4 motion = Max(own * OwnShare(column), Max(changeTo(beforePrevious), changeTo(afterNext)));

    output.StoreMissing(
        gap.line,
        film ? after : LimitByMotion(column, WithCubicDetail(column, UnpackUnorm(alongEdges.Load(gap.line))), motion));
    newHistory.Store(gap.line, PackUnorm(own));
    motionOfWords.Store(gap.line, static_cast<uint8_t>(Round(MaxOf(motion) * 255)));
  };
}
ZYL_PROGRAM(DirectionalTemporal, ShaderId::DirectionalTemporal, ShaderId::DirectionalTemporalHd);

// A word of chroma lies under one word of each of two luma lines, and is taken to move when they do.
auto DirectionalChroma(const Launch& launch) {
  const auto c = launch.Constants<DirectionalChromaConstants>(1);
  const WordField current(launch.Tex(0), c.fields[0]), previous(launch.Tex(1), c.fields[1]),
      next(launch.Tex(2), c.fields[2]);
  // An odd number of rows leaves one below the fields' last line. Otherwise the buffer's end drops what is too much.
  const Int2 extent = current.Size() + Int2{0, 1};
  const OutputFrame output(launch.Buf(0), c.pitch.value, extent, c.parity.value);
  const Rows<uint8_t> lumaMotion{launch.Buf(1), c.lumaPitch.value, current.Size() * Int2{1, 2}};

  return [=](const Thread& t) {
    if (!Inside(t.Position(), extent)) return;
    const Gap gap = Gap::At(t.Position(), c.parity.value);
    const Column column = Column::At(gap, previous, current, next, current.Size().y);
    const float ofLuma = ToFloat(Max(lumaMotion.Load({t.id.x, 2 * t.id.y}), lumaMotion.Load({t.id.x, 2 * t.id.y + 1})));
    const Float4 motion = Max(AbsDiff(previous.Load(gap.line), next.Load(gap.line)), ofLuma / 255);
    output.StorePresent(gap.line, column.line);
    output.StoreMissing(
        gap.line, LimitByMotion(column, WithCubicDetail(column, InterpolatePairsAlongEdges(current, gap, 4)), motion));
  };
}
ZYL_PROGRAM(DirectionalChroma, ShaderId::DirectionalChroma);

}  // namespace
}  // namespace zyl::programs
