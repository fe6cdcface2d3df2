// How code reaches GPU memory, and what a program's set-up writes.
#include <numeric>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "gpu/shading/setup_writer.h"
#include "gpu/shading/shader_manager.h"
#include "gpu/shading/shader_session.h"
#include "shaders/catalogue.h"
#include "support/device_fixture.h"

namespace zyl {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Words = std::vector<uint32_t>;

// Gives bytes / 4 consecutive words, so a word tells both its stage and its place: Counting(100,
// 1) is 1 to 25. A lost, repeated or misplaced chunk breaks the sequence.
Words Counting(uint32_t bytes, uint32_t first) {
  Words words(bytes / 4);
  std::iota(words.begin(), words.end(), first);
  return words;
}

// Only an allocation that holds the whole range is read. If none does, the result stays zero,
// which does not match the patterns used here because they start at 1 or above.
Words ReadMemory(sim::Kernel& kernel, uint64_t address, size_t count) {
  Words words(count);
  for (const auto& allocation : kernel.Memory().LiveAllocations())
    if (allocation->Contains(address, 4 * count))
      std::memcpy(words.data(), allocation->Bytes(address - allocation->Address(), 4 * count).data(), 4 * count);
  return words;
}

// The words that `write` leaves in a session without a preamble, which is then abandoned.
Words Record(Device& device, const std::function<void(CmdBuf&)>& write) {
  // The words are copied out before the session ends, since they live in its reservation. If
  // nothing was reserved the write pointer is null and the result is empty, which the tests below
  // use to show that a call wrote nothing.
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  CmdSession session(cmdBuf, 1000, /*writePreamble=*/false);
  write(cmdBuf);
  const CmdBufSrv::Reservation& reservation = cmdBuf.GetService().GetReservation();
  return reservation.write ? Words(reservation.write, reservation.write + reservation.written) : Words{};
}

using Loading = test::DeviceTest;

TEST_F(Loading, StagesThatCrossABlockAndOutgrowTheStagingBufferArriveWhole) {
  for (CodeUpload mode : {CodeUpload::Staged, CodeUpload::Direct}) {
    CodeUploader uploader({ShaderGeneration::Ostvald, ShaderTable::Ostvald, {}, mode, MemoryPool::Cached});
    ASSERT_EQ(uploader.AllocateResources(device()), Status::Ok);

    // The starting values lie far enough apart that the stages share no word: the second runs from
    // 1,048,576 to 1,098,575 and the third starts at 2,097,152.
    const Words code[] = {Counting(100, 1), Counting(200'000, 1 << 20), Counting(100'000, 2 << 20)};
    GpuLocation places[3];
    {
      ShaderSession session(device());
      for (int i = 0; i < 3; ++i) ASSERT_EQ(uploader.UploadCode(device(), code[i], places[i]), Status::Ok);
      // Staged code is still in the staging buffer until this call records the last copies, so it
      // belongs inside the session. The flush after the scope makes the GPU run them before memory
      // is read.
      ASSERT_EQ(uploader.CopyPending(device()), Status::Ok);
    }
    host().Flush();

    // The first stage takes 100 bytes, yet the second starts 256 further on: code addresses are
    // kept on 256-byte steps.
    EXPECT_EQ(places[1].address, places[0].address + 256);
    // The third stage does not fit behind the second and must go whole into another allocation,
    // not be split across two.
    EXPECT_NE(places[2].allocation, places[1].allocation);
    // Comparing inside EXPECT_TRUE makes a mismatch report the stage's index instead of printing
    // up to 50,000 words.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReadMemory(kernel(), places[i].address, code[i].size()) == code[i]) << i;
    uploader.ReleaseResources();
  }
}

TEST_F(Loading, CodeThatFindsNoNewBlockIsNotLoaded) {
  for (CodeUpload mode : {CodeUpload::Staged, CodeUpload::Direct}) {
    CodeUploader uploader({ShaderGeneration::Ostvald, ShaderTable::Ostvald, {}, mode, MemoryPool::Cached});
    ASSERT_EQ(uploader.AllocateResources(device()), Status::Ok);
    GpuLocation place;
    ShaderSession session(device());
    // Fills so much of the block that the next 100,000 bytes need a new one; that makes the
    // allocation the callback which fails.
    ASSERT_EQ(uploader.UploadCode(device(), Counting(200'000, 1), place), Status::Ok);
    kernel().Failures().FailCallback(0);
    EXPECT_EQ(uploader.UploadCode(device(), Counting(100'000, 2), place), Status::Fail);
    kernel().Failures().Disarm();
    // The loss is remembered after the failure has passed, so a caller can still learn of it
    // later.
    EXPECT_TRUE(uploader.LostCode());
    uploader.ReleaseResources();
  }
}

TEST_F(Loading, ReleasingRestoresTheTable) {
  ShaderManager& shaders = ShaderManager::Of(device());
  ASSERT_EQ(shaders.AllocateResources(device()), Status::Ok);
  EXPECT_TRUE(shaders.GetSlotState(ShaderId::Copy).present);
  // Copy is a graphics program, and group-shared memory belongs to compute, so the size is refused
  // even though the slot is present.
  EXPECT_EQ(shaders.SetGroupSharedSize(ShaderId::Copy, 512), Status::Fail);
  EXPECT_EQ(shaders.GetUavSlot(ShaderId::ScaleNv12Taps2x2, 0), kNoUavSlot);

  shaders.ReleaseResources(device());
  EXPECT_FALSE(shaders.GetSlotState(ShaderId::Copy).present);
}

TEST_F(Loading, UserDataFromAKernelBinaryCannotReadOutsideTheTables) {
  ConstantManager constants(ShaderGeneration::Ostvald);
  // Slot 31 is the last of the sampler table, which puts slot 32 just past the end.
  constants.SetupSampler({1, 2, 3, 4}, 31);
  const auto write = [&](uint32_t regCount, uint32_t slot) {
    ExpectAssertion("ConstantManager::WriteImmed");
    return Record(device(), [&](CmdBuf& cmdBuf) {
      constants.WriteImmed(cmdBuf, ConstantManager::Table::Sampler, 0x2E40, regCount, slot);
    });
  };
  // A slot outside the table writes no packet at all. A valid slot with too large a count is cut
  // to one entry: the 4000 registers asked for become four. Both cases raise the assertion.
  EXPECT_THAT(write(4, 32), IsEmpty());
  EXPECT_THAT(write(4000, 31), ElementsAre(0xC0047600, 0x240, 1, 2, 3, 4));

  // A resource entry holds eight dwords, and no more are read.
  constants.SetupResource(nullptr, {1, 2, 3, 0x90000000, 5, 6, 7, 8}, 0);
  ExpectAssertion("ConstantManager::WriteImmed");
  EXPECT_THAT(
      Record(device(),
             [&](CmdBuf& cmdBuf) { constants.WriteImmed(cmdBuf, ConstantManager::Table::Resource, 0x2E40, 4000, 0); }),
      ElementsAre(0xC0087600, 0x240, 1, 2, 3, 0x90000000, 5, 6, 7, 8));
}

TEST_F(Loading, SamplersCarryTheirModesFiltersAndBorderEntry) {
  const SamplerState state{AddressMode::ClampToEdge, TextureFilter::Bilinear};
  // The third word is the same on both generations except for bit 29, which Lussen21 sets. The
  // fourth is 7, the sampler's own slot, so its border entry follows the slot number.
  for (const auto& [generation, third] :
       {std::pair{ShaderGeneration::Ostvald, 0x500000u}, {ShaderGeneration::Lussen21, 0x500000u | 1u << 29}}) {
    ConstantManager constants(generation);
    ASSERT_EQ(constants.SetupSamplerState(device(), 7, state), Status::Ok);
    EXPECT_THAT(
        Record(device(),
               [&](CmdBuf& cmdBuf) { constants.WriteImmed(cmdBuf, ConstantManager::Table::Sampler, 0x2E40, 4, 7); }),
        ElementsAre(0xC0047600, 0x240, 0x92, 0, third, 7));
  }
}

// The GPU finds an embedded table at the command buffer's address plus the offset in the user data.
TEST_F(Loading, EmbeddedTablesLandOnTheirAlignmentWithTheLeastPadding) {
  using Table = ConstantManager::Table;
  ConstantManager constants(ShaderGeneration::Ostvald);
  constants.SetupSampler({1, 2, 3, 4}, 1);
  constants.SetupResource(nullptr, {11, 12, 13, 0x90000000, 15, 16, 17, 18}, 0);
  for (const auto& [kind, alignment, first] : {std::tuple{Table::Sampler, 16u, 0u}, {Table::Resource, 32u, 11u}}) {
    // The no-op packet written first takes one header and before - 1 words, so the table is tried
    // at 16 successive word positions. That covers each remainder of both 16 and 32 bytes.
    for (uint32_t before = 1; before <= 16; ++before) {
      SCOPED_TRACE(testing::Message() << before << " words before, alignment " << alignment);
      uint32_t start = 0;
      const Words words = Record(device(), [&](CmdBuf& cmdBuf) {
        cmdBuf.WriteEmbeddedData(before - 1, {});
        start = cmdBuf.GetWriteOffset();
        constants.WriteEmbedded(cmdBuf, kind, 0x2E40, 2);
      });
      ASSERT_GE(words.size(), before + 4);
      const uint32_t offset = words[words.size() - 2];  // the table's, in the pointer packet
      EXPECT_EQ(offset % alignment, 0u);
      // The subtraction is unsigned, so a table that began before start + 4, on top of the header,
      // would wrap to a huge number and fail as well. With start at 4 and alignment 16, the table
      // belongs at 16, which is 8 past the header.
      EXPECT_LT(offset - (start + 4), alignment);  // after the no-op header, and no further than it must
      // The recorded words begin at the session's start, so byte offset start is word number
      // before. With one word before, start 4 and a table at 16, the index is 1 + 12 / 4 = 4.
      // Sampler slot 0 was never set, hence the 0.
      EXPECT_EQ(words[before + (offset - start) / 4], first);
    }
  }
}

// Each program starts from empty tables: a slot that the last one bound and this one does not reads as nothing.
TEST_F(Loading, SlotsThatAProgramLeavesUnboundAreEmpty) {
  using Table = ConstantManager::Table;
  ConstantManager constants(ShaderGeneration::Ostvald);
  // Fills the slots with non-zero words first, so an entry that survives the reset cannot pass for
  // an empty one.
  for (uint32_t slot = 0; slot < 4; ++slot) constants.SetupSampler({slot + 1, 2, 3, 4}, slot);
  constants.ResetTables();
  constants.SetupSampler({9, 8, 7, 6}, 2);

  uint32_t start = 0;
  const Words embedded = Record(device(), [&](CmdBuf& cmdBuf) {
    start = cmdBuf.GetWriteOffset();
    // The last argument is the highest slot, not a count: 2 embeds slots 0, 1 and 2, which gives
    // the twelve words checked below.
    constants.WriteEmbedded(cmdBuf, Table::Sampler, 0x2E40, 2);
  });
  ASSERT_GE(embedded.size(), 4u);
  // The pointer packet closes the stream with four words, and the third of them is the table's
  // offset in bytes. Taking off start and dividing by four gives the table's index among the
  // recorded words.
  const uint32_t first = (embedded[embedded.size() - 2] - start) / 4;
  ASSERT_EQ(embedded.size(), first + 12 + 4);  // three entries, then the pointer packet
  EXPECT_THAT(Words(embedded.begin() + first, embedded.begin() + first + 12),
              ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 6));
  // One slot lies below the bound one and one above it. Slot 3 is outside the embedded table, so
  // only a direct write can show that it was cleared.
  for (uint32_t slot : {1u, 3u}) {
    EXPECT_THAT(
        Record(device(), [&](CmdBuf& cmdBuf) { constants.WriteImmed(cmdBuf, Table::Sampler, 0x2E40, 4, slot); }),
        ElementsAre(0xC0047600, 0x240, 0, 0, 0, 0))
        << slot;
  }
}

TEST_F(Loading, GroupSharedMemoryIsCountedInTheUnitsOfTheChip) {
  // The listed value already carries 128 in the field that starts at bit 15 (0x400000). It must be
  // replaced by the computed size, not combined with it; just the 0x998 below survives.
  const RegisterValue resources[] = {{0x2E13, 0x400998}};
  const struct {
    ShaderGeneration generation;
    uint32_t bytes, units;
  } kCases[] = {{ShaderGeneration::Moravel, 9248, 37},
                {ShaderGeneration::Sindrel, 9248, 19},
                {ShaderGeneration::Ostvald, 512, 1},
                {ShaderGeneration::Ostvald, 513, 2},
                {ShaderGeneration::Ostvald, 0, 0}};
  // Moravel counts in 256 bytes and the others here in 512, rounded up: 9248 bytes are 37 units or
  // 19. One byte over a unit costs a whole further unit, and 0 bytes stay 0 units.
  for (const auto& expected : kCases) {
    const ShaderManagerVariant variant{expected.generation, {}, {}, {}, {}};
    const Words words = Record(device(), [&](CmdBuf& cmdBuf) {
      SetupWriter(cmdBuf, ConstantManager(expected.generation), variant)
          .WriteComputeShaderSetupCommon({{}, resources, {}, expected.bytes}, {});
    });
    // For Moravel this is 0x998 | 37 << 15, or 0x128998.
    EXPECT_EQ(words.back(), 0x998 | expected.units << 15);
  }
}

// The shader registers that a stream of packets sets, in order.
std::vector<std::pair<uint32_t, uint32_t>> ShaderRegisterWrites(const Words& words) {
  // Steps from packet to packet by the length in each header: 0xC0047600 has 4 in its count field,
  // so it is 4 + 2 = 6 words long. Only opcode 0x76 is collected, and its offset counts from
  // 0x2C00, so 0x240 means register 0x2E40. Other packets are skipped whole, and a packet cut off
  // at the end yields just the words present.
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (size_t at = 0; at + 1 < words.size();) {
    const uint32_t header = words[at];
    const size_t dwords = (header >> 16 & 0x3FFF) + 2;
    if ((header >> 8 & 0xFF) == 0x76)
      for (size_t i = 2; i < dwords && at + i < words.size(); ++i)
        writes.push_back({0x2C00 + (words[at + 1] & 0xFFFF) + static_cast<uint32_t>(i - 2), words[at + i]});
    at += dwords;
  }
  return writes;
}

TEST_F(Loading, AComputeListWritesWhatTheGenerationTakesFromIt) {
  // The same register can be taken by one generation and left out by another: 0x2E0B reaches the
  // shader registers on Ostvald but not on Moravel. Lussen10 also gets a 0 in 0x2E28 when its list
  // does not set it, while Lussen21's list brings its own value. The order of the list is kept.
  const struct {
    ShaderGeneration generation;
    std::vector<RegisterValue> list;
    std::vector<std::pair<uint32_t, uint32_t>> written;
  } kCases[] = {
      {ShaderGeneration::Moravel, {{0, 7}, {0x2E0B, 3}, {0x2E12, 9}}, {{0x2E12, 9}}},
      {ShaderGeneration::Ostvald, {{0, 7}, {0x3348, 1}, {0x2E0B, 3}, {0x2E28, 5}}, {{0x2E0B, 3}, {0x2E28, 5}}},
      {ShaderGeneration::Lussen10, {{0x3348, 1}, {0x2E12, 9}}, {{0x2E12, 9}, {0x2E28, 0}}},
      {ShaderGeneration::Lussen21, {{0, 7}, {0x2E28, 5}, {0x2E12, 9}}, {{0x2E28, 5}, {0x2E12, 9}}},
  };
  for (const auto& expected : kCases) {
    const ShaderManagerVariant variant{expected.generation, {}, {}, {}, {}};
    const Words words = Record(device(), [&](CmdBuf& cmdBuf) {
      SetupWriter(cmdBuf, ConstantManager(expected.generation), variant)
          .WriteComputeShaderSetupCommon({{}, expected.list, {}, 0}, {});
    });
    // After the program's address and the scratch size.
    auto writes = ShaderRegisterWrites(words);
    // Guards the erase below, which would run past the end of a shorter vector.
    ASSERT_GE(writes.size(), 3u);
    writes.erase(writes.begin(), writes.begin() + 3);
    EXPECT_EQ(writes, expected.written) << static_cast<int>(expected.generation);
  }
}

TEST(PixelCode, OnlyCodeWhoseStateWouldStraddleALineIsPadded) {
  Words padded;
  for (uint32_t id = 0; id < kShaderIdCount; ++id) {
    const auto shader = DescribeShader(ShaderTable::Moravel, ShaderId{id});
    if (!shader || shader->isCompute) continue;
    const PixelCodeLayout layout(*shader);
    // VariantOffset for one target past the last is where the final variant ends. The state
    // normally starts right there, so a different offset means that padding was put in between.
    if (layout.stateOffset != layout.VariantOffset(shader->psColorTargetCount, 0)) padded.push_back(id);
  }
  EXPECT_THAT(padded, ElementsAre(227, 254, 277));
}

class LoadingOnEveryChip : public test::EveryChipTest {};
INSTANTIATE_CHIPS(LoadingOnEveryChip, test::AllChips());

TEST_P(LoadingOnEveryChip, ExactlyTheProgramsOfItsTableLoad) {
  ExpectAssertion("ShaderManager::Load");
  int loaded = 0;
  // The loop goes one past the last id on purpose: a number outside the table must be refused like
  // a missing program. Each attempt gets a session of its own.
  for (uint32_t id = 0; id <= kShaderIdCount; ++id) {
    ShaderSession session(device());
    loaded += ShaderManager::Of(device()).Load(device(), ShaderId{id}) == Status::Ok;
  }
  host().Flush();

  const sim::Chip& chip = kernel().GetChip();
  const bool lussen10 = chip.family == 143 && (chip.revision < 40 || chip.revision >= 208);
  // The first matching condition wins, so the order matters: a chip of family 130 gives 209 from
  // revision 80 on, and below that falls through to the 207 shared with family 135.
  const int expected = chip.family <= 120                          ? 226
                       : chip.family == 125                        ? 233
                       : chip.family == 130 && chip.revision >= 80 ? 209
                       : chip.family <= 135                        ? 207
                       : chip.family <= 142                        ? 195
                       : lussen10                                  ? 6
                                                                   : 4;
  EXPECT_EQ(loaded, expected);
}

}  // namespace
}  // namespace zyl
