// The display interface of the code-101 parser: creation, the display configuration records and output retrieval of
// the display-mode encoder.
#include <algorithm>
#include <cstring>

#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "encode/frontend/parsers/private_data.h"
#include "encode/frontend/parsers/zorn_parser.h"
#include "encode/frontend/parsers/zorn_records.h"
#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

using namespace zorn;
namespace display = lanth_encode::display;

constexpr uint32_t kExtendedItem = 2;
constexpr uint32_t kMaxDisplayOutputs = 64;

// A record word and the configuration block's word it pairs with, from the compatibility level and wanted bit on.
struct WordPair {
  uint32_t record = 0;
  uint32_t block = 0;
  uint32_t level = 0;
  int32_t bit = -1;  // -1: always
};
constexpr WordPair kDisplayPairs[] = {
    {2, 7},           {3, 20},          {4, 1},           {5, 50},        {6, 51},         {7, 52},
    {8, 54},          {10, 533, 4, 1},  {11, 58, 5, 2},   {12, 60, 5, 3}, {13, 66, 5, 4},  {14, 67, 5, 5},
    {15, 68, 5, 6},   {16, 4, 5, 7},    {17, 14, 5, 8},   {18, 73, 6, 9}, {20, 55, 6, 11}, {21, 56, 6, 12},
    {22, 259, 6, 13}, {23, 260, 6, 14}, {24, 312, 6, 15},
};
// Record word 9 carries block word 15, whose presence block word 16 marks; record word 19 is block word 69 as 1 or 0.
constexpr WordPair kPresencePair = {9, 15, 4, 0};
constexpr uint32_t kPresenceWord = 16;
constexpr WordPair kSwitchPair = {19, 69, 6, 10};

// The extended record X: its words and the block's, both ways unless marked.
struct ExtendedPair {
  uint32_t record = 0;
  uint32_t block = 0;
  uint32_t count = 1;
  bool getOnly = false;
};
constexpr ExtendedPair kExtendedPairs[] = {
    {1, 2, 2}, {3, 5, 2}, {5, 8, 6},     {12, 17},  {14, 53, 1, true}, {15, 57},     {16, 59, 1, true}, {17, 61},
    {18, 70},  {20, 258}, {21, 261, 17}, {39, 282}, {40, 283, 3},      {43, 292, 2}, {47, 295},
};
constexpr uint32_t kExtendedModeWord = 11;  // X 0, 6, 7 stand for block values 0, 1, 2
constexpr uint32_t kExtendedModeBlock = 16;
constexpr uint32_t kExtendedModes[] = {0, 6, 7};
constexpr uint32_t kExtendedByteAt = 180;
constexpr uint32_t kExtendedByteBlock = 294;

uint32_t* BlockOf(LanthConfiguration& configuration) { return reinterpret_cast<uint32_t*>(&configuration); }

bool Allowed(const WordPair& pair, uint32_t level, uint32_t wanted) {
  return pair.bit < 0 || (level >= pair.level && (wanted >> pair.bit & 1));
}

// The record's picture types as the client counts them.
std::optional<uint32_t> ClientPictureType(uint32_t type) {
  switch (type) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 3;
    default: return std::nullopt;
  }
}

}  // namespace

