#include "sim/host/lanth_client.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "sim/host/client_words.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

using namespace client;

constexpr uint32_t kOutputsAtOnce = 16;

// Where the full and the layered creation records keep the words that they do not share by position.
struct CreationLayout {
  uint32_t preset = 0;
  uint32_t structure = 0;
  uint32_t referenceFrames = 0;
};

// The words of a creation record that come from the setup; the picture is a frame.
void FillCreation(std::span<uint32_t> record, const LanthEncoderClient::Setup& setup, CreationLayout at) {
  namespace w = lanth_encode::create;
  namespace l = lanth_encode::layered;
  static_assert(w::kWidth == l::kWidth && w::kHeight == l::kHeight && w::kProfile == l::kProfile &&
                w::kLevel == l::kLevel && w::kNumerator == l::kNumerator && w::kDenominator == l::kDenominator);
  record[0] = static_cast<uint32_t>(record.size_bytes());
  PutPictureWords(record.data(), {w::kWidth, w::kHeight, w::kProfile, w::kLevel, w::kNumerator, w::kDenominator},
                  setup);
  record[at.preset] = setup.preset;
  record[at.structure] = 1;
  record[at.referenceFrames] = setup.referenceFrames;
  record[w::kUsage] = setup.usage;
}

}  // namespace

LanthEncoderClient::LanthEncoderClient(Host& host)
    : m_pChannel(host.OpenChannel(profile::kExtensionChannel, lanth_encode::kParserCode)) {}

LanthEncoderClient::~LanthEncoderClient() = default;

LanthEncoderClient::Result LanthEncoderClient::Call(Function function, Request& request,
                                                    std::vector<HostSurface*> surfaces) {
  request.function = static_cast<uint32_t>(function);
  if (request.object == 0) request.object = m_handle;
  request.result = encoder_channel::Result::Failed;
  if (m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}) != HResult::Ok) return Result::Failed;
  return static_cast<Result>(request.result);
}

LanthEncoderClient::Result LanthEncoderClient::Send(Function function, const void* pInput, void* pOutput,
                                                    uint64_t object) {
  Request request{};
  request.object = object;
  request.first.pointer = RecordAddress(pInput);
  request.rest.pointers.second = RecordAddress(pOutput);
  return Call(function, request);
}

