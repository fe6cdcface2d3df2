// The items of an encode list beyond the picture and its input, as a client sends them: a surface that receives the
// reconstruction, a converted input that the engine reads in place of the input, and the macroblock map.
#include <gmock/gmock.h>

#include <cstring>
#include <optional>

#include "encode/legacy/legacy_rig.h"
#include "sim/host/lanth_client.h"
#include "support/clips.h"
#include "support/pictures.h"
#include "support/stream_checks.h"

namespace zyl::test {
namespace {

using Client = sim::LanthEncoderClient;
using Result = lanth_encode::Result;
using Item = lanth_encode::Item;
using sim::Format;
namespace kind = lanth_encode::encode_item;

constexpr uint32_t kWidth = 176;
constexpr uint32_t kHeight = 144;
constexpr uint32_t kMacroblocks = (kWidth / 16) * (kHeight / 16);

uint64_t AddressOf(const void* pRecord) { return reinterpret_cast<uintptr_t>(pRecord); }

// A side-buffer record of a macroblock map.
struct SideBuffer {
  std::array<uint32_t, 6> words{};
  SideBuffer(uint32_t mode, const std::vector<int8_t>& bytes, uint32_t count = kMacroblocks) {
    words[0] = sizeof(words);
    words[lanth_encode::side_buffer::kCount] = count;
    words[lanth_encode::side_buffer::kMode] = mode;
    const uint64_t address = bytes.empty() ? 0 : AddressOf(bytes.data());
    std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + lanth_encode::side_buffer::kDataAt, &address, 8);
  }
  Item AsItem() const { return {.kind = kind::kMacroblockMap, .pRecord = AddressOf(words.data())}; }
};

class LanthEncodeItems : public LegacyRig {
 protected:
  void Open(uint32_t version = lanth_encode::kFullInterfaceVersion) {
    client.emplace(host());
    ASSERT_EQ(client->Handshake(version), Result::Ok);
    ASSERT_EQ(client->Create({.width = kWidth, .height = kHeight, .level = 30}), Result::Ok);
    ASSERT_EQ(client->SetRates({.qp = 30}), Result::Ok);
  }
  void TearDown() override {
    if (client) EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
  }
  // A picture that the encoder decides the type of, with the items that follow its record; the request carries the
  // surfaces in order.
  Result Send(std::vector<Item> items, std::vector<sim::HostSurface*> surfaces,
              std::array<uint32_t, lanth_encode::picture::kWords> record = {}) {
    namespace w = lanth_encode::picture;
    record[0] = sizeof(record);
    record[w::kStructure] = 1;
    items.insert(items.begin(), Item{.kind = kind::kPicture, .pRecord = AddressOf(record.data())});
    uint32_t taskId = 0;
    return client->SendItems(Client::Function::Encode, items, std::move(surfaces), taskId);
  }
  sim::ByteVector Drain() {
    std::vector<Client::Output> outputs;
    EXPECT_EQ(client->Flush(), Result::Ok);
    EXPECT_EQ(client->TakeOutputs(outputs), Result::Ok);
    sim::ByteVector stream;
    for (const auto& output : outputs) stream.insert(stream.end(), output.bytes.begin(), output.bytes.end());
    return stream;
  }
  std::unique_ptr<sim::HostSurface> Blank() { return host().Upload(Picture(Format::Nv12, kWidth, kHeight)); }

  std::optional<Client> client;
};

TEST_F(LanthEncodeItems, TheListTakesEveryKindAndRefusesWhatItCannotRead) {
  Open();
  const std::unique_ptr<sim::HostSurface> pInput = Blank();
  const std::unique_ptr<sim::HostSurface> pOther = Blank();
  const std::vector<int8_t> bytes(kMacroblocks);
  const Item input{.kind = kind::kInput};
  const SideBuffer modeThree(3, bytes), noBytes(1, {}), modeZero(0, bytes), fewer(1, bytes, kMacroblocks - 1),
      map(1, bytes);
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::vector<sim::HostSurface*> surfaces;
    Result result;
  };
  const Case cases[] = {
      {"kind 0", {input, {.kind = 0}}, {pInput.get()}, Result::InvalidArgument},
      {"kind 9", {input, {.kind = 9}}, {pInput.get()}, Result::InvalidArgument},
      {"a map of mode 3", {input, modeThree.AsItem()}, {pInput.get()}, Result::InvalidArgument},
      {"a map without bytes", {input, noBytes.AsItem()}, {pInput.get()}, Result::InvalidArgument},
      {"more surfaces than items take", {input}, {pInput.get(), pOther.get()}, Result::InvalidArgument},
      {"fewer surfaces than items take", {input, {.kind = kind::kOutput}}, {pInput.get()}, Result::InvalidArgument},
      {"kind 3, which no encoder takes", {input, {.kind = 3}}, {pInput.get(), pOther.get()}, Result::Failed},
      {"kind 4, which no encoder takes", {input, {.kind = 4}}, {pInput.get(), pOther.get()}, Result::Failed},
      {"a map of mode 0", {input, modeZero.AsItem()}, {pInput.get()}, Result::Failed},
      {"a map of another size", {input, fewer.AsItem()}, {pInput.get()}, Result::Failed},
      {"a converted chroma alone",
       {input, {.kind = kind::kConvertedChroma}},
       {pInput.get(), pOther.get()},
       Result::Failed},
      {"a map of mode 1", {input, map.AsItem()}, {pInput.get()}, Result::Ok},
  };
  ExpectAssertion("Failed to call LANTHEncoder::Encode()");
  for (const Case& c : cases) EXPECT_EQ(Send(c.items, c.surfaces), c.result) << c.what;
}