ZORNFunctionParser::Result ZORNFunctionParser::DisplayCreateEncoder(Device& device, Request& request) {
  const auto* c = ClientRecord<const uint32_t>(request.first.pointer);
  auto* pHandle = ClientRecord<uint64_t>(request.rest.pointers.second);
  if (!c || !pHandle) return Result::InvalidArgument;
  *pHandle = 0;
  const uint32_t mode = c[display::create::kMode];
  const uint32_t tableKind = c[display::create::kTableKind];
  if (mode < 1 || mode > 6 || tableKind > 2) return Result::Failed;
  const uint32_t mask = c[1];
  LanthDisplayCreation creation{.width = c[display::create::kWidth],
                                .height = c[display::create::kHeight],
                                .profile = c[display::create::kProfile],
                                .level = c[display::create::kLevel],
                                .mode = mode,
                                .numerator = c[display::create::kNumerator],
                                .denominator = c[display::create::kDenominator],
                                .tableKind = tableKind};
  if (m_level >= 3 && (mask & 0x1)) creation.startValue = c[display::create::kStartValue];
  if (m_level >= 4 && (mask & 0x4)) creation.bufferCount = c[display::create::kBufferCount];
  if (m_level >= 6 && (mask & 0x8)) creation.reserved = c[display::create::kReserved];
  if (m_level >= 6 && (mask & 0x10)) creation.startParameter = c[display::create::kStartParameter];
  auto pEntry = Make<Encoder>();
  if (!pEntry) return Result::OutOfMemory;
  if (const LanthStatus status = LANTHEncoderH264Display::CreateEncoder(device, creation, pEntry->pDisplay);
      status != LanthStatus::Ok)
    return CommonRule(status);
  *pHandle = ParserObjectTable<Encoder>::HandleOf(pEntry.get());
  if (!m_encoders.Add(std::move(pEntry))) ZYL_REPORT("Too many encoder objects have been created.");
  return Result::Ok;
}

ZORNFunctionParser::Result ZORNFunctionParser::ServeDisplay(Device& device, LANTHEncoderH264Display& encoder,
                                                            Request& request) {
  const auto* pInput = ClientRecord<const uint32_t>(request.first.pointer);
  auto* pOutput = ClientRecord<uint32_t>(request.rest.pointers.second);
  if (!pInput || !pOutput) return Result::InvalidArgument;
  switch (lanth_encode::Function{request.function}) {
    case lanth_encode::Function::GetDisplayConfiguration: return DisplayGetConfig(encoder, pInput, pOutput);
    case lanth_encode::Function::SetDisplayConfiguration: return DisplaySetConfig(device, encoder, pInput, pOutput);
    case lanth_encode::Function::Start:
    case lanth_encode::Function::Stop:
      pOutput[1] = 0;
      return CommonRule(encoder.Control(device, request.function == 54 ? 1 : 4));
    case lanth_encode::Function::CountDisplayOutputs: {
      pOutput[1] = 0;
      uint32_t count = 0;
      const LanthStatus status = encoder.GetOutputs(device, count, nullptr);
      pOutput[2] = status == LanthStatus::Ok ? count : 0;
      return CommonRule(status);
    }
    case lanth_encode::Function::GetDisplayOutputs: return DisplayQueryOutputs(device, encoder, pInput, pOutput);
    case lanth_encode::Function::ReleaseDisplayOutput:
      pOutput[1] = 0;
      return CommonRule(encoder.ReleaseOutputResource(device, pInput[2]));
    default: return Result::Failed;
  }
}

ZORNFunctionParser::Result ZORNFunctionParser::DisplayGetConfig(LANTHEncoderH264Display& encoder,
                                                                const uint32_t* pInput, uint32_t* pOutput) {
  auto* pRecord = ClientRecord<uint32_t>(U64At(pOutput, 8));
  if (!pRecord) return Result::InvalidArgument;
  pOutput[1] = 0;
  LanthConfiguration configuration{};
  if (encoder.GetConfig(configuration) != LanthStatus::Ok) return Result::InvalidArgument;
  const uint32_t* pBlock = BlockOf(configuration);
  const uint32_t wanted = pRecord[1];
  for (const WordPair& pair : kDisplayPairs)
    if (Allowed(pair, m_level, wanted)) pRecord[pair.record] = pBlock[pair.block];
  if (Allowed(kPresencePair, m_level, wanted))
    pRecord[kPresencePair.record] = pBlock[kPresenceWord] != 0 ? pBlock[kPresencePair.block] : 0;
  if (Allowed(kSwitchPair, m_level, wanted)) pRecord[kSwitchPair.record] = pBlock[kSwitchPair.block] != 0 ? 1 : 0;

  const std::byte* pItem = GetPrivateDataPackage(ClientRecord<const void>(U64At(pInput, 8)), kExtendedItem, 8);
  auto* x = pItem ? ClientRecord<uint32_t>(U64At(reinterpret_cast<const uint32_t*>(pItem), 0)) : nullptr;
  if (!x) return Result::Ok;
  for (const ExtendedPair& pair : kExtendedPairs)
    for (uint32_t k = 0; k < pair.count; ++k) x[pair.record + k] = pBlock[pair.block + k];
  x[kExtendedModeWord] = kExtendedModes[std::min<uint32_t>(pBlock[kExtendedModeBlock], 2)];
  reinterpret_cast<uint8_t*>(x)[kExtendedByteAt] = static_cast<uint8_t>(pBlock[kExtendedByteBlock]);
  return Result::Ok;
}

