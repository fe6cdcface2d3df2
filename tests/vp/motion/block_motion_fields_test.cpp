// The motion fields that the denoiser follows, as made from the finest level of a motion search: half pixels for
// each 8 x 8 block, and the ring of the frames that a run of searches has measured.
#include "vp/filters/motion/block_motion_fields.h"

#include "shaders/block_search_records.h"
#include "shaders/motion_comp_denoise_constants.h"
#include "support/filter_rig.h"

namespace zyl::test {
namespace {

class BlockMotionFieldsTest : public FilterRig {
 protected:
  // A picture of 40 x 24: three columns and two rows of 16-pixel search blocks, the last of each partial.
  static constexpr Size kPicture = {40, 24};
  static constexpr uint32_t kColumns = 5, kRows = 3;

  void TearDown() override {
    m_fields.ReleaseResources(device());
    m_results.ReleaseResources(device());
  }

  // Block i of the search moved by (2i + 1, -2i - 1) half pixels.
  void Search(Size picture = kPicture) {
    m_level = {.width = picture.width,
               .height = picture.height,
               .blocksX = (picture.width + 15) / 16,
               .blocksY = (picture.height + 15) / 16,
               .blockWidth = 16,
               .blockHeight = 16};
    const uint32_t blocks = m_level.blocksX * m_level.blocksY;
    ASSERT_TRUE(m_results.Ensure(device(), {blocks * 8, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible));
    {
      const SurfaceLock lock(device(), *m_results);
      ASSERT_TRUE(lock);
      for (uint32_t i = 0; i < blocks; ++i) {
        const auto halves = static_cast<int32_t>(2 * i + 1);
        lock.Data<MotionSearchBlockResult>()[i] = {.bestSAD = 10 * i, .motion = {halves, -halves}};
      }
    }
    m_levels[0] = m_level;
    m_surfaces[0] = m_results.Get();
    m_motion.valid = true;
    m_motion.searched = {.pResults = &m_surfaces, .pLevels = &m_levels};
  }

  std::vector<BlockMotion> Field(int32_t index) {
    const Surface* pField = m_motion.fields.at(static_cast<size_t>(index));
    EXPECT_TRUE(pField);
    if (!pField) return {};
    Surface& field = const_cast<Surface&>(*pField);
    const SurfaceLock lock(device(), field, lock_flag::kReadOnly);
    const BlockMotion* motions = lock.Data<BlockMotion>();
    return {motions, motions + field.GetWidth()};
  }

  BlockMotionFields m_fields;
  MotionRecord m_motion;
  MotionLevelParams m_level;
  std::array<MotionLevelParams, 10> m_levels{};
  std::array<Surface*, 10> m_surfaces{};
  WorkSurface m_results;
};
INSTANTIATE_CHIPS(BlockMotionFieldsTest, (std::vector<ChipId>{{130, 80}}));

// A picture one pixel past whole blocks each way has a last column and row of partial blocks in the field too.
TEST_P(BlockMotionFieldsTest, EachBlockTakesTheMotionOfTheSearchedBlockAroundIt) {
  struct Case {
    Size picture;
    uint32_t columns, rows, searchedColumns, searchedRows;
  };
  for (const auto [picture, columns, rows, searchedColumns, searchedRows] :
       {Case{kPicture, kColumns, kRows, 3, 2}, Case{{41, 25}, 6, 4, 3, 2}}) {
    Search(picture);
    ASSERT_EQ(m_fields.Update(device(), m_motion, picture), Status::Ok);
    ASSERT_TRUE(m_motion.pPosition);
    const std::vector<BlockMotion> field = Field(m_motion.pPosition->current);
    ASSERT_EQ(field.size(), size_t{columns * rows}) << picture.width << " x " << picture.height;
    for (uint32_t row = 0; row < rows; ++row) {
      for (uint32_t column = 0; column < columns; ++column) {
        const uint32_t searched =
            std::min(row / 2, searchedRows - 1) * searchedColumns + std::min(column / 2, searchedColumns - 1);
        const BlockMotion& motion = field[row * columns + column];
        EXPECT_EQ(motion.x, static_cast<int32_t>(2 * searched + 1)) << column << "," << row;
        EXPECT_EQ(motion.y, -static_cast<int32_t>(2 * searched + 1)) << column << "," << row;
        EXPECT_EQ(motion.cost, 10 * searched) << column << "," << row;
      }
    }
  }
}

TEST_P(BlockMotionFieldsTest, TheRingCountsTheFramesOfOneRunOfSearches) {
  const auto expect = [&](int32_t current, uint32_t count) {
    ASSERT_EQ(m_fields.Update(device(), m_motion, kPicture), Status::Ok);
    ASSERT_TRUE(m_motion.pPosition);
    EXPECT_EQ(m_motion.pPosition->current, current);
    EXPECT_EQ(m_motion.pPosition->count, count);
    EXPECT_EQ(static_cast<uint32_t>(std::ranges::count_if(m_motion.fields, [](auto* p) { return p != nullptr; })),
              count);
  };
  Search();
  for (const auto& [current, count] : {std::pair{0, 1u}, {1, 2u}, {2, 3u}, {3, 4u}, {0, 4u}}) expect(current, count);

  // A frame without a search names no field, and the next search starts a new run.
  m_motion.searched = {};
  ASSERT_EQ(m_fields.Update(device(), m_motion, kPicture), Status::Ok);
  EXPECT_FALSE(m_motion.pPosition);
  EXPECT_THAT(m_motion.fields, testing::Each(testing::IsNull()));
  Search();
  expect(0, 1);
  expect(1, 2);

  // So does a search that failed, one of a coarser level only, and one of a picture of another size.
  m_motion.valid = false;
  ASSERT_EQ(m_fields.Update(device(), m_motion, kPicture), Status::Ok);
  EXPECT_FALSE(m_motion.pPosition);
  Search();
  m_motion.searched.bottom = 1;
  ASSERT_EQ(m_fields.Update(device(), m_motion, kPicture), Status::Ok);
  EXPECT_FALSE(m_motion.pPosition);
  Search({kPicture.width, kPicture.height + 8});
  ASSERT_EQ(m_fields.Update(device(), m_motion, kPicture), Status::Ok);
  EXPECT_FALSE(m_motion.pPosition);
  Search();
  expect(0, 1);
}

}  // namespace
}  // namespace zyl::test
