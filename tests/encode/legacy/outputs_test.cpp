// The parts of an output entry that a client asks for: the picture part and the second block part, each behind its
// own pointer, filled from what the engine wrote into the task's feedback as the interface revision and the encoder's
// kind allow.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "encode/legacy/legacy_rig.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/engines/encode/lanth_engine.h"
#include "sim/host/lanth_client.h"
#include "support/clips.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

using Client = sim::LanthEncoderClient;
using Result = lanth_encode::Result;
namespace out = lanth_encode::output;

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 144;

// A full encoder's creation record of the clip's size; bit 2 of the mask asks for the long-term words.
std::array<uint32_t, lanth_encode::create::kWords> FullCreateRecord(bool longTerm, uint32_t longTermOn,
                                                                    uint32_t longTermCount) {
  namespace w = lanth_encode::create;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[1] = longTerm ? 0x4 : 0;
  record[w::kWidth] = kWidth;
  record[w::kHeight] = kHeight;
  record[w::kProfile] = 77;
  record[w::kLevel] = 30;
  record[w::kNumerator] = 30;
  record[w::kDenominator] = 1;
  record[w::kPreset] = 5;
  record[w::kStructure] = 1;
  record[w::kLongTermOn] = longTermOn;
  record[w::kLongTermCount] = longTermCount;
  return record;
}

constexpr uint32_t kUnwritten = 0xEEEEEEEE;
constexpr uint32_t kSecondBlockBytes = 8;

// The feedback words that the engine fills for picture n beyond the bitstream's; the second block is the first bytes
// of the picture's own data.
struct Feedback {
  uint32_t flags = 0;
  uint32_t optionalA = 0;
  uint32_t optionalB = 0;
  uint32_t valueA = 0;
  uint32_t valueB = 0;
};
Feedback FeedbackOf(uint32_t n) {
  return {.flags = (n % 2 == 0 ? 0x5u : 0x2u) | (n == 1 ? 0x30u : 0u),
          .optionalA = 0x1000 + n,
          .optionalB = 0xABCD0001 + 0x10 * n,
          .valueA = 100 + n,
          .valueB = 200 + n};
}

// One entry as a client lays it out, its parts behind it; the next entry follows the parts.
struct Entry {
  std::array<uint32_t, out::kWords> words{};
  std::array<uint32_t, 6> picture{};
  std::array<uint32_t, 6> block{};

  void Lay(uint32_t wanted, uint32_t pictureBytes, uint32_t blockBytes) {
    words.fill(kUnwritten);
    picture.fill(kUnwritten);
    block.fill(kUnwritten);
    words[0] = sizeof(Entry);
    words[1] = wanted;
    picture[0] = pictureBytes;
    block[0] = blockBytes;
    const uint64_t pictureAt = reinterpret_cast<uintptr_t>(picture.data());
    const uint64_t blockAt = reinterpret_cast<uintptr_t>(block.data());
    std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + out::kPicturePartAt, &pictureAt, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + out::kBlockPartAt, &blockAt, 8);
  }
  const uint8_t* Data() const { return AddressAt(words.data(), out::kDataAt); }
  const uint8_t* SecondBlock() const { return AddressAt(block.data(), out::block_part::kAddressAt); }
  static const uint8_t* AddressAt(const uint32_t* pWords, uint32_t at) {
    uint64_t address = 0;
    std::memcpy(&address, reinterpret_cast<const uint8_t*>(pWords) + at, 8);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  }
};

class LanthOutputParts : public LegacyRig {
 protected:
  LanthOutputParts() { options.chip = {130, 20}; }  // with the scalable encoder
  void SetUp() override {
    LegacyRig::SetUp();
    machine().GetEncodeEngine().SetLanthControls({.feedback = [this](uint32_t, std::span<uint32_t, 40> entry) {
      const uint32_t n = coded++;
      const Feedback f = FeedbackOf(n);
      entry[22] = f.flags;
      entry[23] = f.optionalA;
      entry[24] = f.optionalB;
      entry[25] = f.valueA;
      entry[26] = f.valueB;
      entry[38] = entry[3];
      entry[39] = kSecondBlockBytes;
      if (bPictureAt == n) entry[15] = 1;  // the engine's B
    }});
  }
  void TearDown() override { machine().GetEncodeEngine().SetLanthControls({}); }

