/*
 * Checks what planes tell the GPU: image and buffer descriptors, render target registers, cache
 * syncs after writes and the setup of JPEG jobs. Descriptors are read back by binding a plane and
 * letting the constant manager write the slot into a recorded command buffer. The other tests open
 * a session on a device's own command buffer and read the words from its reservation while the
 * session is open. Most expected values are derived from a few sizes and addresses, so changing an
 * input means working out the words again.
 */
#include <map>
#include <set>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "gpu/planes/plane_kinds.h"
#include "gpu/shading/shader_manager.h"
#include "support/device_fixture.h"
#include "support/recording_service.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using Table = ConstantManager::Table;
using testing::ElementsAre;

constexpr uint64_t kAddress = 0xAB'1234'5600;

// A full-HD luma plane that exists only as a description.
class Planes : public DeviceTest {
 protected:
  // The small surface only lends its sample; size, pitch and address all come from the
  // description. It is made once and kept in the fixture, so it outlives every plane returned
  // here.
  std::unique_ptr<Plane> Luma(PlaneKind kind) {
    if (!m_pOwner) m_pOwner = MakeSurface(device(), 16, 16, SurfaceFormatId::X8);
    std::unique_ptr<Plane> plane = MakePlane(kind);
    plane->Assign(*m_pOwner->GetSample(), {.width = 1920,
                                           .height = 1080,
                                           .actualHeight = 1088,
                                           .bytesPerPixel = 1,
                                           .pitch = 2048,
                                           .format = PlaneFormat::R8,
                                           .gpuBase = kAddress});
    return plane;
  }

  // Returns slot 0 of the table as the engine would receive it. The recorder is of one kind
  // whatever the plane's kind, so differences in the result come from the descriptor alone.
  Words Bound(Table table, uint32_t dwords) {
    RecordedCmdBuf recorded(device(), CmdBufKind::Moravel, Engine::Decode);
    CmdSession session(*recorded.cmdBuf, 16);
    ShaderManager::Of(device()).GetConstantManager().WriteImmed(*recorded.cmdBuf, table, 0x2C0C, dwords, 0);
    session.End();
    // Drops the packet header and the register offset.
    return Words(recorded.service.words.begin() + 2, recorded.service.words.end());
  }

  SurfacePtr m_pOwner;
};

TEST_F(Planes, ImagesAreDescribedAsEachGenerationWants) {
  // Sizes are stored less one: 1919, 1079 and a pitch of 2047, with the visible height and not the
  // 1088 allocated rows. The address is in units of 256 bytes. Lussen10 splits the width: the low
  // two bits of 1919, which are 3, go to the top of the second word, and the remaining 479 to the
  // third.
  const std::pair<PlaneKind, Words> cases[] = {
      {PlaneKind::Moravel, {0xAB123456, 1 << 20, 1919 | 1079 << 14, 0x90000FAC, 2047 << 13, 0, 0, 0}},
      {PlaneKind::Ostvald, {0xAB123456, 1 << 20, 1919 | 1079 << 14, 0x90000FAC, 2047 << 13, 0, 0, 0}},
      {PlaneKind::Lussen10, {0xAB123456, 1 << 20 | 3u << 30, 479 | 1079 << 14 | 1u << 31, 0x90000FAC, 0, 0, 0, 0}},
  };
  for (const auto& [kind, words] : cases) {
    // The plane is destroyed at the end of this statement, so the words read below cannot depend
    // on it being alive.
    ASSERT_EQ(Luma(kind)->BindAsTexture(device(), 0, {}), Status::Ok);
    EXPECT_EQ(Bound(Table::Resource, 8), words);
  }
}

