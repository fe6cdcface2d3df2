/*
 * Checks the records that DescribeShader gives for a program id in each of the shader tables, and
 * the layer stacks of DescribeComposition. Some tests look for rules that hold in all tables, such
 * as user data that fits its registers without overlap. Others compare groups of programs with
 * written-out expectations, mostly for the Ostvald and Ruskel tables, where the same program often
 * differs. RecordsOf and Flatten turn tables and binding lists into plain values that can be
 * compared. A digest for each table at the end catches a change in any figure that the other tests
 * do not name.
 */
#include "shaders/catalogue.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "shaders/composition.h"
#include "shaders/shader_code.h"

namespace zyl {
namespace {

using testing::ElementsAre;
using enum ShaderTable;

// In the order of the digests below. A new table has to be added here for the rules on all tables
// to be checked on it.
constexpr ShaderTable kTables[] = {Moravel, Jorvale, Ruskel, RuskelLate, Ostvald, Lussen10, Lussen21};

// Tries all ids below kShaderIdCount and skips those that the table does not hold, so the records
// come in ascending order of id. The digests depend on that order.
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
    // isCompute serves as the index: counts[0] is for graphics and counts[1] for compute.
    for (const ShaderDescriptor& record : RecordsOf(expected.table)) ++counts[record.isCompute];
    EXPECT_THAT(counts, ElementsAre(expected.graphics, expected.compute));
  }
}

TEST(Catalogue, LargeTablesShareVertexShadersAndGiveScratchToOneProgram) {
  for (const auto& [table, vertexShaders, scratch] : {std::tuple{Ruskel, 14u, 160u}, {Ostvald, 13u, 176u}}) {
    // A set, so a vertex shader used by many pixel programs counts once.
    std::set<VertexShader> shared;
    std::vector<std::pair<uint32_t, uint32_t>> scratchOf;
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      if (!record.isCompute) shared.insert(record.vertexShader);
      if (record.scratchDwordsPerThread) scratchOf.emplace_back(Number(record.id), record.scratchDwordsPerThread);
    }
    EXPECT_EQ(shared.size(), vertexShaders);
    // Program 92 is the only one with scratch in both tables, but needs 176 dwords a thread in
    // Ostvald and 160 in Ruskel.
    EXPECT_THAT(scratchOf, ElementsAre(std::pair(92u, scratch)));
  }
}

TEST(Catalogue, UserDataFitsItsRegistersWithoutOverlap) {
  for (ShaderTable table : kTables) {
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      SCOPED_TRACE(Number(record.id));
      // Graphics programs have 32 registers from Ostvald on and 16 before it, and compute programs
      // have 16 everywhere. The comparison relies on the order of the ShaderTable values, in which
      // Ostvald and the Lussen tables come last.
      const uint32_t limit = table >= Ostvald && !record.isCompute ? 32 : 16;
      uint32_t end = 0;
      for (const UserDataElement& element : record.isCompute ? record.csUserData : record.psUserData) {
        // Elements must be listed in ascending order of register. Gaps between them are allowed,
        // and the first one may start above register 0.
        EXPECT_GE(element.startUserReg, end);
        end = element.startUserReg + element.regCount;
      }
      EXPECT_LE(end, limit);
      const uint32_t word = record.isCompute ? record.csShaderRegs[1].value : record.psShaderRegs[1].value;
      // The second register word repeats the number of registers: the low five bits of it in bits
      // 1 to 5, the sixth in bit 28. For a pixel program that ends at 32, such as YuvToRgb in
      // Ostvald, the five bits are 0 and bit 28 adds the 32. A record whose list and word disagree
      // fails here.
      EXPECT_EQ((word >> 1 & 31) + (word >> 28 & 1) * 32, end);
    }
  }
}

TEST(Catalogue, ExportBlocksLieBetweenTheHeaderAndTheEndOfTheCode) {
  for (ShaderTable table : kTables) {
    for (const ShaderDescriptor& record : RecordsOf(table)) {
      SCOPED_TRACE(Number(record.id));
      // The code size is in bytes, while offsets and block length are in dwords.
      uint32_t end = record.psCodeSize / 4;
      // Goes through the blocks from the end of the code backwards: target 0 has the last one, and
      // each further target must end at or before the start of the one checked previously.
      for (uint32_t target = 0; target < record.psColorTargetCount; ++target) {
        EXPECT_LE(record.psExportPatchOffsets[target] + record.psExportBlockDwords, end);
        end = record.psExportPatchOffsets[target];
        EXPECT_GE(4 * end, sizeof(CodeHeader));
      }
      // Each pixel input needs an output of the vertex program to read from.
      EXPECT_LE(record.psInputs.size(), record.vsOutputs.size());
    }
  }
}

