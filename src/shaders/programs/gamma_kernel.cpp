// Static gamma on NV12, in RGB: each channel of a pixel raised to the power, through the matrices that the driver
// gives.
#include <cmath>

#include "shaders/kernels/gamma.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

constexpr float kByteUnit = 0.003921569f;  // 1 / 255
constexpr float kQuarterOfFull = 63.75f;   // 255 / 4: the mean of four chroma values, scaled to a byte

uint32_t ToByte(float value) { return ToUint(Clamp(Round(value), 0.0f, 255.0f)); }

// An item covers four luma columns of two rows (one 32-bit word of each) and the two chroma pairs between them.
void Gamma(const Thread& t, const GammaArguments<OnGpu>& a) {
  const Matrix3x4 toRgb = a.yuvToRgb.Load<Matrix3x4>(0);
  const Matrix3x4 toYuv = a.rgbToYuv.Load<Matrix3x4>(0);
  const Int2 word = t.Position();
  const Int2 lumaAt{4 * word.x, 2 * word.y};
  const Int2 chromaAt{2 * word.x, word.y};
  if (!Inside(lumaAt + Int2{3, 1}, a.inImageY.Size()) || !Inside(chromaAt + Int2{1, 0}, a.inImageUV.Size())) return;

  Float2 chromaSums[2] = {};  // Cb and Cr of each pair
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 4; ++k) {
      const int pair = k / 2;
      const Uint4 cbcr = a.inImageUV.LoadUint(chromaAt + Int2{pair, 0});
      const Float3 yuv =
          Float3{ToFloat(a.inImageY.LoadUint(lumaAt + Int2{k, row}).x), ToFloat(cbcr.x), ToFloat(cbcr.y)} * kByteUnit;
      const Float3 rgb = Saturate(toRgb * yuv);
      // 2^(gamma log2 c), which is 0 for c = 0.
      const Float3 powered = Map([&](float c) { return c > 0 ? std::exp2(a.gamma * std::log2(c)) : 0.0f; }, rgb);
      const Float3 back = toYuv * powered;
      a.outImageY.StoreUint(lumaAt + Int2{k, row}, Splat(ToByte(back.x * 255)));
      chromaSums[pair] += back.yz();
    }
  }
  for (int pair = 0; pair < 2; ++pair) {
    const Float2 mean = chromaSums[pair] * kQuarterOfFull;
    a.outImageUV.StoreUint(chromaAt + Int2{pair, 0}, Uint4{ToByte(mean.x), ToByte(mean.y), 0, 0});
  }
}
ZYL_KERNEL(Gamma, KernelId::Gamma);

}  // namespace
}  // namespace zyl::programs
