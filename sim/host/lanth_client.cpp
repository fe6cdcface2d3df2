#include "sim/host/lanth_client.h"

#include <algorithm>
#include <cstring>

#include "sim/host/client_words.h"
#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

using namespace client;

constexpr uint32_t kOutputsAtOnce = 16;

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

LanthEncoderClient::Result LanthEncoderClient::Handshake(uint32_t version) {
  std::array<uint32_t, 4> input{16, 0, version, 0};
  std::array<uint32_t, 4> output{16};
  return Send(Function::Version, input.data(), output.data());
}

LanthEncoderClient::Result LanthEncoderClient::Create(const Setup& setup) {
  namespace w = lanth_encode::create;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[1] = 0x2;  // the reference frames are given
  record[w::kWidth] = setup.width;
  record[w::kHeight] = setup.height;
  record[w::kProfile] = setup.profile;
  record[w::kLevel] = setup.level;
  record[w::kNumerator] = setup.numerator;
  record[w::kDenominator] = setup.denominator;
  record[w::kPreset] = setup.preset;
  record[w::kStructure] = setup.fields ? 2 : 1;
  record[w::kReferenceFrames] = setup.referenceFrames;
  return SendCreate(1, record.data());
}

LanthEncoderClient::Result LanthEncoderClient::CreateLayered(const Setup& setup, uint32_t layers) {
  namespace w = lanth_encode::layered;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[1] = 0x3;  // the reference frames and the layer count are given
  record[w::kWidth] = setup.width;
  record[w::kHeight] = setup.height;
  record[w::kProfile] = setup.profile;
  record[w::kLevel] = setup.level;
  record[w::kNumerator] = setup.numerator;
  record[w::kDenominator] = setup.denominator;
  record[w::kPreset] = setup.preset;
  record[w::kStructure] = 1;
  record[w::kReferenceFrames] = setup.referenceFrames;
  record[w::kLayerCount] = layers;
  constexpr uint32_t kLayeredType = 3;
  return SendCreate(kLayeredType, record.data());
}

LanthEncoderClient::Result LanthEncoderClient::SendCreate(uint32_t type, const uint32_t* pRecord) {
  std::array<uint32_t, 10> input{40, 0, type};
  PutWide(input.data(), lanth_encode::create::kRecordAt, RecordAddress(pRecord));
  uint64_t handle = 0;
  const Result result = Send(Function::Create, input.data(), &handle);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::SetConfig(uint32_t kind, const void* pRecord) {
  const lanth_encode::Item item{.kind = kind, .pRecord = RecordAddress(pRecord)};
  std::array<uint32_t, 8> input{32, 0, 1};
  PutWide(input.data(), 16, RecordAddress(&item));
  std::array<uint32_t, 4> output{16};
  return Send(Function::SetConfiguration, input.data(), output.data());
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

LanthEncoderClient::Result LanthEncoderClient::SetRates(const Rates& rates) {
  // The base layer's group: method, target, peak, numerator, denominator, then the section's words 4 to 8.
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
  const lanth_encode::Item item{.kind = 2, .pRecord = RecordAddress(group.data())};
  std::array<uint32_t, 8> input{32, 0, 1};
  PutWide(input.data(), 16, RecordAddress(&item));
  std::array<uint32_t, 4> output{16};
  return Send(Function::SetConfiguration, input.data(), output.data());
}

LanthEncoderClient::Result LanthEncoderClient::SetBPictures(uint32_t count) {
  // Picture control's record: its words 2 to 18 always travel, so they go back as they were read.
  constexpr uint32_t kBPicturesWord = 28, kBPicturesGiven = 0x80;
  std::vector<uint32_t> record(40);
  if (const Result read = Query(Function::GetPictureControl, {}, record); read != Result::Ok) return read;
  record[0] = static_cast<uint32_t>(4 * record.size());
  record[1] = kBPicturesGiven;
  record[kBPicturesWord] = count;
  return SetConfig(1, record.data());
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
  std::array<uint32_t, 8> input{32, 0, 2};
  PutWide(input.data(), 16, RecordAddress(items));
  std::array<uint32_t, 4> output{16};
  Request request{};
  request.first.pointer = RecordAddress(input.data());
  request.rest.pointers.second = RecordAddress(output.data());
  const Result result = Call(Function::Encode, request, {&picture});
  taskId = output[2];
  return result;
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
  std::array<uint32_t, 8> input{32, 0, 1};
  PutWide(input.data(), 16, RecordAddress(&item));
  std::array<uint32_t, 4> output{16};
  const Result result = Send(Function::Encode, input.data(), output.data());
  taskId = output[2];
  return result;
}

LanthEncoderClient::Result LanthEncoderClient::TakeOutputs(std::vector<Output>& outputs) {
  // A rejected picture comes again soon; a few rounds see it through.
  constexpr uint32_t kRounds = 64;
  for (uint32_t round = 0; round < kRounds; ++round) {
    std::array<std::array<uint32_t, lanth_encode::output::kWords>, kOutputsAtOnce> entries{};
    for (auto& entry : entries) entry[0] = sizeof(entry);
    std::array<uint32_t, 8> input{32, 0, kOutputsAtOnce};
    std::array<uint32_t, 8> answer{32};
    PutWide(answer.data(), 16, RecordAddress(entries.data()));
    if (const Result result = Send(Function::GetOutputs, input.data(), answer.data()); result != Result::Ok)
      return result;
    const uint32_t count = answer[2];
    if (count == 0) return Result::Ok;
    uint32_t lastDone = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const auto& e = entries[i];
      Output output{.taskId = e[lanth_encode::output::kTaskId], .status = e[lanth_encode::output::kStatus]};
      if (output.status == 1) {
        const auto* pData =
            reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(WideAt(e.data(), lanth_encode::output::kDataAt)));
        output.bytes.assign(pData, pData + e[lanth_encode::output::kSize]);
        lastDone = output.taskId;
        outputs.push_back(std::move(output));
      }
    }
    // A rejected picture comes again; what is done is given back, and everything before it.
    if (lastDone == 0) continue;
    std::array<uint32_t, 4> release{16, 0, lastDone};
    std::array<uint32_t, 4> released{16};
    if (const Result result = Send(Function::ReleaseOutput, release.data(), released.data()); result != Result::Ok)
      return result;
  }
  return Result::Ok;
}

}  // namespace zyl::sim