TEST(Catalogue, PixelBindingsFollowTheRoomThatAGenerationHas) {
  using Row = std::array<uint32_t, 4>;
  const auto userData = [](ShaderTable table, ShaderId id) { return Flatten(DescribeShader(table, id)->psUserData); };
  // A texture in registers 4 to 11 and a sampler in 12 to 15 just fill the 16 that Ruskel has.
  EXPECT_THAT(userData(Ruskel, ShaderId::Copy), ElementsAre(Row{0, 0, 4, 8}, Row{1, 0, 12, 4}));
  // Two textures would take 16 registers by themselves, so Ruskel passes a pointer to a table in
  // two registers, and another one for the samplers.
  EXPECT_THAT(userData(Ruskel, ShaderId::BicubicYuvToRgb),
              ElementsAre(Row{17, 0, 2, 2}, Row{2, 0, 4, 4}, Row{19, 0, 8, 2}));
  // With 32 registers there is room for two textures, two samplers and a constant buffer directly:
  // 8 + 8 + 4 + 4 + 4 from register 4 on end exactly at 32.
  EXPECT_THAT(userData(Ostvald, ShaderId::YuvToRgb),
              ElementsAre(Row{0, 0, 4, 8}, Row{0, 1, 12, 8}, Row{1, 0, 20, 4}, Row{1, 1, 24, 4}, Row{2, 0, 28, 4}));

  int differing = 0;
  // The test for compute comes first because userData reads the Ruskel record without checking
  // that there is one. This relies on Ruskel holding all the graphics programs of Ostvald.
  for (const ShaderDescriptor& record : RecordsOf(Ostvald))
    differing += !record.isCompute && Flatten(record.psUserData) != userData(Ruskel, record.id);
  EXPECT_EQ(differing, 55);
}