  // A full encoder; one with long-term references gets the optional values reported. The client turns them on with
  // the word 1 alone.
  void OpenFull(uint32_t version, bool longTerm, uint32_t longTermWord = 1) {
    coded = 0;
    client.emplace(host());
    ASSERT_EQ(client->Handshake(version), Result::Ok);
    auto record = FullCreateRecord(longTerm, longTermWord, 1);
    ASSERT_EQ(client->CreateFrom(1, record.data()), Result::Ok);
    ASSERT_EQ(client->SetRates({.qp = 30}), Result::Ok);
  }
  void OpenLayered() {
    coded = 0;
    client.emplace(host());
    ASSERT_EQ(client->Handshake(), Result::Ok);
    ASSERT_EQ(client->CreateLayered({.width = kWidth, .height = kHeight, .level = 30, .referenceFrames = 4}, 2),
              Result::Ok);
    ASSERT_EQ(client->SetRates({.qp = 30}), Result::Ok);
  }
  void Close() {
    if (client) EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
  }

  // Codes `pictures` pictures, each fetched into an entry that wants `wanted`, as long as the fetch answers Ok.
  // The layered encoder is told each picture's type: an IDR picture first, then P pictures that no other refers to.
  Result Run(uint32_t pictures, uint32_t wanted, std::vector<Entry>& entries, uint32_t pictureBytes = 24,
             uint32_t blockBytes = 24, bool typed = false) {
    const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, pictures, 3);
    for (const Picture& picture : clip) {
      const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
      uint32_t taskId = 0;
      const uint32_t type = !typed ? 0 : coded == 0 ? 2 : 1;
      if (const Result result = client->Encode(*pSurface, taskId, type); result != Result::Ok) return result;
      std::array<Entry, 4> round;
      for (Entry& entry : round) entry.Lay(wanted, pictureBytes, blockBytes);
      uint32_t count = 0;
      if (const Result result = client->FetchOutputs(Client::Function::GetOutputs, round.data(), 4, count);
          result != Result::Ok)
        return result;
      for (uint32_t i = 0; i < count; ++i) {
        entries.push_back(round[i]);
        uint32_t answer = 0;
        EXPECT_EQ(client->SendWord(Client::Function::ReleaseOutput, round[i].words[out::kTaskId], answer), Result::Ok);
      }
    }
    return Result::Ok;
  }

  std::optional<Client> client;
  // The pictures that the engine coded since the encoder was made.
  std::atomic<uint32_t> coded = 0;
  std::atomic<uint32_t> bPictureAt = UINT32_MAX;
};

