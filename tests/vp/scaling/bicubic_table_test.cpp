// The coefficient table of the bicubic draws, which a scaler keeps from one blit to the next.
#include "vp/filters/scaling/bicubic_table.h"

#include <vector>

#include "core/surface/surface.h"
#include "support/device_fixture.h"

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

}  // namespace
}  // namespace zyl::test
