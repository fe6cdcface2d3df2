// The parts of an output entry that a client asks for: the picture part and the second block part, each behind its
// own pointer, filled from what the engine wrote into the task's feedback as the interface revision and the encoder's
// kind allow.
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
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
    record[w::kLongTermOn] = longTermWord;
    record[w::kLongTermCount] = 1;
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

}  // namespace
}  // namespace zyl::test