TEST_F(LanthOutputParts, ThePartsCarryTheEnginesWordsAsTheRevisionAllows) {
  struct Case {
    const char* what;
    uint32_t version;
    bool longTerm;
    uint32_t filled;  // the entry's mask
    bool extended;    // the picture part's optional values
    uint32_t longTermWord = 1;
  };
  const Case cases[] = {
      {"revision 3", 0x30000, true, out::kValuesFilled, false},
      {"revision 4", 0x40000, true, out::kValuesFilled | out::kPicturePart, false},
      {"revision 5", 0x50000, true, out::kValuesFilled | out::kPicturePart, true},
      {"revision 5 without long-term references", 0x50000, false, out::kValuesFilled | out::kPicturePart, false},
      {"revision 5 with a long-term word of 2", 0x50000, true, out::kValuesFilled | out::kPicturePart, false, 2},
      {"revision 8", 0x80000, true, out::kValuesFilled | out::kPicturePart | out::kBlockPart, true},
      {"the newest revision", lanth_encode::kFullInterfaceVersion, true,
       out::kValuesFilled | out::kPicturePart | out::kBlockPart, true},
  };
  // The engine's IDR, then P pictures: 0 and 2 in the picture part.
  constexpr uint32_t kTypes[] = {0, 2, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFull(c.version, c.longTerm, c.longTermWord);
    std::vector<Entry> entries;
    ASSERT_EQ(Run(3, out::kPicturePart | out::kBlockPart, entries), Result::Ok);
    ASSERT_EQ(entries.size(), 3u);
    for (uint32_t n = 0; n < entries.size(); ++n) {
      SCOPED_TRACE(n);
      const Entry& e = entries[n];
      const Feedback f = FeedbackOf(n);
      EXPECT_EQ(e.words[out::kStatus], 1u);
      EXPECT_EQ(e.words[1], c.filled);
      EXPECT_EQ(e.words[out::kValueA], f.valueA);
      EXPECT_EQ(e.words[out::kValueB], f.valueB);
      namespace p = out::picture_part;
      if (c.filled & out::kPicturePart) {
        EXPECT_EQ(e.picture[p::kType], kTypes[n]);
        const uint32_t flags = (f.flags & 0x7) | (c.extended && (f.flags & 0x10) ? 0x8 : 0);
        EXPECT_EQ(e.picture[p::kFlags], flags);
        EXPECT_EQ(e.picture[1], c.extended ? 1u : 0u);
        EXPECT_EQ(e.picture[p::kOptionalA], c.extended && n == 1 ? f.optionalA : kUnwritten);
        // The engine's value B stands only with its flag; the part has its low half.
        const uint32_t valueB = f.flags & 0x20 ? f.optionalB & 0xFFFF : 0;
        EXPECT_EQ(e.picture[p::kOptionalB], c.extended ? valueB : kUnwritten);
      } else {
        EXPECT_THAT(std::vector(e.picture.begin() + 1, e.picture.end()), testing::Each(kUnwritten));
      }
      if (c.filled & out::kBlockPart) {
        EXPECT_EQ(e.block[out::block_part::kSize], kSecondBlockBytes);
        ASSERT_NE(e.SecondBlock(), nullptr);
        EXPECT_TRUE(std::equal(e.Data(), e.Data() + kSecondBlockBytes, e.SecondBlock()));
      } else {
        EXPECT_THAT(std::vector(e.block.begin() + 1, e.block.end()), testing::Each(kUnwritten));
      }
    }
    Close();
  }
}

// The layered encoder's entries carry no words 7 and 8, and its picture part knows no B picture.
TEST_F(LanthOutputParts, TheLayeredEncodersPicturePartHasNoBPicture) {
  OpenLayered();
  std::vector<Entry> entries;
  ASSERT_EQ(Run(2, out::kPicturePart, entries, 24, 24, true), Result::Ok);
  ASSERT_EQ(entries.size(), 2u);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.words[1], out::kPicturePart);
    EXPECT_EQ(e.words[out::kValueA], kUnwritten);
  }
  EXPECT_EQ(entries[1].picture[out::picture_part::kType], 2u);
  bPictureAt = 2;
  entries.clear();
  EXPECT_EQ(Run(1, out::kPicturePart, entries, 24, 24, true), Result::Failed);
  Close();
}

TEST_F(LanthOutputParts, APartTooSmallForWhatItGetsIsRefused) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t wanted;
    uint32_t pictureBytes, blockBytes;
    Result result;
  };
  const Case cases[] = {
      {"a picture part of 12 bytes", 0x40000, out::kPicturePart, 12, 24, Result::InvalidArgument},
      {"16 bytes before the optional values", 0x40000, out::kPicturePart, 16, 24, Result::Ok},
      {"16 bytes with the optional values", 0x50000, out::kPicturePart, 16, 24, Result::InvalidArgument},
      {"a block part of 16 bytes", 0x80000, out::kBlockPart, 24, 16, Result::InvalidArgument},
      {"a block part before revision 8", 0x70000, out::kBlockPart, 24, 16, Result::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFull(c.version, true);
    std::vector<Entry> entries;
    EXPECT_EQ(Run(1, c.wanted, entries, c.pictureBytes, c.blockBytes), c.result);
    Close();
  }
}

// A full encoder driven through the client's door, as an application drives it, on a chip with the scalable one too.
class LanthClientRoad : public LegacyRig {
 protected:
  LanthClientRoad() { options.chip = {130, 20}; }
  static constexpr uint32_t kBlockBytes = 768;  // the task's feedback entry, which is the block of statistics

