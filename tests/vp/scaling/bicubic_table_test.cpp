// The coefficient table of the bicubic draws, which a scaler keeps from one blit to the next.
#include "vp/filters/scaling/bicubic_table.h"

#include <cstring>
#include <vector>

#include "core/surface/surface.h"
#include "support/device_fixture.h"
#include "vp/filters/scaling/tamsik_scaling_filter.h"

namespace zyl::test {
namespace {

class BicubicTables : public DeviceTest {
 protected:
  std::vector<float> Coefficients(const BicubicTable& table) {
    Surface* surface = table.Get();
    if (!surface) return {};
    const SurfaceLock lock(device(), *surface);
    std::vector<float> values;
    for (uint32_t row = 0; row < surface->GetHeight(); ++row) {
      const float* first = surface->GetPlane()->GetRow<float>(row);
      values.insert(values.end(), first, first + 4 * surface->GetWidth());
    }
    return values;
  }
};

// Each shape differs from the one before in its scale across, down, or its sharpness.
TEST_F(BicubicTables, ATableKeptOverChangingShapesHoldsWhatAFreshOneWould) {
  const struct {
    Float2 scale;
    float sharpness;
  } shapes[] = {{{0.5f, 0.5f}, 0}, {{0.3f, 0.5f}, 0}, {{0.3f, 0.7f}, 0}, {{0.3f, 0.7f}, 50}, {{0.5f, 0.5f}, 0}};
  BicubicTable kept;
  std::vector<float> before;
  for (const auto& [scale, sharpness] : shapes) {
    ASSERT_EQ(kept.UseLanczos(device(), scale, sharpness), Status::Ok);
    BicubicTable fresh;
    ASSERT_EQ(fresh.UseLanczos(device(), scale, sharpness), Status::Ok);
    const std::vector<float> coefficients = Coefficients(kept);
    EXPECT_EQ(coefficients, Coefficients(fresh));
    EXPECT_NE(coefficients, before);
    before = coefficients;
    fresh.ReleaseResources(device());
  }
  kept.ReleaseResources(device());
}

// The cubic table: 128 phases of four float taps in each of two identical rows, the taps at -1, 0, +1 and +2 around
// the position k / 128 weighted by the cubic convolution kernel with a = -0.5 - 0.1 x 4 = -0.9, summing to 1. The
// self-tests' table holds the same bytes in a 512 x 2 surface of four-byte texels.
TEST_F(BicubicTables, TheCubicTableHoldsTheSharpCubicKernelInBothRows) {
  const double a = static_cast<double>(-0.5f - 0.1f * 4);
  const auto inner = [a](double u) { return ((a + 2) * u - (a + 3)) * u * u + 1; };
  const auto outer = [a](double x) { return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a; };
  BicubicTable table;
  ASSERT_EQ(table.UseCubic(device()), Status::Ok);
  const Surface& surface = *table.Get();
  EXPECT_EQ(surface.GetFormat(), SurfaceFormatId::X32B32G32R32F);
  ASSERT_EQ(surface.GetWidth(), 128u);
  ASSERT_EQ(surface.GetHeight(), 2u);
  const std::vector<float> values = Coefficients(table);
  for (uint32_t row = 0; row < 2; ++row) {
    for (uint32_t k = 0; k < 128; ++k) {
      const double t = k / 128.0;
      const double w[4] = {outer(1 + t), inner(t), inner(1 - t), outer(2 - t)};
      const double sum = w[0] + w[1] + w[2] + w[3];
      for (uint32_t tap = 0; tap < 4; ++tap)
        EXPECT_NEAR(values[(row * 128 + k) * 4 + tap], w[tap] / sum, 1e-5) << "row " << row << " phase " << k;
    }
  }

  SurfacePtr bytes;
  ASSERT_EQ(TamsikScalingFilter::FillCoefficientTable(device(), bytes), Status::Ok);
  EXPECT_EQ(bytes->GetFormat(), SurfaceFormatId::Xrgb8888);
  ASSERT_EQ(bytes->GetWidth(), 512u);
  ASSERT_EQ(bytes->GetHeight(), 2u);
  const SurfaceLock lock(device(), *bytes);
  for (uint32_t row = 0; row < 2; ++row)
    EXPECT_EQ(std::memcmp(bytes->GetPlane()->GetRow<float>(row), &values[row * 128 * 4], 128 * 16), 0) << row;
  table.ReleaseResources(device());
}

}  // namespace
}  // namespace zyl::test