TEST_F(Planes, ATextureInAnotherFormatKeepsItsLastColumn) {
  ASSERT_EQ(
      Luma(PlaneKind::Moravel)->BindAsTexture(device(), 0, {.format = PlaneFormat::Rgba8, .width = 64, .height = 8}),
      Status::Ok);
  const Words image = Bound(Table::Resource, 8);
  // A width of 64 one-byte texels makes 16 texels of four bytes, stored as 15. The pitch shrinks
  // likewise, from 2048 to 512, stored as 511.
  EXPECT_EQ(image[2], 15u | 7 << 14);
  EXPECT_EQ(image[4], 511u << 13);
}

TEST_F(Planes, BuffersCountInTheUnitsOfTheirGeneration) {
  const struct {
    PlaneKind kind;
    uint32_t constants, vertexConstants, raw;
  } cases[] = {
      {PlaneKind::Ruskel, 32, 32, 25}, {PlaneKind::Corvash, 512, 512, 100}, {PlaneKind::Lussen21, 32, 512, 25}};
  for (const auto& test : cases) {
    const auto plane = Luma(test.kind);
    plane->SetupAsComputeConstBuffer(device(), 257, 0x100, 0);
    plane->SetupAsSm4VSConst(device(), 257, 0);
    EXPECT_THAT(Bound(Table::ConstBuffer, 4), ElementsAre(0x12345700, 0x1000AB, test.constants, testing::_));
    EXPECT_EQ(Bound(Table::VertexShaderConstBuffer, 4)[2], test.vertexConstants);

    AllowAssertions("WriteImmed");  // a raw buffer of family 143 looks like an image to the constant manager
    plane->SetupAsRawUav(device(), 0, {.elementSize = 2, .elementCount = 50});
    EXPECT_EQ(Bound(Table::Uav, 4)[2], test.raw);
  }
}

TEST_F(Planes, MisalignedConstantsAreReportedAndStillBound) {
  ExpectAssertion("start of vidMem should be 256-byte aligned.");
  Luma(PlaneKind::Ostvald)->SetupAsComputeConstBuffer(device(), 16, 0x80, 0);
  EXPECT_EQ(Bound(Table::ConstBuffer, 4)[0], 0x12345680u);
}

// A render target of family 143 switches the two targets after it off, by a format of 0, whichever target it is.
TEST(RenderTargets, ALussenTargetClearsTheFormatsOfTargetsOneAndTwo) {
  // Each target's registers lie 15 after those of the target before, with the format at offset 4.
  constexpr uint32_t kFormat1 = 0xA318 + 15 + 4, kFormat2 = 0xA318 + 30 + 4;
  TestDevice chip({.chip = {143, 1}});
  Device& device = chip.device();
  const SurfacePtr target = MakeSurface(device, 64, 16, SurfaceFormatId::X8);
  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  std::map<uint32_t, uint32_t> registers;
  {
    CmdSession session(cmdBuf, 256);
    const CmdBufSrv::Reservation& reservation = cmdBuf.GetService().GetReservation();
    const uint32_t start = reservation.written;
    target->GetPlane()->BindAsRenderTarget(device, 0, {});
    for (const uint32_t* packet = reservation.write + start; packet < reservation.write + reservation.written;) {
      // Anything that is not a type 3 packet is stepped over as a single word.
      if (packet[0] >> 30 != 3) {
        ++packet;
        continue;
      }
      const uint32_t body = Bits(packet[0], 16, 14) + 1;
      if (Bits(packet[0], 8, 8) == 0x69) {
        // The first body word is the register offset, so the values start at the second. A later
        // write to the same register replaces the earlier one.
        for (uint32_t i = 1; i < body; ++i) registers[0xA000 + Bits(packet[1], 0, 16) + i - 1] = packet[1 + i];
      }
      packet += body + 1;
    }
    session.End();
  }
  ASSERT_NE(registers[0xA318 + 4], 0u);  // target 0 itself has its format
  // Must come before the lookups below: indexing the map adds a missing register with the value 0,
  // which would pass for a written one.
  ASSERT_TRUE(registers.contains(kFormat1) && registers.contains(kFormat2));
  EXPECT_EQ(registers[kFormat1], 0u);
  EXPECT_EQ(registers[kFormat2], 0u);
}