TEST(Catalogue, BufferSlotsDifferByTable) {
  const auto slots = [](ShaderTable table, ShaderId id) {
    const UavSlotMap map = DescribeShader(table, id)->uavSlotMap;
    // The slots are bytes, which would be printed as characters in a failure message, so they are
    // widened to int.
    return std::vector<int>(map.begin(), map.end());
  };
  // The position in the map is the program's own number for a buffer and the value is the slot it
  // is bound at. The order matters and need not ascend: DeblockCopy has 12, 13, 10, 11 in Moravel.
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
      // Passes for a program without such an entry. Otherwise the slot in the user data must equal
      // the first one in the map.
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
    // Bytes of group-shared memory in each table. Of the cases here only program 74 differs, with
    // 7184 in Ostvald and 5136 in Ruskel.
    uint32_t ostvaldShared, ruskelShared;
  };
  constexpr Case kCases[] = {{72, {256, 1}, 0, 0},        {74, {8, 32}, 7184, 5136}, {75, {8, 32}, 0, 0},
                             {82, {8, 8}, 64, 64},        {83, {32, 1}, 128, 128},   {84, {256, 1}, 0, 0},
                             {85, {4, 16}, 1808, 1808},   {120, {16, 4}, 0, 0},      {121, {16, 4}, 0, 0},
                             {122, {256, 1}, 2560, 2560}, {133, {256, 1}, 0, 0},     {134, {256, 1}, 0, 0},
                             {135, {16, 4}, 1728, 1728},  {151, {16, 4}, 0, 0},      {158, {32, 8}, 10240, 10240},
                             {159, {256, 1}, 4112, 4112}};
  for (const Case& c : kCases) {
    for (const auto& [table, shared] : {std::pair{Ostvald, c.ostvaldShared}, std::pair{Ruskel, c.ruskelShared}}) {
      const auto record = DescribeShader(table, ShaderId{c.id});
      ASSERT_TRUE(record) << c.id;
      EXPECT_EQ(record->groupSharedBytes, shared) << c.id;
      // These three registers hold the threads of a group in x, y and z. The cases give x and y; z
      // is 1 throughout. Program 74, for example, has 8, 32 and 1.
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
  // Rows as Flatten gives them: class, slot, first register, count. This layout takes registers 2
  // to 13, and its third row is for slot 12, the same as the single buffer slot of the programs
  // that use it.
  const Layout a = {{17, 0, 2, 2}, {1, 0, 4, 4}, {4, 12, 8, 4}, {20, 0, 12, 2}};
  const Layout b = {{17, 0, 2, 2}, {1, 0, 4, 4}, {23, 0, 8, 2}, {20, 0, 10, 2}};
  const Layout c = {{23, 0, 2, 2}, {2, 0, 4, 4}, {2, 1, 8, 4}};
  // The fullest of these layouts: five rows from register 2 to 15, the last of the 16 that a
  // compute program has.
  const Layout d = {{17, 0, 2, 2}, {2, 0, 4, 4}, {2, 1, 8, 4}, {19, 0, 12, 2}, {23, 0, 14, 2}};
  const Layout e = {{17, 0, 2, 2}, {1, 0, 4, 4}, {2, 0, 8, 4}, {23, 0, 12, 2}};
  const Layout g = {{23, 0, 2, 2}, {2, 1, 4, 4}};
  // Tells which of the Ostvald and Ruskel tables hold a program. What RuskelLate holds is checked
  // after the loop.
  enum Held { OnlyRuskel, OnlyOstvald, Both };
  struct Case {
    uint32_t id;
    Held held;
    std::array<uint32_t, 2> threads;
    uint32_t shared;
    // Refers to one of the layouts above, which therefore have to be declared before the cases and
    // live as long.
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
    // Checks absence as well as presence, because the loop below skips a table without the program
    // and would not notice.
    EXPECT_EQ(DescribeShader(Ostvald, id).has_value(), expected.held != OnlyRuskel);
    EXPECT_EQ(DescribeShader(Ruskel, id).has_value(), expected.held != OnlyOstvald);
    // RuskelLate is compared with the same expectations, which for programs 199 and 200 were taken
    // over from Ostvald.
    for (const ShaderTable table : {Ostvald, Ruskel, RuskelLate}) {
      const auto record = DescribeShader(table, id);
      if (!record) continue;
      SCOPED_TRACE(static_cast<int>(table));
      EXPECT_TRUE(record->isCompute);
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E07, expected.threads[0])));
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E08, expected.threads[1])));
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E09, 1u)));
      // Program 109 is the one case whose shared memory differs by table: 9300 bytes in Ostvald,
      // 9248 in the Ruskel tables.
      const uint32_t shared = expected.id == 109 && table == Ostvald ? 9300 : expected.shared;
      EXPECT_EQ(record->groupSharedBytes, shared);
      EXPECT_EQ(Flatten(record->csUserData), expected.layout);
      std::vector<int> slots(record->uavSlotMap.begin(), record->uavSlotMap.end());
      // In Ostvald the map of program 59 has a seventh slot that the case does not list. It is
      // taken off here and checked by itself at the end.
      if (expected.id == 59 && table == Ostvald) slots.pop_back();
      // Compares only the first three slots of program 193. A map shorter than that would be
      // filled up with zeros and fail.
      if (expected.id == 193) slots.resize(3);
      // The map of program 198 is left out of the comparison, as it is the one that nobody reads.
      if (expected.id != 198) EXPECT_EQ(slots, expected.slots);
    }
  }
  // The loop passes over programs that RuskelLate lacks, so their presence there needs a check of
  // its own.
  EXPECT_TRUE(DescribeShader(RuskelLate, ShaderId{199}) && DescribeShader(RuskelLate, ShaderId{200}));
  EXPECT_EQ(DescribeShader(Ostvald, ShaderId{59})->uavSlotMap.back(), 11) << "asked for by no launcher";
  EXPECT_EQ(DescribeShader(Ostvald, ShaderId{59})->uavSlotMap.size(), 7u);
}

