// The application's side of the display encoding interface of the extension channel (code 101, functions 49 to 60):
// one display-mode encoder, started and stopped, its outputs drained and copied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/host.h"
#include "sim/host/lanth_client.h"
#include "zyl/lanth_encode.h"

namespace zyl::sim {

class LanthDisplayClient {
 public:
  using Function = lanth_encode::Function;
  using Request = lanth_encode::Request;
  using Result = lanth_encode::Result;

  struct Setup {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t profile = 77;
    uint32_t level = 40;
    uint32_t numerator = 30;
    uint32_t denominator = 1;
    uint32_t mode = 1;       // 1 to 6
    uint32_t tableKind = 0;  // 1 the Wi-Fi Display table
    // The later words, each read only with its mask bit and from its interface revision on.
    uint32_t mask = 0;
    uint32_t startValue = 0;
    uint32_t bufferCount = 0;
    uint32_t startParameter = 0;
  };
  // The display configuration record's words, by number; word 1 is the wanted-fields mask.
  using Record = std::array<uint32_t, 25>;
  struct Output {
    uint32_t id = 0;
    uint32_t status = 0;
    uint32_t type = 0;
    uint64_t timeStamp = 0;
    uint32_t pictureType = 0;  // of sub-record A: 0 IDR, 1 I, 2 P, 3 B
    std::vector<uint8_t> bytes;
    // With more than sub-record A wanted: the entry's filled-parts mask and the words 2 and up of sub-records A to D.
    uint32_t filled = 0;
    std::array<uint32_t, 2> pictureWords{};
    std::array<uint32_t, 2> sideWords{};
    std::array<uint32_t, 4> firstRegions{};
    std::array<uint32_t, 5> secondRegions{};
  };

  explicit LanthDisplayClient(Host& host);
  ~LanthDisplayClient();

  Result Call(Function function, Request& request);
  Result Handshake(uint32_t version = lanth_encode::kDisplayInterfaceVersion);
  Result Create(const Setup& setup);
  Result Destroy();
  Result GetConfig(Record& record);
  Result SetConfig(const Record& record);
  Result Start();
  Result Stop();
  Result CountOutputs(uint32_t& count);
  // Every output that is ready, each given back once copied, with the sub-records of the `wanted` bits.
  Result TakeOutputs(std::vector<Output>& outputs, uint32_t wanted = 0x1);

  uint64_t Handle() const { return m_handle; }

 private:
  // A request of an input record and an output record.
  Result Send(Function function, void* pInput, void* pOutput);

  LanthEncoderClient m_channel;
  uint64_t m_handle = 0;
};

}  // namespace zyl::sim
