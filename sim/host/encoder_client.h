// The application's side of the extension channel's H.264 encoder: it fills the request records and reads the
// answers, as the maker's encode library would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/host.h"
#include "zyl/h264_encode.h"

namespace zyl::sim {

class H264EncoderClient {
 public:
  using Function = h264_encode::Function;
  using Request = h264_encode::Request;
  using Result = h264_encode::Result;
  using State = h264_encode::State;

  // One piece of output, copied out of the driver's memory.
  struct Piece {
    uint32_t taskId = 0;
    std::vector<uint8_t> bytes;
    bool first = false;
    bool last = false;
    uint32_t kind = 0;
  };

  explicit H264EncoderClient(Host& host);
  ~H264EncoderClient();

  // One request as it stands; the function and the encoder's handle are filled in. A refused call reads Failed.
  Result Call(Function function, Request& request, std::vector<HostSurface*> surfaces = {});

  Result Create(encoder_channel::ClientVersion version = {.minor = 2, .major = 17}, uint32_t selector = 0);
  Result Destroy();
  Result SetState(State state);
  Result Set(uint32_t id, uint32_t value, SarnValueType type = SarnValueType::UInt);
  Result SetSurface(uint32_t id, HostSurface& surface);
  Result Get(uint32_t id, SarnParameterValue& value);
  Result SetVui(h264_encode::VuiGroup group, const void* pRecord);
  Result GetHeader(Function function, std::vector<uint8_t>& bytes);
  Result Encode(HostSurface& picture, uint32_t& taskId);
  // Ok with a piece, NothingReady when there is none now.
  Result NextPiece(Piece& piece);

  uint64_t Handle() const { return m_handle; }
  void SetHandle(uint64_t handle) { m_handle = handle; }
  HostChannel& Channel() { return *m_pChannel; }

 private:
  std::unique_ptr<HostChannel> m_pChannel;
  uint64_t m_handle = 0;
};

}  // namespace zyl::sim
