// The application's side of the extension channel's second HEVC encoder (code 106): it fills the request records
// and reads the answers, as an encode library would.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/host/parser_client.h"
#include "zyl/zorn_hevc_encode.h"

namespace zyl::sim {

class ZornHevcEncoderClient : public ParserClient<zorn_hevc::Function, zorn_hevc::State> {
 public:
  // One piece of output, copied out of the driver's memory.
  struct Piece {
    uint32_t taskId = 0;
    std::vector<uint8_t> bytes;
    bool first = false;
    bool last = false;
    uint32_t keyPicture = 0;  // 2 for a key picture
  };

  explicit ZornHevcEncoderClient(Host& host) : ParserClient(host, zorn_hevc::kParserCode) {}

  Result Create(encoder_channel::ClientVersion version = {.minor = 7, .major = 4}, uint32_t usage = 0) {
    return ParserClient::Create(version, usage);
  }
  // Function is GetVps, GetSps or GetPps.
  Result GetHeader(Function function, std::vector<uint8_t>& bytes);
  Result Encode(HostSurface& picture, uint32_t& taskId);
  // Ok with a piece, NothingReady when there is none now.
  Result NextPiece(Piece& piece);
};

}  // namespace zyl::sim