  void TearDown() override {
    if (client) EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
    machine().GetEncodeEngine().SetLanthControls({});
  }
  void Open(uint32_t version, bool longTerm = false) {
    client.emplace(host());
    ASSERT_EQ(client->Handshake(version), Result::Ok);
    if (callback) client->SetCallback(reinterpret_cast<uintptr_t>(this), &Heard);
    auto record = FullCreateRecord(longTerm, longTerm ? 1 : 0, longTerm ? 1 : 0);
    ASSERT_EQ(client->CreateFrom(1, record.data()), Result::Ok);
    ASSERT_EQ(client->SetRates({.qp = 30}), Result::Ok);
  }
  // One picture, its record's optional words given as {mask bit, word, value}.
  Result Encode(const Picture& picture, std::initializer_list<std::array<uint32_t, 3>> words) {
    namespace w = lanth_encode::picture;
    std::array<uint32_t, w::kWords> record{};
    record[0] = sizeof(record);
    record[w::kStructure] = 1;
    for (const auto& [bit, word, value] : words) {
      record[1] |= bit;
      record[word] = value;
    }
    const lanth_encode::Item items[] = {
        {.kind = lanth_encode::encode_item::kPicture, .pRecord = reinterpret_cast<uintptr_t>(record.data())},
        {.kind = lanth_encode::encode_item::kInput}};
    const std::unique_ptr<sim::HostSurface> pSurface = host().Upload(picture);
    uint32_t taskId = 0;
    return client->SendItems(Client::Function::Encode, items, {pSurface.get()}, taskId);
  }
  void Release(const std::array<uint32_t, out::kWords>& entry) {
    uint32_t answer = 0;
    EXPECT_EQ(client->SendWord(Client::Function::ReleaseOutput, entry[out::kTaskId], answer), Result::Ok);
  }

  // The client's callback: counts its calls.
  static void Heard(uint64_t context) {
    auto& rig = *reinterpret_cast<LanthClientRoad*>(static_cast<uintptr_t>(context));
    const std::scoped_lock lock(rig.heardMutex);
    ++rig.calls;
    rig.heard.notify_all();
  }
  // True when the callback came within the time.
  bool WaitForCall() {
    std::unique_lock lock(heardMutex);
    return heard.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; });
  }

  std::optional<Client> client;
  bool callback = false;
  std::mutex heardMutex;
  std::condition_variable heard;
  int calls = 0;
};

// The engine's answers for a picture steer how the next pictures are read: answer 3 (the output's status 5) has them
// copied before the engine reads them, where they would be read in place, until answer 1 or 2 (status 4 or 6). The
// statistics of each output come back scrambled in one run, which the client's running key undoes across the blocks
// of a call and across calls.
TEST_F(LanthClientRoad, TheEnginesAnswersSteerTheCopiesAndItsStatisticsReachTheClient) {
  struct Step {
    uint32_t answer;
    bool copied;  // by the answer of an earlier picture
  };
  constexpr Step kSteps[] = {{0, false}, {3, false}, {0, true}, {1, true}, {3, false}, {2, true}, {0, false}};
  std::mutex mutex;
  std::vector<std::array<uint32_t, 40>> written;
  machine().GetEncodeEngine().SetLanthControls({.feedback = [&](uint32_t n, std::span<uint32_t, 40> entry) {
    if (n < std::size(kSteps)) entry[0] = kSteps[n].answer;
    for (uint32_t k = 28; k < 38; ++k) entry[k] = 0x51DE0000 + n * 0x100 + k;
    const std::scoped_lock lock(mutex);
    std::ranges::copy(entry, written.emplace_back().begin());
  }});
  Open(lanth_encode::kFullInterfaceVersion);
  std::vector<uint32_t> statistics;
  const auto fetch = [&](uint32_t wanted) {
    std::array<std::array<uint32_t, out::kWords>, 2> round{};
    for (auto& entry : round) entry[0] = sizeof(entry);
    std::vector<uint32_t> blocks(round.size() * kBlockBytes / 4);
    uint32_t count = 0, blockCount = 0;
    ASSERT_EQ(client->FetchOutputsWithStatistics(round.data(), wanted, count, kBlockBytes, blocks, blockCount),
              Result::Ok);
    ASSERT_EQ(count, wanted);
    EXPECT_EQ(blockCount, wanted);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(round[i][out::kStatus], 1u);
      Release(round[i]);
    }
    statistics.insert(statistics.end(), blocks.begin(), blocks.begin() + wanted * kBlockBytes / 4);
  };
  const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, std::size(kSteps), 3);
  for (size_t n = 0; n < std::size(kSteps); ++n) {
    SCOPED_TRACE(n);
    const uint64_t before = kernel().GetScheduler().SubmissionCount(sim::EngineClass::Graphics);
    ASSERT_EQ(Encode(clip[n], {{0x40, lanth_encode::picture::kAllowDirect, 1}}), Result::Ok);
    const uint64_t blits = kernel().GetScheduler().SubmissionCount(sim::EngineClass::Graphics) - before;
    EXPECT_EQ(blits != 0, kSteps[n].copied) << blits << " submissions to the graphics engine";
    // The first two pictures come out together.
    if (n != 0) fetch(n == 1 ? 2 : 1);
  }
  const std::scoped_lock lock(mutex);
  ASSERT_EQ(written.size(), std::size(kSteps));
  ASSERT_EQ(statistics.size(), written.size() * kBlockBytes / 4);
  for (size_t n = 0; n < written.size(); ++n)
    EXPECT_TRUE(std::ranges::equal(written[n], std::span(statistics).subspan(n * kBlockBytes / 4, 40)))
        << "the statistics of picture " << n;
}

