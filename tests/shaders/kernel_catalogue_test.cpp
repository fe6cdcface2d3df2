/*
 * Checks the kernel catalogue from two sides: what it says about a kernel number, and what the
 * binaries built from it contain. Small readers walk a binary as nested chunks, each a four-byte
 * tag, a 32-bit length and a padded payload. They return views into the bytes they were given, so
 * a test keeps the built binary in a local variable while it reads. Program numbers are compared
 * with a second table written out here by hand, so a change of grouping has to be made in both
 * places.
 */
#include "shaders/kernels/kernel_catalogue.h"

#include <gmock/gmock.h>

#include <cstring>
#include <set>
#include <string>

#include "shaders/kernels/kernel_binary.h"
#include "shaders/kernels/kernel_interface.h"

namespace zyl {
namespace {

using Bytes = std::span<const std::byte>;

// The payloads of the children that carry a tag. The children must fill their parent exactly.
std::vector<Bytes> Children(Bytes parent, const char* pTag) {
  // Chunks with other tags are stepped over, and matches keep their order in the parent. An absent
  // tag gives an empty vector, which the callers' `at(0)` turns into an exception that fails the
  // test.
  std::vector<Bytes> found;
  while (!parent.empty()) {
    uint32_t length = 0;
    // Copied rather than read through a cast pointer, because a byte span promises no alignment
    // for a `uint32_t`.
    std::memcpy(&length, parent.subspan(4, 4).data(), sizeof length);
    if (std::memcmp(parent.data(), pTag, 4) == 0) found.push_back(parent.subspan(8, length));
    // The length counts neither the eight-byte header nor the padding to a multiple of four: a
    // payload of 5 bytes takes 8, so the next chunk starts 16 bytes after this one.
    parent = parent.subspan(8 + (length + 3) / 4 * 4);
  }
  return found;
}

uint32_t Number(Bytes parent, const char* pTag) {
  // Takes the first chunk with the tag, whose payload must hold at least four bytes.
  uint32_t value = 0;
  std::memcpy(&value, Children(parent, pTag).at(0).data(), sizeof value);
  return value;
}

std::string Text(Bytes parent, const char* pTag) {
  // Reads up to the first zero byte and ignores the chunk's length, so the payload must contain a
  // terminator.
  return reinterpret_cast<const char*>(Children(parent, pTag).at(0).data());
}

std::vector<Bytes> Kernels(Bytes binary) {
  // Descends through the first FILE and the first PROG only; the position of a kernel in the
  // result is its position in that program.
  return Children(Children(Children(binary, "FILE").at(0), "PROG").at(0), "KERN");
}

TEST(KernelCatalogue, EveryDefinedKernelIsInItsProgramsBinary) {
  using enum ShaderTable;
  const std::pair<KernelTable, int> counts[] = {{Moravel, 138}, {Jorvale, 86},  {Ruskel, 110}, {RuskelLate, 156},
                                                {Ostvald, 150}, {Lussen10, 88}, {Lussen21, 79}};
  for (const auto& [table, count] : counts) {
    // Keyed by program as well as name, since one name may stand in two programs:
    // HDRCombinedKernel_LUT is in both 67 and 124 for some tables. A repeat within one program
    // makes `emplace` fail.
    std::set<std::pair<uint32_t, std::string>> built;
    for (uint32_t program = 0; program < kKernelProgramCount; ++program) {
      const std::vector<std::byte> binary = BuildKernelBinary(table, program);
      // A program number without a binary for this table is no failure by itself; a kernel
      // described as living there is caught below.
      if (binary.empty()) continue;
      for (Bytes kernel : Kernels(binary)) EXPECT_TRUE(built.emplace(program, Text(kernel, "KNAM")).second);
    }

    int defined = 0;
    for (uint32_t number = 0; number < kKernelIdCount; ++number) {
      const auto kernel = DescribeKernel(table, KernelId{number});
      if (!kernel) continue;
      ++defined;
      const bool lacksBinary = table == Moravel && number == 168;
      // Passes when exactly one of the two holds. The exempted kernel must therefore really be
      // absent, and the exemption has to go once its binary exists.
      EXPECT_NE(built.contains({kernel->program, kernel->name}), lacksBinary) << number;
    }
    EXPECT_EQ(defined, count);
  }
}

// No table numbers kernel 135, yet the HDR compositor binary holds the kernel that the compositor registers there.
TEST(KernelCatalogue, TheHdrCompositorBinaryHoldsOneKernelThatNoTableNumbers) {
  using enum ShaderTable;
  for (const KernelTable table : {Moravel, RuskelLate, Ostvald}) {
    EXPECT_FALSE(DescribeKernel(table, KernelId{135})) << static_cast<int>(table);
    // Both neighbours are numbered, so the gap is this one number and not a whole range.
    EXPECT_TRUE(DescribeKernel(table, KernelId{134}) && DescribeKernel(table, KernelId{136}));
    const std::optional<KernelEntry> kernel = DescribeUnnumberedKernel(table, KernelId{135});
    ASSERT_TRUE(kernel);
    EXPECT_EQ(std::pair(std::string(kernel->name), kernel->program),
              std::pair(std::string("PCOM_HDR_MainYuy2_SVNV12_Rgb1"), 39u));
    std::set<std::string> names;
    const std::vector<std::byte> binary = BuildKernelBinary(table, 39);
    for (Bytes built : Kernels(binary)) names.insert(Text(built, "KNAM"));
    EXPECT_TRUE(names.contains(kernel->name));
  }
  // Where no binary of the compositor's HDR kernels exists, there is nothing to register.
  for (const KernelTable table : {Ruskel, Lussen21}) EXPECT_FALSE(DescribeUnnumberedKernel(table, KernelId{135}));
  // A kernel that the table does number is not reported as unnumbered.
  EXPECT_FALSE(DescribeUnnumberedKernel(Ostvald, KernelId{134}));
}

// The program that holds each kernel. The first table's grouping is the reference; the tables from family 143 on move
// the kernels whose programs they split or add.
uint32_t ProgramOf(KernelTable table, uint32_t id) {
  // Both ends are inclusive. With `eachInOrder`, kernel 14 in {12, 17, 3, true} stands in program
  // 3 + 14 - 12 = 5; without it the whole run shares one program.
  struct Run {
    uint32_t first, last, program;
    bool eachInOrder = false;  // the run's kernels stand in successive programs from `program` on
  };
  constexpr Run kReference[] = {
      {1, 10, 1},      {11, 11, 2},        {12, 17, 3, true},  {18, 18, 12},       {19, 19, 10},
      {20, 20, 11},    {21, 21, 9},        {22, 22, 13},       {23, 24, 14},       {26, 26, 14},
      {25, 25, 15},    {27, 32, 16, true}, {33, 37, 22, true}, {38, 40, 27},       {41, 41, 28},
      {42, 42, 29},    {43, 44, 30},       {45, 47, 31, true}, {48, 51, 34, true}, {52, 55, 40, true},
      {56, 58, 44},    {59, 65, 48, true}, {67, 102, 38},      {110, 139, 39},     {142, 142, 64},
      {143, 143, 65},  {152, 152, 68},     {153, 153, 69},     {164, 165, 122},    {168, 168, 156},
      {169, 169, 157}, {66, 66, 55},       {103, 103, 56},     {104, 104, 57},     {105, 105, 58},
      {106, 106, 59},  {107, 107, 60},     {108, 109, 61},     {140, 140, 62},     {141, 141, 63},
      {144, 147, 66},  {148, 151, 67},     {166, 167, 124},
  };
  // Holds only the differences. Kernel 57 moves from program 44 to 46, while 148 has no entry here
  // and stays in 67.
  constexpr Run kLater[] = {
      {56, 58, 45, true},    {67, 102, 76, true},  {110, 110, 126},       {112, 114, 128, true}, {116, 116, 132},
      {118, 118, 134},       {133, 133, 149},      {134, 134, 150},       {136, 136, 152},       {145, 147, 112, true},
      {149, 151, 115, true}, {154, 159, 70, true}, {160, 163, 118, true}, {164, 164, 122},       {165, 165, 123},
  };
  const auto find = [id](std::span<const Run> runs) -> std::optional<uint32_t> {
    // The first match wins, but the runs of a table don't overlap, so their order is free.
    for (const Run& run : runs)
      if (id >= run.first && id <= run.last) return run.program + (run.eachInOrder ? id - run.first : 0);
    return std::nullopt;
  };
  // Relies on the order of the enumerators: the later tables must be declared from Lussen10 on.
  if (table >= KernelTable::Lussen10)
    if (const auto program = find(kLater)) return *program;
  // A kernel outside every run yields 0, so a newly numbered kernel needs a run here unless its
  // program is 0.
  return find(kReference).value_or(0);
}

TEST(KernelCatalogue, EveryKernelStandsInTheProgramOfItsGroup) {
  using enum ShaderTable;
  for (const KernelTable table : {Moravel, Jorvale, Ruskel, RuskelLate, Ostvald, Lussen10, Lussen21}) {
    for (uint32_t number = 0; number < kKernelIdCount; ++number) {
      const auto kernel = DescribeKernel(table, KernelId{number});
      // Runs may cover numbers that a table leaves out, such as 135 in {110, 139, 39}; those are
      // skipped.
      if (kernel) EXPECT_EQ(kernel->program, ProgramOf(table, number)) << static_cast<int>(table) << " " << number;
    }
  }
}

// The minifying build of the combined kernel keeps the name of the one in binary 67 up to family 142, and is told
// apart by its binary; the later tables give it a name of its own.
TEST(KernelCatalogue, KernelsAreNamedAsEachTableNamesThem) {
  using enum ShaderTable;
  for (const KernelTable table : {RuskelLate, Ostvald}) {
    const std::optional<KernelEntry> lut = DescribeKernel(table, KernelId{148});
    const std::optional<KernelEntry> minify = DescribeKernel(table, KernelId{166});
    // Stops the test here, as both entries are dereferenced below.
    ASSERT_TRUE(lut && minify);
    EXPECT_EQ(std::string(lut->name), "HDRCombinedKernel_LUT");
    EXPECT_EQ(std::string(minify->name), "HDRCombinedKernel_LUT");
    EXPECT_EQ(std::pair(lut->program, minify->program), std::pair(67u, 124u));
  }
  const std::optional<KernelEntry> later = DescribeKernel(Lussen21, KernelId{166});
  ASSERT_TRUE(later);
  EXPECT_EQ(std::string(later->name), "HDRCombinedKernel_LUTBilinear");
}

TEST(KernelCatalogue, ArgumentRecordsFollowTheDescription) {
  const std::vector<std::byte> binary = BuildKernelBinary(ShaderTable::Ostvald, 1);
  // `kernel` is a position within the program's binary, counted from 0, not a kernel number.
  const auto describe = [&](size_t kernel) {
    std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>> records;
    // The temporary vector from `Kernels` may die before the loop body runs, because the views in
    // the result point into `binary`.
    for (Bytes a : Children(Kernels(binary).at(kernel), "KARG")) {
      records.emplace_back(Text(a, "ANAM"), Number(a, "ATYP"), Number(a, "ASIZ"), Number(a, "AACC"), Number(a, "MEMT"),
                           Number(a, "CBOF"));
    }
    return records;
  };
  using testing::FieldsAre;
  // Fixes the number and order of the arguments too; the last field of each record rises from 0 to
  // 96 in steps that differ by argument.
  EXPECT_THAT(describe(0),
              testing::ElementsAre(FieldsAre("source", 19, 1, 2, 0, 0), FieldsAre("dest", 19, 1, 3, 0, 32),
                                   FieldsAre("sourceOrigin", 4, 2, 0, 0, 64), FieldsAre("destOrigin", 4, 2, 0, 0, 80),
                                   FieldsAre("region", 8, 2, 0, 0, 96)));
  EXPECT_THAT(describe(8).at(0), FieldsAre("dest", 6, 1, 0, 4, 0));
  EXPECT_THAT(describe(8).at(1), FieldsAre("pattern", 6, 1, 0, 9, 16));
}

// The container has room for 16 samplers and 64 arguments, and a launch for 32 descriptors in a table.
TEST(KernelCatalogue, ArgumentsFitTheirTables) {
  for (uint32_t number = 0; number < kKernelIdCount; ++number) {
    // Asked for every number, whether or not some table defines it.
    const KernelInterface kernel = InterfaceOf(KernelId{number});
    EXPECT_LE(kernel.arguments.size(), 64u);
    for (const KernelArgument& argument : kernel.arguments) {
      // Slots count from 0, so 15 is the last one for a read argument and 31 for any other access.
      EXPECT_LT(argument.slot, argument.access == ArgumentAccess::Read ? 16u : 32u) << number << " " << argument.name;
    }
  }
}

}  // namespace
}  // namespace zyl
