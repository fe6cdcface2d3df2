// The application's side of the extension channel's H.264 and HEVC encoders: it fills the request records and reads
// the answers, as the maker's encode library would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/parser_client.h"
#include "zyl/hevc_encode.h"

namespace zyl::sim {

// What differs between the codecs' channels: the code, the functions' numbers and the output parameters.
struct H264ClientCodec {
  using Function = h264_encode::Function;
  using VuiGroup = h264_encode::VuiGroup;
  static constexpr uint32_t kCode = encoder_channel::kH264Code;
  static constexpr encoder_channel::ClientVersion kVersion = {.minor = 2, .major = 17};
  static constexpr uint32_t kInputSurface = h264_encode::parameter::kInputSurface;
  static constexpr uint32_t kOutputTaskId = h264_encode::parameter::kOutputTaskId;
  static constexpr uint32_t kOutputData = h264_encode::parameter::kOutputData;
  static constexpr uint32_t kOutputLength = h264_encode::parameter::kOutputLength;
  static constexpr uint32_t kOutputFirst = h264_encode::parameter::kOutputFirst;
  static constexpr uint32_t kOutputLast = h264_encode::parameter::kOutputLast;
  static constexpr uint32_t kOutputKind = h264_encode::parameter::kOutputKind;
  static constexpr uint32_t kOutputPicture = h264_encode::parameter::kOutputPicture;
};

struct HevcClientCodec {
  using Function = hevc_encode::Function;
  using VuiGroup = hevc_encode::VuiGroup;
  static constexpr uint32_t kCode = encoder_channel::kHevcCode;
  static constexpr encoder_channel::ClientVersion kVersion = {.minor = 0, .major = 16};
  static constexpr uint32_t kInputSurface = hevc_encode::parameter::kInputSurface;
  static constexpr uint32_t kOutputTaskId = hevc_encode::parameter::kOutputTaskId;
  static constexpr uint32_t kOutputData = hevc_encode::parameter::kOutputData;
  static constexpr uint32_t kOutputLength = hevc_encode::parameter::kOutputLength;
  static constexpr uint32_t kOutputFirst = hevc_encode::parameter::kOutputFirst;
  static constexpr uint32_t kOutputLast = hevc_encode::parameter::kOutputLast;
  static constexpr uint32_t kOutputKind = hevc_encode::parameter::kOutputKind;
  static constexpr uint32_t kOutputPicture = hevc_encode::parameter::kOutputPicture;
};

template <typename Codec>
class EncoderClient : public ParserClient<typename Codec::Function, h264_encode::State> {
 public:
  using Base = ParserClient<typename Codec::Function, h264_encode::State>;
  using typename Base::Function;
  using typename Base::Request;
  using typename Base::Result;

  // One piece of output, copied out of the driver's memory.
  struct Piece {
    uint32_t taskId = 0;
    std::vector<uint8_t> bytes;
    bool first = false;
    bool last = false;
    uint32_t kind = 0;
    uint32_t picture = 0;  // the kind of picture that an engine piece belongs to
  };

  explicit EncoderClient(Host& host) : Base(host, Codec::kCode) {}

  Result Create(encoder_channel::ClientVersion version = Codec::kVersion, uint32_t selector = 0) {
    return Base::Create(version, selector);
  }
  Result SetVui(typename Codec::VuiGroup group, const void* pRecord);
  Result GetHeader(Function function, std::vector<uint8_t>& bytes);
  Result Encode(HostSurface& picture, uint32_t& taskId);
  // Ok with a piece, NothingReady when there is none now.
  Result NextPiece(Piece& piece);
};

extern template class EncoderClient<H264ClientCodec>;
extern template class EncoderClient<HevcClientCodec>;
using H264EncoderClient = EncoderClient<H264ClientCodec>;
using HevcEncoderClient = EncoderClient<HevcClientCodec>;

}  // namespace zyl::sim
