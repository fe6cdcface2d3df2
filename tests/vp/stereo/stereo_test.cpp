// Stereo pairs into one picture by pixel programs and by kernels.
#include "support/filter_rig.h"
#include "vp/filters/stereo_filters.h"

namespace zyl::test {
namespace {

using Layout = ComposeViewsFilter::Layout;

// Runs the anaglyph and the view-composing filters on two noise views and compares the whole
// surface with a picture worked out on the processor. Views() uploads the pair with a separate
// offset for each view, and Expected() applies the same offsets by hand, so the two must change
// together.
class Stereo : public FilterRig {
 protected:
  static constexpr RectF kTarget = {2, 2, 12, 8};

  // The offsets differ in both directions, so a swapped or ignored one shows. They also bound the
  // target: its last pixel (9, 5) reads the right view at (14, 8), still inside 16 x 10.
  StereoPair Views() { return {Upload(m_left), Upload(m_right), {1, 0}, {5, 3}}; }

  // The target, where `mix` gives each pixel from its place and the two views.
  Picture Expected(auto mix) {
    const auto paint = [&](uint32_t x, uint32_t y) {
      return mix(x, y, m_left.Get(x + 1, y), m_right.Get(x + 5, y + 3));
    };
    // The 10 x 6 painted pixels are the size of kTarget. The backdrop around them makes the
    // comparison fail if a filter writes outside its target.
    return Pasted(Backdrop(Format::Xrgb, 14, 10), Picture::Paint(Format::Xrgb, 10, 6, paint), 2, 2);
  }

  const Picture m_left = Noise(Format::Xrgb, 16, 10, 1);
  const Picture m_right = Noise(Format::Xrgb, 16, 10, 2);
};
INSTANTIATE_CHIPS(Stereo, OnePerGeneration());

TEST_P(Stereo, TheAnaglyphTakesRedFromTheLeftView) {
  const auto filter = device().GetFactory().CreateAnaglyphFilter(device());
  Surface& dst = Blank(Format::Xrgb, 14, 10);
  // The views differ in size here, 16 x 10 against 14 x 10, and the filter has to refuse them.
  EXPECT_EQ(filter->Execute(device(), dst, {Upload(m_left), Blank(Format::Xrgb, 14, 10), {}, {}}, kTarget),
            Status::Fail);
  ASSERT_EQ(filter->Execute(device(), dst, Views(), kTarget), Status::Ok);
  EXPECT_THAT(Read(dst), SamePixels(Expected([](uint32_t, uint32_t, Pixel left, Pixel right) {
                return Pixel{left[0], right[1], right[2], 255};
              })));
}

TEST_P(Stereo, ViewsInterleaveInEachLayout) {
  struct Case {
    Layout layout;
    uint32_t byColumn, byRow;
  };
  const auto filter = device().GetFactory().CreateComposeViewsFilter(device());
  Surface& dst = Blank(Format::Xrgb, 14, 10);
  EXPECT_EQ(filter->Execute(device(), dst, Views(), kTarget, Layout{8}), Status::Fail);
  std::vector<Case> cases = {{Layout::Checkerboard, 1, 1}, {Layout::Rows, 0, 1}, {Layout::Columns, 1, 0}};
  if (GetParam().family < 143) cases.push_back({Layout{6}, 0, 1});  // the pixel program takes the lowest bit
  for (const Case& c : cases) {
    ASSERT_EQ(filter->Execute(device(), dst, Views(), kTarget, c.layout), Status::Ok);
    EXPECT_THAT(Read(dst), SamePixels(Expected([&](uint32_t x, uint32_t y, Pixel left, Pixel right) {
                  // An odd weighted sum picks the right view: in the checkerboard (1, 0) gives 1,
                  // right, and (1, 1) gives 2, left. Places count from the target's corner.
                  return (x * c.byColumn + y * c.byRow) % 2 ? right : left;
                })));
  }
}

}  // namespace
}  // namespace zyl::test
