// What the decoder reads of its device: the chip's configuration, the decode settings and the engine slots.
#pragma once

#include "core/cmd/engine.h"
#include "core/config/device_caps_query.h"
#include "core/decode_hw_config.h"
#include "core/device.h"

namespace zyl {

// The bits of HWKESTO_TossPoints. Each cuts one step out of decoding, to find where time goes or a fault lies.
enum class DecodeDebugFlags : uint32_t {
  SkipOpen = 0x1,
  SkipDestroy = 0x2,
  SkipEndFrame = 0x4,
  SkipExecute = 0x8,
  SkipDxvaStatus = 0x10,
  SkipDecodeStatus = 0x20,
  SkipSubmit = 0x40,
  CancelCommands = 0x200,
  IgnoreFeedback = 0x400,
};

// A session opens only on a device that has both the configuration and the settings.
inline const DecodeHWConfig& DecodeConfigOf(const Device& device) { return *device.GetDecodeHWConfig(); }
inline const DecodeSettings& DecodeSettingsOf(const Device& device) {
  return device.GetDeviceCapsQuery()->GetSettings();
}

inline bool IsTossed(const Device& device, DecodeDebugFlags point) {
  return device.GetDeviceCapsQuery()->GetTossPoints() & static_cast<uint32_t>(point);
}

inline Engine DecodeEngineOf(const Device& device) {
  return DecodeConfigOf(device).UsesSecondRing() ? Engine::SecondDecode : Engine::Decode;
}
inline Engine JpegEngineOf(const Device& device) {
  return DecodeConfigOf(device).UsesSecondRing() ? Engine::SecondJpeg : Engine::Jpeg;
}

// The creation flags that every surface of a decoder's own carries.
inline uint32_t DecodeSurfaceFlagsOf(const Device& device) {
  return surface_flag::kUsePool | (DecodeConfigOf(device).RequestsDecodeAccess() ? surface_flag::kDecodeAccess : 0);
}

}  // namespace zyl