ZORNFunctionParser::Result ZORNFunctionParser::DisplaySetConfig(Device& device, LANTHEncoderH264Display& encoder,
                                                                const uint32_t* pInput, uint32_t* pOutput) {
  const auto* pRecord = ClientRecord<const uint32_t>(U64At(pInput, 8));
  if (!pRecord) return Result::InvalidArgument;
  pOutput[1] = 0;
  LanthConfiguration configuration{};
  if (encoder.GetConfig(configuration) != LanthStatus::Ok) return Result::InvalidArgument;
  uint32_t* pBlock = BlockOf(configuration);
  configuration.sections &= 0xFFF00000;
  using namespace lanth_section;
  if (encoder.GetTableKind() == 1 && encoder.GetProfile() == 66) {
    pBlock[24] = 64;
    configuration.sections |= kPictureControl;
  }
  // Main and higher profiles on two engine instances.
  if (const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
      encoder.GetProfile() >= 77 && pCaps && pCaps->GetSettings().instanceCount >= 2) {
    pBlock[2] = 1;
    configuration.sections |= kPictureControl;
  }
  configuration.sections |= kPictureControl | Rates(0);
  const uint32_t wanted = pRecord[1];
  for (const WordPair& pair : kDisplayPairs)
    if (Allowed(pair, m_level, wanted)) pBlock[pair.block] = pRecord[pair.record];
  if (Allowed(kPresencePair, m_level, wanted) && pRecord[kPresencePair.record] != 0) {
    pBlock[kPresencePair.block] = pRecord[kPresencePair.record];
    pBlock[kPresenceWord] = 1;
  }
  if (m_level >= 4 && (wanted & 0x2)) configuration.sections |= kAudio;
  if (m_level >= 5 && encoder.GetTableKind() == 2) {
    pBlock[50] = 6;
    pBlock[70] = 1;
  }
  if (Allowed(kSwitchPair, m_level, wanted)) pBlock[kSwitchPair.block] = pRecord[kSwitchPair.record] == 1 ? 2 : 0;
  if (m_level >= 6) configuration.sections |= kMotionSearch | kVui;

  const std::byte* pItem = GetPrivateDataPackage(ClientRecord<const void>(U64At(pInput, 16)), kExtendedItem, 8);
  const auto* x = pItem ? ClientRecord<const uint32_t>(U64At(reinterpret_cast<const uint32_t*>(pItem), 0)) : nullptr;
  if (x) {
    const auto mode = std::ranges::find(kExtendedModes, x[kExtendedModeWord]);
    if (mode == std::end(kExtendedModes)) return Result::InvalidArgument;
    for (const ExtendedPair& pair : kExtendedPairs)
      if (!pair.getOnly)
        for (uint32_t k = 0; k < pair.count; ++k) pBlock[pair.block + k] = x[pair.record + k];
    pBlock[kExtendedModeBlock] = static_cast<uint32_t>(mode - std::begin(kExtendedModes));
    pBlock[kExtendedByteBlock] =
        (pBlock[kExtendedByteBlock] & ~0xFFu) | reinterpret_cast<const uint8_t*>(x)[kExtendedByteAt];
    configuration.sections |= kPictureControl | Rates(0) | kMotionSearch | kSection11 | kSection12;
  }
  return CommonRule(encoder.UpdateConfig(device, configuration));
}

