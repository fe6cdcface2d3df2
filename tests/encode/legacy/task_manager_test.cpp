#include "encode/legacy/task_manager.h"

#include <gmock/gmock.h>

#include <cstring>
#include <map>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/surface/plane.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/legacy_rig.h"
#include "encode/legacy/picture_pool.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// Finishes each task of a buffer as the engine would: a picture leaves bytes that tell its task in its instance's
// part of the bitstream ring, and every task its feedback entry. It can reject a task once, or hold tasks back.
class FeedbackEngine : public sim::Engine {
 public:
  void Execute(const sim::Submission& submission) override {
    const std::span<const uint32_t> words = submission.Words();
    tasksPerSubmission.push_back(0);
    for (size_t at = 0; at + 2 <= words.size() && words[at] >= 8; at += words[at] / 4) {
      const std::span<const uint32_t> payload = words.subspan(at + 2, words[at] / 4 - 2);
      switch (words[at + 1]) {
        case 0x2:
          Finish(submission);
          ++tasksPerSubmission.back();
          task = {.present = true, .code = payload[1], .index = payload[4], .instance = payload[5]};
          if (task.code == 3) {
            ++received;
            dependencies.push_back({payload[2], payload[3]});
          }
          break;
        case 0x05000005: feedback = {uint64_t{payload[0]} << 32 | payload[1], payload[2]}; break;
        case 0x05000004: bitstream = {uint64_t{payload[0]} << 32 | payload[1], payload[2]}; break;
        case 0x05000008: ++resynchronisations; break;
        default: break;
      }
    }
    Finish(submission);
  }

  struct Task {
    bool present = false;
    uint32_t code = 0;
    uint32_t index = 0;
    uint32_t instance = 0;
  };
  struct Buffer {
    uint64_t address = 0;
    uint32_t value = 0;
  };

  void Finish(const sim::Submission& submission) {
    if (!task.present || task.code == 4) return task = {}, void();
    const Task done = std::exchange(task, {});
    if (holding) return;
    const uint32_t entrySize = 768;
    const auto bytes = submission.Access(feedback.address, 8 + uint64_t{feedback.value} * entrySize, "feedback");
    ASSERT_FALSE(bytes.empty());
    std::array<uint32_t, 40> entry{};
    if (done.code == 3) {
      instances.push_back(done.instance);
      const uint32_t serial = pictures++;
      if (rejectOnce == serial) {
        entry[0] = 0x10000001;
      } else {
        const uint32_t size = 100 + serial % 7 * 37;
        const auto ring = submission.AccessToEnd(bitstream.address, "bitstream");
        uint32_t& offset = offsets[done.instance];
        for (uint32_t i = 0; i < size; ++i)
          ring[done.instance * bitstream.value + (offset + i) % bitstream.value] =
              static_cast<std::byte>(done.index * 16 + i);
        entry[1] = 1;
        entry[3] = offset;
        entry[4] = size;
        entry[5] = stuffing;
        entry[6] = done.instance;
        entry[15] = pictureType;
        offset = (offset + size) % bitstream.value;
      }
    }
    std::memcpy(bytes.data() + 8 + size_t{done.index} * entrySize, entry.data(), sizeof(entry));
    const uint32_t next = (done.index + 1) % feedback.value;
    std::memcpy(bytes.data() + 4, &next, 4);
  }

  Task task;
  Buffer feedback;
  Buffer bitstream;
  std::array<uint32_t, 2> offsets{};
  uint32_t pictures = 0;
  std::vector<uint32_t> instances;                          // of the pictures, in the order they were coded
  uint32_t received = 0;                                    // pictures sent to the engine
  uint32_t stuffing = 0;                                    // bytes at each picture's end that it leaves for stuffing
  uint32_t pictureType = 2;                                 // the feedback's code: an I picture
  std::vector<std::pair<uint32_t, uint32_t>> dependencies;  // modes A and B of each picture as sent
  std::vector<uint32_t> tasksPerSubmission;
  uint32_t rejectOnce = UINT32_MAX;
  uint32_t resynchronisations = 0;
  bool holding = false;
};

