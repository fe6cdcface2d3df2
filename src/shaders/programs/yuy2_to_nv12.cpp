// Packed 4:2:2 to two-plane 4:2:0 by a compute program.
#include "shaders/programs/program.h"
#include "shaders/yuy2_to_nv12_constants.h"

namespace zyl::programs {
namespace {

// A thread converts eight pixels of two rows. Their chroma is the mean of the two rows.
auto Yuy2ToNv12(const Launch& launch) {
  const auto c = launch.Constants<Yuy2ToNv12Constants>(1);
  const Int2 words{(c.size.x + 3) / 4, c.size.y};
  const Rows<Uint2> source{launch.Buf(0), 2 * c.sourcePitch, words};
  const Rows<uint32_t> luma{launch.Buf(1), c.destPitch, words};
  return [=](const Thread& t) {
    for (int x = 2 * t.id.x; x < Min(2 * t.id.x + 2, words.x); ++x) {
      Int4 chroma;
      for (int y : {2 * t.id.y, 2 * t.id.y + 1}) {
        const Uint2 pixels = source.Load({x, y});
        const Int4 left = UnpackBytes(pixels.x);
        const Int4 right = UnpackBytes(pixels.y);
        luma.Store({x, y}, PackBytes({left.x, left.z, right.x, right.z}));
        chroma += Int4{left.y, left.w, right.y, right.w};
      }
      if (t.id.y < c.size.y / 2) t.Buf(1).Store(c.chromaStart + luma.Index({x, t.id.y}), PackBytes((chroma + 1) / 2));
    }
  };
}
ZYL_PROGRAM(Yuy2ToNv12, ShaderId::Yuy2ToNv12);

}  // namespace
}  // namespace zyl::programs
