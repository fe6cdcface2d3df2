// The simulated decode engine. It knows a stream by its messages and buffers alone.
#pragma once

#include "sim/engines/picture_decoder.h"

namespace zyl::sim {

class DecodeEngine : public Engine {
 public:
  // An engine that makes no pictures still checks each message and its buffers, and reports success.
  explicit DecodeEngine(bool makesPictures = true) : m_makesPictures(makesPictures) {}

  void Execute(const Submission& submission) override;

 private:
  struct Stream {
    engine::CodecId codec{};
    std::unique_ptr<PictureDecoder> pDecoder;
    // Where each picture has a buffer of its own: the number that was left in it, by the picture's index.
    std::map<uint8_t, uint64_t> stamps;
  };

  void Create(const EngineMessage& message);
  void Decode(const DecodeJob& job);
  // Whether every reference's buffer still holds the picture that the stream names.
  bool FollowReferences(const DecodeJob& job, Stream& stream);

  const bool m_makesPictures;
  std::map<uint32_t, Stream> m_streams;
  uint64_t m_pictureCount = 0;
};

}  // namespace zyl::sim
