#include "shaders/catalogue.h"

#include <gmock/gmock.h>

#include <set>
#include <tuple>
#include <vector>

#include "shaders/composition.h"
#include "shaders/shader_code.h"

namespace zyl {
namespace {

using testing::ElementsAre;
using enum ShaderTable;

constexpr ShaderTable kTables[] = {Moravel, Jorvale, Ruskel, RuskelLate, Ostvald, Lussen10, Lussen21};

std::vector<ShaderDescriptor> RecordsOf(ShaderTable table) {
  std::vector<ShaderDescriptor> records;
  for (uint32_t id = 0; id < kShaderIdCount; ++id)
    if (auto record = DescribeShader(table, ShaderId{id})) records.push_back(*record);
  return records;
}

// Class, slot, first register and register count of each element.
std::vector<std::array<uint32_t, 4>> Flatten(const UserDataList& list) {
  std::vector<std::array<uint32_t, 4>> rows;
  for (const UserDataElement& e : list)
    rows.push_back({static_cast<uint32_t>(e.dataClass), e.slot, e.startUserReg, e.regCount});
  return rows;
}

TEST(Catalogue, TablesHoldTheirPrograms) {
  const struct {
    ShaderTable table;
    int graphics, compute;
  } kSizes[] = {{Moravel, 152, 74}, {Jorvale, 152, 81}, {Ruskel, 126, 81}, {RuskelLate, 126, 83},
                {Ostvald, 125, 70}, {Lussen10, 1, 5},   {Lussen21, 0, 4}};
  for (const auto& expected : kSizes) {
    int counts[2] = {};
    for (const ShaderDescriptor& record : RecordsOf(expected.table)) ++counts[record.isCompute];
    EXPECT_THAT(counts, ElementsAre(expected.graphics, expected.compute));
  }
}

TEST(Catalogue, LargeTablesShareVertexShadersAndGiveScratchToOneProgram) {
  for (const auto& [table, vertexShaders, scratch] : {std::tuple{Ruskel, 14u, 160u}, {Ostvald, 13u, 176u}}) {
    std::set<VertexShader> shared;
    std::vector<std::pair<uint32_t, uint32_t>> scratchOf;
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      if (!record.isCompute) shared.insert(record.vertexShader);
      if (record.scratchDwordsPerThread) scratchOf.emplace_back(Number(record.id), record.scratchDwordsPerThread);
    }
    EXPECT_EQ(shared.size(), vertexShaders);
    EXPECT_THAT(scratchOf, ElementsAre(std::pair(92u, scratch)));
  }
}

TEST(Catalogue, UserDataFitsItsRegistersWithoutOverlap) {
  for (ShaderTable table : kTables) {
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      SCOPED_TRACE(Number(record.id));
      const uint32_t limit = table >= Ostvald && !record.isCompute ? 32 : 16;
      uint32_t end = 0;
      for (const UserDataElement& element : record.isCompute ? record.csUserData : record.psUserData) {
        EXPECT_GE(element.startUserReg, end);
        end = element.startUserReg + element.regCount;
      }
      EXPECT_LE(end, limit);
      const uint32_t word = record.isCompute ? record.csShaderRegs[1].value : record.psShaderRegs[1].value;
      EXPECT_EQ((word >> 1 & 31) + (word >> 28 & 1) * 32, end);
    }
  }
}

TEST(Catalogue, ExportBlocksLieBetweenTheHeaderAndTheEndOfTheCode) {
  for (ShaderTable table : kTables) {
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      SCOPED_TRACE(Number(record.id));
      uint32_t end = record.psCodeSize / 4;
      for (uint32_t target = 0; target < record.psColorTargetCount; ++target) {
        EXPECT_LE(record.psExportPatchOffsets[target] + record.psExportBlockDwords, end);
        end = record.psExportPatchOffsets[target];
        EXPECT_GE(4 * end, sizeof(CodeHeader));
      }
      EXPECT_LE(record.psInputs.size(), record.vsOutputs.size());
    }
  }
}

TEST(Catalogue, PixelBindingsFollowTheRoomThatAGenerationHas) {
  using Row = std::array<uint32_t, 4>;
  const auto userData = [](ShaderTable table, ShaderId id) { return Flatten(DescribeShader(table, id)->psUserData); };
  EXPECT_THAT(userData(Ruskel, ShaderId::Copy), ElementsAre(Row{0, 0, 4, 8}, Row{1, 0, 12, 4}));
  EXPECT_THAT(userData(Ruskel, ShaderId::BicubicYuvToRgb),
              ElementsAre(Row{17, 0, 2, 2}, Row{2, 0, 4, 4}, Row{19, 0, 8, 2}));
  EXPECT_THAT(userData(Ostvald, ShaderId::YuvToRgb),
              ElementsAre(Row{0, 0, 4, 8}, Row{0, 1, 12, 8}, Row{1, 0, 20, 4}, Row{1, 1, 24, 4}, Row{2, 0, 28, 4}));

  int differing = 0;
  for (const ShaderDescriptor& record : RecordsOf(Ostvald))
    differing += !record.isCompute && Flatten(record.psUserData) != userData(Ruskel, record.id);
  EXPECT_EQ(differing, 55);
}

