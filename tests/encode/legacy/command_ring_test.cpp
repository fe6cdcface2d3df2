/*
 * Checks the buffer of packages that the command ring builds for the engine. A test begins a
 * session, describes a task, adds the task's buffers by slot and has the package built; the words
 * are then read either straight from the ring or, after a submit, from the recorder that stands in
 * the engine's place. They are split into packages, whose ids, order and payload words are
 * compared. Builds gather in one buffer until a submit, so several tests look at what a build, a
 * failure or a tossed command leaves in it.
 */
#include <gmock/gmock.h>

#include <array>

#include "core/adapter.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/power/lanth_power_states.h"
#include "core/power/voltrane_interface.h"
#include "core/surface/plane.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/legacy_rig.h"
#include "runtime/bytes.h"
#include "sim/kernel/escapes.h"
#include "zyl/bits.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Holds a ring on a recorded device and the two buffers that its tasks share. Tests that need
// other device options must set them before the ring is made.
class CommandRing : public LegacyRig {
 protected:
  void SetUp() override {
    AttachRecorder();
    ASSERT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Ok);
    feedback = MakeBuffer(4096);
    bitstream = MakeBuffer(64 * 1024);
    ASSERT_TRUE(feedback && bitstream);
  }
  // The ring is reset before it is released, the same order as wherever a test here gives up a
  // ring by hand.
  void TearDown() override {
    ring->Reset(device());
    ring->Release(device());
  }

  // The slots that every task manager adds.
  void AddRings() {
    // The value goes out as the third word of the buffer's package, after the two halves of its
    // address: 16 for the feedback and the full size of 65536 for the bitstream.
    const LanthBuffer feedbackEntry{.pSurface = feedback.get(), .value = 16};
    const LanthBuffer bitstreamEntry{.pSurface = bitstream.get(), .value = 64 * 1024};
    ASSERT_EQ(ring->AddBuffer(lanth_slot::kFeedbackBuffer, &feedbackEntry), LanthStatus::Ok);
    ASSERT_EQ(ring->AddBuffer(lanth_slot::kBitstreamBuffer, &bitstreamEntry), LanthStatus::Ok);
  }
  // Takes a task through its three steps in order: its type and index, its buffers, then the
  // package. Slots beyond the two common ones, such as the session record, have to be added by the
  // caller beforehand.
  LanthStatus Build(LanthTaskType type, uint32_t index = 0) {
    ring->SetTaskInfo({.type = type, .taskIndex = index});
    AddRings();
    return ring->BuildIBPackage(device());
  }

  std::unique_ptr<LANTHCommandRing> ring;
  SurfacePtr feedback;
  SurfacePtr bitstream;
};

TEST_F(CommandRing, BuildsShareOneBufferAndEachTaskPackageCarriesTheRunningLength) {
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  ASSERT_EQ(Build(LanthTaskType::Stop, 3), LanthStatus::Ok);
  // The length in words after the first task alone, which that task's package must still carry
  // once the second task has been built behind it.
  const size_t first = ring->GetIB().size();
  ASSERT_EQ(Build(LanthTaskType::Resynchronize, 4), LanthStatus::Ok);
  ASSERT_EQ(ring->Submit(device()), LanthStatus::Ok);

  const auto submissions = recorder->Submissions();
  ASSERT_EQ(submissions.size(), 1u);
  const std::vector<Package> packages = PackagesOf(submissions[0].words);
  // The session package opens the buffer once; a resynchronisation names no feedback buffer.
  EXPECT_THAT(IdsOf(packages), ElementsAre(0x1, 0x2, 0x05000005, 0x05000004, 0x03000004, 0x2, 0x05000004, 0x05000008));
  EXPECT_EQ(packages[0].payload[0], ring->GetSessionId());
  EXPECT_EQ(submissions[0].sessionId, ring->GetSessionId());
  // Word 0 is the buffer's length up to the end of that task, so the first package holds the
  // length noted above and the second that of the whole submission. Word 1 is the task's code and
  // word 4 the index given to Build, 3 and then 4.
  EXPECT_THAT(packages[1].payload, ElementsAre(first, 5, 0, 0, 3, 0));
  EXPECT_THAT(packages[5].payload, ElementsAre(submissions[0].words.size(), 4, 0, 0, 4, 0));
  // A submit that reaches the engine empties the ring, unlike a tossed one.
  EXPECT_TRUE(ring->IsEmpty());
}

