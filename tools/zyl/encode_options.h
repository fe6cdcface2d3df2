// What zyl encode is asked to do, shared by the drivers of each encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tools/zyl/interruption.h"
#include "tools/zyl/output_file.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/progress.h"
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
  std::string entropy;  // cavlc or cabac; empty keeps the encoder's own
  uint64_t frames = UINT64_MAX;
  std::filesystem::path replay;  // a capture folder of the older engine's command stream
};

// HEVC through the extension channel's code 106.
void EncodeWithSecondHevcEncoder(EncodeOptions options);

// What the drivers of each encoder share.

// The input of an encode, with its first picture in `frame`; an input without a picture is refused.
std::unique_ptr<FrameSource> OpenEncodeInput(Session& session, const std::string& input,
                                             std::optional<InputFrame>& frame);

// Tells that `chip` has no `encoder`.
[[noreturn]] void ThrowLackingEncoder(const std::string& chip, const std::string& encoder);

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

// The end of an encode of `frames` input frames, once its client is gone: the input and the session close, and the
// stream is kept only when every picture that the encoder took gave its output. An input that ended at damage before
// the frames that were asked for fails after that.
void FinishEncode(const EncodeOptions& options, std::unique_ptr<FrameSource>& pSource, Session& session,
                  OutputFile& file, uint64_t frames, uint64_t encoded, uint64_t completed);

template <typename Result>
void Expect(Result result, const std::string& what) {
  if (result != Result::Ok) throw std::runtime_error("the encoder refused to " + what);
}

// The simulated machine's driver folder is the working directory. While one of these lives, the process works in a
// folder of its own that holds the files of the driver's installation, as the driver reads them when an encoder
// builds its pipeline.
class InDriverFolder {
 public:
  InDriverFolder();
  InDriverFolder(const InDriverFolder&) = delete;
  InDriverFolder& operator=(const InDriverFolder&) = delete;
  ~InDriverFolder();

 private:
  std::filesystem::path m_previous;
  std::filesystem::path m_folder;
  std::optional<Leftover> m_leftover;
};

// The whole input through one encoder of the extension channel, as an application drives it. `Road` gives the
// encoder's client, its name, how the tool sets it up and takes a field, its running and idle states and how it
// drains; where the driver lacks the encoder, another road may take the encode instead.
template <typename Road>
void EncodeThrough(const EncodeOptions& options) {
  using Client = typename Road::Client;
  Session session(options);
  std::optional<InputFrame> frame;
  std::unique_ptr<FrameSource> pSource = OpenEncodeInput(session, options.input, frame);

  auto pClient = std::make_unique<Client>(session.GetHost());
  if (pClient->Create() != decltype(pClient->Create())::Ok) {
    pClient.reset();
    if (Road::EncodeElsewhere(options, session, pSource, frame)) return;
    pSource.reset();
    frame.reset();
    session.Finish();
    ThrowLackingEncoder(options.chip, Road::kName);
  }
  Road::Configure(*pClient, options, *frame, pSource->FrameRate());
  // An interlaced frame is coded as its two fields, in the order of their times.
  const bool interlaced = frame->frameFormat != sim::FrameFormat::Progressive;
  const bool bottomFirst = frame->frameFormat == sim::FrameFormat::BottomFieldFirst;
  {
    const InDriverFolder folder;
    Expect(pClient->SetState(Road::kRunning), "start encoding");
  }

  OutputFile file(options.output);
  uint64_t frames = 0, encoded = 0, completed = 0;
  {
    Progress progress("encoding");
    for (; frame && frames < options.frames; frame = pSource->NextFrame(), ++frames, progress.Advance()) {
      for (uint32_t field = 0; field < (interlaced ? 2u : 1u); ++field) {
        if (interlaced) {
          const bool bottom = field == 0 ? bottomFirst : !bottomFirst;
          Expect(Road::SetField(*pClient, bottom), "take the field");
        }
        uint32_t taskId = 0;
        Expect(pClient->Encode(*frame->pSurface, taskId), "take a picture");
        ++encoded;
        completed += CollectPieces(*pClient, file);
      }
    }
  }
  frame.reset();
  Expect(Road::Drain(*pClient), "drain");
  completed += CollectPieces(*pClient, file);
  Expect(pClient->SetState(Road::kIdle), "stop");
  Expect(pClient->Destroy(), "close");
  pClient.reset();
  FinishEncode(options, pSource, session, file, frames, encoded, completed);
}

}  // namespace zyl::tool
