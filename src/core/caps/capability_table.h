// For each capability: its field in a mode record, and the bits that pass to and from an override hook.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/caps/capabilities.h"
#include "zyl/bits.h"

namespace zyl {

struct CapabilityRow {
  Capability id;
  uint32_t ModeRecord::*field;
  uint32_t externalBits = 0x1;
};

inline constexpr CapabilityRow kCapabilities[] = {
    {Capability::Deinterlace, &ModeRecord::deinterlace, 0x4F},
    {Capability::Denoise, &ModeRecord::denoise, 0x3},
    {Capability::Pulldown, &ModeRecord::pulldown},
    {Capability::DetailEnhance, &ModeRecord::detailEnhance, 0xF},
    {Capability::ColorVibrance, &ModeRecord::colorVibrance},
    {Capability::Fleshtone, &ModeRecord::fleshtone},
    {Capability::DynamicContrast, &ModeRecord::dynamicContrast},
    {Capability::ColorCorrection, &ModeRecord::colorCorrection},
    {Capability::CompressionArtifacts, &ModeRecord::compressionArtifacts},
    {Capability::LcdOverdrive, &ModeRecord::lcdOverdrive},
    {Capability::FrameRateConversion, &ModeRecord::frameRateConversion, 0x3},
    {Capability::Encode, &ModeRecord::encode},
    {Capability::DeepColorComposition, &ModeRecord::deepColorComposition},
    {Capability::BlueStretch, &ModeRecord::blueStretch},
    {Capability::StaticGamma, &ModeRecord::staticGamma},
    {Capability::ColorRange, &ModeRecord::colorRange},
    {Capability::DemoMode, &ModeRecord::demoMode, 0x3},
    {Capability::MosquitoNR, &ModeRecord::mosquitoNR, 0x3},
    {Capability::Deblocking, &ModeRecord::deblocking},
    {Capability::Reserved, &ModeRecord::reserved},
    {Capability::Scaling, &ModeRecord::scaling, 0x3F},
    {Capability::CameraShake, &ModeRecord::cameraShake, 0x7},
    {Capability::ShakeDetection, &ModeRecord::shakeDetection},
    {Capability::FalseContour, &ModeRecord::falseContour, 0x3},
    {Capability::YuvPcomShaders, &ModeRecord::yuvPcomShaders, 0x3},
    {Capability::Smrhd, &ModeRecord::smrhd, 0},
    {Capability::Decode, &ModeRecord::decode1stStream, 0x1FFFFFF},  // more bits go out than come back
    {Capability::Yuy2ToNv12, &ModeRecord::yuy2ToNv12},
    {Capability::ColorStretch, &ModeRecord::colorStretch},
    {Capability::HolisticAdapt, &ModeRecord::holisticAdapt},
};

// The row of each capability number, or -1; the modes are read by number several times a frame.
inline constexpr auto kCapabilityRowOf = [] {
  std::array<int8_t, 32> rows{};
  rows.fill(-1);
  for (size_t i = 0; i < std::size(kCapabilities); ++i)
    rows[ToUnderlying(kCapabilities[i].id)] = static_cast<int8_t>(i);
  return rows;
}();

// Null for a number that names no capability.
constexpr const CapabilityRow* FindCapability(Capability id) {
  const auto number = ToUnderlying(id);
  if (number >= kCapabilityRowOf.size() || kCapabilityRowOf[number] < 0) return nullptr;
  return &kCapabilities[kCapabilityRowOf[number]];
}

}  // namespace zyl