LanthEncoderClient::Result LanthEncoderClient::SendWord(Function function, uint32_t word, uint32_t& answer,
                                                        uint64_t object) {
  std::array<uint32_t, 4> input{16, 0, word, 0};
  std::array<uint32_t, 4> output{16};
  const Result result = Send(function, input.data(), output.data(), object);
  answer = output[2];
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::FetchOutputs(Function function, void* pEntries, uint32_t capacity,
                                                            uint32_t& count, uint64_t object) {
  std::array<uint32_t, 8> input{32, 0, capacity};
  std::array<uint32_t, 8> answer{32};
  PutWide(answer.data(), 16, RecordAddress(pEntries));
  const Result result = Send(function, input.data(), answer.data(), object);
  count = result == Result::Ok ? answer[2] : 0;
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::FetchOutputsWithStatistics(void* pEntries, uint32_t capacity,
                                                                          uint32_t& count, uint32_t blockBytes,
                                                                          std::span<uint32_t> statistics,
                                                                          uint32_t& written) {
  namespace w = lanth_encode::side_data;
  // The package: its header, one item's header, the item's payload.
  std::array<uint32_t, 4 + w::kPayloadBytes / 4> package{};
  const encoder_channel::PrivateDataPackage header{.totalSize = sizeof(package),
                                                   .tag = encoder_channel::kPrivateDataTag};
  const encoder_channel::PrivateDataItem item{.size = 8 + w::kPayloadBytes, .id = w::kItem};
  std::memcpy(&package[0], &header, sizeof(header));
  std::memcpy(&package[2], &item, sizeof(item));
  uint32_t* pPayload = &package[4];
  pPayload[w::kExpected] = capacity;
  PutWide(pPayload, w::kDestinationAt, RecordAddress(statistics.data()));

  std::array<uint32_t, 8> input{32, 0, capacity};
  PutWide(input.data(), 16, RecordAddress(package.data()));
  std::array<uint32_t, 8> answer{32};
  PutWide(answer.data(), 16, RecordAddress(pEntries));
  const Result result = Send(Function::GetOutputs, input.data(), answer.data());
  count = result == Result::Ok ? answer[2] : 0;
  written = pPayload[w::kFilled] != 0 ? pPayload[w::kWritten] : 0;
  const size_t words = std::min<size_t>(statistics.size(), size_t{written} * (blockBytes / 4));
  for (size_t i = 0; i < words; ++i, m_sideDataKey += w::kAddend) statistics[i] ^= m_sideDataKey;
  return result;
}

std::vector<uint8_t> LanthEncoderClient::CopyOutput(std::span<const uint32_t> entry, uint32_t dataAt, uint32_t size) {
  const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(WideAt(entry.data(), dataAt)));
  return {pData, pData + size};
}

LanthEncoderClient::Result LanthEncoderClient::Handshake(uint32_t version) {
  uint32_t answer = 0;
  return SendWord(Function::Version, version, answer);
}

LanthEncoderClient::Result LanthEncoderClient::Create(const Setup& setup) {
  namespace w = lanth_encode::create;
  std::array<uint32_t, w::kWords> record{};
  record[1] = 0x2;  // the reference frames are given
  FillCreation(record, setup,
               {.preset = w::kPreset, .structure = w::kStructure, .referenceFrames = w::kReferenceFrames});
  record[w::kStructure] = setup.fields ? 2 : 1;
  return CreateFrom(1, record.data());
}

LanthEncoderClient::Result LanthEncoderClient::CreateLayered(const Setup& setup, uint32_t layers) {
  namespace w = lanth_encode::layered;
  std::array<uint32_t, w::kWords> record{};
  record[1] = 0x3;  // the reference frames and the layer count are given
  FillCreation(record, setup,
               {.preset = w::kPreset, .structure = w::kStructure, .referenceFrames = w::kReferenceFrames});
  record[w::kLayerCount] = layers;
  constexpr uint32_t kLayeredType = 3;
  return CreateFrom(kLayeredType, record.data());
}

void LanthEncoderClient::SetCallback(uint64_t context, void (*function)(uint64_t context)) {
  m_callback = {0, context, reinterpret_cast<uintptr_t>(function)};
}

LanthEncoderClient::Result LanthEncoderClient::CreateFrom(uint32_t type, const uint32_t* pRecord) {
  std::array<uint32_t, 10> input{40, 0, type};
  PutWide(input.data(), lanth_encode::create::kRecordAt, RecordAddress(pRecord));
  if (m_callback[2] != 0) {
    input[1] |= 1;
    PutWide(input.data(), lanth_encode::create::kCallbackAt, RecordAddress(m_callback.data()));
  }
  uint64_t handle = 0;
  const Result result = Send(Function::Create, input.data(), &handle);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::SetConfig(uint32_t kind, const void* pRecord) {
  const lanth_encode::Item item{.kind = kind, .pRecord = RecordAddress(pRecord)};
  uint32_t answer = 0;
  return SendItems(Function::SetConfiguration, std::span(&item, 1), {}, answer);
}

LanthEncoderClient::Result LanthEncoderClient::SendItems(Function function, std::span<const lanth_encode::Item> items,
                                                         std::vector<HostSurface*> surfaces, uint32_t& answer) {
  std::array<uint32_t, 8> input{32, 0, static_cast<uint32_t>(items.size())};
  PutWide(input.data(), 16, RecordAddress(items.data()));
  std::array<uint32_t, 4> output{16};
  Request request{};
  request.first.pointer = RecordAddress(input.data());
  request.rest.pointers.second = RecordAddress(output.data());
  const Result result = Call(function, request, std::move(surfaces));
  answer = output[2];
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::Query(Function function, std::vector<uint32_t> input,
                                                     std::vector<uint32_t>& detail, const void* pPointer) {
  input.resize(std::max<size_t>(input.size(), 8));
  input[0] = static_cast<uint32_t>(input.size() * 4);
  if (pPointer) PutWide(input.data(), 16, RecordAddress(pPointer));
  std::array<uint32_t, 6> output{24};
  PutWide(output.data(), 8, RecordAddress(detail.data()));
  return Send(function, input.data(), output.data());
}

LanthEncoderClient::Result LanthEncoderClient::Destroy() {
  const Result result = DestroyObject(Function::Destroy, m_handle);
  m_handle = 0;
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::DestroyObject(Function function, uint64_t handle) {
  std::array<uint32_t, 4> output{16};
  Request request{};
  request.object = handle;
  request.first.pointer = handle;
  request.rest.pointers.second = RecordAddress(output.data());
  return Call(function, request);
}

namespace {

// A layer's rate group: method, target, peak, numerator, denominator, then the section's words 4 to 8.
std::array<uint32_t, 24> RateGroup(const LanthEncoderClient::Rates& rates) {
  std::array<uint32_t, 24> group{};
  group[0] = sizeof(group);
  group[2] = rates.method;
  group[3] = rates.target;
  group[4] = rates.peak;
  group[5] = rates.numerator;
  group[6] = rates.denominator;
  group[7] = 1024;
  group[8] = group[9] = group[10] = rates.qp;
  group[11] = rates.bufferSize;
  return group;
}

}  // namespace

LanthEncoderClient::Result LanthEncoderClient::SetRates(const Rates& rates) {
  const std::array<uint32_t, 24> group = RateGroup(rates);
  return SetConfig(2, group.data());
}

LanthEncoderClient::Result LanthEncoderClient::SetTemporalLayers(uint32_t layers) {
  // The layering group as it stands, with the highest temporal index changed.
  std::vector<uint32_t> layering(16);
  if (const Result read = Query(Function::GetLayering, {}, layering); read != Result::Ok) return read;
  constexpr uint32_t kTemporalIndex = 3;
  layering[0] = static_cast<uint32_t>(4 * layering.size());
  layering[kTemporalIndex] = layers - 1;
  return SetConfig(10, layering.data());
}

LanthEncoderClient::Result LanthEncoderClient::SetLayerRates(uint32_t layer, const Rates& rates) {
  const std::array<uint32_t, 24> group = RateGroup(rates);
  struct Selector {
    uint32_t temporal;
    uint32_t spatial;
    uint64_t pRates;
  };
  const Selector selector{layer, 0, RecordAddress(group.data())};
  return SetConfig(11, &selector);
}

LanthEncoderClient::Result LanthEncoderClient::SetPictureControlWord(uint32_t word, uint32_t given, uint32_t value) {
  // Picture control's record: its words 2 to 18 always travel, so they go back as they were read.
  std::vector<uint32_t> record(40);
  if (const Result read = Query(Function::GetPictureControl, {}, record); read != Result::Ok) return read;
  record[0] = static_cast<uint32_t>(4 * record.size());
  record[1] = given;
  record[word] = value;
  return SetConfig(1, record.data());
}

LanthEncoderClient::Result LanthEncoderClient::SetBPictures(uint32_t count) {
  constexpr uint32_t kBPicturesWord = 28, kBPicturesGiven = 0x80;
  return SetPictureControlWord(kBPicturesWord, kBPicturesGiven, count);
}

LanthEncoderClient::Result LanthEncoderClient::SetKeyFramePeriod(uint32_t period) {
  constexpr uint32_t kKeyFramePeriodWord = 8;  // one of the words that always travel
  return SetPictureControlWord(kKeyFramePeriodWord, 0, period);
}

LanthEncoderClient::Result LanthEncoderClient::Encode(HostSurface& picture, uint32_t& taskId, uint32_t type,
                                                      uint32_t structure) {
  namespace w = lanth_encode::picture;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[w::kStructure] = structure;
  record[w::kType] = type;
  const lanth_encode::Item items[] = {
      {.kind = lanth_encode::encode_item::kPicture, .pRecord = RecordAddress(record.data())},
      {.kind = lanth_encode::encode_item::kInput}};
  return SendItems(Function::Encode, items, {&picture}, taskId);
}

LanthEncoderClient::Result LanthEncoderClient::Flush() {
  uint32_t taskId = 0;
  return EncodeWithoutPicture(true, taskId);
}

LanthEncoderClient::Result LanthEncoderClient::Replay(uint32_t& taskId) { return EncodeWithoutPicture(false, taskId); }

LanthEncoderClient::Result LanthEncoderClient::EncodeWithoutPicture(bool flush, uint32_t& taskId) {
  namespace w = lanth_encode::picture;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[w::kStructure] = 1;
  if (flush) {
    record[1] = 0x4;
    record[w::kFlush] = 1;
  }
  const lanth_encode::Item item{.kind = lanth_encode::encode_item::kPicture, .pRecord = RecordAddress(record.data())};
  return SendItems(Function::Encode, std::span(&item, 1), {}, taskId);
}

LanthEncoderClient::Result LanthEncoderClient::TakeOutputs(std::vector<Output>& outputs) {
  // A rejected picture comes again soon; a few rounds see it through.
  constexpr uint32_t kRounds = 64;
  for (uint32_t round = 0; round < kRounds; ++round) {
    std::array<std::array<uint32_t, lanth_encode::output::kWords>, kOutputsAtOnce> entries{};
    for (auto& entry : entries) entry[0] = sizeof(entry);
    uint32_t count = 0;
    if (const Result result = FetchOutputs(Function::GetOutputs, entries.data(), kOutputsAtOnce, count);
        result != Result::Ok)
      return result;
    if (count == 0) return Result::Ok;
    uint32_t lastDone = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const auto& e = entries[i];
      Output output{.taskId = e[lanth_encode::output::kTaskId], .status = e[lanth_encode::output::kStatus]};
      if (output.status == 1) {
        output.bytes = CopyOutput(e, lanth_encode::output::kDataAt, e[lanth_encode::output::kSize]);
        lastDone = output.taskId;
        outputs.push_back(std::move(output));
      }
    }
    // A rejected picture comes again; what is done is given back, and everything before it.
    if (lastDone == 0) continue;
    uint32_t answer = 0;
    if (const Result result = SendWord(Function::ReleaseOutput, lastDone, answer); result != Result::Ok) return result;
  }
  return Result::Ok;
}

}  // namespace zyl::sim
