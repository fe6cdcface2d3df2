// The application's side of the extension channel's second HEVC encoder (code 106): it fills the request records
// and reads the answers, as an encode library would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/host.h"
#include "zyl/zorn_hevc_encode.h"

namespace zyl::sim {

class ZornHevcEncoderClient {
 public:
  using Function = zorn_hevc::Function;
  using Request = zorn_hevc::Request;
  using Result = zorn_hevc::Result;
  using State = zorn_hevc::State;

  // One piece of output, copied out of the driver's memory.
  struct Piece {
    uint32_t taskId = 0;
    std::vector<uint8_t> bytes;
    bool first = false;
    bool last = false;
    uint32_t keyPicture = 0;  // 2 for a key picture
  };

  explicit ZornHevcEncoderClient(Host& host);
  ~ZornHevcEncoderClient();

  // One request as it stands; the function and the encoder's handle are filled in. A refused call reads Failed.
  Result Call(Function function, Request& request, std::vector<HostSurface*> surfaces = {});

  Result Create(encoder_channel::ClientVersion version = {.minor = 7, .major = 4}, uint32_t usage = 0);
  Result Destroy();
  Result SetState(State state);
  Result Set(uint32_t id, uint32_t value, SarnValueType type = SarnValueType::UInt);
  Result SetSurface(uint32_t id, HostSurface& surface);
  Result Get(uint32_t id, SarnParameterValue& value);
  // Function is GetVps, GetSps or GetPps.
  Result GetHeader(Function function, std::vector<uint8_t>& bytes);
  Result Encode(HostSurface& picture, uint32_t& taskId);
  // Ok with a piece, NothingReady when there is none now.
  Result NextPiece(Piece& piece);

  uint64_t Handle() const { return m_handle; }
  void SetHandle(uint64_t handle) { m_handle = handle; }

 private:
  std::unique_ptr<HostChannel> m_pChannel;
  uint64_t m_handle = 0;
};

}  // namespace zyl::sim