TEST(Catalogue, BufferSlotsDifferByTable) {
  const auto slots = [](ShaderTable table, ShaderId id) {
    const UavSlotMap map = DescribeShader(table, id)->uavSlotMap;
    return std::vector<int>(map.begin(), map.end());
  };
  EXPECT_THAT(slots(Moravel, ShaderId::DeblockCopy), ElementsAre(12, 13, 10, 11));
  EXPECT_THAT(slots(Jorvale, ShaderId::DeblockCopy), ElementsAre(14, 15, 12, 13));
  EXPECT_THAT(slots(Ostvald, ShaderId::DeblockCopy), ElementsAre(12, 13, 14, 15));
  EXPECT_THAT(slots(Moravel, ShaderId::ScaleToRgbTaps4x4), ElementsAre(12, 13));
  EXPECT_THAT(slots(Lussen21, ShaderId::ScaleToRgbTaps4x4), ElementsAre(12, 13, 1));
  EXPECT_THAT(slots(Moravel, ShaderId::BorderReduce), ElementsAre(0, 1));

  // A buffer that travels in registers must be taken from the slot that the launcher binds it at.
  for (ShaderTable table : kTables) {
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      const UserDataElement* buffer = FindUserDataEntry(record.csUserData, DataClass::Uav);
      EXPECT_TRUE(!buffer || buffer->slot == record.uavSlotMap[0]) << Number(record.id);
    }
  }
}

// The motion passes' thread groups and group-shared memory, in both later tables (some launchers dispatch another
// shape, which their programs follow).
TEST(Catalogue, MotionPassesDeclareTheirGroupsAndSharedMemory) {
  struct Case {
    uint32_t id;
    std::array<uint32_t, 2> threads;
    uint32_t ostvaldShared, ruskelShared;
  };
  constexpr Case kCases[] = {{72, {256, 1}, 0, 0},        {74, {8, 32}, 7184, 5136},    {75, {8, 32}, 0, 0},
                             {82, {8, 8}, 64, 64},        {83, {32, 1}, 128, 128},      {84, {256, 1}, 0, 0},
                             {85, {4, 16}, 1808, 1808},   {120, {16, 4}, 0, 0},         {121, {16, 4}, 0, 0},
                             {122, {256, 1}, 2560, 2560}, {133, {256, 1}, 0, 0},        {134, {256, 1}, 0, 0},
                             {151, {16, 4}, 0, 0},        {158, {32, 8}, 10240, 10240}, {159, {256, 1}, 4112, 4112}};
  for (const Case& c : kCases) {
    for (const auto& [table, shared] : {std::pair{Ostvald, c.ostvaldShared}, std::pair{Ruskel, c.ruskelShared}}) {
      const auto record = DescribeShader(table, ShaderId{c.id});
      ASSERT_TRUE(record) << c.id;
      EXPECT_EQ(record->groupSharedBytes, shared) << c.id;
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E07, c.threads[0]))) << c.id;
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E08, c.threads[1]))) << c.id;
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E09, 1u))) << c.id;
    }
  }
}