// The answer's word 1 is cleared whatever the client left there, and word 2 names the task that the picture's output
// comes back with.
TEST_F(LanthEncodeItems, TheAnswerClearsWordOneAndNamesThePicturesTask) {
  namespace w = lanth_encode::picture;
  Open();
  const std::unique_ptr<sim::HostSurface> pInput = Blank();
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[w::kStructure] = 1;
  const Item items[] = {{.kind = kind::kPicture, .pRecord = AddressOf(record.data())}, {.kind = kind::kInput}};
  std::array<uint32_t, 8> input{32, 0, 2};
  const uint64_t itemsAt = AddressOf(items);
  std::memcpy(&input[4], &itemsAt, sizeof(itemsAt));
  std::array<uint32_t, 4> output{16, 0xA5A5A5A5, 0, 0};
  lanth_encode::Request request{};
  request.first.pointer = AddressOf(input.data());
  request.rest.pointers.second = AddressOf(output.data());
  ASSERT_EQ(client->Call(Client::Function::Encode, request, {pInput.get()}), Result::Ok);
  EXPECT_EQ(output[1], 0u);
  ASSERT_EQ(client->Flush(), Result::Ok);
  std::vector<Client::Output> outputs;
  ASSERT_EQ(client->TakeOutputs(outputs), Result::Ok);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].taskId, output[2]);
}

// Items B7 and B8 of the picture record, the device and the picture option, come from revision 12 and from the first
// revision on, each under its bit. This engine has neither both speed grades for the first nor the feature flag for the
// second, so a picture that asks for either is refused.
TEST_F(LanthEncodeItems, TheDeviceAndPictureOptionsComeUnderTheirBitsAndRevision) {
  namespace w = lanth_encode::picture;
  struct Case {
    const char* what;
    uint32_t version, given, word, value;
    Result result;
  };
  const Case cases[] = {
      {"the device option at revision 12", 0xC0000, 0x80, w::kDeviceOption, 1, Result::Failed},
      {"the device option at revision 11", 0xB0000, 0x80, w::kDeviceOption, 1, Result::Ok},
      {"the device option without its bit", 0xC0000, 0x100, w::kDeviceOption, 1, Result::Ok},
      {"the picture option at revision 2", 0x20000, 0x100, w::kPictureOption, 1, Result::Failed},
      {"the picture option without its bit", 0x20000, 0x80, w::kPictureOption, 1, Result::Ok},
      {"a picture option that is no Boolean", 0x20000, 0x100, w::kPictureOption, 2, Result::Ok},
  };
  ExpectAssertion("Failed to call LANTHEncoder::Encode()");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.version);
    const std::unique_ptr<sim::HostSurface> pInput = Blank();
    std::array<uint32_t, w::kWords> record{};
    record[1] = c.given;
    record[c.word] = c.value;
    EXPECT_EQ(Send({{.kind = kind::kInput}}, {pInput.get()}, record), c.result);
    TearDown();
  }
}

// The engine's reconstruction, which a decoder of the stream reproduces, is written to each picture's output.
TEST_F(LanthEncodeItems, AnOutputSurfaceShowsWhatADecoderOfTheStreamShows) {
  Open();
  const Clip clip = MovingScene(Format::Nv12, kWidth, kHeight, 4, 3);
  std::vector<std::unique_ptr<sim::HostSurface>> outputs;
  for (const Picture& picture : clip) {
    const std::unique_ptr<sim::HostSurface> pInput = host().Upload(picture);
    outputs.push_back(Blank());
    ASSERT_EQ(Send({{.kind = kind::kInput}, {.kind = kind::kOutput}}, {pInput.get(), outputs.back().get()}),
              Result::Ok);
  }
  const sim::ByteVector stream = Drain();
  EXPECT_EQ(StrictDecodeMessages(stream), "");
  const std::vector<Picture> decoded = Decode(stream);
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) EXPECT_EQ(outputs[i]->ReadBack(), decoded[i]) << "picture " << i;
}

