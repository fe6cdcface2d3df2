/*
 * Runs one table of blits through ChooseBltRoute and compares the route chosen for each with the
 * expected one. A row gives the formats, the destination rectangle and the parameters, while the
 * last rectangle passed is the same for all rows. So kSame in a row means equal sizes, and kHalf
 * means 1920 by 1080 against 960 by 540.
 */
#include "core/blt/blt_route.h"

#include <gtest/gtest.h>

namespace zyl::test {
namespace {

TEST(BltRoute, FollowsFormatsSizesAndWishes) {
  using enum SurfaceFormatId;
  using enum BltRoute;
  constexpr RectF kSame = {0, 0, 1920, 1080};
  constexpr RectF kHalf = {0, 0, 960, 540};
  // Rows need only a non-null pointer to count as having a coefficient table; reading through it
  // would fault.
  Surface* const table = reinterpret_cast<Surface*>(alignof(void*));  // never read
  const struct {
    BltFormats formats;
    RectF dstRect;
    BltParams params;
    BltRoute route;
  } cases[] = {
      {{Nv12, Nv12}, kHalf, {.allowHqDownscale = true}, HqDownscale},
      {{Nv12, Nv12}, kHalf, {.forceHost = true, .allowHqDownscale = true}, Host},
      {{Nv12, Nv12}, kSame, {.allowHqDownscale = true}, Frames},
      {{Nv12, Yuy2}, kHalf, {.forceHost = true}, Repack},
      {{Uyvy, Ayuv8888}, kSame, {.rotation = 90}, Repack},
      {{P010, Argb8888}, kSame, {.rotation = 90}, YuvToRgb},
      {{Xrgb8888, Xrgb8888}, kSame, {.rotation = 90}, Frames},
      {{Argb8888, Argb8888}, kSame, {.rotation = 90}, Refused},
      {{Argb8888, Argb8888}, kSame, {}, Host},
      {{Argb8888, Argb8888}, kSame, {.filtered = true}, UnfilteredFrames},
      {{Argb8888, Argb8888}, kHalf, {.filtered = true}, ScaleRgb},
      {{Xrgb8888, Xrgb8888}, kHalf, {.filtered = true, .bicubicTable = table}, Frames},
      {{Argb8888, Xrgb8888}, kHalf, {.filtered = true}, Host},
      {{Argb8888, Nv12}, kSame, {}, RgbToNv12},
      {{Nv12, P010}, kSame, {.filtered = true}, ScaleTwoPlane},
      {{Nv12, Nv12}, kHalf, {.filtered = true, .fourTapTable = table}, Frames},
      {{Yuy2, Yuy2}, kHalf, {.filtered = true}, Frames},
      {{Nv12Stacked, Nv12}, kSame, {}, WeaveFields},
      {{Nv12, Nv12Stacked}, kSame, {}, FieldByField},
      {{Nv12Stacked, Nv12Stacked}, kSame, {.forceHost = true}, FieldByField},
  };
  for (const auto& test : cases) {
    // The subtraction gives the row's index for the failure message, which works only while test
    // is a reference into the array and not a copy.
    EXPECT_EQ(ChooseBltRoute(test.formats, test.dstRect, kSame, test.params), test.route) << "case " << &test - cases;
  }
}

}  // namespace
}  // namespace zyl::test