// The colour, contrast, deinterlacing and self-test kernels: which tables hold them, their thread groups, group-shared
// memory, user data and buffer slots. The late Ruskel table adds the two scene-change kernels of the Ostvald table,
// alike in every way. The two-frame self-tests bind their three tables at the first slots of the first one's map (the
// second's own is read by nobody) and their pictures after them.
TEST(Catalogue, ColourContrastAndSelfTestKernelsDeclareTheirRecords) {
  using Row = std::array<uint32_t, 4>;
  using Layout = std::vector<Row>;
  const Layout a = {{17, 0, 2, 2}, {1, 0, 4, 4}, {4, 12, 8, 4}, {20, 0, 12, 2}};
  const Layout b = {{17, 0, 2, 2}, {1, 0, 4, 4}, {23, 0, 8, 2}, {20, 0, 10, 2}};
  const Layout c = {{23, 0, 2, 2}, {2, 0, 4, 4}, {2, 1, 8, 4}};
  const Layout d = {{17, 0, 2, 2}, {2, 0, 4, 4}, {2, 1, 8, 4}, {19, 0, 12, 2}, {23, 0, 14, 2}};
  const Layout e = {{17, 0, 2, 2}, {1, 0, 4, 4}, {2, 0, 8, 4}, {23, 0, 12, 2}};
  const Layout g = {{23, 0, 2, 2}, {2, 1, 4, 4}};
  enum Held { OnlyRuskel, OnlyOstvald, Both };
  struct Case {
    uint32_t id;
    Held held;
    std::array<uint32_t, 2> threads;
    uint32_t shared;
    const Layout& layout;
    std::vector<int> slots;
  };
  const Case kCases[] = {
      {55, OnlyRuskel, {32, 8}, 3072, a, {12}},
      {56, OnlyRuskel, {256, 1}, 2048, c, {12, 13}},
      {57, OnlyRuskel, {8, 32}, 4256, g, {12, 13, 14, 15, 16, 17, 18}},
      {58, OnlyRuskel, {32, 8}, 0, c, {12, 13, 14, 15, 16}},
      {59, Both, {8, 8}, 0, b, {12, 13, 14, 15, 16, 17}},
      {60, Both, {8, 8}, 0, c, {12, 13, 14}},
      {98, OnlyRuskel, {8, 8}, 4096, b, {12, 13}},
      {99, OnlyRuskel, {8, 8}, 4096, b, {12, 13}},
      {100, Both, {8, 8}, 256, b, {12, 13, 14, 15, 16, 17}},
      {101, Both, {8, 8}, 256, b, {12, 13, 14, 15, 16, 17}},
      {102, Both, {8, 8}, 0, b, {12, 13}},
      {103, OnlyRuskel, {16, 16}, 2048, a, {12}},
      {104, Both, {4, 16}, 0, c, {12, 13}},
      {106, Both, {32, 8}, 9216, a, {12}},
      {107, Both, {32, 8}, 1024, b, {12, 13, 14}},
      {108, Both, {32, 8}, 0, b, {12, 13}},
      {109, Both, {256, 1}, 9248, g, {12, 13, 14, 15}},
      {141, Both, {8, 8}, 0, a, {12}},
      {188, OnlyRuskel, {16, 4}, 0, d, {}},
      {189, Both, {256, 1}, 0, e, {}},
      {190, Both, {256, 1}, 0, e, {}},
      {191, Both, {256, 1}, 0, e, {}},
      {192, OnlyRuskel, {16, 4}, 0, e, {}},
      {193, Both, {32, 8}, 2048, b, {12, 13, 14}},
      {198, Both, {32, 8}, 0, b, {}},
      {199, OnlyOstvald, {32, 8}, 10240, a, {12}},
      {200, OnlyOstvald, {256, 1}, 4112, c, {12, 13, 14, 15, 16}},
      {342, Both, {32, 8}, 0, b, {12, 13}},
  };
  for (const Case& expected : kCases) {
    SCOPED_TRACE(expected.id);
    const ShaderId id{expected.id};
    EXPECT_EQ(DescribeShader(Ostvald, id).has_value(), expected.held != OnlyRuskel);
    EXPECT_EQ(DescribeShader(Ruskel, id).has_value(), expected.held != OnlyOstvald);
    for (const ShaderTable table : {Ostvald, Ruskel, RuskelLate}) {
      const auto record = DescribeShader(table, id);
      if (!record) continue;
      SCOPED_TRACE(static_cast<int>(table));
      EXPECT_TRUE(record->isCompute);
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E07, expected.threads[0])));
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E08, expected.threads[1])));
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E09, 1u)));
      const uint32_t shared = expected.id == 109 && table == Ostvald ? 9300 : expected.shared;
      EXPECT_EQ(record->groupSharedBytes, shared);
      EXPECT_EQ(Flatten(record->csUserData), expected.layout);
      std::vector<int> slots(record->uavSlotMap.begin(), record->uavSlotMap.end());
      if (expected.id == 59 && table == Ostvald) slots.pop_back();
      if (expected.id == 193) slots.resize(3);
      if (expected.id != 198) EXPECT_EQ(slots, expected.slots);
    }
  }
  EXPECT_TRUE(DescribeShader(RuskelLate, ShaderId{199}) && DescribeShader(RuskelLate, ShaderId{200}));
  EXPECT_EQ(DescribeShader(Ostvald, ShaderId{59})->uavSlotMap.back(), 11) << "asked for by no launcher";
  EXPECT_EQ(DescribeShader(Ostvald, ShaderId{59})->uavSlotMap.size(), 7u);
}

TEST(Catalogue, CompositionIdsNameTheirStacks) {
  using enum Composition::Layer;
  const struct {
    uint32_t id;
    std::vector<Composition::Layer> layers;
    size_t inputs;
    uint32_t targets;
  } kCases[] = {
      {211, {Video, Video, Graphics, Graphics, Graphics}, 4, 1},
      {220, {Background}, 0, 1},
      {228, {Graphics, Video}, 2, 1},
      {244, {Background, Video, Graphics}, 2, 1},
      {258, {Graphics, Video}, 2, 3},
      {263, {Graphics, Graphics}, 1, 3},
      {274, {Graphics, Video, Graphics, Graphics}, 3, 1},
      {280, {Video}, 1, 3},
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(expected.id);
    const auto layers = DescribeComposition(ShaderId{expected.id})->layers;
    EXPECT_EQ(std::vector(layers.begin(), layers.end()), expected.layers);
    const ShaderDescriptor record = *DescribeShader(Ostvald, ShaderId{expected.id});
    EXPECT_EQ(record.psInputs.size(), expected.inputs);
    EXPECT_EQ(record.psColorTargetCount, expected.targets);
  }
  EXPECT_FALSE(DescribeComposition(ShaderId{230}));
}

}  // namespace
}  // namespace zyl
