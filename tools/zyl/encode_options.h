// What zyl encode is asked to do, shared by the drivers of each encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace zyl::tool
