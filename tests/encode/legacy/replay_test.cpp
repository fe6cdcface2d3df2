#include <gmock/gmock.h>

#include <functional>

#include "encode/h264_stream.h"
#include "encode/legacy/capture.h"
#include "encode/legacy/h264_playback_encoder.h"
#include "encode/legacy/legacy_rig.h"
#include "support/lavfi.h"
#include "support/working_folder.h"

namespace zyl::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 96;
constexpr size_t kPictures = 8;

// Captures a live session on the older engine into the working folder, then replays it.
class Replay : public LegacyEncoderRig {
 protected:
  Replay() : LegacyEncoderRig(kWidth, kHeight) {}

  // The live session stays open, so that the replay's buffers cannot take its addresses.
  // With `hrd`, at a constant rate, so that the stream carries its buffering and timing messages.
  void Capture(size_t pictures = kPictures, bool hrd = false) {
    CaptureWriter writer(folder.Path(), kWidth, kHeight);
    machine().GetEncodeEngine().SetLanthBufferListener(std::ref(writer));
    Open({.singleInstance = true});
    if (hrd) {
      LanthConfiguration configuration;
      ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
      configuration.sections = lanth_section::Rates(0);
      auto& rates = configuration.rates[0];
      rates[layer_rates::kMethod] = 3;
      rates[layer_rates::kTarget] = rates[layer_rates::kPeak] = rates[layer_rates::kBufferSize] = 1'500'000;
      rates[layer_rates::kFullness] = 48;
      ASSERT_EQ(encoder->UpdateConfig(device(), configuration), LanthStatus::Ok);
    }
    EncodeClip(Generated("testsrc2=size=176x96:rate=30", pictures));
    machine().GetEncodeEngine().SetLanthBufferListener({});
    captured = RecordedBuffers();
    live = std::move(encoder);
    liveStream = std::exchange(stream, {});
    types.clear();
  }
  LanthStatus StartReplay() {
    machine().GetEncodeEngine().SetLanthBufferListener([this](const sim::Submission& submission) {
      const std::scoped_lock lock(mutex);
      replayed.emplace_back(submission.Words().begin(), submission.Words().end());
    });
    return LANTHEncoderH264FullPlayback::LoadSessionInitParams(device(), encoder);
  }
  // Replays until the capture gives no more; the number of pictures replayed.
  size_t ReplayAll() {
    size_t pictures = 0;
    while (Encode(nullptr) == LanthStatus::Ok) {
      ++pictures;
      Drain();
    }
    Drain();
    return pictures;
  }
  void TearDown() override {
    machine().GetEncodeEngine().SetLanthBufferListener({});
    LegacyEncoderRig::TearDown();
    if (live) EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(live)), LanthStatus::Ok);
  }
  std::vector<std::vector<uint32_t>> RecordedBuffers() {
    std::vector<std::vector<uint32_t>> buffers;
    for (uint32_t n = 1; fs::exists(CaptureFileName("lanthIBPackage", n)); ++n) {
      const std::vector<uint8_t> bytes = ReadFile(CaptureFileName("lanthIBPackage", n));
      buffers.emplace_back(bytes.size() / 4);
      std::memcpy(buffers.back().data(), bytes.data(), bytes.size());
    }
    return buffers;
  }

  const WorkingFolder folder{"zyl-replay"};
  std::unique_ptr<LANTHEncoderH264Full> live;
  sim::ByteVector liveStream;
  std::vector<std::vector<uint32_t>> captured;
  std::vector<std::vector<uint32_t>> replayed;
};

TEST_F(Replay, ACapturedSessionReplaysToTheSameStreamWithItsOwnBuffers) {
  Capture();
  ASSERT_GT(captured.size(), kPictures);
  ASSERT_EQ(StartReplay(), LanthStatus::Ok);
  // The end of the capture is a task that cannot be built: it waits, and is tried again.
  AllowAssertions("Failed to submit task to LANTH hardware.");
  EXPECT_EQ(ReplayAll(), kPictures);
  EXPECT_EQ(stream, liveStream);
  EXPECT_EQ(StrictDecodeMessages(stream), "");

  // The engine got every captured buffer, word for word but for the addresses of this session's buffers.
  ASSERT_GE(replayed.size(), captured.size());
  for (size_t n = 0; n < captured.size(); ++n) {
    ASSERT_EQ(replayed[n].size(), captured[n].size()) << "buffer " << n + 1;
    const std::vector<Package> was = PackagesOf(captured[n]);
    const std::vector<Package> is = PackagesOf(replayed[n]);
    ASSERT_EQ(IdsOf(is), IdsOf(was));
    for (size_t k = 0; k < was.size(); ++k) {
      if (was[k].id == 0x05000004 || was[k].id == 0x05000005 || was[k].id == 0x05000001) {
        EXPECT_NE(is[k].payload[1], was[k].payload[1]) << "buffer " << n + 1 << " keeps a captured address";
        EXPECT_TRUE(std::equal(is[k].payload.begin() + 2, is[k].payload.end(), was[k].payload.begin() + 2));
      } else if (was[k].id == 0x03000001) {
        EXPECT_NE(is[k].payload[8], was[k].payload[8]) << "buffer " << n + 1 << " reads the captured input";
      } else if (was[k].id != 0x00000001) {
        EXPECT_EQ(is[k].payload, was[k].payload) << "buffer " << n + 1 << " package " << std::hex << was[k].id;
      }
    }
  }
}