// A picture's long-term words (mark it as long-term picture 0; predict from the long-term pictures only) count from
// revision 5, under their mask bit 4; without it the words are not read, and the stream carries no long-term marks.
TEST_F(LanthClientRoad, TheLongTermWordsCountOnlyUnderTheirBit) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t bit;
    bool marked;
  };
  const Case cases[] = {{"revision 5 with bit 4", 0x50000, 0x10, true},
                        {"revision 5 without it", 0x50000, 0x8, false},
                        {"revision 4 with bit 4", 0x40000, 0x10, false}};
  namespace p = lanth_encode::picture;
  const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, 6, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.version, true);
    sim::ByteVector stream;
    for (uint32_t n = 0; n < clip.size(); ++n) {
      Result result = Result::Failed;
      if (n == 1)
        result = Encode(clip[n], {{c.bit, p::kLongTermUse, 1}, {c.bit, p::kLongTermIndex, 0}});
      else if (n == 4)
        result = Encode(clip[n], {{c.bit, p::kLongTermReset, 1}, {c.bit, p::kLongTermMask, 1}});
      else
        result = Encode(clip[n], {});
      ASSERT_EQ(result, Result::Ok) << n;
      std::vector<Client::Output> outputs;
      ASSERT_EQ(client->TakeOutputs(outputs), Result::Ok);
      for (const Client::Output& output : outputs)
        stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
    }
    EXPECT_EQ(StrictDecodeMessages(stream), "");
    const std::string trace = TraceHeaders(stream);
    EXPECT_EQ(trace.find("long_term_frame_idx") != std::string::npos, c.marked);
    EXPECT_EQ(trace.find("long_term_pic_num") != std::string::npos, c.marked);
    EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
  }
}

// An encoder that the client makes with a callback calls it once outputs are done: the full encoder and the scalable
// one, each from its own creation record.
TEST_F(LanthClientRoad, AnEncoderMadeWithACallbackCallsItWhenOutputsAreDone) {
  callback = true;
  const Clip clip = MovingScene(sim::Format::Nv12, kWidth, kHeight, 1, 3);
  for (const bool layered : {false, true}) {
    SCOPED_TRACE(layered ? "scalable" : "full");
    calls = 0;
    if (layered) {
      client.emplace(host());
      ASSERT_EQ(client->Handshake(lanth_encode::kFullInterfaceVersion), Result::Ok);
      client->SetCallback(reinterpret_cast<uintptr_t>(this), &Heard);
      ASSERT_EQ(client->CreateLayered({.width = kWidth, .height = kHeight, .level = 30, .referenceFrames = 4}, 2),
                Result::Ok);
      ASSERT_EQ(client->SetRates({.qp = 30}), Result::Ok);
    } else {
      Open(lanth_encode::kFullInterfaceVersion);
    }
    // The scalable encoder is told the type of each picture: here an IDR picture.
    ASSERT_EQ(Encode(clip[0], {{0, lanth_encode::picture::kType, layered ? 2u : 0u}}), Result::Ok);
    EXPECT_TRUE(WaitForCall());
    std::vector<Client::Output> outputs;
    ASSERT_EQ(client->TakeOutputs(outputs), Result::Ok);
    EXPECT_EQ(outputs.size(), 1u);
    EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
  }
}

}  // namespace
}  // namespace zyl::test