// The false-contour, deblocking, mosquito, super-resolution and noise kernels of the two later tables: thread groups,
// group-shared memory (three differ between the tables), user data and buffer slots. The motion-compensated denoiser's
// two kernels are in the Ruskel table alone.
TEST(Catalogue, ArtefactAndNoiseKernelsDeclareTheirRecords) {
  using Row = std::array<uint32_t, 4>;
  using Layout = std::vector<Row>;
  const Layout a = {{17, 0, 2, 2}, {1, 0, 4, 4}, {4, 12, 8, 4}, {20, 0, 12, 2}};
  const Layout b = {{17, 0, 2, 2}, {1, 0, 4, 4}, {23, 0, 8, 2}, {20, 0, 10, 2}};
  const Layout c = {{23, 0, 2, 2}, {2, 0, 4, 4}, {2, 1, 8, 4}};
  const Layout g = {{23, 0, 2, 2}, {2, 1, 4, 4}};
  // Used by program 92 alone, the one with scratch memory. It is also the only layout here that
  // starts at register 0, with a pair in front of the four rows of layout b.
  const Layout h = {{24, 0, 0, 2}, {17, 0, 2, 2}, {1, 0, 4, 4}, {23, 0, 8, 2}, {20, 0, 10, 2}};
  struct Case {
    uint32_t id;
    std::array<uint32_t, 2> threads;
    // The tables differ for programs 89 (3108 and 3088 bytes), 128 (24 and 16) and 129 (8 and 16).
    // The zeros given to Ostvald for 131 and 132 are never compared, because that table does not
    // hold them.
    uint32_t ostvaldShared, ruskelShared;
    const Layout& layout;
    uint32_t buffers;  // bound at slots 12 and on
  };
  const Case kCases[] = {
      {87, {16, 16}, 18432, 18432, b, 2}, {88, {16, 4}, 4096, 4096, b, 4},   {89, {256, 1}, 3108, 3088, g, 3},
      {90, {16, 16}, 4352, 4352, c, 2},   {91, {16, 16}, 0, 0, a, 1},        {92, {16, 4}, 7424, 7424, h, 3},
      {93, {8, 8}, 0, 0, c, 5},           {94, {8, 8}, 0, 0, c, 4},          {95, {8, 8}, 0, 0, c, 4},
      {96, {8, 8}, 0, 0, c, 4},           {97, {8, 8}, 0, 0, c, 4},          {112, {16, 16}, 0, 0, c, 2},
      {113, {64, 1}, 1024, 1024, c, 3},   {114, {1, 128}, 512, 512, c, 2},   {115, {64, 4}, 2048, 2048, c, 3},
      {116, {16, 16}, 6144, 6144, c, 2},  {117, {64, 4}, 3072, 3072, c, 3},  {118, {64, 4}, 5120, 5120, c, 5},
      {119, {64, 4}, 2304, 2304, c, 4},   {123, {256, 1}, 0, 0, c, 2},       {124, {256, 1}, 6144, 6144, c, 5},
      {125, {256, 1}, 6144, 6144, c, 8},  {126, {256, 1}, 6144, 6144, c, 5}, {127, {256, 1}, 8192, 8192, a, 1},
      {128, {256, 1}, 24, 16, b, 2},      {129, {256, 1}, 8, 16, c, 2},      {130, {1, 256}, 1024, 1024, a, 1},
      {131, {8, 8}, 0, 16, b, 5},         {132, {64, 1}, 0, 1296, c, 4},
  };
  for (const Case& expected : kCases) {
    SCOPED_TRACE(expected.id);
    const ShaderId id{expected.id};
    // The cases from 131 on are the two kernels that Ostvald lacks, so the id alone decides.
    // Adding a case with a higher id that Ostvald does hold would need another condition.
    EXPECT_EQ(DescribeShader(Ostvald, id).has_value(), expected.id < 131);
    for (const auto& [table, shared] : {std::pair{Ostvald, expected.ostvaldShared}, {Ruskel, expected.ruskelShared}}) {
      const auto record = DescribeShader(table, id);
      if (!record) continue;
      SCOPED_TRACE(static_cast<int>(table));
      EXPECT_TRUE(record->isCompute);
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E07, expected.threads[0])));
      EXPECT_THAT(record->csShaderRegs, testing::Contains(testing::FieldsAre(0x2E08, expected.threads[1])));
      EXPECT_EQ(record->groupSharedBytes, shared);
      EXPECT_EQ(Flatten(record->csUserData), expected.layout);
      std::vector<int> slots(record->uavSlotMap.begin(), record->uavSlotMap.end());
      // Builds the expected slots from the count: 3 buffers give 12, 13, 14.
      std::vector<int> wanted(expected.buffers);
      std::iota(wanted.begin(), wanted.end(), 12);
      EXPECT_EQ(slots, wanted);
    }
  }
}