TEST_F(Replay, ASessionFileCutShortOrForAPictureTheEngineCannotCodeIsRefused) {
  Capture();
  struct Session {
    std::array<uint32_t, 3> words;
    size_t bytes = 12;
  };
  const Session sessions[] = {{{kWidth, kHeight, 0}, 11},
                              {{8, kHeight, 0}},
                              {{kWidth, 0xFFFFFFFF, 0}},
                              {{0xFFFFFFFF, 0xFFFFFFFF, 1}},
                              {{kWidth, 0, 0}}};
  for (const Session& session : sessions) {
    WriteFile("lanthSessionInitParams.bin", session.words.data(), session.bytes);
    EXPECT_EQ(StartReplay(), LanthStatus::Fail) << session.words[0] << " x " << session.words[1];
    EXPECT_EQ(encoder, nullptr);
  }
  fs::remove("lanthSessionInitParams.bin");
  EXPECT_EQ(StartReplay(), LanthStatus::Fail);
  EXPECT_TRUE(replayed.empty());

  // Only twelve bytes are read, and a field flag other than 1 is a progressive capture.
  const uint32_t longer[] = {kWidth, kHeight, 2, 0xFFFFFFFF};
  WriteFile("lanthSessionInitParams.bin", longer, sizeof(longer));
  AllowAssertions("Failed to submit task to LANTH hardware.");
  ASSERT_EQ(StartReplay(), LanthStatus::Ok);
  EXPECT_EQ(ReplayAll(), kPictures);
  EXPECT_EQ(stream, liveStream);
}

// A file of the capture that the driver must not take: the replay stops there, and goes on when it is mended.
struct Damage {
  const char* name;
  const char* prefix;
  std::function<void(std::vector<uint8_t>& bytes, uint32_t bufferBytes)> apply;
  const char* message = nullptr;
};

void PutWords(std::vector<uint8_t>& bytes, std::initializer_list<uint32_t> words) {
  for (uint32_t word : words)
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&word), reinterpret_cast<uint8_t*>(&word) + 4);
}

TEST_F(Replay, CutOrHostileFilesStopTheReplayUntilTheyAreMended) {
  Capture();
  const Damage damages[] = {
      {"a buffer over 4,096 bytes", "lanthIBPackage", [](auto& b, uint32_t) { b.resize(4100); },
       "LANTH IB package is too big."},
      {"an unknown record", "lanthIBPatchInfo",
       [](auto& b, uint32_t) {
         PutWords(b, {12, 0});
       }},
      {"a record cut short", "lanthIBPatchInfo",
       [](auto& b, uint32_t) {
         PutWords(b, {2, 8});
       }},
      {"a value that begins in the buffer and ends past it", "lanthIBPatchInfo",
       [](auto& b, uint32_t length) {
         PutWords(b, {5, length - 2});
       }},
      {"a byte past the buffer", "lanthIBPatchInfo",
       [](auto& b, uint32_t length) {
         PutWords(b, {22, length});
       }},
      {"an address at an unaligned offset", "lanthIBPatchInfo",
       [](auto& b, uint32_t) {
         PutWords(b, {2, 10, 16});
       },
       "The offset is not DWORD aligned."},
      {"an address mode outside 0 to 2", "lanthIBPatchInfo",
       [](auto& b, uint32_t) {
         PutWords(b, {17, 3, 8, 12});
       }},
      {"an input picture cut short", "lanthIBInputPic", [](auto& b, uint32_t) { b.pop_back(); }},
  };
  // The third buffer is the first picture's.
  constexpr uint32_t kDamaged = 3;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string name = CaptureFileName(damage.prefix, kDamaged);
    const std::vector<uint8_t> good = ReadFile(name);
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> bad = good;
    damage.apply(bad, static_cast<uint32_t>(ReadFile(CaptureFileName("lanthIBPackage", kDamaged)).size()));
    WriteFile(name, bad.data(), bad.size());
    if (damage.message) ExpectAssertion(damage.message);
    AllowAssertions("Failed to submit task to LANTH hardware.");

    ASSERT_EQ(StartReplay(), LanthStatus::Ok);
    EXPECT_EQ(Encode(nullptr), LanthStatus::Fail);
    Drain();
    EXPECT_TRUE(stream.empty());
    WriteFile(name, good.data(), good.size());
    EXPECT_EQ(ReplayAll(), kPictures);
    EXPECT_EQ(stream, liveStream);

    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
    stream.clear();
  }
}