class TaskManager : public LegacyRig {
 protected:
  void Start(uint32_t feedbacks = 16, uint32_t outputs = 3, bool singleInstance = true) {
    options.settings.emplace_back(Setting::LANTHNumFeedbackH264Full, feedbacks);
    options.settings.emplace_back(Setting::LANTHMinNumOutputsH264Full, outputs);
    kernel().GetScheduler().Attach(sim::EngineClass::Encode, engine);
    ASSERT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Ok);
    ASSERT_EQ(LANTHPicturePool::Create(device(), kWidth, kHeight, false, pool), LanthStatus::Ok);
    manager = std::make_unique<LANTHTaskManagerH264Full>(
        *ring, LanthTaskManagerSetup{
                   .width = kWidth, .height = kHeight, .referenceFrames = 1, .singleInstance = singleInstance});
    ASSERT_EQ(manager->Initialize(device(), {}), LanthStatus::Ok);
    input = MakeNv12(kWidth, kHeight);
  }
  void TearDown() override {
    if (!manager) return;
    EXPECT_EQ(manager->Release(device()), LanthStatus::Ok);
    EXPECT_EQ(pool->CountFree(), pool->CountPictures());
    EXPECT_EQ(LANTHPicturePool::Destroy(device(), std::move(pool)), LanthStatus::Ok);
    ring->Release(device());
  }

  // One picture into the queue, with the reconstruction it makes and the ones it refers to; what acquiring the task
  // answered.
  LanthStatus Queue(uint32_t pictureId = 0, std::array<uint32_t, 4> references = {}) {
    LANTHEncoderTask* pTask = nullptr;
    if (const LanthStatus status = manager->ReleaseFirstNonEncodeTasks(device(), pTask); status != LanthStatus::Ok)
      return status;
    LANTHPicture* pPicture = nullptr;
    EXPECT_EQ(pool->GetPicture(device(), pPicture), LanthStatus::Ok);
    EXPECT_EQ(pPicture->AttachPicture(device(), *input, 1, true, false, false, false), LanthStatus::Ok);
    pTask->SetType(LanthTaskType::EncodePicture);
    pTask->PictureSlotIds()[0] = pictureId;
    pTask->ReferenceIds() = references;
    pTask->SetOutputId(manager->GetNextSequenceNumber());
    const LanthBuffer record{.pRecord = pictureRecord.data()};
    const LanthBuffer picture{.pPicture = pPicture};
    EXPECT_EQ(pTask->SetBuffer(device(), lanth_slot::kPicture, &record), LanthStatus::Ok);
    EXPECT_EQ(pTask->SetBuffer(device(), lanth_slot::kInputPicture, &picture), LanthStatus::Ok);
    return manager->SubmitTask(device());
  }
  // A configuration task that changes the picture control.
  LanthStatus QueueConfiguration() {
    LANTHEncoderTask* pTask = nullptr;
    if (const LanthStatus status = manager->ReleaseFirstNonEncodeTasks(device(), pTask); status != LanthStatus::Ok)
      return status;
    pTask->SetType(LanthTaskType::Configure);
    const LanthBuffer control{.pRecord = pictureRecord.data()};
    EXPECT_EQ(pTask->SetBuffer(device(), lanth_slot::kPictureControl, &control), LanthStatus::Ok);
    return manager->SubmitTask(device());
  }
  // Takes every output there is, checks its bytes and releases it.
  void Drain() {
    std::array<LanthOutput, 16> outputs{};
    for (;;) {
      uint32_t count = outputs.size();
      ASSERT_EQ(manager->GetOutputs(device(), count, outputs.data(), false), LanthStatus::Ok);
      if (count == 0) return;
      for (uint32_t i = 0; i < count; ++i) {
        const LanthOutput& output = outputs[i];
        delivered.push_back({output.outputId, output.status});
        if (output.status != 1) continue;
        ASSERT_NE(output.pData, nullptr);
        // The task wrote its own index into every byte's high nibble, the byte's place into the rest.
        const uint8_t first = output.pData[0];
        for (uint32_t b = 0; b < output.size; ++b)
          ASSERT_EQ(output.pData[b], static_cast<uint8_t>(first + b)) << "output " << output.outputId;
      }
      // A rejected picture is sent again: only what is done is given back.
      uint32_t last = count;
      while (last > 0 && outputs[last - 1].status != 1) --last;
      if (last == 0) continue;
      ASSERT_EQ(manager->ReleaseOutputResource(device(), outputs[last - 1].outputId), LanthStatus::Ok);
    }
  }

  const std::shared_ptr<FeedbackEngine> engine = std::make_shared<FeedbackEngine>();
  std::unique_ptr<LANTHCommandRing> ring;
  std::unique_ptr<LANTHPicturePool> pool;
  std::unique_ptr<LANTHTaskManagerH264Full> manager;
  SurfacePtr input;
  std::array<uint8_t, 384> pictureRecord{};
  std::vector<std::pair<uint32_t, uint32_t>> delivered;  // output id, status
};