// A session opens with its flags: the two-pipe mode's absence in word 0; in word 1, macroblock offloading in bit 0
// and the reserved cache's absence in bit 1.
TEST_F(CommandRing, ASessionCarriesTheDevicesFlags) {
  // SetUp has already made a ring on a device with the default settings. The ring is released and
  // the buffers are dropped before the device stops, then SetUp runs again with the new settings.
  // GoogleTest's own TearDown later takes care of the second ring.
  TearDown();
  feedback.reset();
  bitstream.reset();
  ring.reset();
  Stop();
  options.settings = {{Setting::LANTHForceTwoPipeModeDisabled, 1},
                      {Setting::LANTHForceMBOffloadingDisabled, 1},
                      {Setting::LANTHForceReservedVMCacheDisabled, 1}};
  SetUp();
  const std::array<uint32_t, 14> session{1, 77, 30, 0, 176, 144};
  const LanthBuffer record{.pRecord = session.data()};
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  ASSERT_EQ(ring->AddBuffer(lanth_slot::kSession, &record), LanthStatus::Ok);
  ASSERT_EQ(Build(LanthTaskType::CreateSession), LanthStatus::Ok);
  ASSERT_EQ(ring->Submit(device()), LanthStatus::Ok);
  const auto submissions = recorder->Submissions();
  ASSERT_EQ(submissions.size(), 1u);
  bool found = false;
  for (const Package& package : PackagesOf(submissions[0].words)) {
    if (package.id != 0x0500000C) continue;
    found = true;
    // All three features are turned off. Word 0 is therefore 1; in word 1, bit 0 is clear because
    // nothing is offloaded and bit 1 is set because the cache is absent, which gives 2.
    EXPECT_THAT(package.payload, ElementsAre(1, 2));
  }
  // Without this the loop would pass in silence on a submission that has no such package.
  EXPECT_TRUE(found);
}

// A session carries the adapter's clock table, each of its six rows {first and second encode clock, engine clock,
// memory clock} as its engine, memory and first encode clock; here the kernel driver lists four.
TEST_F(LegacyRig, ASessionCarriesTheClockTableThreeWordsARow) {
  options.settings = {{"EnableVCOPforclocks", 0}};  // the table is the kernel driver's list
  kernel().GetEscapes().Serve(ServiceFunction::EncodeClockList, [](const sim::EscapeCall& call) {
    WriteRecord(call.output, EncodeClockListReply{.count = 4});
    // The rows lie one behind the other after the reply's header. Each value tells its row and
    // column, so row 1 is {11, 12, 13, 14} and a mixed-up column shows.
    for (uint32_t k = 0; k < 4; ++k)
      WriteRecord(call.output, EncodeClockListReply::Entry{10 * k + 1, 10 * k + 2, 10 * k + 3, 10 * k + 4, {}},
                  sizeof(EncodeClockListReply) + k * sizeof(EncodeClockListReply::Entry));
    return kEscapeOk;
  });
  // The test stands on the plain rig because the fixture above would have made its ring in SetUp,
  // before the setting and the kernel's answer were in place.
  AttachRecorder();
  std::unique_ptr<LANTHCommandRing> ring;
  ASSERT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Ok);
  SurfacePtr feedback = MakeBuffer(4096);
  SurfacePtr bitstream = MakeBuffer(64 * 1024);
  const LanthBuffer feedbackEntry{.pSurface = feedback.get(), .value = 16};
  const LanthBuffer bitstreamEntry{.pSurface = bitstream.get(), .value = 64 * 1024};
  const std::array<uint32_t, 14> session{1, 77, 30, 0, 176, 144};
  const LanthBuffer record{.pRecord = session.data()};
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  ASSERT_EQ(ring->AddBuffer(lanth_slot::kSession, &record), LanthStatus::Ok);
  ring->SetTaskInfo({.type = LanthTaskType::CreateSession});
  ASSERT_EQ(ring->AddBuffer(lanth_slot::kFeedbackBuffer, &feedbackEntry), LanthStatus::Ok);
  ASSERT_EQ(ring->AddBuffer(lanth_slot::kBitstreamBuffer, &bitstreamEntry), LanthStatus::Ok);
  ASSERT_EQ(ring->BuildIBPackage(device()), LanthStatus::Ok);
  ASSERT_EQ(ring->Submit(device()), LanthStatus::Ok);
  std::vector<uint32_t> expected;
  // Row 1, {11, 12, 13, 14}, must go out as 13, 14, 11: engine, memory, first encode clock. The
  // second encode clock, 12, is left out.
  for (uint32_t k = 0; k < 4; ++k) expected.insert(expected.end(), {10 * k + 3, 10 * k + 4, 10 * k + 1});
  // Six rows of three words make 18; four rows fill 12 and the resize adds six zeros.
  expected.resize(18);  // the two rows that the kernel driver's four levels leave empty
  const auto submissions = recorder->Submissions();
  ASSERT_EQ(submissions.size(), 1u);
  // All packages with this id are collected, so a table that is sent twice fails as well as one
  // that is missing.
  std::vector<std::vector<uint32_t>> tables;
  for (const Package& package : PackagesOf(submissions[0].words))
    if (package.id == 0x05000009) tables.push_back(package.payload);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0], expected);
  ring->Reset(device());
  ring->Release(device());
}