// The driver sends captured packages as they stand; the engine refuses a field that it cannot write as H.264 has it.
struct Outside {
  const char* name;
  uint32_t package;
  uint32_t word;  // of the package's payload
  uint32_t value;
  const char* message;
};

TEST_F(Replay, AFieldOutsideWhatH264AllowsIsRefusedByTheEngine) {
  constexpr uint32_t kPictureId = 0x03000001, kVuiId = 0x04000009;
  constexpr uint32_t kLog2FrameNumWord = 75, kCpbCountWord = 21, kBitRateScaleWord = 22, kDelayLengthWords = 120;
  const Outside cases[] = {
      {"frame_num of 771 bits", kPictureId, kLog2FrameNumWord, 771, "counter lengths are outside what H.264 allows"},
      {"33 CPBs", kVuiId, kCpbCountWord, 32, "the HRD has more CPBs than H.264 allows"},
      {"a bit-rate scale of 16", kVuiId, kBitRateScaleWord, 16, "the HRD's scales are outside what H.264 allows"},
      {"an initial delay of 58,129 bits", kVuiId, kDelayLengthWords, 58128,
       "delay lengths are outside what H.264 allows"},
      {"a removal delay of 33 bits", kVuiId, kDelayLengthWords + 1, 32, "delay lengths are outside what H.264 allows"},
      {"an output delay of no bits, its length less one wrapped", kVuiId, kDelayLengthWords + 2, 0xFFFFFFFF,
       "delay lengths are outside what H.264 allows"},
  };
  Capture(kPictures, true);
  // The package in the last buffer that holds it: for a picture, one that no later picture names as its reference.
  for (const Outside& outside : cases) {
    SCOPED_TRACE(outside.name);
    uint32_t number = 0;
    for (uint32_t n = 1; n <= captured.size(); ++n)
      if (std::ranges::count(IdsOf(PackagesOf(captured[n - 1])), outside.package) != 0) number = n;
    ASSERT_NE(number, 0u);
    const std::string name = CaptureFileName("lanthIBPackage", number);
    const std::vector<uint8_t> good = ReadFile(name);
    std::vector<uint32_t> words = captured[number - 1];
    size_t at = 0;
    while (words[at + 1] != outside.package) at += words[at] / 4;
    ASSERT_LT(at + 2 + outside.word, words.size());
    words[at + 2 + outside.word] = outside.value;
    WriteFile(name, words.data(), words.size() * 4);

    ASSERT_EQ(StartReplay(), LanthStatus::Ok);
    ReplayAll();
    EXPECT_NE(stream, liveStream);
    EXPECT_EQ(LANTHEncoderH264Full::DestroyEncoder(device(), std::move(encoder)), LanthStatus::Ok);
    // The refusal comes first; what follows from it (later pictures name references that the refused ones would
    // have made, the driver waits for their feedback) does not matter here.
    const std::vector<std::string> faults = kernel().TakeFaults();
    ASSERT_FALSE(faults.empty());
    EXPECT_THAT(faults.front(), HasSubstr(outside.message));

    WriteFile(name, good.data(), good.size());
    stream.clear();
  }
}

// Each replay task holds a picture of the pool of 256 until its output is released.
TEST_F(Replay, ALongCaptureReplaysPastThePicturePool) {
  constexpr size_t kLong = 300;
  Capture(kLong);
  ASSERT_EQ(StartReplay(), LanthStatus::Ok);
  AllowAssertions("Failed to submit task to LANTH hardware.");
  EXPECT_EQ(ReplayAll(), kLong);
  EXPECT_EQ(stream, liveStream);
}

TEST_F(Replay, TheReplayEncoderTakesNoConfigurationAndStartsNoNewSession) {
  Capture();
  ASSERT_EQ(StartReplay(), LanthStatus::Ok);
  LanthConfiguration configuration;
  ASSERT_EQ(encoder->GetConfig(configuration), LanthStatus::Ok);
  LanthConfiguration changed = configuration;
  changed.sections = lanth_section::Rates(0);
  changed.rates[0][layer_rates::kMethod] = 3;
  const size_t sent = replayed.size();
  EXPECT_EQ(encoder->UpdateConfig(device(), changed), LanthStatus::Ok);
  EXPECT_EQ(encoder->ReInitialize(device(), {.kind = 1, .width = kWidth, .height = kHeight}), LanthStatus::Fail);
  EXPECT_EQ(replayed.size(), sent);
  LanthConfiguration after;
  ASSERT_EQ(encoder->GetConfig(after), LanthStatus::Ok);
  EXPECT_EQ(after.rates[0], configuration.rates[0]);
}

}  // namespace
}  // namespace zyl::test