TEST_F(TaskManager, EveryPictureComesOutOnceAndWholeAcrossTheRingsWrap) {
  Start();
  for (uint32_t picture = 0; picture < 300; ++picture) {
    ASSERT_EQ(Queue(), LanthStatus::Ok) << picture;
    if (picture % 5 == 4) Drain();
  }
  Drain();
  ASSERT_EQ(delivered.size(), 300u);
  for (uint32_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], std::make_pair(i + 1, 1u));
}

// An output worker that is let go while it runs is reported, and ends with it rather than waiting on a ring that is
// gone.
TEST_F(TaskManager, AnOutputWorkerLetGoWhileItRunsIsReportedAndEnded) {
  Start();
  ExpectAssertion("LANTHOutputManager::~LANTHOutputManager");
  ExpectAssertion("The class object is not released properly.");
  static int notified = 0;
  std::unique_ptr<LANTHOutputManager> pOutputs;
  ASSERT_EQ(LANTHOutputManager::Create(device(), *ring, {&notified, [](void*) { ++notified; }}, 4, pOutputs),
            LanthStatus::Ok);
  pOutputs.reset();
}

TEST_F(TaskManager, AFullRingIsBusyUntilOutputsAreReleased) {
  Start(4);
  for (uint32_t picture = 0; picture < 3; ++picture) ASSERT_EQ(Queue(), LanthStatus::Ok);
  EXPECT_EQ(Queue(), LanthStatus::Busy);
  EXPECT_EQ(manager->GetFreeTaskCount(), 0u);
  Drain();
  EXPECT_EQ(Queue(), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(delivered.size(), 4u);
}

TEST_F(TaskManager, ARejectedPictureIsHandedOutAndSentAgainAfterAResynchronisation) {
  Start();
  engine->rejectOnce = 1;
  for (uint32_t picture = 0; picture < 4; ++picture) ASSERT_EQ(Queue(), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(engine->resynchronisations, 1u);
  // The rejected second picture comes once as rejected, then with the rest.
  EXPECT_THAT(delivered, testing::Contains(std::make_pair(2u, 3u)));
  std::vector<uint32_t> done;
  for (const auto& [id, status] : delivered)
    if (status == 1) done.push_back(id);
  EXPECT_THAT(done, testing::ElementsAre(1, 2, 3, 4));
}

// Before the dual-submission window opens, one instance at a time takes a picture: the one with more room, and the
// first when both have the same.
TEST_F(TaskManager, OneInstanceAtATimeTakesTheFirstWhenBothHaveTheSameRoom) {
  options.settings = {{Setting::LANTHForceDualTaskSubmitStart, 100}, {Setting::LANTHForceDualTaskSubmitEnd, 200}};
  Start(16, 3, false);
  for (uint32_t picture = 0; picture < 4; ++picture) ASSERT_EQ(Queue(), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(delivered.size(), 4u);
  EXPECT_THAT(engine->instances, testing::ElementsAre(0, 1, 0, 1));
}

// Without the window each picture still goes alone, the instance with more room taking it: the first on a tie.
TEST_F(TaskManager, WithoutTheWindowTheFirstInstanceTakesATie) {
  Start(16, 3, false);
  for (uint32_t picture = 0; picture < 4; ++picture) ASSERT_EQ(Queue(), LanthStatus::Ok);
  Drain();
  EXPECT_EQ(delivered.size(), 4u);
  EXPECT_THAT(engine->instances, testing::ElementsAre(0, 1, 0, 1));
}

// Inside the dual-submission window two filled pictures go together, one to each instance, unless the second makes a
// reconstruction that the first refers to. The second naming the first among its first three references makes mode A
// 1 and 2, as its fourth makes mode B.
TEST_F(TaskManager, PairedPicturesCarryTheirDependencies) {
  options.settings = {{Setting::LANTHForceDualTaskSubmitStart, 0}, {Setting::LANTHForceDualTaskSubmitEnd, 100}};
  Start(16, 3, false);
  constexpr uint32_t kNone = 0xFF;
  ASSERT_EQ(Queue(1, {kNone, kNone, kNone, kNone}), LanthStatus::Ok);
  EXPECT_EQ(engine->received, 0u) << "the first waits for a second";
  ASSERT_EQ(Queue(2, {kNone, 1, kNone, kNone}), LanthStatus::Ok);
  ASSERT_EQ(engine->received, 2u);
  Drain();
  ASSERT_EQ(Queue(3, {kNone, kNone, kNone, kNone}), LanthStatus::Ok);
  ASSERT_EQ(Queue(4, {kNone, kNone, kNone, 3}), LanthStatus::Ok);
  Drain();
  ASSERT_EQ(Queue(5, {kNone, kNone, kNone, kNone}), LanthStatus::Ok);
  ASSERT_EQ(Queue(6, {kNone, kNone, kNone, kNone}), LanthStatus::Ok);
  Drain();
  EXPECT_THAT(engine->dependencies, testing::ElementsAre(std::pair{1u, 0u}, std::pair{2u, 0u}, std::pair{0u, 1u},
                                                         std::pair{0u, 2u}, std::pair{0u, 0u}, std::pair{0u, 0u}));
  EXPECT_THAT(engine->instances, testing::ElementsAre(0, 1, 0, 1, 0, 1));
}

// With two instances at most two pictures are with the engine; a third waits until one comes back.
TEST_F(TaskManager, TwoInstancesHoldAtMostTwoPicturesInFlight) {
  Start(16, 3, false);
  engine->holding = true;
  for (uint32_t picture = 0; picture < 5; ++picture) ASSERT_EQ(Queue(), LanthStatus::Ok);
  EXPECT_EQ(engine->received, 3u);
  // The engine gives the three back without output; the other two go then.
  engine->holding = false;
  auto* pCompletion = const_cast<uint8_t*>(manager->TaskAt(0)->GetStatisticsBlock().data()) - 4;
  const uint32_t done = 3;
  std::memcpy(pCompletion, &done, 4);
  Drain();  // finds nothing to hand out, and sends the two that wait
  EXPECT_EQ(engine->received, 5u);
  Drain();
  EXPECT_EQ(delivered.size(), 2u);
}

// Tasks that waited behind the pictures in flight go together once the engine has room: a submission ends at its
// second picture or where the filled tasks end, and a task that is no picture, taken first, takes no picture with it.
TEST_F(TaskManager, WaitingTasksGoTogetherUpToTheSecondPicture) {
  options.settings = {{Setting::LANTHForceDualTaskSubmitStart, 0}, {Setting::LANTHForceDualTaskSubmitEnd, 100}};
  Start(16, 3, false);
  constexpr uint32_t kNone = 0xFF;
  constexpr std::array kNoReferences{kNone, kNone, kNone, kNone};
  engine->holding = true;
  for (uint32_t picture = 1; picture <= 4; ++picture) ASSERT_EQ(Queue(picture, kNoReferences), LanthStatus::Ok);
  ASSERT_EQ(engine->received, 4u);
  const auto configure = [&] { ASSERT_EQ(QueueConfiguration(), LanthStatus::Ok); };
  for (uint32_t task = 0; task < 3; ++task) configure();
  ASSERT_EQ(Queue(5, kNoReferences), LanthStatus::Ok);
  configure();
  ASSERT_EQ(Queue(6, kNoReferences), LanthStatus::Ok);
  configure();
  const size_t before = engine->tasksPerSubmission.size();

  // The engine gives the four pictures back without output.
  engine->holding = false;
  auto* pCompletion = const_cast<uint8_t*>(manager->TaskAt(0)->GetStatisticsBlock().data()) - 4;
  const uint32_t done = 4;
  std::memcpy(pCompletion, &done, 4);
  Drain();  // finds nothing to hand out, and sends what waits
  Drain();
  EXPECT_THAT(std::vector(engine->tasksPerSubmission.begin() + before, engine->tasksPerSubmission.end()),
              testing::ElementsAre(3, 3, 1));
  EXPECT_EQ(delivered.size(), 2u);
}

// A picture's share of the bitstream ring is 640 bytes a macroblock in whole 256s; the reference buffer holds the
// pictures, their motion area and the engine's working buffers, one set for each instance.
TEST_F(TaskManager, TheBuffersAreSizedForThePictureAndItsReferences) {
  kernel().GetScheduler().Attach(sim::EngineClass::Encode, engine);
  ASSERT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Ok);
  const struct {
    uint32_t width, height, references;
    bool singleInstance, interlaced;
    uint32_t bitstream;
  } cases[] = {
      {48, 16, 1, true, false, 2048},       // three macroblocks
      {176, 144, 2, false, false, 63'488},  // 99 macroblocks
      {176, 144, 1, false, true, 63'488},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.interlaced ? " fields" : ""));
    LANTHTaskManagerH264Full full(*ring, {.width = c.width,
                                          .height = c.height,
                                          .interlaced = c.interlaced,
                                          .referenceFrames = c.references,
                                          .singleInstance = c.singleInstance});
    ASSERT_EQ(full.Initialize(device(), {}), LanthStatus::Ok);
    EXPECT_EQ(full.GetTaskBitstreamSize(), c.bitstream);
    const uint32_t pitch = full.GetLumaPitch();
    const uint32_t alignedHeight = (c.height + 31) / 32 * 32;
    const uint32_t rows = c.interlaced ? (c.height + 31) / 32 : alignedHeight / 16;
    const auto up = [](uint32_t value, uint32_t to) { return (value + to - 1) / to * to; };
    const uint32_t motion = up(up(((c.width + 15) / 16 + 1) / 2, 8) * rows, 256);
    const uint32_t picture = up(rows * pitch * 48 / 2, 256);
    const uint32_t area =
        c.interlaced ? (2 * c.references + 2) * picture + 2 * motion : (c.references + 1) * picture + motion;
    const uint32_t working = c.singleInstance ? 0x9FFFF : 0x13FFFF;
    EXPECT_EQ(full.GetReferenceBuffer()->GetHeight(), up((working + area + pitch) / pitch, 2));
    const LanthBufferDescription& d = full.GetBufferDescription();
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(d.firstOffsets[i], area + i * (c.singleInstance ? 0x28000 : 0x50000)) << i;
      EXPECT_EQ(d.secondOffsets[i], c.singleInstance ? 0 : d.firstOffsets[i] + 0x28000) << i;
      EXPECT_EQ(d.firstSizes[i], 0x28000u);
      EXPECT_EQ(d.secondSizes[i], c.singleInstance ? 0u : 0x28000u);
    }
    EXPECT_EQ(full.Release(device()), LanthStatus::Ok);
  }
  ring->Release(device());
}

// A stream that asks for a blank picture gets a reference buffer of three times the rows: behind the first third lies
// the blank area, its black luma from twice the third on and its grey chroma after a picture's luma, all inside.
TEST_F(TaskManager, ABlankPictureTriplesTheReferenceBufferAndLiesInIt) {
  kernel().GetScheduler().Attach(sim::EngineClass::Encode, engine);
  ASSERT_EQ(LANTHCommandRing::Create(device(), Engine::Lanth, 3, ring), LanthStatus::Ok);
  constexpr uint32_t kAlignedHeight = 160;
  uint32_t plainRows = 0;
  for (const uint32_t blank : {0u, 1u}) {
    SCOPED_TRACE(blank);
    LANTHTaskManagerH264Full full(
        *ring, {.width = 176, .height = 144, .referenceFrames = 2, .stream = {.blankPicture = blank}});
    ASSERT_EQ(full.Initialize(device(), {}), LanthStatus::Ok);
    Surface& buffer = *full.GetReferenceBuffer();
    if (blank == 0) {
      plainRows = buffer.GetHeight();
      EXPECT_EQ(full.Release(device()), LanthStatus::Ok);
      continue;
    }
    ASSERT_EQ(buffer.GetHeight(), 3 * plainRows);
    const uint32_t pitch = full.GetLumaPitch();
    const size_t third = size_t{plainRows} * pitch, luma = size_t{pitch} * kAlignedHeight;
    {
      SurfaceLock lock(device(), buffer);
      const uint8_t* pBase = buffer.GetPlane(0)->GetCpuAddress();
      const size_t size = size_t{buffer.GetHeight()} * pitch;
      ASSERT_LE(2 * third + luma + luma / 2, size);
      EXPECT_TRUE(std::all_of(pBase + 2 * third, pBase + 2 * third + luma, [](uint8_t v) { return v == 16; }));
      EXPECT_TRUE(std::all_of(pBase + 2 * third + luma, pBase + 2 * third + luma + luma / 2,
                              [](uint8_t v) { return v == 128; }));
    }
    EXPECT_EQ(full.Release(device()), LanthStatus::Ok);
  }
  ring->Release(device());
}

// Stuffing of more than 16 bytes at a picture's end becomes an H.264 filler unit; 16 bytes are left as they are.
TEST_F(TaskManager, StuffingOfMoreThanSixteenBytesBecomesAFillerUnit) {
  Start();
  for (const auto& [stuffing, filled] : {std::pair{16u, false}, {17u, true}, {40u, true}}) {
    engine->stuffing = stuffing;
    ASSERT_EQ(Queue(), LanthStatus::Ok);
    std::array<LanthOutput, 4> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(manager->GetOutputs(device(), count, outputs.data(), false), LanthStatus::Ok);
    ASSERT_EQ(count, 1u);
    const LanthOutput& output = outputs[0];
    ASSERT_GE(output.size, stuffing);
    const std::vector<uint8_t> tail(output.pData + output.size - stuffing, output.pData + output.size);
    std::vector<uint8_t> filler(stuffing, 0xFF);
    const uint8_t head[] = {0x00, 0x00, 0x00, 0x01, 0x0C};
    std::copy(std::begin(head), std::end(head), filler.begin());
    filler.back() = 0x80;
    if (filled) {
      EXPECT_EQ(tail, filler) << stuffing;
    } else {
      // The task wrote its own index into every byte's high nibble, the byte's place into the rest.
      for (uint32_t b = 1; b < tail.size(); ++b) EXPECT_EQ(tail[b], static_cast<uint8_t>(tail[0] + b)) << b;
    }
    ASSERT_EQ(manager->ReleaseOutputResource(device(), output.outputId), LanthStatus::Ok);
  }
}

// A task whose completion is tossed counts as finished at once. What it hands out is what the engine wrote for it, or
// nothing when the engine has not written (its work held back, or tossed as well): never the words of the task that
// used its feedback entry before, once the ring has gone round.
TEST_F(TaskManager, ATossedCompletionHandsOutNoBytesThatTheEngineDidNotWriteForIt) {
  Start(4);
  for (uint32_t picture = 0; picture < 4; ++picture) {
    ASSERT_EQ(Queue(), LanthStatus::Ok);
    Drain();
  }
  ASSERT_EQ(delivered.size(), 4u);
  for (const auto& [points, holding] : {std::pair{0x10u, true}, {0x14u, false}}) {
    SCOPED_TRACE(testing::Message() << "toss points 0x" << std::hex << points);
    device().GetDeviceCapsInfo()->SetTossPoints(points);
    engine->holding = holding;
    for (uint32_t picture = 0; picture < 4; ++picture) {
      ASSERT_EQ(Queue(), LanthStatus::Ok);
      std::array<LanthOutput, 4> outputs{};
      uint32_t count = outputs.size();
      ASSERT_EQ(manager->GetOutputs(device(), count, outputs.data(), false), LanthStatus::Ok);
      ASSERT_EQ(count, 1u) << picture;
      EXPECT_EQ(outputs[0].status, 1u);
      EXPECT_EQ(outputs[0].size, 0u) << picture;
      ASSERT_EQ(manager->ReleaseOutputResource(device(), outputs[0].outputId), LanthStatus::Ok);
    }
  }
}

// Of two pictures sent together with their completion tossed, only the first's entry gets the driver's two words;
// the second's is the engine's, so an engine that has coded both hands out both whole, and one that has not leaves the
// second without output.
TEST_F(TaskManager, ATossedPairKeepsWhatTheEngineWroteForTheSecond) {
  options.settings = {{Setting::LANTHForceDualTaskSubmitStart, 0}, {Setting::LANTHForceDualTaskSubmitEnd, 100}};
  Start(16, 3, false);
  device().GetDeviceCapsInfo()->SetTossPoints(0x10);
  constexpr uint32_t kNone = 0xFF;
  for (const bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "held back" : "coded");
    engine->holding = holding;
    delivered.clear();
    const uint32_t received = engine->received;
    ASSERT_EQ(Queue(1, {kNone, kNone, kNone, kNone}), LanthStatus::Ok);
    ASSERT_EQ(Queue(2, {kNone, kNone, kNone, kNone}), LanthStatus::Ok);
    ASSERT_EQ(engine->received, received + 2) << "the two go together";
    std::array<LanthOutput, 4> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(manager->GetOutputs(device(), count, outputs.data(), false), LanthStatus::Ok);
    ASSERT_EQ(count, holding ? 1u : 2u);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(outputs[i].size, holding ? 0u : 100 + (received + i) % 7 * 37) << i;
    ASSERT_EQ(manager->ReleaseOutputResource(device(), outputs[count - 1].outputId), LanthStatus::Ok);
  }
}

// The feedback's picture types 0 to 3 are handed out as 3, 4, 2 and 1; a type the driver does not know as 0, with the
// picture's bytes all the same, so that the client still gets and releases it.
TEST_F(TaskManager, APictureOfATypeTheDriverDoesNotKnowIsHandedOutAsTypeZero) {
  Start(4);
  for (const auto& [code, type] : {std::pair{0u, 3u}, {1u, 4u}, {2u, 2u}, {3u, 1u}, {4u, 0u}, {0x80u, 0u}}) {
    engine->pictureType = code;
    ASSERT_EQ(Queue(), LanthStatus::Ok);
    std::array<LanthOutput, 4> outputs{};
    uint32_t count = outputs.size();
    ASSERT_EQ(manager->GetOutputs(device(), count, outputs.data(), false), LanthStatus::Ok) << code;
    ASSERT_EQ(count, 1u) << code;
    EXPECT_EQ(outputs[0].pictureType, type) << code;
    EXPECT_EQ(outputs[0].status, 1u) << code;
    EXPECT_NE(outputs[0].size, 0u) << code;
    ASSERT_EQ(manager->ReleaseOutputResource(device(), outputs[0].outputId), LanthStatus::Ok) << code;
  }
}

TEST_F(TaskManager, ACompletionIndexOutsideTheRingFailsTheCall) {
  Start(4);
  ASSERT_EQ(Queue(), LanthStatus::Ok);
  // The feedback buffer's second word, the engine's completion index, lies just before the first entry.
  auto* pCompletion = const_cast<uint8_t*>(manager->TaskAt(0)->GetStatisticsBlock().data()) - 4;
  const uint32_t bad = 9;
  std::memcpy(pCompletion, &bad, 4);
  uint32_t count = 4;
  std::array<LanthOutput, 4> outputs{};
  ExpectAssertion("The feedback indices are outside the task ring.");
  EXPECT_EQ(manager->GetOutputs(device(), count, outputs.data(), false), LanthStatus::Fail);
  EXPECT_EQ(manager->ReleaseOutputResource(device(), 1), LanthStatus::Fail);
  const uint32_t good = 1;
  std::memcpy(pCompletion, &good, 4);
}

}  // namespace
}  // namespace zyl::test