TEST_F(CommandRing, AddressesGoHighWordFirst) {
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  ASSERT_EQ(Build(LanthTaskType::DestroySession), LanthStatus::Ok);
  // Nothing is submitted here: the packages are read from the ring's own buffer. The session
  // package comes first and the task package second, so the feedback, the bitstream and the task's
  // own package follow at 2, 3 and 4.
  const std::vector<Package> packages = PackagesOf({ring->GetIB().begin(), ring->GetIB().end()});
  const uint64_t feedbackAddress = feedback->GetPlane(0)->GetGpuAddress();
  const uint64_t bitstreamAddress = bitstream->GetPlane(0)->GetGpuAddress();
  EXPECT_THAT(packages[2].payload, ElementsAre(High32(feedbackAddress), Low32(feedbackAddress), 16));
  EXPECT_THAT(packages[3].payload, ElementsAre(High32(bitstreamAddress), Low32(bitstreamAddress), 64 * 1024));
  EXPECT_EQ(packages[4].id, 0x02000001u);
}

// The task package's word 1 gives the engine the task's code.
TEST_F(CommandRing, TheTaskPackageCarriesTheTasksCode) {
  for (const auto& [type, code] : {std::pair{LanthTaskType::DestroySession, 1u}, {LanthTaskType::Resynchronize, 4u}}) {
    SCOPED_TRACE(static_cast<uint32_t>(type));
    ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
    ASSERT_EQ(Build(type), LanthStatus::Ok);
    const std::vector<Package> packages = PackagesOf({ring->GetIB().begin(), ring->GetIB().end()});
    ASSERT_GE(packages.size(), 2u);
    ASSERT_GE(packages[1].payload.size(), 2u);
    EXPECT_EQ(packages[1].payload[1], code);
    // Empties the buffer between the rounds. Otherwise the second task would stand behind the
    // first, and the package at index 1 would still be the first one's.
    ring->Reset(device());
  }
}

