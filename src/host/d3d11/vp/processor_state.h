// The state of a video processor's output and streams, as the application set it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/d3d11/vp/color_spaces.h"
#include "vp/compositor/pcom_interface.h"
#include "zyl/d3d11/video_processor.h"

namespace zyl {

struct OutputState {
  std::optional<RectF> targetRect;
  std::optional<PcomBackground> background;
  ColorSpaceSetting colorSpace;
  std::optional<Size> constriction;
  bool stereo = false;
  std::optional<HdrMetadata> hdr;
  uint32_t hdrAnnounced = 0;  // set with new metadata; cleared once the filters have followed it
};

struct StreamState {
  dxx::FrameFormat frameFormat = dxx::FrameFormat::Progressive;
  ColorSpaceSetting colorSpace;
  bool repeatFrame = false;
  std::optional<RectF> sourceRect;
  std::optional<RectF> destinationRect;
  std::optional<float> alpha;
  std::optional<PcomLumaKey> lumaKey;
  dxx::StereoFormat stereoFormat = dxx::StereoFormat::Mono;  // mono while stereo is off
  dxx::StereoFlip stereoFlip = dxx::StereoFlip::None;
  bool autoProcessing = false;
  dxx::Rotation rotation = dxx::Rotation::None;
  uint32_t mirror = 0;
  std::array<std::optional<int32_t>, dxx::kFilterCount> filterLevels;
  std::optional<HdrMetadata> hdr;

  bool IsInterlaced() const { return frameFormat != dxx::FrameFormat::Progressive; }
};

struct ProcessorState {
  OutputState output;
  std::array<StreamState, dxx::kMaxStreams> streams;
};

}  // namespace zyl