// Each launch synchronises the planes that it wrote, on this family waiting for its dispatches first in a compute one.
class Syncs : public DeviceTest {
 protected:
  Syncs() { options.chip = {120, 20}; }

  Words SyncWords(const Plane& plane, bool compute) {
    CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
    CmdSession session(cmdBuf, 16);
    cmdBuf.SetComputeMode(compute);
    cmdBuf.WriteNopCmd();  // behind the preamble
    const CmdBufSrv::Reservation& reservation = cmdBuf.GetService().GetReservation();
    // Taken after the packet above, so that only the words of the sync are copied.
    const uint32_t start = reservation.written;
    plane.SyncAfterWrite(device());
    Words words(reservation.write + start, reservation.write + reservation.written);
    session.End();
    return words;
  }
};

TEST_F(Syncs, NameThePlaneThatWasWrittenInTheModeOfItsLaunch) {
  const SurfacePtr small = MakeSurface(device(), 64, 16, SurfaceFormatId::X8);
  const SurfacePtr large = MakeSurface(device(), 1024, 64, SurfaceFormatId::X8);
  std::map<std::pair<const Plane*, bool>, Words> first;
  for (int round = 0; round < 2; ++round) {
    for (const Plane* plane : {small->GetPlane(), large->GetPlane()}) {
      for (bool compute : {false, true}) {
        SCOPED_TRACE(testing::Message() << "round " << round << (plane == small->GetPlane() ? ", small" : ", large")
                                        << (compute ? ", compute" : ""));
        const Words words = SyncWords(*plane, compute);
        EXPECT_THAT(words, testing::Contains(Low32(plane->GetGpuAddress() / 256)));
        // Emplacing keeps an entry that is already there. The first round therefore compares the
        // words with themselves, and the second with those of the first.
        EXPECT_EQ(words, first.emplace(std::pair{plane, compute}, words).first->second);
      }
    }
  }
  std::set<Words> different;
  for (const auto& [made, words] : first) different.insert(words);
  // Two planes in two modes: no two combinations may share their words.
  EXPECT_EQ(different.size(), 4u);
}

// Where a dialect's engine finds the job.
struct JpegDialectCase {
  ChipId chip;
  Engine engine;
  uint32_t bitstreamLow, bitstreamEnd, outputLow, lumaPitch, lastOffset;
  uint32_t outputDwords;
  uint32_t lumaTiling = 0;     // the register that takes the rearranged tile configuration
  uint32_t outputControl = 0;  // the register of the fixed output control, where the engine has one
};

// The last value written to each register, by an engine's reading of the words.
std::map<uint32_t, uint32_t> RunJpegRing(const uint32_t* words, uint32_t count, bool commandProcessor) {
  std::map<uint32_t, uint32_t> registers;
  for (const uint32_t* packet = words; packet < words + count;) {
    if (!commandProcessor) {
      // On a ring without a command processor every entry is a pair, and it counts as a register
      // write only if the top four bits are clear.
      if (packet[0] >> 28 == 0) registers[packet[0]] = packet[1];
      packet += 2;
      continue;
    }
    // The two packets hold their operands in opposite order: opcode 0x37 has the register in word
    // 2 and the value in word 4, opcode 0x40 the other way round.
    if (Bits(packet[0], 8, 8) == 0x37) registers[packet[2]] = packet[4];
    if (Bits(packet[0], 8, 8) == 0x40) registers[packet[4]] = packet[2];
    packet += Bits(packet[0], 16, 14) + 2;
  }
  return registers;
}