// A task of two surfaces is coded as a picture is and names both surfaces in one package, the first one first.
TEST_F(CommandRing, ATaskOfTwoSurfacesNamesBothInOnePackage) {
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  const SurfacePtr first = MakeNv12(64, 64), second = MakeNv12(64, 64);
  const LanthBuffer firstEntry{.pSurface = first.get()}, secondEntry{.pSurface = second.get()};
  ring->SetTaskInfo({.type = LanthTaskType::TwoSurfaces});
  AddRings();
  ASSERT_EQ(ring->AddBuffer(lanth_slot::kFirstSurface, &firstEntry), LanthStatus::Ok);
  ASSERT_EQ(ring->AddBuffer(lanth_slot::kSecondSurface, &secondEntry), LanthStatus::Ok);
  ASSERT_EQ(ring->BuildIBPackage(device()), LanthStatus::Ok);
  const std::vector<Package> packages = PackagesOf({ring->GetIB().begin(), ring->GetIB().end()});
  ASSERT_GE(packages.size(), 2u);
  EXPECT_EQ(packages[1].payload[1], 3u) << "the task code";
  // Found by its id, since its place depends on which packages the task puts before it. Only the
  // first four words are compared, as the payload may be longer.
  const auto surfaces = std::ranges::find(packages, 0x03000002u, &Package::id);
  ASSERT_NE(surfaces, packages.end());
  const uint64_t a = first->GetPlane(0)->GetGpuAddress(), b = second->GetPlane(0)->GetGpuAddress();
  ASSERT_GE(surfaces->payload.size(), 4u);
  EXPECT_THAT(std::vector(surfaces->payload.begin(), surfaces->payload.begin() + 4),
              ElementsAre(High32(a), Low32(a), High32(b), Low32(b)));
}

TEST_F(CommandRing, RefusesWhatCannotBeBuilt) {
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  // A replay's packages come only from captured files; a picture needs its picture and record.
  EXPECT_EQ(Build(LanthTaskType::Replay), LanthStatus::Fail);
  // Build adds no more than the feedback and bitstream buffers, so the picture task lacks its
  // picture and record, and the task after it both of its surfaces.
  EXPECT_EQ(Build(LanthTaskType::EncodePicture), LanthStatus::Fail);
  EXPECT_EQ(Build(LanthTaskType::TwoSurfaces), LanthStatus::Fail);
  EXPECT_EQ(Build(LanthTaskType::Start), LanthStatus::Fail);
  // Neither the begun session nor the refused builds may leave a word behind. The submit at the
  // end relies on this, as it has to find the buffer empty.
  EXPECT_TRUE(ring->IsEmpty());
  const LanthBuffer entry{.pSurface = feedback.get()};
  // Slots count from 0, so the number of slots is the first index out of range. The next call has
  // a valid slot but no entry.
  EXPECT_EQ(ring->AddBuffer(kLanthBufferSlots, &entry), LanthStatus::Fail);
  EXPECT_EQ(ring->AddBuffer(0, nullptr), LanthStatus::Fail);
  // The expected assertion is announced first, because the submit of an empty buffer raises it as
  // well as failing.
  ExpectAssertion("LANTH IB package cannot be empty.");
  EXPECT_EQ(ring->Submit(device()), LanthStatus::Fail);
}

TEST_F(CommandRing, ATaskThatDoesNotFitLeavesTheBufferAsItWas) {
  // A configuration task of every section is about 3 KB: a second one does not fit behind it.
  std::array<uint8_t, kLanthLargestRecord> record{};
  // Fills the record slots of a configuration, leaving out the statistics and the stream extra,
  // and returns the result of the build. One zeroed record serves them all, since it has the size
  // of the largest.
  const auto configure = [&] {
    ring->SetTaskInfo({.type = LanthTaskType::Configure});
    AddRings();
    for (uint32_t slot = lanth_slot::kPictureControl; slot <= lanth_slot::kLastConfiguration; ++slot) {
      if (kLanthSlotRules[slot].content != LanthSlotContent::Record || slot == lanth_slot::kStatistics ||
          slot == lanth_slot::kStreamExtra)
        continue;
      const LanthBuffer entry{.pRecord = record.data()};
      EXPECT_EQ(ring->AddBuffer(slot, &entry), LanthStatus::Ok);
    }
    return ring->BuildIBPackage(device());
  };
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  ASSERT_EQ(configure(), LanthStatus::Ok);
  const std::vector<uint32_t> before(ring->GetIB().begin(), ring->GetIB().end());
  // One such task takes more than half of the buffer, which is why a second cannot follow it. If
  // the records ever shrink, this check fails first and tells why the next one would.
  EXPECT_GT(before.size() * 4, kLanthIbBytes / 2);
  EXPECT_EQ(configure(), LanthStatus::Busy);
  // The words must be the same and not just as many, so nothing of the refused task may stay. The
  // first task can then still be submitted on its own.
  EXPECT_THAT(std::vector<uint32_t>(ring->GetIB().begin(), ring->GetIB().end()), ElementsAreArray(before));
  ASSERT_EQ(ring->Submit(device()), LanthStatus::Ok);
  // The layer rates after the first name their layer.
  const std::vector<Package> packages = PackagesOf(recorder->Submissions().at(0).words);
  // First words 0 to 3 and second words 0 to 1 make eight pairs; the pair 0, 0 is the first and
  // has no package, so seven are expected, in rising order.
  std::vector<std::vector<uint32_t>> layers;
  for (const Package& package : packages)
    if (package.id == 0x04000006) layers.push_back(package.payload);
  EXPECT_THAT(layers, ElementsAre(ElementsAre(0, 1), ElementsAre(1, 0), ElementsAre(1, 1), ElementsAre(2, 0),
                                  ElementsAre(2, 1), ElementsAre(3, 0), ElementsAre(3, 1)));
}