ZORNFunctionParser::Result ZORNFunctionParser::DisplayQueryOutputs(Device& device, LANTHEncoderH264Display& encoder,
                                                                   const uint32_t* pInput, uint32_t* pOutput) {
  auto* pEntries = ClientRecord<uint8_t>(U64At(pOutput, 16));
  if (!pEntries) return Result::InvalidArgument;
  pOutput[1] = 0;
  std::array<LanthOutput, kMaxDisplayOutputs> outputs{};
  uint32_t count = std::min<uint32_t>(pInput[2], kMaxDisplayOutputs);
  if (const LanthStatus status = encoder.GetOutputs(device, count, outputs.data()); status != LanthStatus::Ok) {
    pOutput[2] = 0;
    return CommonRule(status);
  }
  namespace o = display::output;
  uint8_t* pEntry = pEntries;
  for (uint32_t i = 0; i < count; ++i) {
    auto* e = reinterpret_cast<uint32_t*>(pEntry);
    const uint32_t size = e[0];
    if (size < o::kWords * 4) return Result::InvalidArgument;
    const uint32_t wanted = e[1];
    e[1] = 0;
    const LanthOutput& output = outputs[i];
    e[o::kTaskId] = output.outputId;
    if (output.status != 1) {
      e[o::kStatus] = 2;
      pEntry += size;
      continue;
    }
    if (output.type < 1 || output.type > 5) return Result::Failed;
    e[o::kStatus] = 1;
    e[o::kType] = output.type;
    PutU64(e, o::kDataAt, reinterpret_cast<uintptr_t>(output.pData));
    e[o::kSize] = output.size;
    PutU64(e, o::kTimeStampAt, output.timeStamp);
    if (m_level >= 3 && (wanted & 0x1)) {
      auto* a = ClientRecord<uint32_t>(U64At(e, o::kPicturePartAt));
      if (!a || a[0] < 16) return Result::InvalidArgument;
      if (output.type == 1 || output.type == 2 || output.type == 4) {
        const std::optional<uint32_t> type = ClientPictureType(output.pictureType);
        if (!type) return Result::Failed;
        a[2] = *type;
      }
      a[3] = 0;
      for (uint32_t bit = 0; bit < output.displayFlags.size(); ++bit) a[3] |= uint32_t{output.displayFlags[bit]} << bit;
      e[1] |= 0x1;
    }
    if (m_level >= 4 && (wanted & 0x2)) {
      auto* b = ClientRecord<uint32_t>(U64At(e, o::kSidePartAt));
      if (!b || b[0] < 16) return Result::InvalidArgument;
      b[2] = output.sideValue;
      b[3] = uint32_t{output.secondFlags[0]} | uint32_t{output.secondFlags[1]} << 1;
      e[1] |= 0x2;
    }
    if (m_level >= 4 && (wanted & 0x4)) {
      auto* r = ClientRecord<uint32_t>(U64At(e, o::kFirstRegionsAt));
      if (!r) return Result::InvalidArgument;
      std::copy_n(output.regions.begin(), 4, r + 2);
    }
    if (m_level >= 4 && (wanted & 0x8)) {
      auto* r = ClientRecord<uint32_t>(U64At(e, o::kSecondRegionsAt));
      if (!r) return Result::InvalidArgument;
      std::copy_n(output.regions.begin() + 4, 5, r + 2);
    }
    pEntry += size;
  }
  pOutput[2] = count;
  WriteSideData(pInput, std::span(outputs).first(count));
  return Result::Ok;
}

}  // namespace zyl
