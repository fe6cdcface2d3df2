// The stabilisation logo laid over NV12 video: each pixel of the draw covers two luma pixels of an even row, the two
// below them and their chroma pair. The video is taken to RGB, blended with the logo by its alpha times the fade, and
// brought back to YUV.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

Float3 Rgb(const Pixel& p, float y, float u, float v) {
  const Float4 yuv = {y, u, v, 1};
  return Saturate(Float3{Dot(p.Const(3), yuv), Dot(p.Const(4), yuv), Dot(p.Const(5), yuv)});
}

// Rows 10 to 12 hold, for Y, U and V, the constant and the weights of B, G and R.
Float3 Yuv(const Pixel& p, Float3 rgb) {
  const auto component = [&](int c) {
    const Float4 row = p.Const(10 + c);
    return row.x + row.y * rgb.z + row.z * rgb.y + row.w * rgb.x;
  };
  return Saturate(Float3{component(0), component(1), component(2)});
}

void BlendLogo(const Pixel& p) {
  const float fade = p.Const(0).y;
  // The logo covers the rectangle, one logo pixel to a luma pixel; a draw pixel covers two of them each way.
  const Float2 logoSize = Float2{1, 1} / p.Const(14).xy();
  const Int2 first = ToInt(Floor(p.Coord(2) * logoSize + 0.5f));
  const Int2 luma = 2 * p.position;
  // The chroma texture is bound with its channels swapped: x is V, y is U.
  const Float4 vu = p.Tex(1).Load(p.position);
  Float2 uvSum{};
  for (int row = 0; row < 2; ++row) {
    Float2 pair{};
    for (int i = 0; i < 2; ++i) {
      const Int2 at = luma + Int2{i, row};
      const Float4 logo = p.Tex(2).Load(first + Int2{i, row});
      const Float3 video = Rgb(p, p.Tex(0).Load(at).x, vu.y, vu.x);
      const float alpha = Clamp(logo.w * fade, 0.0f, 1.0f);
      const Float3 yuv = Yuv(p, video * (1 - alpha) + logo.xyz() * alpha);
      pair[i] = yuv.x;
      uvSum += yuv.yz();
    }
    p.Write(row, {pair.x, pair.y, 0, 1});
  }
  p.Write(2, {uvSum.x * 0.25f, uvSum.y * 0.25f, 0, 1});
}
ZYL_PROGRAM(BlendLogo, ShaderId::BlendLogo);

}  // namespace
}  // namespace zyl::programs
