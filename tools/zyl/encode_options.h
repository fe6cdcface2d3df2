// What zyl encode is asked to do, shared by the drivers of each encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/zyl/output_file.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/session.h"

namespace zyl::tool {

struct EncodeOptions : SessionOptions {
  std::string input;
  std::filesystem::path output;
  std::string codec;
  std::string encoder = "first";
  std::optional<uint32_t> qp;
  std::optional<uint32_t> bitrate;
  uint32_t gop = 0;
  uint32_t layers = 1;
  uint32_t bPictures = 0;  // between two anchors, on the older engine
  uint32_t bitDepth = 8;
  uint64_t frames = UINT64_MAX;
  std::filesystem::path replay;  // a capture folder of the older engine's command stream
};

// HEVC through the extension channel's code 106.
void EncodeWithSecondHevcEncoder(EncodeOptions options);

// What the drivers of each encoder share.

// The input of an encode, with its first picture in `frame`; an input without a picture is refused.
std::unique_ptr<FrameSource> OpenEncodeInput(Session& session, const std::string& input,
                                             std::optional<InputFrame>& frame);

// Tells that `chip` has no `encoder`, and names the first chip that has one: `encodes(host)` says, on a session of
// each chip with the settings of `probe`.
[[noreturn]] void ThrowNamingAChipThatEncodes(const std::string& chip, const std::string& encoder, SessionOptions probe,
                                              const std::function<bool(sim::Host&)>& encodes);

// Writes every piece that the client has ready now; answers the pictures completed.
template <typename Client>
uint64_t CollectPieces(Client& client, OutputFile& file) {
  uint64_t completed = 0;
  typename Client::Piece piece;
  using Result = decltype(client.NextPiece(piece));
  while (client.NextPiece(piece) == Result::Ok) {
    file.Write(piece.bytes);
    if (piece.last) ++completed;
  }
  return completed;
}

// The end of an encode, once its client is gone: the input and the session close, and the stream is kept only when
// every picture that the encoder took gave its output.
void FinishEncode(std::unique_ptr<FrameSource>& pSource, Session& session, OutputFile& file, uint64_t encoded,
                  uint64_t completed);

}  // namespace zyl::tool