// The coordinates that a generation's code takes, as the second resource word gives them: the thread's (bits 11-12:
// 1 for x and y, 2 for x, y and z) and the group's (bits 7-9, one a dimension). A few programs take others in one
// table than in the other.
TEST(Catalogue, SomeComputeProgramsTakeOtherCoordinatesInEachLargeTable) {
  const auto coordinates = [](ShaderTable table, uint32_t id) -> std::pair<uint32_t, uint32_t> {
    const auto record = DescribeShader(table, ShaderId{id});
    // A missing program gives two zeros, which no case expects, so it fails the comparison and is
    // not skipped.
    if (!record) return {};
    const auto* pEntry = FindRegister(record->csShaderRegs, 0x2E13);
    // The shifts are done before the masks. For a thread value of 2 and a group value of 7 these
    // fields together make 0x1380: 2 << 11 is 0x1000 and 7 << 7 is 0x380.
    return pEntry ? std::pair{pEntry->value >> 11 & 3, pEntry->value >> 7 & 7} : std::pair{0u, 0u};
  };
  struct Case {
    uint32_t id;
    std::pair<uint32_t, uint32_t> ostvald, ruskel;  // thread bits, group bits
  };
  // Program 92 takes the group's x and y in Ostvald (3) but all three dimensions in Ruskel (7).
  // Program 59 is the same in both tables.
  const Case kCases[] = {
      {82, {1, 3}, {2, 3}}, {92, {2, 3}, {2, 7}}, {125, {1, 3}, {2, 3}}, {126, {2, 3}, {1, 3}}, {59, {1, 3}, {1, 3}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(coordinates(Ostvald, c.id), c.ostvald) << c.id;
    EXPECT_EQ(coordinates(Ruskel, c.id), c.ruskel) << c.id;
    EXPECT_EQ(coordinates(RuskelLate, c.id), c.ruskel) << c.id;
  }
}

// The form of a pixel program's bindings: textures in registers (T and their count) or a texture table (TT), samplers
// (S and their count) or a sampler table (ST), and a constant buffer (C).
std::string BindingForm(const UserDataList& list) {
  const auto count = [&](DataClass c) { return std::ranges::count(list, c, &UserDataElement::dataClass); };
  std::string form;
  // Joins the parts with single blanks. The order of the calls below fixes the order of the form,
  // not the order in the registers: program 40 in Ruskel has its constant buffer in front of the
  // sampler table and still reads TT ST C.
  const auto add = [&](const std::string& part) { form += (form.empty() ? "" : " ") + part; };
  if (count(DataClass::Resource)) add("T" + std::to_string(count(DataClass::Resource)));
  // Tables appear without a count, since the list does not tell how many entries a table has.
  if (count(DataClass::ResourceTable)) add("TT");
  if (count(DataClass::Sampler)) add("S" + std::to_string(count(DataClass::Sampler)));
  if (count(DataClass::SamplerTable)) add("ST");
  if (count(DataClass::ConstBuffer)) add("C");
  return form;
}

// Finds a context register by number, so that callers need not know its position. A missing one is
// recorded as a failure, and the 0 returned lets the test go on with the other checks.
uint32_t ContextValue(const ShaderDescriptor& record, uint32_t reg) {
  for (const RegisterValue& entry : record.psContextRegs)
    if (entry.reg == reg) return entry.value;
  ADD_FAILURE() << "no register " << std::hex << reg;
  return 0;
}

// The blit, conversion, scaling, deinterlacing, cadence, denoise, colour, warp and logo programs of the two large
// tables: the shared vertex program, pixel inputs, colour targets and their export mask, the blend word and the form
// of the bindings, which differs between the tables as the room for user data does. Only the Ruskel table holds the
// logo program.
TEST(Catalogue, PixelProgramsKeepTheirInputsTargetsAndBindings) {
  using enum VertexShader;
  struct Case {
    uint32_t id;
    VertexShader vertex;
    uint32_t inputs, targets;
    // The form of the bindings in each table, as BindingForm writes it. It is empty for program 86
    // in Ostvald, where there is no record to compare it with.
    std::string ostvald, ruskel;
  };
  const Case kCases[] = {
      {1, RectVsCoordShift, 1, 3, "TT S1 C", "TT S1 C"},   {3, RectVsCoordShift, 1, 3, "TT S1 C", "TT S1 C"},
      {5, RectVsCoordShift, 1, 2, "T1 S1", "T1 S1"},       {6, RectVsTwoCoordShift, 2, 1, "T1 S1", "T1 S1"},
      {7, RectVsTwoCoordShift, 2, 1, "T1 S1", "T1 S1"},    {8, RectVsTwoCoordShift, 2, 1, "T1 S1 C", "TT S1 C"},
      {9, RectVsThreeCoord, 3, 2, "TT S1 C", "TT S1 C"},   {21, RectVsCoord, 1, 1, "T1 S1", "T1 S1"},
      {22, RectVsTapsWide, 4, 3, "TT S1 C", "TT S1 C"},    {24, RectVsTapsA, 3, 1, "T1 S1 C", "TT S1 C"},
      {26, RectVsCoordNormalize, 1, 1, "T2 S2", "TT S2"},  {27, RectVsTwoCoordNormalize, 2, 1, "T2 S2", "TT S2"},
      {28, RectVsCoordShift, 1, 2, "T2 S1", "TT S1"},      {30, RectVsCoord, 1, 1, "T2 S1", "TT S1"},
      {31, RectVsTapsB, 3, 2, "T2 S1 C", "TT S1 C"},       {32, RectVsTapsB, 3, 1, "T2 S1 C", "TT S1 C"},
      {36, RectVsCoord, 1, 1, "T1 S1 C", "TT S1 C"},       {37, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},
      {38, RectVsCoord, 1, 1, "T1 S1 C", "TT S1 C"},       {39, RectVsCoordOffset, 1, 1, "T2 S2 C", "TT S2 C"},
      {40, RectVsCoordOffset, 1, 1, "TT S3 C", "TT ST C"}, {41, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},
      {44, RectVsCoord, 1, 1, "T2 S1", "TT S1"},           {45, RectVsCoord, 0, 1, "C", "C"},
      {46, RectVsVector, 1, 1, "TT S3 C", "TT ST C"},      {47, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},
      {50, RectVsTwoCoordOffset, 2, 2, "T1 S1", "T1 S1"},  {51, RectVsCoordOffset, 1, 1, "T2 S1", "TT S1"},
      {52, RectVsCoord, 1, 1, "T1 S1 C", "TT S1 C"},       {61, RectVsCoord, 1, 1, "TT S3 C", "TT ST C"},
      {62, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},       {63, RectVsCoord, 1, 1, "T1 S1 C", "TT S1 C"},
      {64, RectVsCoordOffset, 1, 1, "T2 S1 C", "TT S1 C"}, {65, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},
      {68, RectVsCoordOffset, 1, 1, "T2 S1 C", "TT S1 C"}, {69, RectVsCoordOffset, 1, 1, "T2 S1", "TT S1"},
      {70, RectVsCoordShift, 1, 1, "TT S1 C", "TT S1 C"},  {76, RectVsCoord, 0, 1, "T1 S1 C", "TT S1 C"},
      {77, RectVsCoord, 0, 1, "T1 S1 C", "TT S1 C"},       {78, RectVsCoord, 0, 1, "TT S2 C", "TT S2 C"},
      {79, RectVsCoord, 0, 1, "TT S1 C", "TT S1 C"},       {80, RectVsCoord, 0, 1, "TT S2 C", "TT S2 C"},
      {81, RectVsCoord, 0, 1, "TT S1 C", "TT S1 C"},       {86, RectVsTwoCoordDirect, 2, 3, "", "TT S1 C"},
      {105, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},      {110, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},
      {111, RectVsCoord, 1, 1, "T2 S1 C", "TT S1 C"},      {194, RectVsCoord, 0, 1, "T2 S2 C", "TT S2 C"},
      {195, RectVsCoord, 0, 1, "T1 S1 C", "TT S1 C"},
  };
  // Four bits for each colour target, indexed by their number: three targets give 0xFFF.
  constexpr uint32_t kMasks[] = {0, 0xF, 0xFF, 0xFFF};
  // The programs whose 0xA1B4 word is 0x302. Program 44 has 0x202 and the others have 2.
  const std::set<uint32_t> kBlended = {68, 76, 77, 78, 79, 80, 81, 194, 195};
  for (const Case& expected : kCases) {
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(DescribeShader(Ostvald, ShaderId{expected.id}).has_value(), expected.id != 86);
    for (const auto& [table, form] : {std::pair{Ostvald, expected.ostvald}, std::pair{Ruskel, expected.ruskel}}) {
      const auto record = DescribeShader(table, ShaderId{expected.id});
      if (!record) continue;
      SCOPED_TRACE(table == Ostvald ? "Ostvald" : "Ruskel");
      EXPECT_FALSE(record->isCompute);
      EXPECT_EQ(record->vertexShader, expected.vertex);
      EXPECT_EQ(record->psInputs.size(), expected.inputs);
      // A vertex program has at least one output, so program 45, which takes no inputs, is still
      // paired with one.
      EXPECT_EQ(record->vsOutputs.size(), std::max(expected.inputs, 1u)) << "unread where the pixels take none";
      EXPECT_EQ(record->psColorTargetCount, expected.targets);
      EXPECT_EQ(ContextValue(*record, 0xA08F), kMasks[expected.targets]);
      EXPECT_EQ(ContextValue(*record, 0xA1B6), expected.inputs);
      EXPECT_EQ(ContextValue(*record, 0xA1B4), expected.id == 44                ? 0x202u
                                               : kBlended.contains(expected.id) ? 0x302u
                                                                                : 2u);
      EXPECT_EQ(BindingForm(record->psUserData), form);
      // Fixes the full list of context registers and its order. The first three are matched by
      // number only, because their values depend on the program and were checked above; the last
      // four have the same values in all these programs.
      EXPECT_THAT(
          record->psContextRegs,
          ElementsAre(testing::Field(&RegisterValue::reg, 0xA1B4u), testing::Field(&RegisterValue::reg, 0xA1B6u),
                      testing::Field(&RegisterValue::reg, 0xA08Fu), testing::FieldsAre(0xA203u, 0x10u),
                      testing::FieldsAre(0xA1C4u, 0u), testing::FieldsAre(0xA1B8u, 0u),
                      testing::FieldsAre(0xA1C5u, 4u)));
    }
  }
}

// Where the blit, conversion and scaling programs find their bindings: the Ostvald programs take up to two textures in
// registers, the Ruskel programs a table for two textures or a texture and constants.
TEST(Catalogue, ScalingAndConversionProgramsPlaceTheirBindings) {
  using Rows = std::vector<std::array<uint32_t, 4>>;
  // A texture table, a sampler and constants take registers 2 to 11, which fits both tables. It is
  // what Ruskel falls back on when the textures do not fit.
  const Rows fromTable = {{17, 0, 2, 2}, {1, 0, 4, 4}, {2, 0, 8, 4}};
  // Ends exactly at register 16, so one texture and a sampler can go directly into registers in
  // either table.
  const Rows oneTexture = {{0, 0, 4, 8}, {1, 0, 12, 4}};
  // The constants push the end to 20. That is within the 32 registers of Ostvald but beyond the 16
  // of Ruskel, so Ruskel gives the same programs the table form.
  const Rows oneWithConstants = {{0, 0, 4, 8}, {1, 0, 12, 4}, {2, 0, 16, 4}};
  const Rows twoWithConstants = {{0, 0, 4, 8}, {0, 1, 12, 8}, {1, 0, 20, 4}, {2, 0, 24, 4}};
  const Rows two = {{0, 0, 4, 8}, {0, 1, 12, 8}, {1, 0, 20, 4}};
  // Each group lists programs with the same bindings. The one for program 40 has three samplers:
  // Ostvald puts them in registers 4 to 15, while Ruskel replaces them by a sampler table in
  // registers 8 and 9.
  const struct {
    std::vector<uint32_t> ids;
    Rows ostvald, ruskel;
  } kGroups[] = {
      {{1, 3, 22}, fromTable, fromTable},
      {{5, 21, 50}, oneTexture, oneTexture},
      {{24, 52, 63}, oneWithConstants, fromTable},
      {{40},
       {{17, 0, 2, 2}, {1, 0, 4, 4}, {1, 1, 8, 4}, {1, 2, 12, 4}, {2, 0, 16, 4}},
       {{17, 0, 2, 2}, {2, 0, 4, 4}, {19, 0, 8, 2}}},
      {{41, 47, 62, 64, 65}, twoWithConstants, fromTable},
      {{44, 51}, two, {{17, 0, 2, 2}, {1, 0, 4, 4}}},
      {{45}, {{2, 0, 4, 4}}, {{2, 0, 4, 4}}},
  };
  for (const auto& group : kGroups) {
    for (const uint32_t id : group.ids) {
      EXPECT_EQ(Flatten(DescribeShader(Ostvald, ShaderId{id})->psUserData), group.ostvald) << id;
      EXPECT_EQ(Flatten(DescribeShader(Ruskel, ShaderId{id})->psUserData), group.ruskel) << id;
    }
  }
}

// A digest of what each table hands the GPU for each program: code sizes, register words, vertex and pixel inputs and
// outputs, user data, export offsets, group-shared memory, scratch, buffer slots and the programs' statistics. The
// digests were taken from the records as the tables give them, so any figure that changes in any record shows as its
// table's digest changing.
uint64_t DigestOf(ShaderTable table) {
  // The 64-bit FNV-1a hash: this start value, then for each byte an exclusive or followed by a
  // multiplication with the prime. Each step depends on the one before, so the order of the calls
  // below is part of the digest, and changing it changes the digests of all tables.
  uint64_t hash = 0xCBF29CE484222325;
  const auto add = [&](uint64_t value) {
    // Takes the bytes from the lowest up by shifting, so the digest does not depend on the byte
    // order of the machine.
    for (int k = 0; k < 8; ++k) hash = (hash ^ (value >> 8 * k & 0xFF)) * 0x100000001B3;
  };
  const auto addRegs = [&](std::span<const RegisterValue> regs) {
    // Puts the register number in the upper half and its value in the lower, so a change in either
    // one shows, and so does a change of order.
    for (const RegisterValue& r : regs) add(uint64_t{r.reg} << 32 | r.value);
  };
  const auto addUserData = [&](std::span<const UserDataElement> list) {
    // The length goes in first, so that lists of different lengths are told apart even where their
    // elements run on into the next figures.
    add(list.size());
    // Packs an element into one number: the class from bit 48, the slot from bit 32, the first
    // register from bit 16 and the count below that. The class and slot are widened first, since
    // their shifts would not fit in 32 bits.
    for (const UserDataElement& e : list)
      add(uint64_t{static_cast<uint32_t>(e.dataClass)} << 48 | uint64_t{e.slot} << 32 | e.startUserReg << 16 |
          e.regCount);
  };
  for (const ShaderDescriptor& r : RecordsOf(table)) {
    add(Number(r.id));
    add(r.isCompute);
    const ShaderMetrics& m = r.metrics;
    for (const uint32_t figure : {m.aluInstCount, m.memInstCount, m.scalarInstCount, m.vgprCount, m.metricsExtra})
      add(figure);
    // A compute record ends here, with the continue, and adds none of the graphics figures below.
    if (r.isCompute) {
      add(r.csCodeSize);
      addRegs(r.csShaderRegs);
      addUserData(r.csUserData);
      add(r.groupSharedBytes);
      add(r.scratchDwordsPerThread);
      for (const uint8_t slot : r.uavSlotMap) add(slot);
      continue;
    }
    add(static_cast<uint32_t>(r.vertexShader));
    add(r.vsCodeSize);
    addRegs(r.vsShaderRegs);
    addRegs(r.vsContextRegs);
    for (const VertexInputElement& e : r.vsInputs)
      add(uint64_t{e.semanticIndex} << 32 | e.firstRegister << 8 | e.lastComponent);
    for (const VertexOutputElement& e : r.vsOutputs) add(uint64_t{e.semanticIndex} << 32 | e.parameterSlot);
    addUserData(r.vsUserData);
    add(r.psCodeSize);
    addRegs(r.psShaderRegs);
    addRegs(r.psContextRegs);
    // Bit 0 holds the flat flag and the slot starts at bit 1, below the semantic index in the
    // upper half.
    for (const PixelInputElement& e : r.psInputs) add(uint64_t{e.semanticIndex} << 32 | e.inputSlot << 1 | e.flat);
    addUserData(r.psUserData);
    add(r.psColorTargetCount);
    add(r.psExportBlockDwords);
    // Adds only the offsets of the targets that the program has, not the whole array.
    for (uint32_t target = 0; target < r.psColorTargetCount; ++target) add(r.psExportPatchOffsets[target]);
  }
  return hash;
}

TEST(Catalogue, EveryTableHandsTheGpuTheFiguresOfItsPrograms) {
  // A program added, removed or changed alters the digest of its table, so an intended change
  // needs the new value here.
  const std::pair<ShaderTable, uint64_t> kDigests[] = {
      {Moravel, 0x7849F26F36813572},    {Jorvale, 0xA446459BA55F82D4}, {Ruskel, 0x85E89E53C3F056FD},
      {RuskelLate, 0x07C598B93724BB17}, {Ostvald, 0xA9CED22B392A73EA}, {Lussen10, 0xFB5708BC14957A68},
      {Lussen21, 0x3F5FC515B4410560},
  };
  // A failure prints the table and its new digest in hexadecimal. It does not tell which record
  // differs; the tests above are there to narrow that down.
  for (const auto& [table, digest] : kDigests)
    EXPECT_EQ(DigestOf(table), digest) << "table " << static_cast<int>(table) << std::hex << " 0x" << DigestOf(table);
}

TEST(Catalogue, CompositionIdsNameTheirStacks) {
  using enum Composition::Layer;
  const struct {
    uint32_t id;
    std::vector<Composition::Layer> layers;
    // Stated for each case, as it is not simply the number of layers: 211 stacks five layers on
    // four inputs, and 220, with only a Background, takes none.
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
    // Compares the layers in order, so 228, with Graphics before Video, would not pass with the
    // two exchanged.
    const auto layers = DescribeComposition(ShaderId{expected.id})->layers;
    EXPECT_EQ(std::vector(layers.begin(), layers.end()), expected.layers);
    const ShaderDescriptor record = *DescribeShader(Ostvald, ShaderId{expected.id});
    EXPECT_EQ(record.psInputs.size(), expected.inputs);
    EXPECT_EQ(record.psColorTargetCount, expected.targets);
  }
  // An id within the range of the cases above need not be a composition: 230 has no stack, and the
  // result is empty.
  EXPECT_FALSE(DescribeComposition(ShaderId{230}));
}

}  // namespace
}  // namespace zyl