// The submit reports success although the recorder sees nothing, and the ring keeps its words,
// where a real submit would leave it empty.
TEST_F(CommandRing, TossedTasksAreAcknowledgedWithoutReachingTheEngine) {
  device().GetDeviceCapsInfo()->SetTossPoints(0x04);
  ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
  ASSERT_EQ(Build(LanthTaskType::Stop), LanthStatus::Ok);
  EXPECT_EQ(ring->Submit(device()), LanthStatus::Ok);
  EXPECT_FALSE(ring->IsEmpty());
  EXPECT_TRUE(recorder->Submissions().empty());
}

// Bit 6 tosses every command; bit 2 the picture kinds' tasks, and the other kinds' bits leave them alone.
TEST_F(CommandRing, TheTossMaskTakesTheWholeCommandOrItsKind) {
  // 0x40 is bit 6 and 0x04 is bit 2, and either one alone must toss the stop task. 0x0B sets bits
  // 0, 1 and 3, which belong to other kinds, so the same task must get through.
  for (const auto& [mask, tossed] : {std::pair{0x40u, true}, {0x04u, true}, {0x0Bu, false}}) {
    // A tossed submit leaves its words in the ring, so each round starts on a new one. The last
    // ring stays for TearDown to release.
    ring->Reset(device());
    ring->Release(device());
    ASSERT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Ok);
    device().GetDeviceCapsInfo()->SetTossPoints(mask);
    ASSERT_EQ(ring->BeginSession(device()), LanthStatus::Ok);
    // The recorder keeps its submissions over the rounds, so what counts is whether the number
    // grows and not whether it is zero.
    const size_t before = recorder->Submissions().size();
    ASSERT_EQ(Build(LanthTaskType::Stop), LanthStatus::Ok);
    EXPECT_EQ(ring->Submit(device()), LanthStatus::Ok);
    EXPECT_EQ(recorder->Submissions().size() == before, tossed) << std::hex << mask;
  }
}

// A chip from family 142 on has no older engine: the kernel has no queue of its kind, so no ring can be made there and
// no work reaches an engine that is not there.
class CommandRingWithoutTheEngine : public LegacyRig {
 protected:
  // The chip is chosen in the constructor, before set-up begins. Apart from the chip, the creation
  // below takes the same arguments as the fixture that succeeds.
  CommandRingWithoutTheEngine() { options.chip = {142, 1}; }
};

TEST_F(CommandRingWithoutTheEngine, IsRefused) {
  std::unique_ptr<LANTHCommandRing> ring;
  // The refusal comes at creation, with no assertion expected, and the pointer must stay null so
  // that a caller is not left with a half-made ring.
  EXPECT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Fail);
  EXPECT_EQ(ring, nullptr);
}

}  // namespace
}  // namespace zyl::test
