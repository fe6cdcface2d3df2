// Vertical chroma correction: chroma upsampled from interlaced video as if it were progressive alternates from row to
// row, where the luma shows no such detail (the chroma upsampling error). A chroma sample that stands out from both
// its vertical neighbours the same way, over luma that does not, is drawn towards their mean by the strength.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

constexpr float kFullStrength = 10;
constexpr float kLargestStep = 0.5f;            // of the way to the neighbours' mean
constexpr float kChromaThreshold = 3.0f / 255;  // smaller steps are noise, not a comb
constexpr float kLumaDetail = 12.0f / 255;      // a luma comb this deep is real detail

// A value that lies above, or below, both neighbours: by how much at least, else 0.
Float4 Comb(Float4 centre, Float4 above, Float4 below) {
  const Float4 up = centre - above, down = centre - below;
  const Float4 same = Step(0.0f, up * down);  // 1 where both differences have one sign
  return same * Min(Abs(up), Abs(down));
}

auto VerticalChromaCorrect(const Launch& launch) {
  const auto word = [&](int r) { return launch.ConstBuf(1).LoadAt<uint32_t>(r * int64_t{sizeof(Float4)}); };
  const int lumaPitch = static_cast<int>(word(5));
  const Int2 extent{static_cast<int>(word(6)), static_cast<int>(word(7))};
  const float strength = Min(ToFloat(word(8)), kFullStrength) / kFullStrength;
  const Texture luma = launch.Tex(0), chroma = launch.Tex(1);
  const Rows<uint32_t> out{launch.Buf(0), lumaPitch / 4, chroma.Size()};

  return [=](const Thread& t) {
    const Int2 p = t.Position();
    if (!Inside(p, extent)) return;
    const Int2 last = chroma.Size() - 1;
    // Both planes are bound as words of four bytes.
    const auto bytes = [](const Texture& texture, Int2 texel) { return ToFloat(texture.LoadUint(texel)) / 255.0f; };
    const auto at = [&](int dy) { return bytes(chroma, Clamp(p + Int2{0, dy}, 0, last)); };
    const Float4 centre = at(0), above = at(-1), below = at(1);

    // The two luma rows of this chroma row against the pairs above and below, four columns to a word.
    const auto rows = [&](int pair) {
      const Int2 top = Clamp(Int2{p.x, 2 * (p.y + pair)}, 0, luma.Size() - 1);
      return (bytes(luma, top) + bytes(luma, Clamp(top + Int2{0, 1}, 0, luma.Size() - 1))) / 2.0f;
    };
    const Float4 lumaComb = Comb(rows(0), rows(-1), rows(1));
    // Each chroma pair covers two luma columns; the pair's luma evidence is the larger of the two.
    const Float2 pairDetail{Max(lumaComb.x, lumaComb.y), Max(lumaComb.z, lumaComb.w)};
    const Float4 spared = Saturate(Float4{pairDetail.x, pairDetail.x, pairDetail.y, pairDetail.y} / kLumaDetail);

    const Float4 comb = Comb(centre, above, below);
    const Float4 weight = strength * kLargestStep * Step(kChromaThreshold, comb) * (1.0f - spared);
    const Float4 mended = centre + ((above + below) / 2.0f - centre) * weight;
    out.Store(p, PackUnorm(mended));
  };
}
ZYL_PROGRAM(VerticalChromaCorrect, ShaderId::VerticalChromaCorrect);

}  // namespace
}  // namespace zyl::programs
