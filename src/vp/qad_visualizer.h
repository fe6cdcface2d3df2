// Draws short diagnostic texts into pictures. Nothing is drawn unless a debug setting asks for some.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/status.h"

namespace zyl {

class Device;
class Plane;
class Surface;

// The debug text by which a scaler or a blit names itself.
inline constexpr uint32_t kLabelWhite = 0xFFFFFFFF;
inline constexpr uint32_t kLabelBackground = 0x00FF0000;
inline constexpr int32_t kLabelMargin = 10;

namespace QADVisualizer {

// A line feed starts a new line. The colours are B, G, R, A from the highest byte down; a YUV surface takes the lowest
// byte as its luma. Surfaces of other than the usual video and display formats are left alone.
Status PrintText(Device& device, Surface& destination, std::string_view text, int32_t x, int32_t y, uint32_t foreground,
                 uint32_t background);
Status PrintOnPlane(Device& device, Plane& destination, std::string_view text, int32_t x, int32_t y, uint8_t foreground,
                    uint8_t background);

}  // namespace QADVisualizer
}  // namespace zyl
