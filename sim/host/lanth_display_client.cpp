#include "sim/host/lanth_display_client.h"

#include <cstring>

#include "sim/host/client_words.h"

namespace zyl::sim {
namespace {

using namespace client;

constexpr uint32_t kDisplayOutputsAtOnce = 8;

}  // namespace

LanthDisplayClient::LanthDisplayClient(Host& host) : m_channel(host) {}

LanthDisplayClient::~LanthDisplayClient() = default;

LanthDisplayClient::Result LanthDisplayClient::Call(Function function, Request& request) {
  if (request.object == 0) request.object = m_handle;
  return m_channel.Call(function, request);
}

LanthDisplayClient::Result LanthDisplayClient::Send(Function function, void* pInput, void* pOutput) {
  return m_channel.Send(function, pInput, pOutput, m_handle);
}

LanthDisplayClient::Result LanthDisplayClient::Handshake(uint32_t version) {
  std::array<uint32_t, 4> input{16, 0, version, 0};
  std::array<uint32_t, 4> output{16};
  return Send(Function::DisplayVersion, input.data(), output.data());
}

LanthDisplayClient::Result LanthDisplayClient::Create(const Setup& setup) {
  namespace w = lanth_encode::display::create;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[w::kTableKind] = setup.tableKind;
  record[w::kWidth] = setup.width;
  record[w::kHeight] = setup.height;
  record[w::kProfile] = setup.profile;
  record[w::kLevel] = setup.level;
  record[w::kNumerator] = setup.numerator;
  record[w::kDenominator] = setup.denominator;
  record[w::kMode] = setup.mode;
  uint64_t handle = 0;
  const Result result = Send(Function::CreateDisplay, record.data(), &handle);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

LanthDisplayClient::Result LanthDisplayClient::Destroy() {
  const Result result = m_channel.DestroyObject(Function::DestroyDisplay, m_handle);
  m_handle = 0;
  return result;
}

LanthDisplayClient::Result LanthDisplayClient::GetConfig(Record& record) {
  record[0] = sizeof(record);
  std::array<uint32_t, 8> input{32};
  std::array<uint32_t, 8> output{32};
  PutWide(output.data(), 8, RecordAddress(record.data()));
  return Send(Function::GetDisplayConfiguration, input.data(), output.data());
}

LanthDisplayClient::Result LanthDisplayClient::SetConfig(const Record& record) {
  std::array<uint32_t, 8> input{32};
  PutWide(input.data(), 8, RecordAddress(record.data()));
  std::array<uint32_t, 4> output{16};
  return Send(Function::SetDisplayConfiguration, input.data(), output.data());
}

LanthDisplayClient::Result LanthDisplayClient::Start() {
  std::array<uint32_t, 4> input{16};
  std::array<uint32_t, 4> output{16};
  return Send(Function::Start, input.data(), output.data());
}

LanthDisplayClient::Result LanthDisplayClient::Stop() {
  std::array<uint32_t, 4> input{16};
  std::array<uint32_t, 4> output{16};
  return Send(Function::Stop, input.data(), output.data());
}

LanthDisplayClient::Result LanthDisplayClient::CountOutputs(uint32_t& count) {
  std::array<uint32_t, 4> input{16};
  std::array<uint32_t, 4> output{16};
  const Result result = Send(Function::CountDisplayOutputs, input.data(), output.data());
  count = output[2];
  return result;
}

LanthDisplayClient::Result LanthDisplayClient::TakeOutputs(std::vector<Output>& outputs) {
  namespace o = lanth_encode::display::output;
  for (;;) {
    std::array<std::array<uint32_t, o::kWords>, kDisplayOutputsAtOnce> entries{};
    std::array<std::array<uint32_t, 4>, kDisplayOutputsAtOnce> pictureParts{};
    for (uint32_t i = 0; i < kDisplayOutputsAtOnce; ++i) {
      entries[i][0] = sizeof(entries[i]);
      entries[i][1] = 0x1;
      pictureParts[i][0] = sizeof(pictureParts[i]);
      PutWide(entries[i].data(), o::kPicturePartAt, RecordAddress(pictureParts[i].data()));
    }
    std::array<uint32_t, 8> input{32, 0, kDisplayOutputsAtOnce};
    std::array<uint32_t, 8> answer{32};
    PutWide(answer.data(), 16, RecordAddress(entries.data()));
    if (const Result result = Send(Function::GetDisplayOutputs, input.data(), answer.data()); result != Result::Ok)
      return result;
    const uint32_t count = answer[2];
    if (count == 0) return Result::Ok;
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const auto& e = entries[i];
      Output output{.id = e[o::kTaskId], .status = e[o::kStatus], .type = e[o::kType]};
      if (output.status == 1) {
        const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(WideAt(e.data(), o::kDataAt)));
        output.bytes.assign(pData, pData + e[o::kSize]);
        output.timeStamp = WideAt(e.data(), o::kTimeStampAt);
        output.pictureType = pictureParts[i][2];
      }
      last = output.id;
      outputs.push_back(std::move(output));
    }
    std::array<uint32_t, 4> release{16, 0, last};
    std::array<uint32_t, 4> released{16};
    if (const Result result = Send(Function::ReleaseDisplayOutput, release.data(), released.data());
        result != Result::Ok)
      return result;
  }
}

}  // namespace zyl::sim
