#include "fuzz/support/lanth_records.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "zyl/encoder_channel.h"

namespace zyl::fuzz {
namespace {

using lanth_encode::Function;
using Behind = LanthRecords::Behind;

constexpr uint32_t kRecordRoom = 1024;  // more than the longest record that the driver reads or writes
constexpr uint32_t kListRoom = 64;      // the most items of a list, and outputs of a round
constexpr uint32_t kPackageRoom = 256;
constexpr uint32_t kPartRoom = 64;
constexpr uint32_t kFeedbackRoom = kListRoom * 1024;  // an engine's feedback for each output of a round
constexpr uint64_t kMemory = 256 << 10;

// Where a function's records hold pointers, by byte, and what the application puts behind each.
struct Slot {
  Function function;
  bool inOutput;
  uint32_t at;
  Behind behind;
};

constexpr bool kInput = false, kOutput = true;

constexpr Slot kSlots[] = {
    {Function::ListCodecs, kOutput, 16, Behind::Words},
    {Function::CodecCapabilities, kOutput, 8, Behind::Words},
    {Function::PerformanceCapabilities, kOutput, 8, Behind::Words},
    {Function::PerformanceCapabilities, kInput, 16, Behind::Words},
    {Function::Create, kInput, lanth_encode::create::kRecordAt, Behind::Words},
    {Function::Create, kInput, lanth_encode::create::kCallbackAt, Behind::Callback},
    {Function::GetPictureControl, kOutput, 8, Behind::Words},
    {Function::GetBaseRates, kOutput, 8, Behind::Words},
    {Function::GetMotionSearch, kOutput, 8, Behind::Words},
    {Function::GetSection11, kOutput, 8, Behind::Words},
    {Function::GetVui, kOutput, 8, Behind::Words},
    {Function::GetBufferingPeriod, kOutput, 8, Behind::Words},
    {Function::GetPictureTiming, kOutput, 8, Behind::Words},
    {Function::GetRegions, kOutput, 8, Behind::Words},
    {Function::GetSection17, kOutput, 8, Behind::Words},
    {Function::GetLayering, kOutput, 8, Behind::Words},
    {Function::GetLayerRates, kOutput, 8, Behind::Words},
    {Function::SetConfiguration, kInput, 16, Behind::Items},
    {Function::SetConfiguration, kInput, 24, Behind::Package},
    {Function::Encode, kInput, 16, Behind::Items},
    {Function::GetOutputs, kInput, 16, Behind::Package},
    {Function::GetOutputs, kOutput, 16, Behind::Outputs},
    {Function::ReInitialize, kInput, 16, Behind::Words},
    {Function::GetDisplayConfiguration, kInput, 8, Behind::Package},
    {Function::GetDisplayConfiguration, kOutput, 8, Behind::Words},
    {Function::SetDisplayConfiguration, kInput, 8, Behind::Words},
    {Function::SetDisplayConfiguration, kInput, 16, Behind::Package},
    {Function::GetDisplayOutputs, kInput, 16, Behind::Package},
    {Function::GetDisplayOutputs, kOutput, 16, Behind::DisplayOutputs},
};

// The item kinds of an encode list and of a configuration list; kind 11 selects a layer's rates through a pointer,
// and an encode list's kind 6 points to a macroblock map from its byte 16.
constexpr uint32_t kItemKinds = 12;
constexpr uint32_t kSelectorKind = 11;
constexpr uint32_t kSideBufferKind = 6;
constexpr uint32_t kMapRoom = 8192;  // a map of a byte for each macroblock of the largest picture

// The parts of an output entry, each behind its own pointer when its bit is wanted: the display interface's four from
// bit 0, the full interface's two from bit 1.
constexpr uint32_t kDisplayPartsAt[] = {
    lanth_encode::display::output::kPicturePartAt, lanth_encode::display::output::kSidePartAt,
    lanth_encode::display::output::kFirstRegionsAt, lanth_encode::display::output::kSecondRegionsAt};
constexpr uint32_t kFullPartsAt[] = {lanth_encode::output::kPicturePartAt, lanth_encode::output::kBlockPartAt};

void PutWord(uint8_t* pRecord, uint32_t word, uint32_t value) { std::memcpy(pRecord + word * 4, &value, 4); }
void PutWide(uint8_t* pRecord, uint32_t byte, uint64_t value) { std::memcpy(pRecord + byte, &value, 8); }
uint64_t AddressOf(const uint8_t* pBytes) { return reinterpret_cast<uintptr_t>(pBytes); }

}  // namespace

LanthRecords::LanthRecords() : m_memory(kMemory) {}

void LanthRecords::Notified(uint64_t) {}

bool LanthRecords::Holds(uint64_t address, uint64_t size) const {
  const uint64_t start = AddressOf(m_memory.data());
  return address >= start && size <= m_memory.size() && address - start <= m_memory.size() - size;
}

void LanthRecords::Write(Input& input, Function function, lanth_encode::Request& request) {
  std::fill_n(m_memory.begin(), m_used, 0);
  m_used = 0;
  const bool hasInput = input.Flag(), hasOutput = input.Flag();
  uint8_t* pInput = Words(input, kRecordRoom);
  uint8_t* pOutput = Allocate(kRecordRoom);
  PutWord(pOutput, 0, kRecordRoom);
  for (const Slot& slot : kSlots) {
    if (slot.function != function) continue;
    uint8_t* pRecord = slot.inOutput ? pOutput : pInput;
    PutWide(pRecord, slot.at, Point(input, slot.behind));
    // A list's count, in the record's word 2, is the application's promise of how many items stand in it.
    if (slot.behind == Behind::Items) PutWord(pRecord, 2, input.Or(input.Below(5)) % (kListRoom + 1));
  }
  request.first.pointer = hasInput ? AddressOf(pInput) : 0;
  request.rest.pointers.second = hasOutput ? AddressOf(pOutput) : 0;
}

uint8_t* LanthRecords::Allocate(uint64_t size) {
  // Nothing the records point to is ever this large, so running out is a mistake of this file.
  if (m_memory.size() - m_used < size) std::abort();
  uint8_t* pBytes = m_memory.data() + m_used;
  m_used += (size + 7) & ~uint64_t{7};
  return pBytes;
}

uint64_t LanthRecords::Point(Input& input, Behind behind) { return input.Flag() ? Lay(input, behind) : 0; }

uint64_t LanthRecords::Lay(Input& input, Behind behind) {
  switch (behind) {
    case Behind::Words: return AddressOf(Words(input, kRecordRoom));
    case Behind::Items: {
      uint8_t* pList = Allocate(kListRoom * sizeof(lanth_encode::Item));
      Items(input, pList);
      return AddressOf(pList);
    }
    case Behind::Selector: {
      uint8_t* pSelector = Allocate(16);
      PutWord(pSelector, 0, input.Or(input.Below(4)));
      PutWord(pSelector, 1, input.Or(input.Below(2)));
      PutWide(pSelector, 8, Point(input, Behind::Words));
      return AddressOf(pSelector);
    }
    case Behind::SideBuffer: {
      uint8_t* pRecord = Words(input, kRecordRoom);
      PutWide(pRecord, lanth_encode::side_buffer::kDataAt, Point(input, Behind::Map));
      return AddressOf(pRecord);
    }
    case Behind::Map: {
      uint8_t* pMap = Allocate(kMapRoom);
      const auto bytes = input.Take(input.Raw<uint16_t>() % (kMapRoom + 1));
      std::copy(bytes.begin(), bytes.end(), pMap);
      return AddressOf(pMap);
    }
    case Behind::Callback: {
      // {reserved, context, function}
      uint8_t* pCallback = Allocate(24);
      PutWide(pCallback, 8, input.Raw<uint64_t>());
      PutWide(pCallback, 16, input.Flag() ? reinterpret_cast<uintptr_t>(&Notified) : 0);
      return AddressOf(pCallback);
    }
    case Behind::Package: {
      uint8_t* pPackage = Allocate(kPackageRoom);
      Package(input, pPackage);
      return AddressOf(pPackage);
    }
    case Behind::Outputs:
    case Behind::DisplayOutputs: {
      const bool display = behind == Behind::DisplayOutputs;
      const uint32_t stride = 4 * (display ? lanth_encode::display::output::kWords : lanth_encode::output::kWords);
      uint8_t* pEntries = Allocate(uint64_t{kListRoom} * stride);
      Outputs(input, pEntries, stride, display);
      return AddressOf(pEntries);
    }
    case Behind::Part: {
      uint8_t* pPart = Allocate(kPartRoom);
      PutWord(pPart, 0, kPartRoom);
      return AddressOf(pPart);
    }
    case Behind::Feedback: return AddressOf(Allocate(kFeedbackRoom));
  }
  return 0;
}

// The input's words, behind a size that fits them.
uint8_t* LanthRecords::Words(Input& input, uint32_t room) {
  uint8_t* pWords = Allocate(room);
  const auto words = input.Take(input.Raw<uint16_t>() % (room + 1));
  std::copy_n(words.begin(), words.size() & ~size_t{3}, pWords);
  PutWord(pWords, 0, room);
  return pWords;
}

// A few items of the input's kinds, each with its record or none; the rest of the list is empty.
void LanthRecords::Items(Input& input, uint8_t* pList) {
  for (uint32_t i = 0, count = input.Below(5); i < count; ++i) {
    lanth_encode::Item item{.kind = input.Or(input.Below(kItemKinds))};
    item.pRecord = Point(input, item.kind == kSelectorKind     ? Behind::Selector
                                : item.kind == kSideBufferKind ? Behind::SideBuffer
                                                               : Behind::Words);
    std::memcpy(pList + i * sizeof item, &item, sizeof item);
  }
}

// A package of private data: its header, then items, each its size and id before its payload. Item 1 asks for the
// engine's statistics, with room for them; items 2 and 3 point to a record of words.
void LanthRecords::Package(Input& input, uint8_t* pPackage) {
  uint32_t end = sizeof(encoder_channel::PrivateDataPackage);
  for (uint32_t i = 0, count = input.Below(4); i < count; ++i) {
    const uint32_t id = input.Or(1 + input.Below(3));
    const uint32_t payload = id == 1 ? 24 : 8;
    const encoder_channel::PrivateDataItem item{.size = payload + 8, .id = id};
    std::memcpy(pPackage + end, &item, sizeof item);
    uint8_t* pPayload = pPackage + end + sizeof item;
    if (id == 1) {
      PutWord(pPayload, 1, input.Below(kListRoom + 1));  // the outputs that the room is for
      PutWide(pPayload, 16, Point(input, Behind::Feedback));
    } else {
      PutWide(pPayload, 0, Point(input, Behind::Words));
    }
    end += item.size;
  }
  // A package may claim less than it holds, never more.
  const encoder_channel::PrivateDataPackage header{.totalSize = input.Misbehaves() ? input.Below(end + 1) : end,
                                                   .tag = input.Or(encoder_channel::kPrivateDataTag)};
  std::memcpy(pPackage, &header, sizeof header);
}

// Room for a round's outputs: each entry's size is the stride, but now and then one entry claims less. The entries ask
// for the same parts, each with room of its own.
void LanthRecords::Outputs(Input& input, uint8_t* pEntries, uint32_t stride, bool display) {
  for (uint32_t i = 0; i < kListRoom; ++i) PutWord(pEntries + i * stride, 0, stride);
  if (input.Misbehaves()) PutWord(pEntries + input.Below(kListRoom) * stride, 0, 4 * input.Below(stride / 4));
  const std::span<const uint32_t> partsAt =
      display ? std::span<const uint32_t>(kDisplayPartsAt) : std::span<const uint32_t>(kFullPartsAt);
  const uint32_t wanted = input.Raw<uint8_t>() & (display ? 0xF : 0x6);
  bool given[std::size(kDisplayPartsAt)];
  for (bool& part : given) part = input.Flag();
  for (uint32_t i = 0; i < kListRoom; ++i) {
    uint8_t* pEntry = pEntries + i * stride;
    PutWord(pEntry, 1, wanted);
    for (size_t part = 0; part < partsAt.size(); ++part)
      if (given[part]) PutWide(pEntry, partsAt[part], Lay(input, Behind::Part));
  }
}

}  // namespace zyl::fuzz