// The engine codes the converted input, whose chroma may come apart, and not the input.
TEST_F(LanthEncodeItems, AConvertedInputIsCodedInPlaceOfTheInput) {
  Open();
  const Clip clip = MovingScene(Format::Nv12, kWidth, kHeight, 3, 3);
  const std::unique_ptr<sim::HostSurface> pInput = Blank();
  for (size_t i = 0; i < clip.size(); ++i) {
    const std::unique_ptr<sim::HostSurface> pConverted = host().Upload(clip[i]);
    if (i < 2) {
      ASSERT_EQ(Send({{.kind = kind::kInput}, {.kind = kind::kConvertedInput}}, {pInput.get(), pConverted.get()}),
                Result::Ok);
      continue;
    }
    // The last picture's chroma lies on a surface of its own, whose first plane holds it; the converted input's
    // own chroma is left grey.
    Picture grey = clip[i];
    Picture chroma(Format::Nv12, kWidth, kHeight / 2);
    const sim::PictureView from = clip[i].View();
    for (uint32_t y = 0; y < kHeight / 2; ++y) {
      std::memcpy(chroma.View().planes[0].Row(y), from.planes[1].Row(y), kWidth);
      std::memset(grey.View().planes[1].Row(y), 128, kWidth);
    }
    const std::unique_ptr<sim::HostSurface> pGrey = host().Upload(grey);
    const std::unique_ptr<sim::HostSurface> pChroma = host().Upload(chroma);
    ASSERT_EQ(Send({{.kind = kind::kInput}, {.kind = kind::kConvertedInput}, {.kind = kind::kConvertedChroma}},
                   {pInput.get(), pGrey.get(), pChroma.get()}),
              Result::Ok);
  }
  const std::vector<Picture> decoded = Decode(Drain());
  ASSERT_EQ(decoded.size(), clip.size());
  for (size_t i = 0; i < clip.size(); ++i) EXPECT_GT(Psnr(decoded[i], clip[i]), 32) << "picture " << i;
}

// Each byte of the map moves its macroblock's QP from the picture's: a coarser left part loses quality against the
// same picture without a map, and the right part keeps it. Two maps added into the second one act as their sum.
TEST_F(LanthEncodeItems, TheMacroblockMapMovesEachMacroblocksQp) {
  constexpr uint32_t kWidthMbs = kWidth / 16;
  const Clip clip = MovingScene(Format::Nv12, kWidth, kHeight, 1, 3);
  std::vector<int8_t> sides(kMacroblocks);
  std::vector<int8_t> half(kMacroblocks);
  for (uint32_t mb = 0; mb < kMacroblocks; ++mb) {
    sides[mb] = mb % kWidthMbs < 5 ? 14 : 0;
    half[mb] = static_cast<int8_t>(sides[mb] / 2);
  }
  const auto decode = [&](const std::vector<SideBuffer>& maps) {
    Open();
    const std::unique_ptr<sim::HostSurface> pInput = host().Upload(clip[0]);
    std::vector<Item> items{{.kind = kind::kInput}};
    for (const SideBuffer& map : maps) items.push_back(map.AsItem());
    EXPECT_EQ(Send(items, {pInput.get()}), Result::Ok);
    const sim::ByteVector stream = Drain();
    EXPECT_EQ(StrictDecodeMessages(stream), "");
    EXPECT_EQ(client->Destroy(), Result::Ok);
    client.reset();
    const std::vector<Picture> decoded = Decode(stream);
    EXPECT_EQ(decoded.size(), 1u);
    return decoded.empty() ? Picture(Format::Nv12, kWidth, kHeight) : decoded[0];
  };
  const Picture plain = decode({});
  const Picture mapped = decode({SideBuffer(1, sides)});
  EXPECT_EQ(decode({SideBuffer(2, half), SideBuffer(2, half)}), mapped);
  const sim::Rect left{0, 0, 5 * 16, kHeight};
  const sim::Rect right{5 * 16, 0, kWidth, kHeight};
  const auto psnr = [&](const Picture& picture, const sim::Rect& part) {
    return Psnr(picture.Crop(part), clip[0].Crop(part));
  };
  EXPECT_LT(psnr(mapped, left), psnr(plain, left) - 4);
  EXPECT_NEAR(psnr(mapped, right), psnr(plain, right), 1.0);
}

}  // namespace
}  // namespace zyl::test