TEST(JpegPrograms, TellEachEngineTheJob) {
  const JpegDialectCase cases[] = {
      {{130, 79}, Engine::Jpeg, 0x3C5B, 0x3A02, 0x3C39, 0x3A22, 0x3A3F, 69, 0x3A1E},
      {{130, 80}, Engine::Jpeg, 0x3C5B, 0x3A02, 0x3C39, 0x3A22, 0x3A3F, 79, 0x3A1E},
      {{141, 1}, Engine::Jpeg, 0x825B, 0x8002, 0x8239, 0x8022, 0x803F, 72, 0x801E},
      {{142, 1}, Engine::SecondJpeg, 0x825B, 0x8002, 0x8239, 0x8022, 0x803F, 86, 0x801E},
      {{143, 1}, Engine::SecondJpeg, 0x40E0, 0x4002, 0x40E2, 0x401F, 0x402D, 44, 0, 0x401C},
      {{146, 1}, Engine::SecondJpeg, 0x40E0, 0x4002, 0x40E2, 0x401F, 0x402D, 52, 0, 0x401C},
  };
  // The message's tile configuration, one distinct value in each of its fields: bits 0-1, 3-4, 6-7, 9-10, 12-19
  // and 20-21 go to 8-9, 10-11, 12-13, 14-15, 18-25 and 16-17 of the tiling register.
  constexpr uint32_t kTileConfig = 1 | 2 << 3 | 1 << 6 | 2 << 9 | 0xA5 << 12 | 3 << 20;
  constexpr uint32_t kTiling = 1 << 8 | 2 << 10 | 1 << 12 | 2 << 14 | 3 << 16 | 0xA5 << 18;
  for (const JpegDialectCase& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.chip));
    TestDevice chip({.chip = test.chip});
    Device& device = chip.device();
    const SurfacePtr buffer = MakeSurface(device, 4096, 1, SurfaceFormatId::X8);
    const Plane& plane = *buffer->GetPlane();
    // The checks below follow from these numbers: 1024 bytes are 256 dwords, and a pitch of 640 is
    // 40 units of 16.
    const JpegJob job = {
        .bitstreamSize = 1024, .lumaPitch = 640, .chromaOffset = 0x5000, .lumaTileConfig = kTileConfig};

    CmdBuf& cmdBuf = *device.GetCmdBuf(test.engine);
    CmdBufSrv& service = cmdBuf.GetService();
    EngineSession user;
    ASSERT_EQ(service.InitSchedulerContext(user, {32768, 128}), Status::Ok);
    service.AddRef();
    {
      // The inner scope ends the session's life before the service is released.
      const CmdSession session(cmdBuf, 200);
      plane.WriteJpegBufferSetup(device, JpegBufferRole::Bitstream, 0x200, job);
      // Taken behind the bitstream setup, so the count covers the output and the call with role 4
      // together.
      const uint32_t start = cmdBuf.GetWrittenDwords();
      plane.WriteJpegBufferSetup(device, JpegBufferRole::Output, 0, job);
      plane.WriteJpegBufferSetup(device, JpegBufferRole{4}, 0, job);
      EXPECT_EQ(cmdBuf.GetWrittenDwords() - start, test.outputDwords);

      // Reads from the start of the session, so the bitstream registers are included. Family 130
      // is the one read as command processor packets.
      auto registers = RunJpegRing(service.GetReservation().write, cmdBuf.GetWrittenDwords(), test.chip.family == 130);
      EXPECT_EQ(registers[test.bitstreamLow], Low32(plane.GetGpuAddress() + 0x200));
      EXPECT_EQ(registers[test.bitstreamEnd], 256u);
      EXPECT_EQ(registers[test.outputLow], Low32(plane.GetGpuAddress()));
      EXPECT_EQ(registers[test.lumaPitch], 40u);
      EXPECT_EQ(registers[test.lastOffset], 0x5000u);
      if (test.lumaTiling) EXPECT_EQ(registers[test.lumaTiling], kTiling);
      if (test.outputControl) EXPECT_EQ(registers[test.outputControl], 0x14C7u);
    }
    service.Release(user);
  }
}

}  // namespace
}  // namespace zyl::test
