/*
 * Exercises command buffers through sessions: a session announces its words, Reserve obtains the
 * space, packets are written, and ending the session hands them over. Most tests use a recorded
 * command buffer whose service keeps the words, relocations, reservations and job tags it
 * receives, so that the test can compare them or make the service refuse. The last test submits
 * constants on the device's own graphics command buffer against a simulated GPU that can be held
 * back.
 */
#include "core/cmd/cmd_buf.h"

#include <set>
#include <utility>

#include "core/cmd/engine_session_table.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "gpu/shading/shader_manager.h"
#include "support/device_fixture.h"
#include "support/recording_service.h"

namespace zyl::test {
namespace {

using CmdBufTest = DeviceTest;

TEST_F(CmdBufTest, ReservesForThePreambleThatItMeasuredInThatMode) {
  CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
  const auto reserve = [&cmdBuf](bool compute, bool preamble = true) {
    // The session must be open before the mode is set and the space reserved. It closes when the
    // lambda returns, after both results have been read.
    const CmdSession session(cmdBuf, 50, preamble);
    cmdBuf.SetComputeMode(compute);
    EXPECT_EQ(cmdBuf.Reserve(), Status::Ok);
    return std::pair{cmdBuf.GetService().GetReservation().capacity, cmdBuf.GetWrittenDwords()};
  };

  const auto [firstSpace, computeWords] = reserve(true);
  // Nothing has been measured yet in this mode, so the 50 words asked for get 1000 more for the
  // preamble. The first graphics reservation below gets the same allowance, since each mode is
  // measured on its own.
  EXPECT_EQ(firstSpace, 1050u);
  const auto [secondSpace, graphicsWords] = reserve(false);
  EXPECT_EQ(secondSpace, 1050u);
  EXPECT_GT(graphicsWords, computeWords);
  // From the second time on the reservation is exact: the 50 words plus what the preamble took in
  // this mode before.
  EXPECT_EQ(reserve(true), std::pair(50 + computeWords, computeWords));
  // Without a preamble nothing is written ahead, yet the space measured for it is still reserved.
  EXPECT_EQ(reserve(false, false), std::pair(50 + graphicsWords, 0u));
}

TEST_F(CmdBufTest, ARefusedReservationStaysRefusedForItsSession) {
  ExpectAssertion("CmdBuf::Reserve");
  RecordedCmdBuf recorded(device(), CmdBufKind::Ostvald, Engine::Lanth);
  auto& [device, service, cmdBuf] = recorded;
  service.refuses = true;
  CmdSession refused(*cmdBuf, 10);
  EXPECT_EQ(cmdBuf->Reserve(), Status::Fail);
  service.refuses = false;
  // The service would accept now, but the session remembers its refusal. The single entry in
  // service.reservations below shows that it was not even asked again.
  EXPECT_EQ(cmdBuf->Reserve(), Status::Fail);
  EXPECT_EQ(cmdBuf->Submit(3), Status::Fail);
  cmdBuf->WriteFullCacheSync();
  EXPECT_EQ(refused.End(), 0u);
  EXPECT_EQ(service.reservations, Words{10});
  EXPECT_TRUE(service.relocated.empty());

  // A new session starts without the old refusal, so the same request succeeds.
  const CmdSession next(*cmdBuf, 10);
  EXPECT_EQ(cmdBuf->Submit(3), Status::Ok);
}

TEST_F(CmdBufTest, JobTagsWaitForAFlushOutsideTheReservationAndDieWithACancel) {
  RecordedCmdBuf recorded(device(), CmdBufKind::Ostvald, Engine::Decode);
  auto& [device, service, cmdBuf] = recorded;
  CmdSession session(*cmdBuf, 10);
  cmdBuf->WriteNopCmd();
  cmdBuf->SetJobTag(49);
  cmdBuf->SetJobTag(50);
  // The session is still open here, so this flush must not reach the service; the one after End
  // does.
  cmdBuf->Flush();
  EXPECT_EQ(service.flushes, 0);
  session.End();
  cmdBuf->Flush();
  ASSERT_EQ(service.jobTags.size(), 1u);
  // Tags are bits in 32-bit words: 49 is word 1, bit 17. Tag 50 sets no bit.
  EXPECT_THAT(service.jobTags[0].words, testing::ElementsAre(0, 1 << 17));

  {
    // This session is left without End, so its tag must not show up in the next flush, although
    // that flush itself is counted.
    const CmdSession abandoned(*cmdBuf, 10);
    cmdBuf->SetJobTag(1);
  }
  cmdBuf->Flush();
  EXPECT_EQ(service.flushes, 2);
  EXPECT_EQ(service.jobTags.size(), 1u);
}

// Packets that carry addresses in their second and sixth words, with a register packet between, after one nop.
void WriteRecordedPackets(CmdBuf& cmdBuf) {
  cmdBuf.WriteCondWriteCmd({.pollAddress = 0x1'2345'6780, .writeAddress = 0x1'2345'6784, .data = 1});
  cmdBuf.WriteOneContextReg(0xA381, 7);
  const uint32_t data[] = {5, 6};
  cmdBuf.WriteWriteDataCmd({.destination = {nullptr, 0x2'0000'0040}}, data);
}

TEST_F(CmdBufTest, ReplayedPacketsKeepTheirWordsAndRelocationsWhereverTheyLand) {
  RecordedCmdBuf recorded(device(), CmdBufKind::Ostvald, Engine::Lanth);
  auto& [device, service, cmdBuf] = recorded;
  RecordedPackets packets;
  CmdSession first(*cmdBuf, 100);
  cmdBuf->WriteNopCmd();
  cmdBuf->BeginRecording(packets);
  WriteRecordedPackets(*cmdBuf);
  cmdBuf->EndRecording();
  first.End();
  // A nop takes two words. One precedes the packets here and three precede them in the replay,
  // hence the offsets 2 and 6, and relocation indices that differ by 4.
  const Words written(service.words.begin() + 2, service.words.end());
  // Taking the list out leaves the service an empty one, so that afterwards it holds just the
  // relocations of the replay.
  const std::vector<RelocatedWord> relocated = std::exchange(service.relocated, {});

  CmdSession second(*cmdBuf, 100);
  for (int nop = 0; nop < 3; ++nop) cmdBuf->WriteNopCmd();
  ASSERT_TRUE(cmdBuf->Replay(packets));
  second.End();
  EXPECT_EQ(Words(service.words.begin() + 6, service.words.end()), written);
  ASSERT_EQ(service.relocated.size(), relocated.size());
  for (size_t i = 0; i < relocated.size(); ++i) {
    EXPECT_EQ(service.relocated[i].index, relocated[i].index + 4) << i;
    EXPECT_EQ(service.relocated[i].kind, relocated[i].kind) << i;
    EXPECT_EQ(service.relocated[i].value, relocated[i].value) << i;
  }

  // Where the packets do not fit whole, nothing is written, so that the caller writes them one by one.
  service.relocated.clear();
  // One word less than the packets need.
  CmdSession tight(*cmdBuf, static_cast<uint32_t>(written.size() - 1));
  EXPECT_FALSE(cmdBuf->Replay(packets));
  EXPECT_EQ(tight.End(), 0u);
  EXPECT_TRUE(service.relocated.empty());
}

TEST_F(CmdBufTest, PacketsThatFoundNoRoomLeaveNothingToReplay) {
  RecordedCmdBuf recorded(device(), CmdBufKind::Ostvald, Engine::Lanth);
  auto& [device, service, cmdBuf] = recorded;
  RecordedPackets packets;
  {
    CmdSession tight(*cmdBuf, 12);
    cmdBuf->BeginRecording(packets);
    WriteRecordedPackets(*cmdBuf);  // the register packet fits behind the first, the last does not
    cmdBuf->EndRecording();
  }
  // A recording that lost one packet is dropped whole, as replaying the rest would silently leave
  // out a command.
  EXPECT_TRUE(packets.IsEmpty());
  CmdSession roomy(*cmdBuf, 100);
  // There is ample room here, so the refusal comes from the empty recording. The caller has to
  // write the packets itself.
  EXPECT_FALSE(cmdBuf->Replay(packets));
}

TEST_F(CmdBufTest, OnlyTheTrackedEnginesHaveSessionIds) {
  EngineSessionTable& table = device().GetEngineSessionTable();
  EXPECT_FALSE(table.IsEngineReady(Engine::Graphics));
  EXPECT_FALSE(table.IsEngineReady(Engine::Jpeg));
  EXPECT_TRUE(table.IsEngineReady(Engine::LanthQueue));

  const uint32_t first = table.NewSessionId(Engine::Decode);
  // Asking for the untracked Jpeg engine uses up no id, so the same number comes back.
  EXPECT_EQ(table.NewSessionId(Engine::Jpeg), first);
  table.SetSession(first + 1, true, Engine::Lanth);
  // The id first + 1 was set as a live session just above, so the next new id passes over it.
  EXPECT_EQ(table.NewSessionId(Engine::LanthQueue), first + 2);
}

class ConstantRing : public DeviceTest {
 protected:
  // Submits one block of constants, and answers where it lies.
  uint32_t Submit(uint32_t lastRegister) {
    CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
    CmdSession session(cmdBuf, 20, false);
    const ShaderConstant constants[] = {{lastRegister, 1, 2, 3, 4}};
    EXPECT_EQ(cmdBuf.BeginConstants(), Status::Ok);
    EXPECT_EQ(cmdBuf.WriteConstants(constants, {}), Status::Ok);
    ShaderManager::Of(device()).GetConstantManager().WriteImmed(cmdBuf, ConstantManager::Table::ConstBuffer, 0x2C0C, 4,
                                                                0);
    // The word is read before End, while the reservation still belongs to this session. Opening
    // the session without a preamble keeps other packets from coming first and moving the address.
    const uint32_t address = cmdBuf.GetService().GetReservation().write[2];
    session.End();
    return address;
  }
};

TEST_F(ConstantRing, NeverReusesABlockThatTheGpuHasYetToRead) {
  ASSERT_EQ(ShaderManager::Of(device()).AllocateResources(device()), Status::Ok);
  // While the GPU is held back it reads nothing, so every block handed out is still waiting. An
  // address that comes up twice would mean that unread constants were overwritten, and insert
  // reports it.
  kernel().GetScheduler().SetRunMode(sim::RunMode::HoldBack);
  std::set<uint32_t> blocks;
  for (uint32_t i = 0; i < 200; ++i) {
    EXPECT_TRUE(blocks.insert(Submit(i % 48)).second) << "launch " << i;
    // Flushes at launches 0, 70 and 140 spread the waiting blocks over several submissions.
    if (i % 70 == 0) device().GetGraphicsCmdBuf().Flush();
  }
  device().GetGraphicsCmdBuf().Flush();
  kernel().GetScheduler().SetRunMode(sim::RunMode::AtFlush);

  const int64_t bytes = device().GetSurfaceSrv().GetAllocationStats().total;
  // Now the GPU finishes its work at each flush, so blocks can be used again and the allocated
  // total has to stay as it is.
  for (uint32_t i = 0; i < 200; ++i) Submit(47);
  EXPECT_EQ(device().GetSurfaceSrv().GetAllocationStats().total, bytes) << "the ring grew beside an idle GPU";
}

}  // namespace
}  // namespace zyl::test
