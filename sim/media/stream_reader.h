// Turns a file's video into DXVA pictures in decode order, and into the order in which they are shown.
#pragma once

#include "sim/media/container.h"
#include "sim/media/dxva/mapping.h"

namespace zyl::sim {

class StreamReader {
 public:
  struct Handlers {
    std::function<void(const DxvaPicture&)> onPicture;
    std::function<void(uint8_t index)> onSurfaceTaken = [](uint8_t) {};
    std::function<void(uint8_t index, const AVFrame&)> onFrame = [](uint8_t, const AVFrame&) {};
  };

  // Throws for a file that holds no video of a codec that could be decoded.
  StreamReader(const std::string& path, Handlers handlers);

  std::string CodecName() const;
  AVRational FrameRate() const { return m_container.FrameRate(); }

  // Works through one packet. False once the stream has ended, or has met damage, and its last frames are out.
  bool Advance();
  // Empty for a sound stream.
  const std::string& Damage() const { return m_damage; }

 private:
  void Parse(const AVPacket& packet);
  void ParseJpeg(const AVPacket& packet);
  void OnParsed(const ParsedPicture& parsed);

  Handlers m_handlers;
  Container m_container;
  std::unique_ptr<CodecMapping> m_pMapping;  // this and the next: none for Motion JPEG
  std::optional<HeaderParser> m_parser;
  uint32_t m_pictureCount = 0;
  std::string m_damage;
  bool m_ended = false;
};

}  // namespace zyl::sim
