/*
 * Talks to one display-mode encoder by way of a LanthEncoderClient, which serves here as the
 * channel alone: no encoder is created through its own Create, and the handle that Create receives
 * here goes along with the later requests. The records lie on the stack and hold addresses of one
 * another, so they have to last until the call returns. TakeOutputs repeats fetch, copy and
 * release until a fetch comes back empty.
 */
#include "sim/host/lanth_display_client.h"

#include <algorithm>
#include <cstring>

#include "sim/host/client_words.h"

namespace zyl::sim {
namespace {

using namespace client;

// Outputs asked for in one round of TakeOutputs. If 20 are ready and the rounds come full, they
// arrive as 8, 8 and 4, and a fourth round finds none.
constexpr uint32_t kDisplayOutputsAtOnce = 8;

}  // namespace

LanthDisplayClient::LanthDisplayClient(Host& host) : m_channel(host) {}

LanthDisplayClient::~LanthDisplayClient() = default;

// A request that already names an object keeps it; a zero takes this client's handle, which is
// itself 0 until Create succeeds.
LanthDisplayClient::Result LanthDisplayClient::Call(Function function, Request& request) {
  if (request.object == 0) request.object = m_handle;
  return m_channel.Call(function, request);
}

LanthDisplayClient::Result LanthDisplayClient::Send(Function function, void* pInput, void* pOutput) {
  return m_channel.Send(function, pInput, pOutput, m_handle);
}

LanthDisplayClient::Result LanthDisplayClient::Handshake(uint32_t version) {
  uint32_t answer = 0;
  return m_channel.SendWord(Function::DisplayVersion, version, answer, m_handle);
}

// The output record is just the wide word for the handle. It is adopted on Ok alone, so a refused
// creation leaves the former handle in place.
LanthDisplayClient::Result LanthDisplayClient::Create(const Setup& setup) {
  namespace w = lanth_encode::display::create;
  std::array<uint32_t, w::kWords> record{};
  record[0] = sizeof(record);
  record[w::kTableKind] = setup.tableKind;
  PutPictureWords(record.data(), {w::kWidth, w::kHeight, w::kProfile, w::kLevel, w::kNumerator, w::kDenominator},
                  setup);
  record[w::kMode] = setup.mode;
  record[1] = setup.mask;
  record[w::kStartValue] = setup.startValue;
  record[w::kBufferCount] = setup.bufferCount;
  record[w::kStartParameter] = setup.startParameter;
  uint64_t handle = 0;
  const Result result = Send(Function::CreateDisplay, record.data(), &handle);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

LanthDisplayClient::Result LanthDisplayClient::Destroy() {
  // The handle is forgotten even when the call is refused, so a second Destroy passes 0 and not
  // the old handle.
  const Result result = m_channel.DestroyObject(Function::DestroyDisplay, m_handle);
  m_handle = 0;
  return result;
}

// Sets the record's size word, 25 words or 100 bytes, but leaves word 1 as the caller filled it,
// since that mask goes in with the request. The record's address travels at byte 8 of the output,
// not of the input.
LanthDisplayClient::Result LanthDisplayClient::GetConfig(Record& record) {
  record[0] = sizeof(record);
  std::array<uint32_t, 8> input{32};
  std::array<uint32_t, 8> output{32};
  PutWide(output.data(), 8, RecordAddress(record.data()));
  return Send(Function::GetDisplayConfiguration, input.data(), output.data());
}

// Unlike GetConfig this sends the record as it stands, so the caller must have put its size in
// word 0. The address travels in the input here.
LanthDisplayClient::Result LanthDisplayClient::SetConfig(const Record& record) {
  std::array<uint32_t, 8> input{32};
  PutWide(input.data(), 8, RecordAddress(record.data()));
  std::array<uint32_t, 4> output{16};
  return Send(Function::SetDisplayConfiguration, input.data(), output.data());
}

LanthDisplayClient::Result LanthDisplayClient::Start() {
  uint32_t answer = 0;
  return m_channel.SendWord(Function::Start, 0, answer, m_handle);
}

LanthDisplayClient::Result LanthDisplayClient::Stop() {
  uint32_t answer = 0;
  return m_channel.SendWord(Function::Stop, 0, answer, m_handle);
}

LanthDisplayClient::Result LanthDisplayClient::CountOutputs(uint32_t& count) {
  return m_channel.SendWord(Function::CountDisplayOutputs, 0, count, m_handle);
}

LanthDisplayClient::Result LanthDisplayClient::TakeOutputs(std::vector<Output>& outputs, uint32_t wanted) {
  namespace o = lanth_encode::display::output;
  for (;;) {
    std::array<std::array<uint32_t, o::kWords>, kDisplayOutputsAtOnce> entries{};
    // Sub-records A to D, each {size, reserved, words}.
    std::array<std::array<std::array<uint32_t, 8>, 4>, kDisplayOutputsAtOnce> parts{};
    constexpr uint32_t kPartsAt[] = {o::kPicturePartAt, o::kSidePartAt, o::kFirstRegionsAt, o::kSecondRegionsAt};
    for (uint32_t i = 0; i < kDisplayOutputsAtOnce; ++i) {
      entries[i][0] = sizeof(entries[i]);
      // Word 1 goes in as the mask of wanted sub-records and is read after the fetch as the mask
      // of filled ones.
      entries[i][1] = wanted;
      for (uint32_t k = 0; k < 4; ++k) {
        // Sub-records A and B are 16 bytes, four words with two of payload; C and D take all eight
        // words, 32 bytes. The addresses of all four are given whatever `wanted` says.
        parts[i][k][0] = k < 2 ? 16 : sizeof(parts[i][k]);
        PutWide(entries[i].data(), kPartsAt[k], RecordAddress(parts[i][k].data()));
      }
    }
    uint32_t count = 0;
    if (const Result result =
            m_channel.FetchOutputs(Function::GetDisplayOutputs, entries.data(), kDisplayOutputsAtOnce, count, m_handle);
        result != Result::Ok)
      return result;
    if (count == 0) return Result::Ok;
    uint32_t last = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const auto& e = entries[i];
      Output output{.id = e[o::kTaskId], .status = e[o::kStatus], .type = e[o::kType]};
      // An output of another status is still reported, with its id, status and type, and still
      // counts for the release below; its other fields keep their defaults.
      if (output.status == 1) {
        output.bytes = LanthEncoderClient::CopyOutput(e, o::kDataAt, e[o::kSize]);
        output.timeStamp = WideAt(e.data(), o::kTimeStampAt);
        output.pictureType = parts[i][0][2];
        output.filled = e[1];
        std::copy_n(&parts[i][0][2], 2, output.pictureWords.begin());
        std::copy_n(&parts[i][1][2], 2, output.sideWords.begin());
        std::copy_n(&parts[i][2][2], 4, output.firstRegions.begin());
        std::copy_n(&parts[i][3][2], 5, output.secondRegions.begin());
      }
      last = output.id;
      outputs.push_back(std::move(output));
    }
    uint32_t answer = 0;
    // One release, naming the round's last id, stands for the whole round. It has to follow the
    // copying, because the entries point into the driver's memory.
    if (const Result result = m_channel.SendWord(Function::ReleaseDisplayOutput, last, answer, m_handle);
        result != Result::Ok)
      return result;
  }
}

}  // namespace zyl::sim
